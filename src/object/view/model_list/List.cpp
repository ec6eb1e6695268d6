/*
 * Holds the shared records in row order and splits each change between the list and its bound
 * model. With a model, append, clear and reorder hand the work to it, and it changes the records
 * through the raw steps; without one, the list changes them directly. pop() collects the keys of
 * removed stored records, and delete_staged_outcome() later works through them with
 * delete_entry().
 */
#include "object/view/model_list/List.h"

#include "lib/orm/Record.h"
#include "logger/Logger.h"
#include "object/view/QmlHandOver.h"
#include "object/view/Viewtify.h"

#include <stdexcept>

namespace object {

BoundModel::~BoundModel() = default;

QVariantList DeleteOutcome::as_list() const {
    if (ok)
        return {true};
    return {false, error};
}

vx::log::Logger& List::log() {
    static vx::log::Logger& l = vx::log::get_logger(QStringLiteral("dbmodel"));
    return l;
}

List::List(BoundModel* items_model, QObject* parent) : QObject(parent), m_itemsModel(items_model) {
    // A derived part such as ModelList is not constructed yet, so virtual calls the model makes on
    // the list from here reach List's own versions.
    if (m_itemsModel)
        m_itemsModel->set_data_manager(this);
}

List::~List() {
    if (m_itemsModel)
        m_itemsModel->list_destroyed(this);
}

void List::model_destroyed(BoundModel* model) {
    // A notice from some other model is ignored. Once unbound, the list keeps its records and
    // later changes go to them directly.
    if (m_itemsModel == model)
        m_itemsModel = nullptr;
}

const RecordRef& List::at(int index) const {
    if (index < 0 || index >= size())
        throw std::out_of_range("list index out of range");
    return m_records[std::size_t(index)];
}

int List::index_of(const Viewtify* record) const {
    // Compares object identity, not keys: two objects read from the same database row count as
    // different.
    for (std::size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i].get() == record)
            return int(i);
    return -1;
}

QObject* List::get(int index) const {
    if (index < 0 || index >= size())
        return nullptr;
    return m_records[std::size_t(index)].get();
}

void List::clear() {
    if (m_itemsModel)
        m_itemsModel->clear_local();
    // The model went first, while the rows it announces as removed were still there. This empties
    // an unbound list and does no harm after clear_local().
    m_records.clear();
}

void List::append(const RecordRef& record, bool only_super) {
    if (!m_itemsModel || only_super) {
        hand_to_qml(record.get());
        m_records.push_back(record);
        return;
    }
    m_itemsModel->append_new_row(record);
}

void BoundModel::append_rows(const std::vector<RecordRef>& records) {
    for (const RecordRef& record : records)
        append_new_row(record);
}

void List::append_records(const std::vector<RecordRef>& records) {
    // Stops an empty batch here, so the model is not asked to announce an insertion of no rows.
    if (records.empty())
        return;
    if (!m_itemsModel) {
        for (const RecordRef& record : records) {
            hand_to_qml(record.get());
            m_records.push_back(record);
        }
        return;
    }
    m_itemsModel->append_rows(records);
}

void List::insert(int index, const RecordRef& element) {
    // Clamps instead of throwing: in a list of 3, index -2 inserts at 0 and index 7 at the end.
    if (index < 0)
        index = 0;
    if (index > size())
        index = size();
    hand_to_qml(element.get());
    m_records.insert(m_records.begin() + index, element);
}

RecordRef List::pop(int index, bool skip_stage) {
    LOG_DEBUG(log(), QStringLiteral("Popping model from list"));
    if (index < 0 || index >= size())
        throw std::out_of_range("pop index out of range");
    // This copy keeps the record alive after the erase, for the caller to hold or drop.
    RecordRef element = m_records[std::size_t(index)];
    if (!skip_stage && element) {
        const QVariant key = element->record().pk();
        // A record that was never saved has no key and no row to delete, so it is not staged.
        if (!orm::is_null(key)) {
            delete_stage_ids.append(key);
            LOG_DEBUG(log(), QStringLiteral("New item appended to staged ids: %1").arg(key.toString()));
        }
    }
    m_records.erase(m_records.begin() + index);
    return element;
}

void List::reorder(std::vector<RecordRef> records) {
    if (records.size() != m_records.size())
        throw std::invalid_argument("a reorder keeps every record of the list");
    // The same order returns before the model hears of it, which spares the views a layout change.
    if (records == m_records)
        return;
    if (m_itemsModel)
        m_itemsModel->reorder_rows([&] { m_records.swap(records); });
    else
        m_records.swap(records);
}

DeleteOutcome List::delete_staged_outcome() {
    QStringList shown;
    for (const QVariant& k : delete_stage_ids)
        shown << k.toString();
    LOG_DEBUG(log(), QStringLiteral("Deleting staged models: [%1]").arg(shown.join(QStringLiteral(", "))));
    // Iterates over a copy, so a delete_entry() that touches delete_stage_ids cannot disturb the
    // loop. With keys 4, 7, 9 and a failure at 7, 4 is deleted, failed_index is 1 and 9 is not
    // tried.
    const QVariantList keys = delete_stage_ids;
    DeleteOutcome outcome;
    for (int i = 0; i < keys.size(); ++i) {
        LOG_DEBUG(log(), QStringLiteral("Deletion of item with pk: %1").arg(keys[i].toString()));
        try {
            delete_entry(keys[i]);
        } catch (const std::exception& e) {
            outcome.ok = false;
            outcome.error = QString::fromUtf8(e.what());
            outcome.failed_index = i;
            // Keeps the original exception type, which delete_staged_or_throw() rethrows to tell
            // an already deleted record from a real failure.
            outcome.exception = std::current_exception();
        } catch (...) {
            outcome.ok = false;
            outcome.error = QStringLiteral("unknown error");
            outcome.failed_index = i;
            outcome.exception = std::current_exception();
        }
        if (!outcome.ok) {
            LOG_ERROR(log(), QStringLiteral("Item cannot be deleted"));
            LOG_ERROR(log(), outcome.error);
            break;
        }
    }
    // Drops the untried keys as well; a caller that wants to retry must keep its own copy
    // beforehand, as delete_staged_or_throw() does.
    delete_stage_ids.clear();
    return outcome;
}

void List::delete_entry(const QVariant& pk) {
    // Reached through delete_staged_outcome(), this becomes a failed outcome at the first key.
    throw std::logic_error(("a plain list cannot delete the record " + pk.toString()).toStdString());
}

} // namespace object
