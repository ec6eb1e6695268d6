// ExcelDB: lines from import rows, documents from lines, the placeholder records, and storing.
#include "adapter/ExcelDB.h"

#include "constants.h"
#include "lib/orm/Connection.h"
#include "lib/orm/Errors.h"
#include "lib/orm/Query.h"
#include "lib/orm/Values.h"
#include "logger/Logger.h"
#include "object/models/Commit.h"
#include "object/models/CustInvoiceItem.h"
#include "object/models/CustInvoiceSC.h"
#include "object/models/Customer.h"
#include "object/models/InventoryItem.h"
#include "object/models/InvoiceItem.h"
#include "object/models/InvoiceSC.h"
#include "object/models/OPOItem.h"
#include "object/models/OPOSC.h"
#include "object/models/POItem.h"
#include "object/models/POSC.h"
#include "object/models/ProformaInvoiceItem.h"
#include "object/models/ProformaInvoiceSC.h"
#include "object/models/QuoteItem.h"
#include "object/models/QuoteSC.h"
#include "object/models/RFQ.h"
#include "object/models/RFQItem.h"
#include "object/view/av_item/AVItemView.h"
#include "object/view/av_trans/AVTransView.h"
#include "object/view/model_list/ModelList.h"
#include "object/view/model_list/RecordKinds.h"
#include "utils/PostTo.h"
#include "utils/Text.h"

#include <QMetaProperty>

#include <algorithm>

#include <stdexcept>

