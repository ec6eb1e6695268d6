/*
 * The common body of the table and list models: it shows the records of a List that it points to
 * but does not delete. Row changes made here go to that list between Qt's begin and end calls, so
 * that views stay in step, and new rows get the model's observer as their change callback.
 * model_destroyed and list_destroyed cut the link from either side. read_page keeps its arguments
 * for repeat_read, and removals pass through remove_rows_staging, which decides whether the keys
 * stay staged for deletion.
 */
#include "gui/models/BasicModel.h"

#include "lib/orm/Record.h"
#include "logger/Logger.h"
#include "object/view/Viewtify.h"
#include "object/view/model_list/ModelList.h"
#include "utils/Utils.h"

#include <QJSValue>
#include <QMetaProperty>
#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace gui {

namespace {

const QString kOrder = QStringLiteral("_order");

// No value when the record is null, its kind has no such field, or the field is null or not a
// number. sort_by_order_attr treats all of these as having no position.
std::optional<qlonglong> order_of(const Viewtify* r) {
    if (!r || !r->record().meta().find(kOrder))
        return std::nullopt;
    const QVariant v = r->record().value(kOrder);
    // A bool is turned away explicitly because toLongLong would accept it, and true would read as
    // position 1.
    if (orm::is_null(v) || v.userType() == QMetaType::Bool)
        return std::nullopt;
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    return ok ? std::optional<qlonglong>(n) : std::nullopt;
}

void write_order(Viewtify* r, qlonglong value) {
    r->setProperty("order", QVariant(int(value)));
}

// Two objects are one record when they are of the same kind and share a key. Records without a key
// are the same only when they are the same object, otherwise all unsaved rows would match each
// other.
bool same_record(const Viewtify* a, const QObject* b) {
    if (a == b)
        return true;
    const auto* rb = dynamic_cast<const Viewtify*>(b);
    if (!a || !rb)
        return false;
    if (&a->record().meta() != &rb->record().meta())
        return false;
    const QVariant ka = a->record().pk();
    return !orm::is_null(ka) && ka == rb->record().pk();
}

// The display role carries the record itself. Read as text (as Qt's views and model checks read
// the display role) it is the record's text form.
void register_record_text() {
    static std::once_flag once;
    // Every model's constructor comes through here, but Qt accepts only one converter for a pair
    // of types, so later calls must not register it again.
    std::call_once(once, [] {
        QMetaType::registerConverter<Viewtify*, QString>(
            [](Viewtify* r) { return r ? r->repr_text() : QString(); });
    });
}

} // namespace

// Decides whether the filter role has to reduce a value to an id. Numbers, bools and text are
// plain values, a QObject pointer counts when it is not null, and a type that is not listed counts
// as a key.
bool is_foreign_key(const QVariant& v) {
    if (!v.isValid() || orm::is_null(v))
        return false;
    switch (v.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
    case QMetaType::QString:
        return false;
    default:
        break;
    }
    if (QMetaType::typeFlags(v.userType()) & QMetaType::PointerToQObject)
        return v.value<QObject*>() != nullptr;
    return true;
}

RecordModel::~RecordModel() = default;

vx::log::Logger& models_log() {
    static vx::log::Logger& l = vx::log::get_logger(QStringLiteral("dbmodel"));
    return l;
}

// Binds no list: the derived class calls bind_initial from its own constructor, once its members
// exist.
template <class Q>
BasicModel<Q>::BasicModel(RecordKind data_class, QString text_role, Observer observer_, QObject* parent)
    : Q(parent), observer(std::move(observer_)), m_dataClass(data_class), m_textRole(std::move(text_role)) {
    register_record_text();
}

template <class Q> BasicModel<Q>::~BasicModel() {
    // The list must forget this model, or it would keep a pointer to a destroyed object.
    if (m_data)
        m_data->model_destroyed(this);
}

template <class Q> void BasicModel<Q>::bind_initial(List* data) {
    if (data)
        set_data_manager(data);
}

template <class Q> Viewtify* BasicModel<Q>::record_at(int row) const {
    // The bounds check for the methods that take a row number: they test for null instead of
    // checking the range themselves.
    return row_in_model(row) ? m_data->records()[std::size_t(row)].get() : nullptr;
}

template <class Q> int BasicModel<Q>::column_count() const {
    // Called through the base class because QAbstractListModel makes its columnCount private.
    return static_cast<const QAbstractItemModel*>(this)->columnCount(QModelIndex());
}

