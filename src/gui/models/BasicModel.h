#pragma once
// BasicModel: the core of the item models through which QML shows record lists, the table model
// BasicTable and the one-column list model BasicList. It is mixed in over the Qt model class
// (BasicModel<QAbstractTableModel>, BasicModel<QAbstractListModel>); the concrete models declare
// the slots QML calls (moc sees no templates) and forward to the operations here.
//
// The rows are the records of one bound List (object/view/model_list), in row order; the model
// never copies them. Roles: Qt's display role answers the record itself (a Viewtify*, which
// reads as its text form where a text is asked for); the text block starts
// at 297 (the text role, then a table's columns from 298), the filter block at 337, whose value
// is read along a dotted attribute path, a referenced record answered by its `id`.
//
// Every announcement matches the rows at that moment: row insertions and removals are announced
// around the change of the list, a reorder is one layout change, binding a list (or a list that
// was filled without announcements) is a model reset, and no empty range is announced. A row
// outside the model reads nothing, changes nothing and announces nothing. The Qt virtuals keep Qt's
// meaning (insertRows/removeRows take a count); the record forms sit beside them. No exception
// leaves a Qt virtual: a failure is logged and answered with Qt's "nothing" (no value, false).
#include "object/view/model_list/List.h"
#include "object/view/model_list/RecordKind.h"

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace vx::log {
class Logger;
}