namespace adapter {

using object::AVTransView;
using object::Contact;
using object::RecordKind;
using object::Viewtify;

namespace {

// A header entry that names a field: not -1 (number or text), not empty, not no value.
bool is_field(const QVariant& header) {
    if (!header.isValid() || header.isNull())
        return false;
    // toString gives "-1" for the number and for the text alike, so one comparison covers both
    // forms.
    const QString t = header.toString();
    return !t.isEmpty() && t != QLatin1String("-1");
}

// Sets a value by name: a declared property through its setter, any other name (dot kept) as a
// dynamic property. Answers why the value was not taken, empty when it was.
// `n` is the name in UTF-8, `index` its property's index in the record's class (-1: none).
QString set_by_name(QObject& record, const QByteArray& n, int index, const QVariant& value) {
    if (index < 0) {
        // QObject::setProperty answers false for a dynamic property even when it was set, so its
        // result says nothing here and is not looked at.
        record.setProperty(n.constData(), value);
        return {};
    }
    const QMetaProperty mp = record.metaObject()->property(index);
    if (!mp.isWritable())
        return QStringLiteral("cannot be set");
    // write() answers false when the value cannot be converted to the property's type. That is a
    // different case from the next check, where the setter ran but the record turned the value
    // down.
    if (!mp.write(&record, value))
        return QStringLiteral("does not take this value");
    if (auto* v = qobject_cast<Viewtify*>(&record); v && v->write_refused())
        return QStringLiteral("refused the value");
    return {};
}

// Looks the property up by name on each call. The loop over the mapped columns uses the other
// overload with an index found beforehand; the defaults come through here.
QString set_by_name(QObject& record, const QString& name, const QVariant& value) {
    const QByteArray n = name.toUtf8();
    return set_by_name(record, n, record.metaObject()->indexOfProperty(n.constData()), value);
}

// Whether a cell text is nothing but spaces (or empty).
bool blank(const QString& value) {
    // all_of is true for an empty range, which is what makes an empty text blank. Only the space
    // character counts, so a cell holding a tab is not blank.
    return std::all_of(value.begin(), value.end(), [](QChar c) { return c == QLatin1Char(' '); });
}

// Looks at dynamic properties alone; a declared property of that name does not count. Names with a
// dot, such as "trans.our_ref", cannot be declared properties, so set_by_name always leaves them
// as dynamic ones.
bool carries(const QObject& line, const QByteArray& name) {
    return line.dynamicPropertyNames().contains(name);
}

bool carries(const QObject& line, const QString& name) {
    return carries(line, name.toUtf8());
}

QString line_value(const QObject& line, const QString& name) {
    return line.property(name.toUtf8().constData()).toString();
}

// write() may answer a code or a message text. Text is ruled out first because toInt() gives 0 for
// text that is no number, and a message could then pass for a code.
bool is_code(const QVariant& result, int code) {
    return result.userType() != QMetaType::QString && result.toInt() == code;
}

template <class T> std::shared_ptr<T> fetch_one(const orm::QuerySet& q) {
    std::unique_ptr<T> found = orm::first<T>(q);
    return found ? std::shared_ptr<T>(std::move(found)) : nullptr;
}

// Asks the inventory table to read its rows again, on its own thread (the import runs on a
// worker); a table without a refresh is logged there.
void refresh_table(QObject* view_table) {
    if (!view_table)
        return;
    // The work is posted to the table rather than called from here. invokeMethod answers false
    // when the object has no invokable method "refresh", and that is only logged.
    utils::post_to(view_table, [view_table] {
        if (!QMetaObject::invokeMethod(view_table, "refresh"))
            LOG_WARNING(excel_log(), QStringLiteral("The inventory table has no refresh"));
    });
}

} // namespace

ImportKind import_kind(const QString& kind) {
    // A kind that is unknown and a kind that is no document are refused alike; import_documents
    // turns the exception into the result's error.
    const object::KindFacts* k = object::find_kind(kind);
    if (!k || !k->document)
        throw std::invalid_argument(
            QStringLiteral("No document kind '%1' can be imported").arg(kind).toStdString());
    return {k->record, k->line, k->reference};
}

QString validate_av_trans_pk(const QString& av_item_class, const QObject& av_item, const QString& group_by) {
    QString needed;
    if (av_item_class == QLatin1String("RFQItem") || av_item_class == QLatin1String("POSC"))
        needed = QStringLiteral("customer_ref");
    else if (av_item_class == QLatin1String("QuoteItem") || av_item_class == QLatin1String("InvoiceSC"))
        needed = QStringLiteral("our_ref");
    else
        needed = group_by;
    // Tests that the property is there, not what it holds. create_av_item_list sets nothing for a
    // blank cell, so a blank reference column counts as missing and the row gets "<field>: This
    // field cannot be blank".
    if (needed.isEmpty() || carries(av_item, QStringLiteral("trans.") + needed))
        return {};
    return utils::get_text(needed) + QStringLiteral(": This field cannot be blank");
}

// Used after a save was refused as not unique. The contact must already be set on `trans`, because
// the lookup compares it together with the reference.
std::shared_ptr<Viewtify> get_trans(AVTransView& trans) {
    const orm::ModelMeta& meta = trans.record().meta();
    // "_our_ref" is taken when the class has it both as a field and as a stored field; otherwise
    // the document is identified by "_customer_ref".
    const QString refAttr =
        trans.has_field(QStringLiteral("_our_ref")) && meta.find(QStringLiteral("_our_ref"))
            ? QStringLiteral("_our_ref")
            : QStringLiteral("_customer_ref");
    orm::QuerySet q(meta);
    q.filter(refAttr, trans.record().value(refAttr));
    q.filter(QStringLiteral("_contact"), trans.record().value(QStringLiteral("_contact")));
    std::unique_ptr<orm::Record> found = q.get();
    auto* view = dynamic_cast<Viewtify*>(found.get());
    if (!view)
        throw std::logic_error("A stored document has no Qt side");
    // Ownership is given up only after the cast succeeded, so the throw above still frees the
    // record. From here the shared pointer owns it.
    found.release();
    return std::shared_ptr<Viewtify>(view);
}

// --- lines ---------------------------------------------------------------------------------------

int ExcelDB::row_of(const Viewtify& line) const {
    // Answers -1 for a line that was not built from a row; set_row_error then does nothing.
    return m_lineRows.value(&line, -1);
}

// Replaces the row's earlier text instead of adding to it, so the last caller decides what the
// user reads.
void ExcelDB::set_row_error(const Viewtify& line, const QString& text) {
    const int row = row_of(line);
    if (row >= 0 && row < int(rows_list.size()))
        rows_list[std::size_t(row)].error = text;
}

// Each row becomes a new line: cells first, then defaults, then the validity and reference checks.
// Accepted lines keep row order in av_items_object_list; a refused row leaves only its error text
// and a count. The later steps rely on m_lineRows, filled here, to find the row of a line.
const std::vector<std::shared_ptr<Viewtify>>&
ExcelDB::create_av_item_list(const QVariantList& headers, const RecordKind& line_class,
                             const QVariantMap& defaults, utils::Progress& p, const QString& group_by) {
    rows_errors_count = 0;
    // No rows, no steps: a display of no steps would be a busy box that nothing ends.
    if (!rows_list.empty())
        p.show_progress(int(rows_list.size()));
    // Lines and row map are cleared together, since the map's keys are the addresses of these
    // lines.
    av_items_object_list.clear();
    m_lineRows.clear();
    const QString className = line_class.name();
    // The mapped columns' names, looked up once per line class rather than once per cell.
    struct Column {
        // Place in `headers`, which is also the place of the cell in ImportRow::cells.
        int position;
        QString name;
        QByteArray utf8;
        int property = -1;
    };
    std::vector<Column> columns;
    for (int i = 0; i < headers.size(); ++i)
        if (is_field(headers[i]))
            columns.push_back({i, headers[i].toString(), headers[i].toString().toUtf8()});
    // A property index is valid only for the meta-object it was looked up in, so the indexes are
    // renewed whenever a line reports another one.
    const QMetaObject* looked_up = nullptr;
    for (std::size_t index = 0; index < rows_list.size(); ++index) {
        ImportRow& item = rows_list[index];
        std::shared_ptr<Viewtify> av_item = line_class.create();
        if (!av_item)
            throw std::logic_error("The line class makes no records");
        av_item->setProperty("line_index", int(index));
        // A refused line may be freed at the end of its turn while its address stays in the map.
        // If a later line gets the same address, insert replaces the old entry, so the lookup
        // still gives the right row.
        m_lineRows.insert(av_item.get(), int(index));
        p.inc_progress();
        QString refused;
        if (av_item->metaObject() != looked_up) {
            looked_up = av_item->metaObject();
            for (Column& c : columns)
                c.property = looked_up->indexOfProperty(c.utf8.constData());
        }
        for (const Column& c : columns) {
            const int i = c.position;
            // A column the row does not have (a narrower worksheet) reads as empty.
            const QString value = i < item.cells.size() ? item.cells[i] : QString();
            // A blank cell leaves the field as the new record has it, rather than setting an empty
            // text.
            if (blank(value))
                continue;
            const QString why = set_by_name(*av_item, c.utf8, c.property, value);
            // A refused cell does not end the row, so the user sees all refused columns at once.
            // Position 2 with field "qty" and text "abc" gives: Column C (qty) does not take this
            // value: "abc". The four-argument arg() fills all places in one pass, so a "%1" inside
            // the cell text stays as it is.
            if (!why.isEmpty())
                refused += QStringLiteral("Column %1 (%2) %3: \"%4\". ")
                               .arg(int_pos_to_alpha(i), c.name, why, value);
        }
        // Defaults are set after the cells, so for a name present in both the default is the value
        // set last.
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
            const QString why = set_by_name(*av_item, it.key(), it.value());
            if (!why.isEmpty())
                refused +=
                    QStringLiteral("Default %1 %2: \"%3\". ").arg(it.key(), why, it.value().toString());
        }
        // The assignment drops the text of an earlier run. Refused cells, the validation message
        // and a missing reference are then joined, and the row is accepted only if all three are
        // empty.
        item.error = refused.trimmed();
        if (!av_item->is_valid())
            item.error += av_item->getValidationMessage();
        item.error += validate_av_trans_pk(className, *av_item, group_by);
        if (item.error.isEmpty())
            av_items_object_list.push_back(std::move(av_item));
        else
            ++rows_errors_count;
    }
    return av_items_object_list;
}

