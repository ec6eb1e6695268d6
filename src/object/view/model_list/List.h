#pragma once
// List: the sequence of records under an item model (the rows of a table, a one-column list or a
// document's lines, in row order), bound to at most one model, with deferred deletion: the keys of
// stored records removed from the list are staged in `delete_stage_ids` and only delete_staged()
// deletes their rows (through delete_entry, which ModelList supplies).
//
// The list shares its records (a removed line lives on while an undo step or QML holds it). Row
// changes reach the views only through the bound model: append() goes through the model's row
// insertion, clear() through its row removal; insert() and pop() are the raw steps the model runs
// between its own begin and end of a row change. append(record, true) adds without telling the
// model (bulk loading, followed by set_data_manager, which announces the whole list anew).
#include "object/view/model_list/RecordKind.h"

#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace vx::log {
class Logger;
}

namespace object {

class List;
class Viewtify;

using RecordRef = std::shared_ptr<Viewtify>;

// What a list needs of the item model it is bound to (BasicModel supplies it).
class BoundModel {
public:
    virtual ~BoundModel();
    // Takes the list as the model's rows and announces them anew.
    virtual void set_data_manager(List* list) = 0;
    // Removes every row: announces the removal and empties the list inside it.
    virtual void clear_local() = 0;
    // Appends one row through the model's own row insertion (a new record of the model's class
    // when `record` is null).
    virtual void append_new_row(const RecordRef& record) = 0;
    // Appends the records as rows in one insertion announcement (one row each, in this order).
    virtual void append_rows(const std::vector<RecordRef>& records);
    // Binds `list` and runs `fill` (which changes its records without announcing them) inside one
    // model reset: the rows of a read appear at once.
    virtual void reset_rows(List* list, const std::function<void()>& fill) = 0;
    // Runs `reorder` (which permutes the list's records) as one layout change of the model.
    virtual void reorder_rows(const std::function<void()>& reorder) = 0;
    virtual void set_loading(bool loading) = 0;
    // The text of the last failed read (empty after a good one); stored without a signal, the
    // next set_loading notifies.
    virtual void set_read_error(const QString& error) = 0;
    // The list is going away: the model shows no rows any more.
    virtual void list_destroyed(List* list) = 0;
};

// How a staged deletion ended: `ok`, or the error of the key at `failed_index` (that key and the
// later ones were not deleted).
struct DeleteOutcome {
    bool ok = true;
    QString error;
    int failed_index = -1;
    std::exception_ptr exception;
    // [true] or [false, error text]: the outcome as the user interface reads it.
    QVariantList as_list() const;
};

class List : public QObject {
    Q_OBJECT

public:
    explicit List(BoundModel* items_model = nullptr, QObject* parent = nullptr);
    ~List() override;

    BoundModel* items_model() const { return m_itemsModel; }

    int size() const { return int(m_records.size()); }
    bool empty() const { return m_records.empty(); }
    const RecordRef& at(int index) const;
    const std::vector<RecordRef>& records() const { return m_records; }
    std::vector<RecordRef>::const_iterator begin() const { return m_records.begin(); }
    std::vector<RecordRef>::const_iterator end() const { return m_records.end(); }
    // The row of the record (the same object), or -1.
    int index_of(const Viewtify* record) const;

    // For QML: the number of records and the record at a row (null outside the list).
    Q_INVOKABLE int count() const { return size(); }
    Q_INVOKABLE QObject* get(int index) const;

    // Empties the list: through the bound model's row removal, directly without a model. Staged
    // keys stay staged.
    void clear();
    // Adds a record at the end: through the bound model's row insertion, or directly (no signal)
    // when `only_super` is set or no model is bound.
    virtual void append(const RecordRef& record, bool only_super = false);
    // Adds the records at the end: through one row insertion of the bound model, or directly
    // (no signal) when no model is bound.
    void append_records(const std::vector<RecordRef>& records);
    // Raw steps of the bound model (inside its row-change announcements).
    void insert(int index, const RecordRef& element);
    // Removes and answers the record at `index`; unless `skip_stage`, its key (when it has one) is
    // staged for deletion first. Throws std::out_of_range for an index outside the list.
    RecordRef pop(int index, bool skip_stage = false);
    // Reorders the records (a permutation of the same records) as one layout change of the model.
    void reorder(std::vector<RecordRef> records);

    // Deletes the rows of all staged keys in staging order (one delete_entry each) and empties
    // delete_stage_ids, whatever the outcome; stops at the first failure, which is logged and
    // answered with the keys after it dropped. Catches every error.
    DeleteOutcome delete_staged_outcome();
    // The same, answered as [true] or [false, error text].
    QVariantList delete_staged() { return delete_staged_outcome().as_list(); }
    // Deletes the database row of the record whose key is `pk`; throws on any failure. A plain
    // List cannot delete (it throws); ModelList can.
    virtual void delete_entry(const QVariant& pk);

    // Keys of stored records removed from the list, in staging order (read and replaced by the
    // item model around removals that are not to be staged).
    QVariantList delete_stage_ids;

protected:
    static vx::log::Logger& log();

private:
    BoundModel* m_itemsModel = nullptr;
    std::vector<RecordRef> m_records;

public:
    // Called by the bound model when it goes away.
    void model_destroyed(BoundModel* model);
    // Raw emptying inside the model's removal announcement.
    void clear_raw() { m_records.clear(); }
};

} // namespace object