namespace gui {

using object::List;
using object::RecordKind;
using object::RecordRef;
using object::Viewtify;

// Width of one role block; a table of more columns refuses to be built.
inline constexpr int MAX_HEADER_COUNT = 40;
inline constexpr int TEXT_ROLE_INDEX = Qt::UserRole + 1 + MAX_HEADER_COUNT;  // 297
inline constexpr int FILTER_ROLE_INDEX = TEXT_ROLE_INDEX + MAX_HEADER_COUNT; // 337

// A present value that is not a whole number, real number, flag or text (a record, a date...).
bool is_foreign_key(const QVariant& attr_val);

// The models' logger ("dbmodel").
vx::log::Logger& models_log();

// What the sort and filter proxy needs of its source, whichever Qt model class the core is mixed
// into (BasicTable, BasicList). BasicModel implements all of it. The list binding (BoundModel) is
// a virtual base: BasicTable is also a document's object::ItemsTable, which shares it.
class RecordModel : public virtual object::BoundModel {
public:
    ~RecordModel() override;
    virtual QAbstractItemModel* qt_model() = 0;
    virtual List* get_items() const = 0;
    virtual bool loading() const = 0;
    // The text of the last failed read; empty after a good one and while a read runs.
    virtual QString read_error() const = 0;
    // The column names of a table (none for a list) and its record class name (none for a list).
    virtual QStringList headers() const = 0;
    virtual QString data_type() const { return {}; }
    // The role of filter_role_dict under `key`, or its first (lowest) role when `key` is empty;
    // -1 when there is none.
    virtual int filter_role_for(const QString& key) const = 0;
    virtual void read_page(qint64 page, qint64 page_size, const QVariant& django_filters_param,
                           const QVariantList& user_filters_param, const QString& order_by) = 0;
    virtual void repeat_read_if_needed() = 0;
    // Marks the sibling lists (a table's), then appends the record (a new one when null).
    virtual void user_append(QObject* new_model) = 0;
    // Removes one row and deletes its record at once (a document's line leaves its key staged
    // with `stage`); answers [true] or [false, reason].
    virtual QVariantList remove_item_by_index(int row_index, bool stage) = 0;
    virtual QVariant item_attr(const QModelIndex& index, const QString& attr) const = 0;
    virtual int find_object(QObject* target) const = 0;
    virtual QObject* object_at(int index) const = 0;
    // One dataChanged over every column of the row, with every role; nothing outside the model.
    virtual void announce_row(int row) = 0;
};

template <class QtModel> class BasicModel : public QtModel, public RecordModel {
public:
    using Observer = std::function<void()>;
    using UndoCallback = std::function<void(QObject* record, const QString& attr, const QVariant& old)>;

    ~BasicModel() override;

    // ---- Binding (BoundModel) ----
    // Takes `a` as the rows (a model reset); a list bound before is let go.
    void set_data_manager(List* a) override;
    // Removes every row, announced, without staging anything.
    void clear_local() override;
    // insertRows(new_model, -1, 1).
    void append_new_row(const RecordRef& new_model = nullptr) override;
    // The records at the end, in one row insertion.
    void append_rows(const std::vector<RecordRef>& records) override;
    void reorder_rows(const std::function<void()>& reorder) override;
    void reset_rows(List* list, const std::function<void()>& fill) override;
    void list_destroyed(List* list) override;
    void set_read_error(const QString& error) override { m_readError = error; }

    // ---- RecordModel ----
    QAbstractItemModel* qt_model() override { return this; }
    List* get_items() const override { return m_data; }
    QString read_error() const override { return m_readError; }
    int filter_role_for(const QString& key) const override;
    void user_append(QObject* new_model) override;
    QVariantList remove_item_by_index(int row_index, bool stage) override;
    void announce_row(int row) override;
    const RecordKind& data_class() const { return m_dataClass; }
    const QString& text_role() const { return m_textRole; }

    // ---- Qt virtuals, Qt's meaning ----
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Sets the attribute named by the role (one of the headers) through the record's property,
    // then announces the edited cell and those right of it, then calls the undo callback with the
    // old value. False (nothing signalled, no undo call) for a role that names no header and
    // when the property refuses the value.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // Qt::ItemIsEditable for every row; nothing for the root.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // `count` new records of the record class at `row`.
    bool insertRows(int row, int count, const QModelIndex& parent) override;
    // Removes `count` rows from `row`, staging the keys of stored records.
    bool removeRows(int row, int count, const QModelIndex& parent) override;

    // ---- Record forms ----
    // Inserts `new_row` (or a new record of the record class, whose order is the row count plus
    // 1) at `position` (-1: after the last row; other negatives count from the end), with the
    // observer registered on it. One record whatever `rows` says. False, nothing announced, for a
    // position outside 0..rowCount or when no record can be made.
    bool insertRows(const RecordRef& new_row, int position, int rows = 1);
    // Removes rows position..end_position (inclusive). Each removed stored record's key is staged
    // unless `add_to_staged` is false or the list belongs to no document (a top-level table's
    // removal deletes nothing later: only remove_item_by_index deletes, in the same call); the
    // observer is called once per removed row, after the removal. False and nothing removed for a
    // range outside the model.
    bool remove_rows(int position, int end_position, bool add_to_staged = true);
    // Removes every row and stages the keys of the stored ones.
    void clear_rows();
    // Brings the rows into the order of their `order` values and numbers them 1..n. When every
    // line but one holds its position as its order, that line moves to the position its order
    // names (the "#" column of a document's lines, up or down); otherwise a stable sort, lines
    // without an order last. Moves are one layout change; no key is staged.
    void sort_by_order_attr();
    // remove_rows with the staging decided by the caller.
    bool remove_rows_staging(int position, int end_position, bool add_to_staged);
    // Sets the attribute `header` of the record at row `index` through its property and
    // announces the whole row. Nothing for a row outside the model.
    bool set_data_by_header(int index, const QVariant& value, const QString& header);
    QVariant get_data_by_header(int index, const QString& header) const;
    // The attribute of the record of a valid row (no path); no value otherwise.
    QVariant item_attr(const QModelIndex& index, const QString& attr) const override;
    // The first row holding a record equal to `target` (same class and key; an unsaved record
    // equals only itself); 0 when none does.
    int find_object(QObject* target) const override;
    QObject* object_at(int index) const override;

    // Loads a page through the bound ModelList (start = page × page_size, limit = page_size,
    // line prefetch on); the arguments are kept in temp_locals as received. A mapping of filters
    // is used as it is, a script object (QJSValue) through its toVariant(); anything else is no
    // filter. An empty ordering is none.
    void read_page(qint64 page, qint64 page_size, const QVariant& django_filters_param,
                   const QVariantList& user_filters_param, const QString& order_by) override;
    // read_page again with temp_locals, then need_refresh is false; before a first load it only
    // logs (need_refresh keeps its value).
    void repeat_read();
    void repeat_read_if_needed() override;

    // The column names of a table (none for a list).
    QStringList headers() const override { return {}; }

    Observer observer;
    UndoCallback undo_set_data_func;
    bool need_refresh = false;
    qint64 page = 0;
    qint64 page_size = 100;
    std::optional<QVariantMap> temp_locals;
    // Role name -> role number, filled by roleNames() (the proxy filters through it).
    mutable QHash<QString, int> filter_role_dict;

protected:
    BasicModel(RecordKind data_class, QString text_role, Observer observer_, QObject* parent);
    // What user_append does before appending (a table marks its sibling lists).
    virtual void before_user_append() {}
    // Binds the list at the end of the concrete constructor (roleNames is virtual).
    void bind_initial(List* data);

    Viewtify* record_at(int row) const;
    int column_count() const;
    bool row_in_model(int row) const { return m_data && row >= 0 && row < m_data->size(); }
    // The attribute a role names: a property, else a stored field; AttributeError otherwise.
    static QVariant attribute_of(const Viewtify* record, const QString& name);

private:
    List* m_data = nullptr;
    RecordKind m_dataClass;
    QString m_textRole;
    QString m_readError;
};

extern template class BasicModel<QAbstractTableModel>;
extern template class BasicModel<QAbstractListModel>;

} // namespace gui