// --- placeholders --------------------------------------------------------------------------------

void ExcelDB::forget_placeholders() {
    initiated = false;
    unknown_company.reset();
    unknown_contact.reset();
    unknown_rfq.reset();
    unknown_quote.reset();
    unknown_po.reset();
}

// The order matters: contact, RFQ, quote and PO each store the key of a record made before them,
// and the lookups filter on those keys. Each record is searched by key, fixed text and links, and
// created with the same values when none matches.
void ExcelDB::initiate() {
    using namespace object;
    const int key = constants::UNKNOWN_KEY;
    const QString unknown = QStringLiteral("Unknown");
    unknown_company = fetch_one<Company>(Company::objects()
                                             .filter(QStringLiteral("pk"), key)
                                             .filter(QStringLiteral("_company"), unknown)
                                             .filter(QStringLiteral("_city"), QStringLiteral("excel")));
    if (!unknown_company) {
        unknown_company = std::make_shared<Company>();
        unknown_company->set_value(unknown_company->meta().pk().attr, key);
        unknown_company->set_value(QStringLiteral("_company"), unknown);
        unknown_company->set_value(QStringLiteral("_city"), QStringLiteral("excel"));
        unknown_company->save();
    }
    LOG_INFO(excel_log(), QStringLiteral("Creating/Getting Contact"));
    unknown_contact = fetch_one<Contact>(Contact::objects()
                                             .filter(QStringLiteral("pk"), key)
                                             .filter(QStringLiteral("_contact"), unknown)
                                             .filter(QStringLiteral("_company"), unknown_company->pk()));
    if (!unknown_contact) {
        unknown_contact = std::make_shared<Contact>();
        unknown_contact->set_value(unknown_contact->meta().pk().attr, key);
        unknown_contact->set_value(QStringLiteral("_contact"), unknown);
    }
    // The link is set and the contact saved whether it was found or just made; the RFQ below is
    // treated the same way, while quote and PO are saved only when new.
    unknown_contact->set_value(QStringLiteral("_company"), unknown_company->pk());
    unknown_contact->save();
    const QVariant contactKey = unknown_contact->pk();

    LOG_INFO(excel_log(), QStringLiteral("Creating/Getting RFQ"));
    unknown_rfq = fetch_one<RFQ>(RFQ::objects()
                                     .filter(QStringLiteral("pk"), key)
                                     .filter(QStringLiteral("_customer_ref"), unknown)
                                     .filter(QStringLiteral("_contact"), contactKey));
    if (!unknown_rfq) {
        unknown_rfq = std::make_shared<RFQ>();
        unknown_rfq->set_value(unknown_rfq->meta().pk().attr, key);
        unknown_rfq->set_value(QStringLiteral("_customer_ref"), unknown);
    }
    unknown_rfq->setContact(unknown_contact.get());
    unknown_rfq->save();

    LOG_INFO(excel_log(), QStringLiteral("Creating/Getting Quote"));
    unknown_quote = fetch_one<QuoteSC>(QuoteSC::objects()
                                           .filter(QStringLiteral("pk"), key)
                                           .filter(QStringLiteral("_our_ref"), unknown)
                                           .filter(QStringLiteral("_contact"), contactKey)
                                           .filter(QStringLiteral("_ship_to"), contactKey)
                                           .filter(QStringLiteral("_bill_to"), contactKey)
                                           .filter(QStringLiteral("_rfq"), unknown_rfq->pk()));
    const bool newQuote = !unknown_quote;
    if (newQuote) {
        unknown_quote = std::make_shared<QuoteSC>();
        unknown_quote->set_value(unknown_quote->meta().pk().attr, key);
        unknown_quote->set_value(QStringLiteral("_our_ref"), unknown);
    }
    // A found quote already stores these links, since the lookup filtered on them. Setting them
    // again attaches the objects held here, and so no save is needed for it.
    unknown_quote->setContact(unknown_contact.get());
    unknown_quote->setShip_to(unknown_contact.get());
    unknown_quote->setBill_to(unknown_contact.get());
    unknown_quote->setRfq(unknown_rfq.get());
    if (newQuote)
        unknown_quote->save();

    LOG_INFO(excel_log(), QStringLiteral("Creating/Getting PO"));
    unknown_po = fetch_one<POSC>(POSC::objects()
                                     .filter(QStringLiteral("pk"), key)
                                     .filter(QStringLiteral("_customer_ref"), unknown)
                                     .filter(QStringLiteral("_contact"), contactKey)
                                     .filter(QStringLiteral("_ship_to"), contactKey)
                                     .filter(QStringLiteral("_bill_to"), contactKey)
                                     .filter(QStringLiteral("_quote"), unknown_quote->pk()));
    const bool newPo = !unknown_po;
    if (newPo) {
        unknown_po = std::make_shared<POSC>();
        unknown_po->set_value(unknown_po->meta().pk().attr, key);
        unknown_po->setCustomer_ref(unknown);
    }
    unknown_po->setContact(unknown_contact.get());
    unknown_po->setShip_to(unknown_contact.get());
    unknown_po->setBill_to(unknown_contact.get());
    unknown_po->setQuote(unknown_quote.get());
    if (newPo)
        unknown_po->save();
    // Set last: an exception on the way leaves it false, and the next caller of initiate() starts
    // from the company again.
    initiated = true;
}