template <class Q> QVariant BasicModel<Q>::attribute_of(const Viewtify* record, const QString& name) {
    const QByteArray prop = name.toUtf8();
    // Qt properties, declared or set at run time, come before the record's fields, so a property
    // hides a field of the same name. A name found in neither throws; data and item_attr turn that
    // into an empty value, while get_data_by_header lets it through.
    if (record->metaObject()->indexOfProperty(prop.constData()) >= 0 ||
        record->dynamicPropertyNames().contains(prop))
        return record->property(prop.constData());
    if (record->record().meta().find(name))
        return record->record().value(name);
    throw utils::AttributeError(("'" + QString::fromLatin1(record->metaObject()->className()) +
                                 "' object has no attribute '" + name + "'")
                                    .toStdString());
}

// ---- Binding ----

template <class Q> void BasicModel<Q>::set_data_manager(List* a) {
    this->beginResetModel();
    // Only a list that is really being left is told; binding the same list again must not make it
    // drop this model.
    if (m_data && m_data != a)
        m_data->model_destroyed(this);
    m_data = a;
    this->endResetModel();
}

template <class Q> void BasicModel<Q>::reset_rows(List* list, const std::function<void()>& fill) {
    this->beginResetModel();
    if (m_data && m_data != list)
        m_data->model_destroyed(this);
    m_data = list;
    // The new list is already in place when `fill` runs. The reset is closed on failure too, since
    // views would otherwise wait for its end.
    try {
        fill();
    } catch (...) {
        this->endResetModel();
        throw;
    }
    this->endResetModel();
}

template <class Q> void BasicModel<Q>::clear_local() {
    // An empty list has to leave here: the last row would be -1, which is no valid range for
    // beginRemoveRows.
    if (!m_data || m_data->empty())
        return;
    this->beginRemoveRows(QModelIndex(), 0, m_data->size() - 1);
    m_data->clear_raw();
    this->endRemoveRows();
}

template <class Q> void BasicModel<Q>::append_new_row(const RecordRef& new_model) {
    // Position -1 stands for the end, and a null record has insertRows create one.
    insertRows(new_model, -1, 1);
}

template <class Q> void BasicModel<Q>::append_rows(const std::vector<RecordRef>& records) {
    if (!m_data || records.empty())
        return;
    // All records are checked before anything is changed, so one null among them leaves the list
    // and the callbacks untouched.
    for (const RecordRef& record : records)
        if (!record)
            throw std::invalid_argument("a row to append has no record");
    for (const RecordRef& record : records)
        record->register_changed_callback(observer);
    // With 5 rows and 3 records the announced range is 5 to 7, the last row included.
    const int first = m_data->size();
    this->beginInsertRows(QModelIndex(), first, first + int(records.size()) - 1);
    for (std::size_t i = 0; i < records.size(); ++i)
        m_data->insert(first + int(i), records[i]);
    this->endInsertRows();
}

template <class Q> void BasicModel<Q>::list_destroyed(List* list) {
    // A call from a list that the model has since left must not unbind the present one.
    if (m_data != list)
        return;
    this->beginResetModel();
    m_data = nullptr;
    this->endResetModel();
}

