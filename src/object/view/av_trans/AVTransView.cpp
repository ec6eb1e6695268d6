/*
 * Keeps a document's fields, links and lines behind Qt properties. Setters work inside
 * write_guarded, store through store_attr or assign_link and finish with set_changed; changes of
 * lines reach the same set_changed through line_changed, unless a LinePause holds them back. Links
 * are cached in m_links with the key they were stored under, so a changed key makes a cached
 * object stale without any reset. init_items has to run before lines can be added: until then the
 * line methods do nothing or answer empty. Copying reads the other document through copy_value and
 * writes through this document's own properties.
 */
#include "object/view/av_trans/AVTransView.h"

#include "lib/orm/Query.h"
#include "lib/orm/Record.h"
#include "logger/Logger.h"
#include "object/models/Customer.h"
#include "object/view/QmlHandOver.h"
#include "object/view/av_item/AVItemView.h"
#include "object/view/model_list/ModelList.h"
#include "utils/Utils.h"

#include <QDate>
#include <QDateTime>
#include <QMetaProperty>

namespace object {

// The logger is looked up once, on the first call, and the reference is reused afterwards.
vx::log::Logger& avtrans_log() {
    static vx::log::Logger& l = vx::log::get_logger(QStringLiteral("avtrans"));
    return l;
}

namespace {

// Nulls are compared first because toLongLong() turns a null into 0, which would let an empty key
// match the key 0. Two empty keys count as equal, and the number 7 matches the text "7".
bool same_key(const QVariant& a, const QVariant& b) {
    const bool na = orm::is_null(a), nb = orm::is_null(b);
    if (na || nb)
        return na && nb;
    return a.toLongLong() == b.toLongLong();
}

// Walks from the record's class up through its parents, so a derived class is accepted where its
// base is asked for. Classes are compared by address, which needs one shared ModelMeta object per
// class.
bool is_of_class(const orm::ModelMeta& meta, const orm::ModelMeta& target) {
    for (const orm::ModelMeta* m = &meta; m; m = m->parent())
        if (m == &target)
            return true;
    return false;
}

// The line records a value stands for: a line list, one line, or a sequence of lines. Anything
// else throws FieldError.
std::vector<AVItemView*> lines_of(const QVariant& value) {
    std::vector<AVItemView*> out;
    auto add_object = [&](QObject* obj) {
        // Entries of a list that are no item lines are skipped silently, while a single object or
        // an element of a sequence that is no line throws.
        if (auto* list = qobject_cast<List*>(obj)) {
            for (const RecordRef& r : *list)
                if (auto* line = dynamic_cast<AVItemView*>(r.get()))
                    out.push_back(line);
            return;
        }
        // A null pointer fails both casts and is refused too, with "None" as its class name in the
        // message.
        auto* line = dynamic_cast<AVItemView*>(obj);
        if (!line)
            throw orm::FieldError(
                QStringLiteral("Cannot add %1 as a line: it is no item line")
                    .arg(obj ? QString::fromLatin1(obj->metaObject()->className()) : QStringLiteral("None"))
                    .toStdString());
        out.push_back(line);
    };
    if (QMetaType::typeFlags(value.userType()) & QMetaType::PointerToQObject) {
        add_object(value.value<QObject*>());
        return out;
    }
    // A text is kept out of the sequence branch and ends in the FieldError at the bottom.
    if (value.canConvert<QVariantList>() && value.userType() != QMetaType::QString) {
        for (const QVariant& v : value.toList()) {
            if (!(QMetaType::typeFlags(v.userType()) & QMetaType::PointerToQObject))
                throw orm::FieldError("Cannot add a value that is no item line as a line");
            add_object(v.value<QObject*>());
        }
        return out;
    }
    throw orm::FieldError("The lines to add are no sequence of item lines");
}

} // namespace

AVTransView::AVTransView() = default;

AVTransView::~AVTransView() = default;

vx::log::Logger& AVTransView::view_log() const {
    return avtrans_log();
}

void AVTransView::emit_changed() {
    emit text_changed();
    emit_level_changed();
    emit has_changed_signal();
}

void AVTransView::init_items(RecordKind line_class) {
    // The callback goes to the table and may be called late; the QPointer makes it do nothing once
    // the document is destroyed, where a captured this would dangle.
    QPointer<AVTransView> self(this);
    m_itemsModel = make_items_table(
        [self] {
            if (self)
                self->line_changed();
        },
        line_class, this);
    m_items = new ModelList(line_class, m_itemsModel, this, this);
    // A new document's table holds its (no) lines at once; a stored one's read sets the flag
    // while it runs.
    if (m_itemsModel)
        m_itemsModel->set_loading(false);
}

// While a pause is held a change is only remembered, however many lines report one; the destructor
// of the last LinePause passes it on.
void AVTransView::line_changed() {
    if (m_linePauses > 0) {
        m_lineChangedInPause = true;
        return;
    }
    set_changed();
}

AVTransView::LinePause::LinePause(AVTransView& doc) : m_doc(&doc) {
    ++doc.m_linePauses;
}

// Pauses nest through the counter. With two held, the inner one lowers it from 2 to 1 and returns;
// the outer one reaches 0 and reports once if a line changed meanwhile. The document is tested
// first because it may be gone before the pause ends, and then the counter must not be touched.
AVTransView::LinePause::~LinePause() {
    if (!m_doc || --m_doc->m_linePauses > 0 || !m_doc->m_lineChangedInPause)
        return;
    m_doc->m_lineChangedInPause = false;
    // An exception that left a destructor would end the program, so a failing set_changed is
    // logged here.
    try {
        m_doc->set_changed();
    } catch (const std::exception& e) {
        LOG_WARNING(avtrans_log(), QStringLiteral("A change of the lines could not be reported: ") +
                                       QString::fromUtf8(e.what()));
    }
}

bool AVTransView::has_field(const QString& attr) const {
    return record().meta().find(attr) != nullptr;
}

// The counterpart of store_attr: both choose between field and extras by has_field, so a value is
// read from where it was written. An attribute found in neither place gives an invalid QVariant.
QVariant AVTransView::attr_value(const QString& attr) const {
    if (has_field(attr))
        return record().value(attr);
    return record().extras().value(attr);
}

QString AVTransView::text_attr(const QString& attr) const {
    const QVariant v = attr_value(attr);
    if (orm::is_null(v) || !v.isValid())
        return QString();
    return v.toString();
}

void AVTransView::store_attr(const QString& attr, const QVariant& value) {
    if (has_field(attr))
        record().set_value(attr, value);
    else
        record().extras().insert(attr, value);
}

void AVTransView::write_text(const char* property, const QString& attr, const QString& value, bool sanitise) {
    write_guarded(property, [&] {
        store_attr(attr, sanitise ? utils::sanitize_value(value) : value);
        set_changed();
    });
}

QString AVTransView::date() const {
    const QVariant v = attr_value(QStringLiteral("_date"));
    if (!v.isValid() || orm::is_null(v))
        return QString(QLatin1String(""));
    try {
        // A stored value that cannot be formatted reads like a missing date, so the exception does
        // not reach the property's reader.
        return utils::get_date_view(v);
    } catch (const std::exception&) {
        return QString(QLatin1String(""));
    }
}

void AVTransView::setDate(const QString& value) {
    write_guarded("date", [&] {
        QVariant typed;
        try {
            typed = utils::date_field_manager(utils::sanitize_value(value));
        } catch (const std::exception& e) {
            refuse_write("date", QStringLiteral("Date refused: ") + QString::fromUtf8(e.what()));
            return;
        }
        // Stays invalid when date_field_manager answers null, and storing it then clears the date.
        // Both refusals return before store_attr, so the previous date survives them.
        QVariant stored;
        if (!orm::is_null(typed)) {
            // The typed date is read as ISO text: "2024-03-05" is stored as 5 March 2024, 00:00.
            const QDate d = QDate::fromString(typed.toString(), Qt::ISODate);
            if (!d.isValid()) {
                refuse_write("date", QStringLiteral("Date refused: ") + typed.toString());
                return;
            }
            stored = QDateTime(d, QTime(0, 0));
        }
        store_attr(QStringLiteral("_date"), stored);
        set_changed();
    });
}

void AVTransView::setContact(QObject* contact) {
    write_guarded("contact", [&] {
        assign_link(QStringLiteral("_contact"), contact);
        set_changed();
    });
}

Contact* AVTransView::contact() {
    return qobject_cast<Contact*>(load_link(QStringLiteral("_contact")));
}

QVariant AVTransView::items_value() const {
    return QVariant::fromValue<QObject*>(m_items);
}

void AVTransView::setItems(const QVariant& value) {
    write_guarded("items", [&] {
        if (!m_items)
            return;
        // All sources are gathered before the first append. A wrong element therefore throws while
        // the list is still untouched, and a document given its own two lines ends with four
        // instead of walking a list that grows under the loop.
        const std::vector<AVItemView*> sources = lines_of(value);
        const RecordKind cls = m_items->db_model();
        for (AVItemView* source : sources) {
            RecordRef line = cls.create();
            auto* copy = dynamic_cast<AVItemView*>(line.get());
            if (!copy)
                throw orm::FieldError("The document's line class has no item view");
            copy->copy(source);
            m_items->append(line);
        }
        set_changed();
    });
}

QObject* AVTransView::items_model() const {
    return m_itemsModel ? m_itemsModel->table_object() : nullptr;
}

int AVTransView::items_count() const {
    return m_items ? m_items->size() : 0;
}

void AVTransView::setRemarks(const QString& value) {
    write_text("remarks", QStringLiteral("_remarks"), value, true);
}

void AVTransView::setComments(const QString& value) {
    write_text("comments", QStringLiteral("_comments"), value, true);
}

QStringList AVTransView::get_attributes() const {
    QStringList names;
    for (const orm::Field* f : record().meta().fields())
        names << f->attr;
    return utils::get_properties(names);
}

// A relation goes through load_link because the property's READ sends no query: a contact that is
// set but not in memory would read null, and copy() would then clear it in the new document. Other
// names, such as "remarks", are read as plain properties.
QVariant AVTransView::copy_value(const QString& name) {
    const QString attr = QLatin1Char('_') + name;
    if (const orm::Field* f = record().meta().find(attr); f && f->is_relation())
        return QVariant::fromValue<QObject*>(load_link(attr));
    return property(name.toUtf8().constData());
}

void AVTransView::copy(AVTransView& target, bool as_reply) {
    static const QStringList excluded{QStringLiteral("items"),
                                      QStringLiteral("id"),
                                      QStringLiteral("_id"),
                                      QStringLiteral("date"),
                                      QStringLiteral("_date"),
                                      QStringLiteral("po_id"),
                                      QStringLiteral("outbound_po_id"),
                                      QStringLiteral("invoice_id"),
                                      QStringLiteral("cust_invoice_id"),
                                      QStringLiteral("proforma_invoice_id"),
                                      QStringLiteral("quote_id"),
                                      QStringLiteral("commit_ptr"),
                                      QStringLiteral("av_items")};
    const QStringList theirs = target.get_attributes();
    for (const QString& name : get_attributes()) {
        if (!theirs.contains(name) || excluded.contains(name))
            continue;
        const QByteArray prop = name.toUtf8();
        const int index = metaObject()->indexOfProperty(prop.constData());
        // metaObject() is virtual, so properties declared by the concrete document class are found
        // as well. A shared field without a writable property is logged and skipped, and the copy
        // goes on with the next.
        if (index < 0 || !metaObject()->property(index).isWritable()) {
            LOG_WARNING(avtrans_log(), QStringLiteral("No property to copy %1 into").arg(name));
            continue;
        }
        const QVariant value = target.copy_value(name);
        // Writing through the property runs its setter: remarks, for example, are sanitised again
        // and mark the document changed by themselves.
        metaObject()->property(index).write(this, value);
    }
    // With no source list an empty set of lines is still passed on, so that copy_items reaches its
    // set_changed.
    if (target.items())
        copy_items(*target.items(), as_reply);
    else
        copy_items(std::vector<AVItemView*>{}, as_reply);
}

void AVTransView::copy(QObject* target) {
    try {
        // A null target fails this cast like an object of another class does; both end as a log
        // entry and leave the document as it was.
        auto* source = dynamic_cast<AVTransView*>(target);
        if (!source)
            throw orm::FieldError("Only a document can be copied into a document");
        copy(*source, false);
    } catch (const std::exception& e) {
        LOG_EXCEPTION(avtrans_log(),
                      QStringLiteral("The document could not be copied: ") + QString::fromUtf8(e.what()));
    }
}

void AVTransView::copy_items(const std::vector<AVItemView*>& items_list, bool) {
    if (!m_items)
        return;
    const RecordKind cls = m_items->db_model();
    for (AVItemView* source : items_list) {
        RecordRef line = cls.create();
        auto* copy = dynamic_cast<AVItemView*>(line.get());
        if (!copy)
            throw orm::FieldError("The document's line class has no item view");
        // The values are filled in before the line joins the list, so whoever reacts to the
        // insertion finds them in place.
        copy->copy(source);
        m_items->append(line);
    }
    set_changed();
}

// The pointers are collected first, so a document can take copies of its own lines without the
// list changing during the walk. Entries that are no item lines are left out.
void AVTransView::copy_items(const List& items_list, bool as_reply) {
    std::vector<AVItemView*> sources;
    for (const RecordRef& r : items_list)
        if (auto* line = dynamic_cast<AVItemView*>(r.get()))
            sources.push_back(line);
    copy_items(sources, as_reply);
}

// The pointers are lent: the list's references keep the lines alive, so they must not be used
// after a line has left the list and its last reference is gone.
std::vector<Viewtify*> AVTransView::item_views() {
    std::vector<Viewtify*> out;
    if (m_items)
        for (const RecordRef& r : *m_items)
            out.push_back(r.get());
    return out;
}

void AVTransView::reload_items() {
    // A document without a key has no stored lines to look for, so the lines in memory stay. The
    // same holds for a line class without a "_trans" field.
    if (!m_items || !record().has_pk())
        return;
    const RecordKind cls = m_items->db_model();
    if (!cls.meta || !cls.meta->find(QStringLiteral("_trans")))
        return;
    // The query runs before anything is cleared, so if it throws, the lines in memory and the
    // staged removals are still there.
    auto stored = orm::QuerySet(*cls.meta)
                      .filter(QStringLiteral("_trans"), record().pk())
                      .order_by({QStringLiteral("_order")})
                      .fetch();
    std::vector<RecordRef> lines;
    for (auto& r : stored) {
        auto* view = dynamic_cast<Viewtify*>(r.get());
        if (!view)
            continue;
        // Ownership passes from the query result to the RecordRef. Releasing comes after the cast
        // check, so a record that is no Viewtify is still freed by its first owner; without the
        // release both would delete it.
        r.release();
        lines.emplace_back(view);
    }
    m_items->delete_stage_ids.clear();
    m_items->clear();
    for (const RecordRef& line : lines) {
        // Connects each reloaded line to the table's observer, so that later edits of it are
        // noticed.
        if (m_itemsModel)
            line->register_changed_callback(m_itemsModel->line_observer());
        m_items->append(line, true);
    }
    if (m_itemsModel)
        m_itemsModel->set_data_manager(m_items);
}

// ---- Links ----

QObject* AVTransView::link_object(const QString& attr) const {
    const auto it = m_links.find(attr);
    // Without a field there is no key to compare, so the entry in m_links is the whole link.
    if (!has_field(attr))
        return it != m_links.end() ? it->second.object.data() : nullptr;
    const QVariant key = record().value(attr);
    // The held object counts only while its key equals the record's current one. If contact 7 is
    // held and the field is then set to 9, the object is passed over and a prefetched record is
    // tried. Two null keys match, so a linked record that has no key yet is still answered.
    if (it != m_links.end() && it->second.object && same_key(it->second.key, key))
        return it->second.object.data();
    if (orm::is_null(key))
        return nullptr;
    return dynamic_cast<QObject*>(record().attached(attr));
}

QObject* AVTransView::load_link(const QString& attr) {
    if (QObject* held = link_object(attr))
        return held;
    const orm::Field* f = record().meta().find(attr);
    if (!f || !f->is_relation())
        return nullptr;
    const QVariant key = record().value(attr);
    if (orm::is_null(key))
        return nullptr;
    try {
        const orm::ModelMeta& target = orm::target_of(*f);
        auto found = orm::QuerySet(target).filter(QStringLiteral("pk"), key).first();
        if (!found)
            return nullptr; // the linked row is gone
        auto* view = dynamic_cast<Viewtify*>(found.get());
        if (!view)
            return nullptr;
        // The query result gives the record up to the shared_ptr, which m_links keeps. The raw
        // pointer returned therefore stays valid at least until this link's entry is replaced.
        found.release();
        std::shared_ptr<Viewtify> owned(view);
        hand_to_qml(view);
        // The key used for the query is kept beside the object, which lets link_object notice when
        // the field has moved on.
        m_links[attr] = HeldLink{view, owned, key};
        return view;
    } catch (const std::exception& e) {
        LOG_WARNING(avtrans_log(), QStringLiteral("The %1 of the document cannot be read: %2")
                                       .arg(attr.mid(1), QString::fromUtf8(e.what())));
        return nullptr;
    }
}

// A link whose row cannot be read is logged inside load_link and does not stop the ones after it.
void AVTransView::load_links() {
    for (const orm::Field* f : record().meta().fields())
        if (f->is_relation() && !f->parent_link)
            load_link(f->attr);
}

void AVTransView::assign_link(const QString& attr, QObject* obj) {
    auto* view = dynamic_cast<Viewtify*>(obj);
    // Without a shared handle only the QPointer is kept: the link then reads null once the
    // object's owner deletes it.
    std::shared_ptr<Viewtify> shared = view ? view->shared_handle() : nullptr;
    if (!has_field(attr)) {
        m_links[attr] = HeldLink{obj, shared, QVariant()};
        return;
    }
    const orm::Field& f = record().meta().field(attr);
    const orm::ModelMeta& target = orm::target_of(f);
    QVariant key;
    // A null object skips the class check and leaves the key null, which empties the link. A wrong
    // class throws before the field or m_links is touched, so a refused object leaves the old link
    // whole.
    if (obj) {
        auto* r = dynamic_cast<orm::Record*>(obj);
        if (!r || !is_of_class(r->meta(), target))
            throw orm::FieldError(QStringLiteral("Cannot assign \"%1\": \"%2.%3\" must be a \"%4\" instance.")
                                      .arg(QString::fromLatin1(obj->metaObject()->className()),
                                           record().meta().name(), attr, target.name())
                                      .toStdString());
        key = r->pk();
    }
    record().set_value(attr, key);
    m_links[attr] = HeldLink{obj, shared, key};
}

void AVTransView::assign_owned_link(const QString& attr, const std::shared_ptr<Viewtify>& linked) {
    // The same record held already under its current key (an import's every line names the
    // document's party again): nothing to change.
    const auto it = m_links.find(attr);
    // The held key is also compared with the record's present one. A party linked before it had a
    // key and since saved as 12 differs from the held null, so it is linked again and the field
    // receives 12. A deferred field takes the full path too.
    if (linked && it != m_links.end() && it->second.object == linked.get() && it->second.owned == linked &&
        has_field(attr) && !record().is_deferred(attr)) {
        const auto* r = dynamic_cast<const orm::Record*>(linked.get());
        if (r && it->second.key == r->pk() && record().value(attr) == it->second.key)
            return;
    }
    assign_link(attr, linked.get());
    // assign_link keeps only the handle the object itself offers, which may be null; storing the
    // caller's pointer makes sure the document keeps the record alive.
    m_links[attr].owned = linked;
}

} // namespace object