// --- documents -----------------------------------------------------------------------------------

std::shared_ptr<Contact> ExcelDB::create_contact(const QString& name) {
    // Needs unknown_company, so initiate() must have run; get_non_primitive_required_fields sees
    // to that before it calls this. The contact is saved at once because the document will refer
    // to its key.
    auto c = std::make_shared<Contact>();
    c->set_value(QStringLiteral("_contact"), name);
    c->set_value(QStringLiteral("_company"), unknown_company->pk());
    c->save();
    return c;
}

// Links the document to its parties and, where possible, to earlier documents, using one line of
// the import. create_trans_list calls it for every line of the document, so it must cope with
// links that are already set.
void ExcelDB::get_non_primitive_required_fields(AVTransView& trans, QObject& entry_in_excel,
                                                Contact* default_contact) {
    if (!initiated)
        initiate();
    bool contact_exist = false;
    // A default contact goes into every party field the document has, and the party columns of the
    // line are then not read at all.
    if (default_contact) {
        contact_exist = true;
        const std::shared_ptr<Viewtify> held = default_contact->shared_handle();
        static const QString parties[] = {QStringLiteral("_contact"), QStringLiteral("_bill_to"),
                                          QStringLiteral("_ship_to")};
        for (const QString& attr : parties) {
            if (!trans.has_field(attr))
                continue;
            // If the contact is already held by a shared pointer, the document gets that handle;
            // otherwise it is linked by plain pointer.
            if (held)
                trans.assign_owned_link(attr, held);
            else
                trans.assign_link(attr, default_contact);
        }
    } else {
        for (const char* key : {"contact", "bill_to", "ship_to"}) {
            const QString name = QString::fromLatin1(key);
            // The import settings offer a party's name as the document's path ("trans.contact.contact").
            const QString path = QStringLiteral("trans.%1.contact").arg(name);
            // The short name comes first: a line carrying "bill_to" uses that, and only without it
            // is "trans.bill_to.contact" tried.
            const QString column = carries(entry_in_excel, name) ? name : path;
            if (!carries(entry_in_excel, column))
                continue;
            const QString attr = QLatin1Char('_') + name;
            const bool hasLink = trans.has_field(attr);
            // The first line that names a party decides. If two lines of one document name
            // contacts A and then B, the document keeps A and B is neither looked up nor created.
            if (hasLink && (trans.link_object(attr) || !orm::is_null(trans.record().value(attr))))
                continue; // a party from an earlier line stays
            const QString value = line_value(entry_in_excel, column);
            std::shared_ptr<Contact> found;
            bool stored = true;
            try {
                // Only "does not exist" leads to a new contact. Any other exception from the
                // lookup passes on to the caller.
                found = std::shared_ptr<Contact>(
                    orm::get<Contact>(Contact::objects().filter(QStringLiteral("_contact"), value)));
            } catch (const orm::DoesNotExist&) {
                stored = false;
                found = create_contact(value);
            }
            if (hasLink)
                trans.assign_owned_link(attr, found);
            // Only a contact that was already stored counts. One created a moment ago cannot have
            // earlier documents to refer to.
            if (stored && name == QLatin1String("contact"))
                contact_exist = true;
        }
    }
    // Earlier documents are looked for only with a default contact, or when this line's own
    // contact was found in the database.
    if (!contact_exist)
        return;
    static const QByteArray predecessors[] = {QByteArrayLiteral("trans.rfq.customer_ref"),
                                              QByteArrayLiteral("trans.quote.our_ref"),
                                              QByteArrayLiteral("trans.po.customer_ref")};
    for (const QByteArray& key : predecessors) {
        if (!carries(entry_in_excel, key))
            continue;
        try {
            auto* commit = dynamic_cast<object::Commit*>(&trans.record());
            // This throw goes no further than the catch below, so a document that is no Commit
            // passes over the reference and the import goes on.
            if (!commit)
                throw std::logic_error("An RFQ answers no earlier document");
            commit->set_associated_trans(entry_in_excel.property(key.constData()).toString());
        } catch (const std::exception&) {
            // A reference that finds no earlier document links nothing.
        }
    }
}

