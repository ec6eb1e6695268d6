// DBObjectManager: export of the records selected in an export table, and of the reports made
// from them, to an xlsx workbook or the clipboard (on the GUI thread, within the call).
//
// A report never changes the records the export table holds. Whatever it adds (the requested
// values of an availability row, the invoice of a PO) or leaves out (the lines in stock) is put
// on copies made for the call: a copy holds the record's stored values and links and, for a
// document, copies of its lines; it is written and then dropped, never saved.
#include "adapter/ExcelDB.h"
#include "gui/backend/Backend.h"
#include "gui/backend/DBObjectManagerPrivate.h"
#include "lib/orm/Query.h"
#include "logger/Logger.h"
#include "object/models/InventoryItem.h"
#include "object/models/InvoiceSC.h"
#include "object/view/QmlHandOver.h"
#include "object/view/av_item/AVItemView.h"
#include "object/view/av_trans/AVTransView.h"

#include <QSet>
#include <stdexcept>

namespace gui::backend {

namespace {

// A copy of the record: same class, same stored values (its key included); marks nothing.
std::unique_ptr<object::Viewtify> copy_of(const object::Viewtify& original) {
    std::unique_ptr<orm::Record> record = original.record().meta().create();
    auto* view = dynamic_cast<object::Viewtify*>(record.get());
    if (!view)
        throw std::logic_error("A record without a view cannot be copied for an export");
    record.release();
    std::unique_ptr<object::Viewtify> copy(view);
    copy->record().assign_fields(original.record());
    return copy;
}

// A copy of the document with the records its links hold and copies of the lines `keep_line`
// accepts (every line without it).
std::unique_ptr<object::AVTransView>
copy_document(const object::AVTransView& original,
              const std::function<bool(const object::Viewtify&)>& keep_line = {}) {
    std::unique_ptr<object::Viewtify> base = copy_of(original);
    auto* doc = dynamic_cast<object::AVTransView*>(base.get());
    if (!doc)
        throw std::logic_error("The record is no document");
    base.release();
    std::unique_ptr<object::AVTransView> copy(doc);
    for (const orm::Field* f : original.record().meta().fields())
        if (f->is_relation() && !f->parent_link)
            if (QObject* linked = original.link_object(f->attr))
                copy->assign_link(f->attr, linked);
    if (original.items() && copy->items())
        for (const object::RecordRef& line : *original.items())
            if (!keep_line || keep_line(*line))
                copy->items()->append(object::RecordRef(copy_of(*line).release()), true);
    return copy;
}

const object::AVTransView& report_document(QObject* record) {
    auto* doc = qobject_cast<object::AVTransView*>(record);
    if (!doc || !doc->items())
        throw std::invalid_argument(QStringLiteral("A %1 has no lines to report on")
                                        .arg(record ? QString::fromLatin1(record->metaObject()->className())
                                                    : QStringLiteral("missing record"))
                                        .toStdString());
    return *doc;
}

// A dynamic property holding no value that still reads as one (an invalid value would remove it).
QVariant none_value() {
    return QVariant(QString());
}

// The quotable stock offers of every line of the documents, each carrying that line's requested
// quantity, price and condition and the document's date.
DBObjectManager::Records find_inventory_items(const DBObjectManager::Records& documents,
                                              DBObjectManager::Keep& keep) {
    DBObjectManager::Records out;
    for (QObject* record : documents) {
        const object::AVTransView& doc = report_document(record);
        for (const object::RecordRef& line : *doc.items()) {
            auto* l = dynamic_cast<object::AVItemView*>(line.get());
            if (!l)
                continue;
            for (auto& offer : object::Item::get_quotable(l->pn())) {
                offer->setProperty("requested_qty", l->qty());
                offer->setProperty("requested_price", l->price());
                offer->setProperty("requested_cond", l->cond());
                offer->setProperty("requested_date", doc.date());
                out.push_back(offer.get());
                keep.push_back(std::move(offer));
            }
        }
    }
    return out;
}

// Copies of the POs, each with the number and date of the PO's newest invoice (none when it has
// none).
DBObjectManager::Records find_invoices(const DBObjectManager::Records& pos, DBObjectManager::Keep& keep) {
    DBObjectManager::Records out;
    for (QObject* record : pos) {
        const object::AVTransView& po = report_document(record);
        std::unique_ptr<object::AVTransView> copy = copy_document(po);
        QVariant ref = none_value();
        QVariant date = none_value();
        try {
            auto invoice = orm::first<object::InvoiceSC>(
                object::InvoiceSC::objects()
                    .filter(QStringLiteral("_po"), po.record().pk())
                    .order_by({QStringLiteral("-_date"), QStringLiteral("-pk")}));
            if (!invoice)
                throw orm::DoesNotExist("InvoiceSC matching query does not exist.");
            ref = invoice->our_ref();
            date = invoice->date();
        } catch (...) {
            LOG_INFO(manager_log(), QStringLiteral("No invoice found for po"));
            LOG_EXCEPTION(manager_log(), current_error_text());
        }
        copy->setProperty("invoice_ref", ref);
        copy->setProperty("invoice_date", date);
        out.push_back(copy.get());
        keep.push_back(std::move(copy));
    }
    return out;
}

// Copies of the documents without their lines that are in stock.
DBObjectManager::Records without_lines_in_stock(const DBObjectManager::Records& documents,
                                                DBObjectManager::Keep& keep) {
    DBObjectManager::Records out;
    for (QObject* record : documents) {
        const object::AVTransView& doc = report_document(record);
        std::unique_ptr<object::AVTransView> copy = copy_document(doc, [](const object::Viewtify& line) {
            const auto* item = dynamic_cast<const object::Item*>(&line.record());
            return !item || !item->is_in_stock();
        });
        out.push_back(copy.get());
        keep.push_back(std::move(copy));
    }
    return out;
}

// Loads the linked records a record column path reads through ("contact.company.company") that
// the record does not hold yet: a list loads each document with its contact, but not the
// contact's company. The records loaded are attached to the record that links them, which marks
// nothing changed.
void load_links_along(QObject* start, const QString& path) {
    const QStringList steps = path.split(QLatin1Char('.'));
    QObject* cur = start;
    for (int i = 0; i + 1 < steps.size() && cur; ++i) {
        const QByteArray name = steps[i].toUtf8();
        QVariant next = cur->property(name.constData());
        const bool object_property = QMetaType::typeFlags(next.userType()) & QMetaType::PointerToQObject;
        if (object_property && !next.value<QObject*>())
            if (auto* view = dynamic_cast<object::Viewtify*>(cur)) {
                orm::Record& rec = view->record();
                const QString attr = QLatin1Char('_') + steps[i];
                for (const orm::Field* f : rec.meta().fields()) {
                    if (!f->is_relation() || f->parent_link || f->attr != attr)
                        continue;
                    const QVariant key = rec.value(attr);
                    if (orm::is_null(key) || rec.attached(attr))
                        break;
                    auto fetched =
                        orm::QuerySet(orm::target_of(*f)).filter(QStringLiteral("pk"), key).fetch();
                    if (fetched.empty())
                        break;
                    std::shared_ptr<orm::Record> target(fetched.front().release());
                    if (auto* qobject = dynamic_cast<QObject*>(target.get()))
                        object::hand_to_qml(qobject);
                    rec.attach(attr, target);
                    next = cur->property(name.constData());
                    break;
                }
            }
        cur = next.value<QObject*>();
    }
}

QStringList section_list(const QString& kind, const QString& key) {
    return settings_at({QStringLiteral("database"), kind, key}).toStringList();
}

// A kind's record column paths; a section without them has none.
QStringList parent_headers(const QString& kind) {
    return settings_at({QStringLiteral("database"), kind})
        .toMap()
        .value(QStringLiteral("parent_db_headers"))
        .toStringList();
}

} // namespace

DBObjectManager::Records DBObjectManager::get_items_from_table(const QString& trans_type,
                                                               const QVariantList& filter_list) const {
    const QString kind = clean_trans_type(trans_type);
    SortProxyModel* proxy = export_table_proxy(kind);
    if (!proxy)
        throw std::invalid_argument(
            QStringLiteral("'DBObjectManager' object has no attribute '%1_export_table_proxy'")
                .arg(kind)
                .toStdString());
    QSet<int> wanted;
    for (const QVariant& v : filter_list) {
        bool ok = false;
        const double row = v.toDouble(&ok);
        if (ok && row == double(int(row)))
            wanted.insert(int(row));
    }
    Records out;
    const int count = proxy->rowCount();
    for (int row = 0; row < count; ++row)
        if (wanted.isEmpty() || wanted.contains(row))
            if (QObject* record = proxy->getItemByIndex(row))
                out.push_back(record);
    return out;
}

DBObjectManager::Records DBObjectManager::apply_preselection(const Records& records, Keep& keep) const {
    if (m_preselected.empty())
        return records;
    Records out;
    for (QObject* record : records) {
        auto* offer = qobject_cast<object::InventoryItem*>(record);
        const auto it = offer ? m_preselected.find(offer->record().pk().toString()) : m_preselected.end();
        if (it == m_preselected.end() || it->second.record != record) {
            out.push_back(record);
            continue;
        }
        std::unique_ptr<object::Viewtify> copy = copy_of(*offer);
        auto* c = static_cast<object::InventoryItem*>(copy.get());
        if (it->second.desc)
            c->setDesc(*it->second.desc);
        if (it->second.qty)
            c->setQty(*it->second.qty);
        out.push_back(copy.get());
        keep.push_back(std::move(copy));
    }
    return out;
}

QVariantList DBObjectManager::excelExport(const QString& trans_type, bool user_headers,
                                          const QVariantList& filter_list, const QString& output_dir,
                                          ExportFunction exportFunction, CallBack call_back,
                                          std::function<QStringList()> custom_headers, bool skip_items) {
    try {
        const QString kind = clean_trans_type(trans_type);
        QStringList record_columns = parent_headers(kind);
        std::optional<QStringList> line_columns;
        if (user_headers)
            line_columns = section_list(kind, QStringLiteral("db_headers"));
        if (custom_headers) {
            const QStringList custom = custom_headers();
            if (!custom.isEmpty())
                record_columns = custom;
        }
        Keep keep;
        Records records = get_items_from_table(kind, filter_list);
        if (kind == QLatin1String("inventory"))
            records = apply_preselection(records, keep);
        if (call_back)
            records = call_back(records, keep);
        for (QObject* record : records)
            for (const QString& path : record_columns)
                if (path.contains(QLatin1Char('.')))
                    load_links_along(record, path);
        if (exportFunction)
            exportFunction(records, output_dir, line_columns, record_columns, skip_items);
        else
            m_excelDb->export_(records, output_dir, line_columns, record_columns, skip_items);
        return {true, int(records.size())};
    } catch (...) {
        const QString error = current_error_text();
        LOG_ERROR(manager_log(), QStringLiteral("Error:"));
        LOG_EXCEPTION(manager_log(), error);
        return {false, error};
    }
}

QVariantList DBObjectManager::exportTransTable(const QString& trans_type, bool user_headers,
                                               const QVariantList& filter_list, const QString& output_dir) {
    return excelExport(trans_type, user_headers, filter_list, output_dir);
}

QVariantList DBObjectManager::exportItemsAvailabilityTable(const QString& trans_type, bool,
                                                           const QVariantList& filter_list,
                                                           const QString& output_dir) {
    return excelExport(trans_type, false, filter_list, output_dir, {}, find_inventory_items, [] {
        return section_list(QStringLiteral("inventory"), QStringLiteral("db_headers"))
               << QStringLiteral("requested_qty") << QStringLiteral("requested_price")
               << QStringLiteral("requested_cond") << QStringLiteral("requested_date");
    });
}

QVariantList DBObjectManager::exportPoStatusTable(const QString& trans_type, bool,
                                                  const QVariantList& filter_list,
                                                  const QString& output_dir) {
    const QString kind = clean_trans_type(trans_type);
    return excelExport(trans_type, false, filter_list, output_dir, {}, find_invoices, [kind] {
        return parent_headers(kind) << QStringLiteral("invoice_ref") << QStringLiteral("invoice_date");
    });
}

QVariantList DBObjectManager::exportStatementOfAccountTable(const QString& trans_type, bool,
                                                            const QVariantList& filter_list,
                                                            const QString& output_dir) {
    const QString kind = clean_trans_type(trans_type);
    return excelExport(
        trans_type, false, filter_list, output_dir, {},
        [](const Records& documents, Keep&) { return documents; }, [kind] { return parent_headers(kind); },
        true);
}

QVariantList DBObjectManager::exportUnquotableItems(const QString& trans_type, bool user_headers,
                                                    const QVariantList& filter_list,
                                                    const QString& output_dir) {
    return excelExport(trans_type, user_headers, filter_list, output_dir, {}, without_lines_in_stock);
}

} // namespace gui::backend