template <class Q> void BasicModel<Q>::reorder_rows(const std::function<void()>& reorder) {
    emit this->layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Taken after the signal above, because views may create persistent indexes in answer to it.
    // The records behind them are noted before the reorder, as row numbers mean nothing
    // afterwards.
    const QModelIndexList before = this->persistentIndexList();
    std::vector<const Viewtify*> held;
    held.reserve(std::size_t(before.size()));
    for (const QModelIndex& i : before)
        held.push_back(i.isValid() ? record_at(i.row()) : nullptr);
    try {
        reorder();
    } catch (...) {
        // The announcement is closed on failure as well; the persistent indexes then keep their
        // rows.
        emit this->layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        throw;
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (int k = 0; k < before.size(); ++k) {
        // Each index follows its record: if a selected record moves from row 0 to row 3, its index
        // does too. A record no longer in the list gets an invalid index.
        const int row = held[std::size_t(k)] && m_data ? m_data->index_of(held[std::size_t(k)]) : -1;
        after << (row >= 0 ? this->index(row, before[k].column()) : QModelIndex());
    }
    this->changePersistentIndexList(before, after);
    emit this->layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---- Qt virtuals ----

template <class Q> int BasicModel<Q>::rowCount(const QModelIndex& parent) const {
    // The model is flat, so a row has no children; a count other than 0 here would make views see
    // a tree.
    if (parent.isValid() || !m_data)
        return 0;
    return m_data->size();
}

template <class Q> QVariant BasicModel<Q>::data(const QModelIndex& index, int role) const {
    // Nothing may be thrown into Qt's view code, so an attribute that cannot be read becomes an
    // empty value and a debug line.
    try {
        if (!index.isValid() || index.parent().isValid() || index.column() >= column_count())
            return {};
        Viewtify* record = record_at(index.row());
        if (!record)
            return {};
        if (role == Qt::DisplayRole)
            return QVariant::fromValue(record);
        const QHash<int, QByteArray> names = this->roleNames();
        const auto it = names.constFind(role);
        if (it == names.constEnd())
            return {};
        const QString name = QString::fromUtf8(it.value());
        if (role >= TEXT_ROLE_INDEX && role < TEXT_ROLE_INDEX + MAX_HEADER_COUNT)
            return attribute_of(record, name);
        if (role >= FILTER_ROLE_INDEX && role < FILTER_ROLE_INDEX + MAX_HEADER_COUNT) {
            // A dotted name is followed from object to object, while a plain one is looked up on
            // the record itself.
            const QVariant value = name.contains(QLatin1Char('.'))
                                       ? utils::rgetattr(static_cast<QObject*>(record), name)
                                       : attribute_of(record, name);
            // A related record is handed out as its id, so filters compare ids and not objects; a
            // related object without an "id" field gives an empty value.
            if (!is_foreign_key(value))
                return value;
            if (auto* related = dynamic_cast<orm::Record*>(value.value<QObject*>()))
                if (related->meta().find(QStringLiteral("id")))
                    return related->value(QStringLiteral("id"));
            return {};
        }
        // Reached by a role that has a name but lies in neither range: it gets the record itself,
        // like the display role.
        return QVariant::fromValue(record);
    } catch (const std::exception& e) {
        LOG_DEBUG(models_log(),
                  QStringLiteral("No value for role %1: %2").arg(role).arg(QString::fromUtf8(e.what())));
        return {};
    }
}

template <class Q> bool BasicModel<Q>::setData(const QModelIndex& index, const QVariant& value, int role) {
    try {
        if (!index.isValid() || index.parent().isValid())
            return false;
        Viewtify* record = record_at(index.row());
        if (!record)
            return false;
        // The role picks the attribute, not the index's column: its name is looked up among the
        // headers, and a role that is no header is refused.
        const QString header = QString::fromUtf8(this->roleNames().value(role));
        const QStringList cols = headers();
        const int column = header.isEmpty() ? -1 : int(cols.indexOf(header));
        if (column < 0)
            return false;
        const QByteArray prop = header.toUtf8();
        // Read before the write, as undo needs the value that is about to be replaced.
        const QVariant old = record->property(prop.constData());
        // Two tests, because setProperty only reports that Qt passed the value on; write_refused
        // tells whether the record turned it down.
        if (!record->setProperty(prop.constData(), value) || record->write_refused())
            return false;
        // Announces the written column and those to its right: column 2 of 6 gives columns 2 to 5.
        emit this->dataChanged(this->index(index.row(), column),
                               this->index(index.row(), int(cols.size()) - 1));
        if (undo_set_data_func)
            undo_set_data_func(record, header, old);
        return true;
    } catch (const std::exception& e) {
        LOG_ERROR(models_log(),
                  QStringLiteral("A cell could not be written: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

template <class Q> Qt::ItemFlags BasicModel<Q>::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEditable;
}

template <class Q> bool BasicModel<Q>::insertRows(int row, int count, const QModelIndex& parent) {
    try {
        // A row equal to the size is allowed and appends.
        if (parent.isValid() || !m_data || count < 1 || row < 0 || row > m_data->size())
            return false;
        // All records are created before the insertion is announced, so a failed creation leaves
        // the table as it was.
        std::vector<RecordRef> made;
        for (int i = 0; i < count; ++i) {
            RecordRef r = m_dataClass.create();
            if (!r)
                return false;
            // Numbers go on from the end wherever the rows are put: two rows inserted at row 1 of
            // 4 get 5 and 6. Only sort_by_order_attr brings numbers and places together.
            write_order(r.get(), m_data->size() + i + 1);
            made.push_back(std::move(r));
        }
        for (const RecordRef& r : made)
            r->register_changed_callback(observer);
        this->beginInsertRows(QModelIndex(), row, row + count - 1);
        for (int i = 0; i < count; ++i)
            m_data->insert(row + i, made[std::size_t(i)]);
        this->endInsertRows();
        return true;
    } catch (const std::exception& e) {
        LOG_ERROR(models_log(), QStringLiteral("Rows could not be inserted: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

template <class Q> bool BasicModel<Q>::removeRows(int row, int count, const QModelIndex& parent) {
    try {
        if (parent.isValid() || count < 1)
            return false;
        // Turns Qt's count into an inclusive last row: row 2 with count 3 becomes rows 2 to 4. The
        // upper bound is checked further down.
        return remove_rows(row, row + count - 1, true);
    } catch (const std::exception& e) {
        LOG_ERROR(models_log(), QStringLiteral("Rows could not be removed: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// ---- Record forms ----

template <class Q> bool BasicModel<Q>::insertRows(const RecordRef& new_row, int position, int rows) {
    (void)rows; // one record whatever the count
    if (!m_data)
        return false;
    const int n = m_data->size();
    // -1 means after the last row, while other negative positions count back from the end: with 5
    // rows, -2 inserts before row 3.
    if (position == -1)
        position = n;
    else if (position < 0)
        position += n;
    if (position < 0 || position > n)
        return false;
    RecordRef record = new_row;
    // Only a record created here gets a number; one handed in keeps the order it has.
    if (!record) {
        record = m_dataClass.create();
        if (!record)
            return false;
        write_order(record.get(), n + 1);
    }
    record->register_changed_callback(observer);
    this->beginInsertRows(QModelIndex(), position, position);
    m_data->insert(position, record);
    this->endInsertRows();
    return true;
}

namespace {

// Whether the removals of the list stay staged for a later deletion: a document's lines (deleted
// when the document is saved) and plain lists; a top-level table's list deletes only what a
// removal by index deletes at once.
bool keeps_removals(const List* list) {
    const auto* records = dynamic_cast<const object::ModelList*>(list);
    return !records || records->belongs_to_document();
}

// A record QML hands over: the ownership of the list that holds it, or its own shared ownership.
RecordRef shared_of(QObject* obj, const List* list) {
    auto* record = dynamic_cast<Viewtify*>(obj);
    if (!record)
        return nullptr;
    const int row = list ? list->index_of(record) : -1;
    return row >= 0 ? list->records()[std::size_t(row)] : record->shared_handle();
}

} // namespace

template <class Q> bool BasicModel<Q>::remove_rows(int position, int end_position, bool add_to_staged) {
    // For a top-level list the keys are not staged even when the caller asks, so this call only
    // takes the rows out of the list.
    return remove_rows_staging(position, end_position, add_to_staged && keeps_removals(m_data));
}

template <class Q>
bool BasicModel<Q>::remove_rows_staging(int position, int end_position, bool add_to_staged) {
    if (!m_data || position < 0 || end_position < position || end_position >= m_data->size())
        return false;
    set_loading(true);
    // Holds the records until the views have heard of the removal, even when the list had the last
    // reference to them.
    std::vector<RecordRef> removed;
    this->beginRemoveRows(QModelIndex(), position, end_position);
    try {
        for (int i = position; i <= end_position; ++i) {
            // pop() can add the record's key to the staged ones; when nothing is to be staged,
            // this copy is put back after each pop.
            const QVariantList staged = m_data->delete_stage_ids;
            // The same position each time, since the rows below move up: for rows 2 to 4, position
            // 2 is popped three times.
            removed.push_back(m_data->pop(position));
            if (!add_to_staged)
                m_data->delete_stage_ids = staged;
        }
    } catch (...) {
        // The removal must be closed and the loading mark taken back before the error goes on; the
        // observer is then not called.
        this->endRemoveRows();
        set_loading(false);
        throw;
    }
    this->endRemoveRows();
    set_loading(false);
    // The observer (a document's set_changed) runs once per removed row, when the rows are gone.
    if (observer)
        for (std::size_t i = 0; i < removed.size(); ++i)
            observer();
    return true;
}

template <class Q> QVariantList BasicModel<Q>::remove_item_by_index(int row_index, bool stage) {
    // The answer is a list whose first item tells success, followed here by a text for the user.
    if (!row_in_model(row_index))
        return {false, QStringLiteral("Row %1 is not in the table").arg(row_index)};
    List* list = m_data;
    if (keeps_removals(list)) {
        // A document's lines: this key and those staged before are deleted now, or all stay staged.
        remove_rows_staging(row_index, row_index, true);
        if (stage)
            return {true};
        return list->delete_staged();
    }
    // A top-level table: only the removed record's key, deleted in this call whatever `stage`
    // says; no later save of a top-level table would delete a staged key, so staging it would
    // report a deletion that never happens.
    const QVariantList before = list->delete_stage_ids;
    list->delete_stage_ids.clear();
    remove_rows_staging(row_index, row_index, true);
    const QVariantList outcome = list->delete_staged();
    // The earlier keys come back whatever the outcome: with 4 and 7 staged and record 9 removed,
    // delete_staged works on 9 alone, and 4 and 7 stay staged.
    list->delete_stage_ids = before;
    return outcome;
}

template <class Q> void BasicModel<Q>::announce_row(int row) {
    const int columns = column_count();
    if (!row_in_model(row) || columns < 1)
        return;
    // Names every role, so that delegates read all of the row's values again.
    emit this->dataChanged(this->index(row, 0), this->index(row, columns - 1),
                           this->roleNames().keys().toVector());
}

template <class Q> int BasicModel<Q>::filter_role_for(const QString& key) const {
    this->roleNames(); // fills filter_role_dict
    if (!key.isEmpty())
        return filter_role_dict.value(key, -1);
    // An empty key asks for the default, which is the lowest role number and so does not depend on
    // the order of the dictionary. Both ways give -1 when there is no such role.
    int first = -1;
    for (auto it = filter_role_dict.constBegin(); it != filter_role_dict.constEnd(); ++it)
        if (first < 0 || it.value() < first)
            first = it.value();
    return first;
}

template <class Q> void BasicModel<Q>::user_append(QObject* new_model) {
    RecordRef record;
    if (new_model) {
        record = shared_of(new_model, m_data);
        if (!record)
            throw std::invalid_argument("the record to append is not held by shared ownership");
    }
    // Runs after the record has been accepted, so a refused object does not set off the
    // preparations.
    before_user_append();
    append_new_row(record);
}

template <class Q> void BasicModel<Q>::clear_rows() {
    if (m_data && !m_data->empty())
        remove_rows(0, m_data->size() - 1, true);
}

template <class Q> void BasicModel<Q>::sort_by_order_attr() {
    if (!m_data || m_data->empty())
        return;
    std::vector<RecordRef> rows = m_data->records();
    const qlonglong n = qlonglong(rows.size());
    std::vector<std::size_t> misplaced;
    // Collects the rows whose number is not their place, counted from 1. Exactly one such row is
    // taken to be the line whose number was just edited.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto o = order_of(rows[i].get());
        if (!o || *o != qlonglong(i) + 1)
            misplaced.push_back(i);
    }
    const auto target = misplaced.size() == 1 ? order_of(rows[misplaced.front()].get()) : std::nullopt;
    if (misplaced.empty()) {
        // Every line holds the position it names already.
    } else if (target && *target >= 1 && *target <= n) {
        // Every other line holds its position: this one goes to the position it names.
        RecordRef moved = rows[misplaced.front()];
        rows.erase(rows.begin() + std::ptrdiff_t(misplaced.front()));
        // With orders 1, 2, 3, 4 and the second changed to 4, the numbers read 1, 4, 3, 4 and only
        // the second row is misplaced. It goes to the fourth place. A plain sort would meet two
        // 4s, keep their old order and leave it third.
        rows.insert(rows.begin() + std::ptrdiff_t(*target - 1), moved);
    } else {
        // Rows without a number go to the end. The stable sort keeps rows with equal numbers, and
        // those without any, in their present order.
        std::stable_sort(rows.begin(), rows.end(), [](const RecordRef& a, const RecordRef& b) {
            const auto ka = order_of(a.get());
            const auto kb = order_of(b.get());
            if (!ka || !kb)
                return ka.has_value() && !kb.has_value();
            return *ka < *kb;
        });
    }
    m_data->reorder(rows);
    // Renumbers from 1 without gaps and writes only where the number differs, so rows that are
    // already right are not touched. In the example above, the old third and fourth rows become 2
    // and 3.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (order_of(rows[i].get()) != std::optional<qlonglong>(qlonglong(i) + 1))
            write_order(rows[i].get(), qlonglong(i) + 1);
}

template <class Q>
bool BasicModel<Q>::set_data_by_header(int index, const QVariant& value, const QString& header) {
    Viewtify* record = record_at(index);
    if (!record)
        return false;
    const QByteArray prop = header.toUtf8();
    record->setProperty(prop.constData(), value);
    const int columns = column_count();
    // The whole row is announced, because other columns may depend on the written attribute.
    // Unlike setData, this way records nothing for undo.
    if (columns > 0)
        emit this->dataChanged(this->index(index, 0), this->index(index, columns - 1));
    return true;
}

template <class Q> QVariant BasicModel<Q>::get_data_by_header(int index, const QString& header) const {
    Viewtify* record = record_at(index);
    if (!record)
        return {};
    return attribute_of(record, header);
}

template <class Q> QVariant BasicModel<Q>::item_attr(const QModelIndex& index, const QString& attr) const {
    if (!index.isValid())
        return {};
    Viewtify* record = record_at(index.row());
    if (!record)
        return {};
    try {
        return attribute_of(record, attr);
    } catch (const std::exception&) {
        return {};
    }
}

template <class Q> int BasicModel<Q>::find_object(QObject* target) const {
    if (!m_data || !target)
        return 0;
    // The first match counts. A target that is not in the list gives 0, the same answer as for the
    // first row.
    for (int i = 0; i < m_data->size(); ++i)
        if (same_record(m_data->records()[std::size_t(i)].get(), target))
            return i;
    return 0;
}

template <class Q> QObject* BasicModel<Q>::object_at(int index) const {
    return record_at(index);
}

template <class Q>
void BasicModel<Q>::read_page(qint64 page_, qint64 page_size_, const QVariant& django_filters_param,
                              const QVariantList& user_filters_param, const QString& order_by) {
    QVariantMap kept;
    kept.insert(QStringLiteral("page"), page_);
    kept.insert(QStringLiteral("page_size"), page_size_);
    kept.insert(QStringLiteral("django_filters_param"), django_filters_param);
    kept.insert(QStringLiteral("user_filters_param"), user_filters_param);
    kept.insert(QStringLiteral("order_by"), order_by);
    // Kept before the read starts, with the filters as the caller gave them, so that repeat_read
    // can run it again even when this read fails.
    temp_locals = kept;
    page = page_;
    page_size = page_size_;
    object::ModelList::ReadArgs args;
    // A filter from QML may arrive as a JavaScript value, which has to become a variant before it
    // can become a map. An invalid variant sets no filter.
    if (django_filters_param.userType() == QMetaType::QVariantMap)
        args.django_filters = django_filters_param.toMap();
    else if (django_filters_param.userType() == qMetaTypeId<QJSValue>())
        args.django_filters = django_filters_param.value<QJSValue>().toVariant().toMap();
    else if (django_filters_param.isValid())
        args.django_filters = django_filters_param.toMap();
    for (const QVariant& f : user_filters_param)
        args.user_filters << f.toString();
    if (!order_by.isEmpty())
        args.order_by = order_by;
    args.prefetch_av_items = true;
    // Pages count from 0: page 2 with a size of 50 starts at record 100.
    args.start = page_ * page_size_;
    args.limit = page_size_;
    // Only a ModelList can read from the database; with any other list, or none, the arguments are
    // merely kept.
    if (auto* list = dynamic_cast<object::ModelList*>(m_data))
        list->read_all(args);
}

template <class Q> void BasicModel<Q>::repeat_read() {
    if (!temp_locals) {
        LOG_WARNING(models_log(), QStringLiteral("Nothing to refresh: the model has not been read yet"));
        return;
    }
    // A copy, because read_page overwrites temp_locals while these values are still being used.
    const QVariantMap kept = *temp_locals;
    read_page(kept.value(QStringLiteral("page")).toLongLong(),
              kept.value(QStringLiteral("page_size")).toLongLong(),
              kept.value(QStringLiteral("django_filters_param")),
              kept.value(QStringLiteral("user_filters_param")).toList(),
              kept.value(QStringLiteral("order_by")).toString());
    // Cleared only after the read has come back; if it throws, the mark stays and the next
    // repeat_read_if_needed tries again.
    need_refresh = false;
}

template <class Q> void BasicModel<Q>::repeat_read_if_needed() {
    if (need_refresh)
        repeat_read();
}

// The template's bodies are in this source file, so each Qt base it is used with needs its line
// here, or the linker will not find the methods.
template class BasicModel<QAbstractTableModel>;
template class BasicModel<QAbstractListModel>;

} // namespace gui