// Fills the links that are still empty just before the document is written, so it has to run after
// all lines have had their say. Parties get the default contact or else the "Unknown" one; earlier
// documents get the placeholders.
void ExcelDB::generate_auto_non_primitive_required_fields(AVTransView& trans, Contact* default_contact) {
    if (!initiated)
        initiate();
    // The placeholders are handed over as plain pointers; this object keeps them alive through its
    // shared pointers.
    QObject* party = default_contact ? static_cast<QObject*>(default_contact) : unknown_contact.get();
    const std::pair<const char*, QObject*> rules[] = {{"contact", party},
                                                      {"bill_to", party},
                                                      {"ship_to", party},
                                                      {"rfq", unknown_rfq.get()},
                                                      {"quote", unknown_quote.get()},
                                                      {"po", unknown_po.get()}};
    for (const auto& [property, value] : rules) {
        // One table serves all document classes: a property the class does not declare is passed
        // over, and a link that already holds an object is kept.
        if (trans.metaObject()->indexOfProperty(property) < 0)
            continue;
        if (trans.property(property).value<QObject*>())
            continue;
        trans.setProperty(property, QVariant::fromValue<QObject*>(value));
    }
}

// Lines with the same reference text form one document. References A, B, A give two documents in
// the order A, B, where A holds the first and third line. The answered pointers are owned by
// av_trans_object_list and are valid only until that list is cleared.
QHash<QString, AVTransView*> ExcelDB::create_trans_list(const RecordKind& trans_class,
                                                        const QString& group_by, Contact* default_contact,
                                                        const QVariantList& headers) {
    av_trans_object_list.clear();
    QHash<QString, AVTransView*> av_trans_dict;
    const QString groupKey = QStringLiteral("trans.") + group_by;
    const QByteArray groupKeyUtf8 = groupKey.toUtf8();
    // The columns that name a field of the document ("trans.<field>"), read once.
    struct DocumentColumn {
        QByteArray key;
        QByteArray property;
    };
    std::vector<DocumentColumn> documentColumns;
    for (const QVariant& header : headers) {
        if (header.userType() != QMetaType::QString)
            continue;
        const QString key = header.toString();
        // Exactly one dot means a plain field of the document, as in "trans.our_ref", kept as
        // property "our_ref". Paths with two dots, such as "trans.contact.contact" or
        // "trans.rfq.customer_ref", are links and are handled by
        // get_non_primitive_required_fields.
        if (key.count(QLatin1Char('.')) == 1 && key.contains(QLatin1String("trans.")))
            documentColumns.push_back({key.toUtf8(), key.mid(key.indexOf(QLatin1Char('.')) + 1).toUtf8()});
    }
    const std::size_t n = av_items_object_list.size();
    for (std::size_t index = 0; index < n; ++index) {
        const std::shared_ptr<Viewtify>& av_item = av_items_object_list[index];
        // A line without the grouping key cannot be placed in a document; the exception stops the
        // whole step, not just this line.
        if (!carries(*av_item, groupKeyUtf8))
            throw std::out_of_range(("'" + groupKey + "'").toStdString());
        const QString trans_id = av_item->property(groupKeyUtf8.constData()).toString();
        AVTransView* trans = av_trans_dict.value(trans_id);
        if (!trans) {
            std::shared_ptr<Viewtify> made = trans_class.create();
            trans = dynamic_cast<AVTransView*>(made.get());
            if (!trans)
                throw std::logic_error("The document class makes no documents");
            // The grouping text is also the document's own reference, so the new document gets it
            // through the property named by group_by.
            trans->setProperty(group_by.toUtf8().constData(), trans_id);
            av_trans_dict.insert(trans_id, trans);
            // Moving the shared pointer does not move the document, so `trans` and the pointer in
            // the dictionary stay valid.
            av_trans_object_list.push_back(std::move(made));
        }
        get_non_primitive_required_fields(*trans, *av_item, default_contact);
        for (const DocumentColumn& c : documentColumns) {
            if (!carries(*av_item, c.key))
                continue;
            const QVariant value = av_item->property(c.key.constData());
            if (!value.isValid() || value.toString() == QLatin1String("-1"))
                continue;
            // Only declared properties are set; a name the document class lacks is ignored. This
            // runs for every line, so where lines of one document differ the last value stays,
            // unlike the parties, where the first one does.
            if (trans->metaObject()->indexOfProperty(c.property.constData()) >= 0)
                trans->setProperty(c.property.constData(), value);
        }
        // A line without an order of its own takes the next one; the lines are sorted and the
        // line model told once per document below, not on every line.
        auto* line = qobject_cast<object::AVItemView*>(av_item.get());
        bool whole = false;
        // `whole` becomes true only if the stored order reads as a whole number; an empty one
        // leaves it false. The line then gets the next number, so in a document that already has
        // two lines it becomes 3.
        av_item->record().value(QStringLiteral("_order")).toString().toLongLong(&whole);
        if (line && !whole)
            line->setOrder(trans->items()->size() + 1);
        trans->items()->append(av_item, true);
    }
    for (const auto& made : av_trans_object_list) {
        // The static cast is sound because each entry of this list passed the dynamic cast above
        // when its document was made.
        auto* trans = static_cast<AVTransView*>(made.get());
        trans->items()->sort_by_order();
        if (trans->items()->items_model())
            trans->items()->items_model()->set_data_manager(trans->items());
    }
    return av_trans_dict;
}

