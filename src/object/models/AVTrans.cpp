/*
 * Saves a document with its lines as one unit and holds the checks that documents share. save()
 * records field values, links and staged deletions, then runs the business-key check and
 * save_steps() in one transaction; a throw from either puts the recorded state back and travels
 * on. save_steps() stores the document before its lines because each line carries the document's
 * key, and the bulk writer stores master rows before line rows for the same reason. Validation is
 * a separate path: check_fields() collects its findings and throws them as one error, and save()
 * itself does not call it.
 */
#include "object/models/AVTrans.h"

#include "lib/orm/Bulk.h"
#include "lib/orm/Connection.h"
#include "lib/orm/Query.h"
#include "lib/orm/Values.h"
#include "logger/Logger.h"
#include "object/models/Customer.h"
#include "object/models/DocumentRules.h"
#include "object/models/Item.h"
#include "object/view/av_item/AVItemView.h"
#include "object/view/av_trans/AVTransView.h"
#include "object/view/model_list/ModelList.h"

#include <QDateTime>
#include <algorithm>
#include <optional>

namespace object {

vx::log::Logger& documents_log() {
    return django_log();
}

namespace {

QString field_list(const std::vector<const orm::Field*>& fields) {
    QStringList names;
    for (const orm::Field* f : fields)
        names << f->attr;
    return QLatin1Char('[') + names.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

void AVTrans::declare_date(orm::ModelBuilder& b) {
    // The default is a function, so the clock is read when a value is needed, not once when the
    // model is described.
    b.datetime(QStringLiteral("_date"), QStringLiteral("date")).default_fn([] {
        return QVariant(QDateTime::currentDateTime());
    });
}

AVTransView* AVTrans::view() {
    // The cast is made at run time and gives null for a document object without a view part, so
    // callers test the result before using it.
    return dynamic_cast<AVTransView*>(this);
}

// Values are kept by their position in meta().fields(), the same index restore() writes back to.
// The record is held by plain pointer and must outlive this state.
void AVTrans::SaveState::keep(orm::Record& r) {
    std::vector<QVariant> values;
    const int n = int(r.meta().fields().size());
    values.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
        values.push_back(r.at(i));
    m_values.emplace_back(&r, std::move(values));
}

// Field values of all kept records go back first, then the steps run in the order they were
// registered, so restoring links and staged deletions has the last word over the raw values.
void AVTrans::SaveState::restore() {
    for (auto& [record, values] : m_values)
        for (int i = 0; i < int(values.size()); ++i)
            record->set_at(i, values[std::size_t(i)]);
    for (auto& step : m_steps)
        step();
}

void AVTrans::remember(SaveState& state) {
    state.keep(*this);
    AVTransView* v = view();
    if (!v)
        return;
    // The links are read now, before the save can change them, and moved out when the step runs; a
    // second restore() would therefore have no links to hand back.
    state.on_restore([v, links = v->held_links()]() mutable { v->restore_links(std::move(links)); });
    if (ModelList* lines = v->items()) {
        for (const RecordRef& line : *lines)
            state.keep(line->record());
        // The staged deletions are copied because a successful deletion step may be followed by a
        // failing one; the rollback brings the rows back, and the list must name them again.
        state.on_restore([lines, staged = lines->delete_stage_ids] { lines->delete_stage_ids = staged; });
    }
}

void AVTrans::save() {
    // The snapshot is taken before the try block, so a failure while taking it leaves without
    // restoring a half-filled state.
    SaveState state;
    remember(state);
    try {
        AVTransView* v = view();
        // Held by pointer because a document without a view has nothing to pause. It is declared
        // inside the try block, so on a throw the pause has ended before the handler restores the
        // state.
        std::unique_ptr<AVTransView::LinePause> pause;
        if (v)
            pause = std::make_unique<AVTransView::LinePause>(*v);
        orm::atomic([&] {
            check_business_key();
            save_steps();
        });
    } catch (...) {
        state.restore();
        throw;
    }
}

namespace {

// The fields of a kind's business key: an RFQ's contact with its customer reference, a numbered
// document's own number; none for the other kinds (a customer order).
QStringList business_key_fields(const orm::ModelMeta& meta) {
    if (meta.table() == QLatin1String("rfq"))
        return {QStringLiteral("_contact"), QStringLiteral("_customer_ref")};
    // The reference text must stay last in each returned list: check_business_key() takes
    // fields.back() as the text that decides whether there is a key at all.
    if (meta.find(QStringLiteral("_our_ref")))
        return {QStringLiteral("_our_ref")};
    return {};
}

bool empty_text(const QVariant& v) {
    return orm::is_null(v) || v.toString().isEmpty();
}

} // namespace

void AVTrans::check_business_key() {
    const QStringList fields = business_key_fields(meta());
    if (fields.isEmpty())
        return;
    const QString refAttr = fields.back();
    const QVariant ref = value(refAttr);
    // A document without a reference text has no key to defend, so any number of them can be
    // saved, even when an RFQ's contact is set.
    if (empty_text(ref))
        return;
    QVariantList key;
    for (const QString& f : fields)
        key << value(f);
    // A stored document whose key is unchanged always saves, whatever older rows hold.
    if (has_pk()) {
        orm::QuerySet self(meta());
        self.filter(QStringLiteral("pk"), pk());
        const std::vector<QVariantList> stored = self.values_list(fields);
        // When no row is stored under this primary key, the document is treated like a new one and
        // goes on to the full check.
        if (!stored.empty()) {
            bool same = true;
            for (int i = 0; i < fields.size(); ++i)
                same = same && orm::same_value(stored.front()[i], key[i], meta().find(fields[i])->type);
            if (same)
                return;
        }
    }
    // The lock comes before the lookup; taken after it, two concurrent saves could both find the
    // key free. It covers the kind's table, so different kinds do not wait for each other.
    orm::lock_key(QStringLiteral("business key"), {meta().table()});
    orm::QuerySet others(meta());
    for (int i = 0; i < fields.size(); ++i) {
        // SQL equality never matches NULL, so an RFQ without a contact needs the null test to find
        // another one without a contact and with the same customer reference.
        if (orm::is_null(key[i]))
            others.filter(fields[i] + QStringLiteral("__isnull"), true);
        else
            others.filter(fields[i], key[i]);
    }
    // Without this exclusion a stored document whose key changed could be compared with its own
    // row.
    if (has_pk())
        others.exclude(QStringLiteral("pk"), pk());
    if (!others.exists())
        return;
    if (fields.size() == 1)
        throw orm::IntegrityError(QStringLiteral("Another %1 already has the number %2")
                                      .arg(meta().table(), ref.toString())
                                      .toStdString());
    throw orm::IntegrityError(
        QStringLiteral("Another %1 of this contact already has the customer reference %2")
            .arg(meta().table(), ref.toString())
            .toStdString());
}

void AVTrans::save_steps() {
    // The document goes first so that pk() is set when the lines are pointed at it below.
    orm::Record::save();
    AVTransView* v = view();
    ModelList* lines = v ? v->items() : nullptr;
    if (!lines) {
        LOG_INFO(documents_log(), QStringLiteral("Bulk save"));
        return;
    }
    // A removed line whose row is gone already needs no deletion; any other failure fails the save.
    lines->delete_staged_or_throw();
    for (const RecordRef& line : *lines) {
        auto* l = dynamic_cast<AVItemView*>(line.get());
        if (!l)
            continue;
        l->setTrans(v);
        // Setting the document on a line can be refused, so the outcome is checked: a line whose
        // _trans is not this document's key fails the whole save instead of being stored under
        // another document.
        if (l->write_refused() || !orm::same_value(line->record().value(QStringLiteral("_trans")), pk(),
                                                   orm::FieldType::ForeignKey))
            throw orm::FieldError(("a line of " + meta().name() + " cannot belong to it").toStdString());
    }
    if (v->items_table())
        v->items_table()->sort_by_order_attr();
    LOG_INFO(documents_log(), QStringLiteral("Bulk save"));
    // The records are gathered after the sort, so a changed order of the lines is the order in
    // which they are written.
    std::vector<orm::Record*> records;
    records.reserve(std::size_t(lines->size()));
    for (const RecordRef& line : *lines)
        records.push_back(&line->record());
    multi_inheritance_table_bulk_insert_av_item(records);
}

void AVTrans::multi_inheritance_table_bulk_insert_av_item(const std::vector<orm::Record*>& data) {
    if (data.empty())
        return;
    const orm::ModelMeta& lineMeta = data.front()->meta();
    // One descriptor serves the whole batch, so classes are compared by descriptor address; a
    // mixed batch is turned down before anything is written.
    for (const orm::Record* r : data)
        if (&r->meta() != &lineMeta)
            throw orm::FieldError(("the lines of one save are of one class, not " + lineMeta.name() +
                                   " and " + r->meta().name())
                                      .toStdString());
    const orm::Field* link = lineMeta.parent_link();
    if (!link)
        throw orm::FieldError((lineMeta.name() + " is no item line").toStdString());

    // Master record i stands for line i: its key is the line's master key, or the master row the
    // line is linked to (a line saved before and not read back since).
    std::vector<std::unique_ptr<Item>> masters;
    // Index i ties masters[i] to data[i] until the links are set, so neither list may be reordered
    // or filtered on its own. Example: line A has master key 7, line B has no master key but link
    // 9, line C has neither. A and B are upserted as 7 and 9, and C's master is inserted.
    masters.reserve(data.size());
    for (orm::Record* line : data) {
        auto master = Item::duplicate(*line);
        if (orm::is_null(master->pk()))
            master->set_pk(line->value(link->attr));
        masters.push_back(std::move(master));
    }
    std::vector<orm::Record*> upserted, inserted;
    for (auto& m : masters)
        (orm::is_null(m->pk()) ? inserted : upserted).push_back(m.get());
    orm::BulkWrite masterWrite;
    masterWrite.level = &Item::staticMeta();
    orm::bulk_upsert(upserted, masterWrite);
    orm::bulk_insert(inserted, masterWrite);

    // New and stored lines are told apart by the line's own key, not the master's, so a line can
    // be new while its master row is already stored.
    std::vector<orm::Record*> newLines, storedLines;
    for (orm::Record* line : data)
        (orm::is_null(line->pk()) ? newLines : storedLines).push_back(line);
    // Only empty links are filled, now that the inserted masters have keys: if C's master received
    // 12, C links to 12, while B keeps 9.
    for (std::size_t i = 0; i < data.size(); ++i)
        if (orm::is_null(data[i]->value(link->attr)))
            data[i]->set_value(link->attr, masters[i]->pk());

    // These lists feed the log messages alone; the writes are steered by lineWrite.level.
    std::vector<const orm::Field*> updateFields, uniqueFields, insertFields;
    for (const orm::Field& f : lineMeta.local_fields()) {
        if (!f.parent_link)
            updateFields.push_back(&f);
        if (f.primary_key)
            uniqueFields.push_back(&f);
        else
            insertFields.push_back(&f);
    }
    orm::atomic(
        [&] {
            LOG_DEBUG(documents_log(),
                      QStringLiteral("Batch insert update fields %1").arg(field_list(updateFields)));
            LOG_DEBUG(documents_log(),
                      QStringLiteral("Batch insert unique fields %1").arg(field_list(uniqueFields)));
            orm::BulkWrite lineWrite;
            lineWrite.level = &lineMeta;
            orm::bulk_upsert(storedLines, lineWrite);
            LOG_INFO(documents_log(), QStringLiteral("Update fields %1").arg(field_list(insertFields)));
            orm::bulk_insert(newLines, lineWrite);
        },
        false);
}

namespace {

// What a document's save says about its empty contact reference `attr` (see check_fields).
QString contact_message(AVTransView* view, const QString& attr, bool first) {
    // A held contact without an address, or with blanks only, is reported like no contact at all,
    // since the message has nothing to name it by.
    auto* held = view ? dynamic_cast<orm::Record*>(view->link_object(attr)) : nullptr;
    const QString address = held ? held->value(QStringLiteral("_email")).toString().trimmed() : QString();
    // Drops the leading underscore and turns the others into blanks: "_ship_to" becomes "ship to".
    QString role = attr.mid(1);
    role.replace(QLatin1Char('_'), QLatin1Char(' '));
    if (!first)
        return address.isEmpty() ? QStringLiteral("No contact is chosen.")
                                 : QStringLiteral("The contact %1 is not stored.").arg(address);
    if (address.isEmpty())
        return QStringLiteral("No contact is chosen, so this document cannot be saved yet. Choose a stored "
                              "contact, or ") +
               add_contact_steps(role, false);
    QString steps = add_contact_steps(role, true);
    // The steps open a new sentence here, whereas above they continue one, so the first letter is
    // raised; this needs a non-empty text.
    steps[0] = steps[0].toUpper();
    return QStringLiteral("The contact %1 is not stored, so this document cannot be saved yet. ")
               .arg(address) +
           steps;
}

} // namespace

void AVTrans::check_fields(const QStringList& exclude, bool validateUnique, const QStringList& required) {
    orm::ValidationError::MessageDict errors = clean_fields(exclude);
    for (const QString& attr : required) {
        // Skips attributes the caller excluded, ones this kind does not have, and ones that hold a
        // value.
        if (exclude.contains(attr) || !meta().find(attr) || !orm::is_null(value(attr)))
            continue;
        const QStringList message{QStringLiteral("This field cannot be null.")};
        auto it = std::find_if(errors.begin(), errors.end(), [&](const auto& e) { return e.first == attr; });
        // An error already reported for the attribute is replaced, so each one appears once.
        if (it != errors.end())
            it->second = message;
        else
            errors.push_back({attr, message});
    }
    // Required-field errors were appended at the end; sorting by field position puts them among
    // the others in column order.
    std::stable_sort(errors.begin(), errors.end(), [&](const auto& a, const auto& b) {
        return meta().index_of(a.first) < meta().index_of(b.first);
    });
    // The empty contact references; the one holding a contact that is not stored (a mail's new
    // sender) is explained in full, else the first.
    std::vector<std::size_t> empty_contacts;
    std::optional<std::size_t> explained;
    for (std::size_t i = 0; i < errors.size(); ++i) {
        const orm::Field* f = meta().find(errors[i].first);
        // Only contact references that are really empty get the special text; an error on a filled
        // one keeps its message.
        if (!f || !f->is_relation() || !orm::is_null(value(f->attr)) ||
            &orm::target_of(*f) != &Contact::staticMeta())
            continue;
        empty_contacts.push_back(i);
        // The field is empty yet the view holds an object for it: that is the chosen but unstored
        // contact. With ship to merely empty and bill to holding such a contact, bill to gets the
        // full text.
        if (!explained && view() && view()->link_object(f->attr))
            explained = i;
    }
    if (!explained && !empty_contacts.empty())
        explained = empty_contacts.front();
    for (std::size_t i : empty_contacts)
        errors[i].second = QStringList{contact_message(view(), errors[i].first, i == explained)};
    if (validateUnique) {
        // Fields already in error are left out of the uniqueness check, as their values cannot be
        // relied on. Its errors follow the sorted ones.
        QStringList ex = exclude;
        for (const auto& e : errors)
            ex << e.first;
        for (auto& e : check_unique(ex))
            errors.push_back(std::move(e));
    }
    if (!errors.empty())
        throw orm::ValidationError(std::move(errors));
}

void AVTrans::numbers_from_text() {
    for (const orm::Field* f : meta().fields()) {
        if (f->type != orm::FieldType::Float)
            continue;
        const QVariant v = value(f->attr);
        if (v.userType() != QMetaType::QString)
            continue;
        // Text that does not read as a number stays in the field unchanged, for the check that
        // follows to judge.
        if (const auto number = doc_rules::charge_number(v.toString()))
            set_value(f->attr, *number);
    }
}

} // namespace object