// --- storing -------------------------------------------------------------------------------------

int ExcelDB::write_item(Viewtify& av_item) {
    // The result is a code or a text. The two known refusals get their own message; anything else
    // is shown to the user as it came. The count is raised here directly, which the callers have
    // to allow for when a transaction fails.
    const QVariant res = av_item.write();
    if (is_code(res, constants::NEW) || is_code(res, constants::UPDATE))
        return 1;
    if (is_code(res, constants::UNIQUE_ERROR))
        set_row_error(av_item, QStringLiteral("Identical item already exist"));
    else if (is_code(res, constants::INVALID))
        set_row_error(av_item, av_item.getValidationMessage());
    else
        set_row_error(av_item, res.toString());
    ++rows_errors_count;
    return 0;
}

// Starts with the document at `first` itself, since its transaction was rolled back. Each line is
// counted, and the new text replaces whatever its row said before.
void ExcelDB::mark_not_imported(std::size_t first, const QString& error) {
    for (std::size_t j = first; j < av_trans_object_list.size(); ++j) {
        auto* trans = dynamic_cast<AVTransView*>(av_trans_object_list[j].get());
        if (!trans || !trans->items())
            continue;
        for (const object::RecordRef& line : *trans->items()) {
            set_row_error(*line, QStringLiteral("Not imported: ") + error);
            ++rows_errors_count;
        }
    }
}

// Writes the documents one by one, in list order. Counts and texts gathered inside a transaction
// are taken over only after it has ended well, so the result never includes lines that were rolled
// back.
ImportResult ExcelDB::write_parsed_trans_list(utils::Progress& p, Contact* default_contact) {
    ImportResult result;
    result.trans_count = 0;
    if (!av_trans_object_list.empty())
        p.show_progress(int(av_trans_object_list.size()));
    for (std::size_t i = 0; i < av_trans_object_list.size(); ++i) {
        auto* trans = dynamic_cast<AVTransView*>(av_trans_object_list[i].get());
        if (!trans)
            continue;
        // write_item raises the count directly during a merge. If that document then fails, the
        // count goes back to this value before its lines are counted as not imported.
        const int errorsBefore = rows_errors_count;
        try {
            // Before the document: a cancel leaves the document in hand unwritten.
            p.inc_progress();
            int lines = 0, documents = 0, errors = 0;
            std::vector<std::pair<const Viewtify*, QString>> texts;
            // The document and its lines, a merge included, in one transaction; a refused save
            // rolls back alone (a savepoint inside it), a lost connection ends the run.
            orm::atomic([&] {
                // Has to come before the write and before get_trans, which looks for the stored
                // document by the contact set here.
                generate_auto_non_primitive_required_fields(*trans, default_contact);
                // Its lines were each checked when they were built from their rows.
                const QVariant res = trans->write_with_lines_checked();
                const auto& items = trans->items()->records();
                if (is_code(res, constants::NEW) || is_code(res, constants::UPDATE)) {
                    lines += int(items.size());
                    documents = 1;
                } else if (is_code(res, constants::UNIQUE_ERROR)) {
                    // A document with this reference and contact already exists, so the lines are
                    // attached to the stored one and written singly. `documents` stays 0, because
                    // no document was added.
                    const std::shared_ptr<Viewtify> stored = get_trans(*trans);
                    const int before = rows_errors_count;
                    for (const object::RecordRef& line : items) {
                        line->setProperty("trans", QVariant::fromValue<QObject*>(stored.get()));
                        lines += write_item(*line);
                    }
                    // The refused lines plus one for the merge note. With three lines of which one
                    // is refused, `lines` is 2 and `errors` is 2. The member is then put back,
                    // because `errors` is added to it after the transaction.
                    errors += rows_errors_count - before + 1;
                    rows_errors_count = before;
                    if (!items.empty())
                        texts.emplace_back(
                            items.back().get(),
                            QStringLiteral("Not unique error, merged parts in existing transaction"));
                } else {
                    // A refused document takes all its lines with it, so each line's row shows the
                    // document's reason and each counts as an error.
                    const QString text =
                        is_code(res, constants::INVALID) ? trans->getValidationMessage() : res.toString();
                    for (const object::RecordRef& line : items)
                        texts.emplace_back(line.get(), text);
                    errors += int(items.size());
                }
            });
            // Reached only when the transaction did not throw; an exception skips these lines and
            // the local numbers are dropped.
            result.count += lines;
            result.trans_count += documents;
            rows_errors_count += errors;
            for (const auto& [line, text] : texts)
                set_row_error(*line, text);
        } catch (const std::exception& e) {
            const QString error = QString::fromUtf8(e.what());
            LOG_EXCEPTION(vx::log::root_logger(), QStringLiteral("Import stopped: ") + error);
            // Undoes what the failed document had counted; mark_not_imported then counts each of
            // its lines once, along with those of the documents after it.
            rows_errors_count = errorsBefore;
            mark_not_imported(i, error);
            // The placeholders may be gone with the connection: found again next time.
            forget_placeholders();
            result.error = error;
            // One exception ends the run; refusals that write() reports as a result do not come
            // here, and the loop goes on after them.
            break;
        }
    }
    result.rows_errors_count = rows_errors_count;
    return result;
}

// The inventory counterpart of write_parsed_trans_list: there are no documents, so each line is
// written alone and trans_count keeps its -1.
ImportResult ExcelDB::write_parsed_items_list(QObject* view_table, utils::Progress& p) {
    ImportResult result;
    if (!av_items_object_list.empty())
        p.show_progress(int(av_items_object_list.size()));
    for (std::size_t i = 0; i < av_items_object_list.size(); ++i) {
        Viewtify& line = *av_items_object_list[i];
        const int errorsBefore = rows_errors_count;
        try {
            p.inc_progress();
            // Declared outside the transaction and added to the result only after it, so a line
            // whose transaction throws is not counted as stored.
            int stored = 0;
            // Each line in a transaction of its own: a lost connection ends the run.
            orm::atomic([&] { stored = write_item(line); });
            result.count += stored;
        } catch (const std::exception& e) {
            const QString error = QString::fromUtf8(e.what());
            LOG_EXCEPTION(vx::log::root_logger(), QStringLiteral("Import stopped: ") + error);
            rows_errors_count = errorsBefore;
            // Begins at the line in hand, which was rolled back or never written. The lines before
            // it keep their result.
            for (std::size_t j = i; j < av_items_object_list.size(); ++j) {
                set_row_error(*av_items_object_list[j], QStringLiteral("Not imported: ") + error);
                ++rows_errors_count;
            }
            result.error = error;
            break;
        }
    }
    result.rows_errors_count = rows_errors_count;
    // Also runs after a stopped run, since the lines stored before the error are in the database
    // and the table should show them.
    refresh_table(view_table);
    return result;
}

// --- the dialog's second call --------------------------------------------------------------------

namespace {

// Every row that holds no error yet says the import did not reach it.
void rows_not_imported(std::vector<ImportRow>& rows, int& errors, const QString& error) {
    for (ImportRow& r : rows) {
        // Rows refused earlier keep their own reason and are not counted twice: with ten rows,
        // three of them already refused, the count goes from 3 to 10.
        if (r.error.isEmpty()) {
            r.error = QStringLiteral("Not imported: ") + error;
            ++errors;
        }
    }
}

} // namespace

// Runs the three steps in their fixed order, each working on the list the one before it left in
// this object. Exceptions do not leave through the catch below but become the result's error, so
// the dialog gets an answer either way.
ImportResult ExcelDB::import_documents(const QVariantList& headers, const QString& kind,
                                       Contact* default_contact, utils::Progress& p) {
    ImportResult result;
    // If the run stops before storing, the result then says 0 documents; the -1 would mark it as
    // an inventory import.
    result.trans_count = 0;
    try {
        const ImportKind k = import_kind(kind);
        create_av_item_list(headers, k.line, {}, p, k.group_by);
        create_trans_list(k.document, k.group_by, default_contact, headers);
        // Errors met while storing a document are handled inside this call and come back in its
        // result. The catch below mainly serves the steps before it, such as an unknown kind or a
        // cancel while lines are built.
        result = write_parsed_trans_list(p, default_contact);
    } catch (const std::exception& e) {
        const QString error = QString::fromUtf8(e.what());
        LOG_EXCEPTION(vx::log::root_logger(), QStringLiteral("Import stopped: ") + error);
        // Adds to the refusals create_av_item_list has counted so far, so the number matches the
        // rows that carry an error.
        rows_not_imported(rows_list, rows_errors_count, error);
        forget_placeholders();
        result.error = error;
        result.rows_errors_count = rows_errors_count;
    }
    // Stands after the try block so that success and failure both end the progress display; the
    // rows go along with their error texts.
    p.finish_progress(QStringLiteral("write_parsed_trans_list"), result.to_variant(rows_list));
    return result;
}

ImportResult ExcelDB::import_inventory(const QVariantList& headers, const QVariantMap& defaults,
                                       QObject* view_table, utils::Progress& p) {
    ImportResult result;
    try {
        // No group_by is passed, since inventory lines belong to no document and need no reference
        // to one.
        create_av_item_list(headers, object::record_kind<object::InventoryItem>(), defaults, p);
        result = write_parsed_items_list(view_table, p);
    } catch (const std::exception& e) {
        const QString error = QString::fromUtf8(e.what());
        LOG_EXCEPTION(vx::log::root_logger(), QStringLiteral("Import stopped: ") + error);
        rows_not_imported(rows_list, rows_errors_count, error);
        result.error = error;
        result.rows_errors_count = rows_errors_count;
        // write_parsed_items_list refreshes the table itself when it gets to its end; this covers
        // a run that was stopped earlier.
        refresh_table(view_table);
    }
    p.finish_progress(QStringLiteral("write_parsed_items_list"), result.to_variant(rows_list));
    return result;
}

} // namespace adapter
