#pragma once
// BasicTable: the table model of one record list. Its columns are the writable Qt properties of
// its record class (the class's own first, then each base's, in declaration order; at most 40),
// each with a role of its own (298, 299, ... in column order; 297 is the text role). It adds the
// loading flag, change notices for a row or the whole table, the removal of one row with
// immediate deletion from the database, and the sibling lists (pick lists of the same record
// class that are read again after the table gained a row).
//
// Used on the GUI thread. The slots catch every error: they log it and answer the default.
#include "gui/models/BasicModel.h"
#include "object/view/model_list/ItemsTable.h"

#include <QPointer>
#include <vector>

namespace gui {

class BasicList;

// The line table of a document (object::ItemsTable) is a BasicTable: install_items_table_maker
// makes every later document's table one.
class BasicTable : public BasicModel<QAbstractTableModel>, public object::ItemsTable {
    Q_OBJECT
    Q_PROPERTY(QStringList headers READ headers CONSTANT)
    Q_PROPERTY(bool loading READ loading WRITE setLoading NOTIFY changed_signal_b)
    Q_PROPERTY(QString dataType READ dataType NOTIFY changed_signal_b)
    // The text of the last failed read (empty after a good one); notified with `loading`.
    Q_PROPERTY(QString error READ read_error NOTIFY changed_signal_b)

public:
    using Observer = BasicModel::Observer;

    // `observer` is registered on every record the table inserts and called once for each row it
    // removes (a document passes its set_changed). Throws std::length_error "No way this is
    // working, max header count is smaller than my header" for a class of more than 40 columns.
    explicit BasicTable(Observer observer = {}, RecordKind data_class = {}, QString text_role = {},
                        List* data = nullptr, QObject* parent = nullptr);
    ~BasicTable() override;

    // ---- ItemsTable ----
    QObject* table_object() override { return this; }
    const Observer& line_observer() const override { return observer; }
    void sort_by_order_attr() override { BasicModel::sort_by_order_attr(); }
    bool set_data_by_header(int index, const QVariant& value, const QString& header) override {
        return BasicModel::set_data_by_header(index, value, header);
    }
    void clear_rows() override { BasicModel::clear_rows(); }

    QStringList headers() const override { return m_headers; }
    bool loading() const override { return m_loading; }
    // Stores the flag and signals, also when it does not change.
    void setLoading(bool loading);
    void set_loading(bool loading) override { setLoading(loading); }
    QString dataType() const;
    QString data_type() const override { return dataType(); }

    QHash<int, QByteArray> roleNames() const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;

    // A new pick list of the table's record class with a record list of its own, read with
    // limit `count` (-1: all), later refreshed with every record; registered until
    // delete_sibling_list. Owned by the table.
    BasicList* init_sibling_list(int count = 1);
    void delete_sibling_list(BasicList* sibling_list);
    std::vector<BasicList*> sibling_list() const;

    // ---- Slots ----
    // Marks every sibling list for a new read, then appends the record (a new record of the
    // class when none is given).
    Q_INVOKABLE void userAppendNewRow(QObject* new_model);
    Q_INVOKABLE void userAppendNewRow();
    // sort_by_order_attr, then one dataChanged over every cell.
    Q_INVOKABLE void sortByOrderAttr();
    // The attribute of every record, in row order (no path); empty when a record lacks it.
    Q_INVOKABLE QVariantList dataByAttr(const QString& attr) const;
    // One dataChanged over the whole row; nothing for a row outside the table.
    Q_INVOKABLE void updateEntry(int rowIndex);
    // Removes the row and stages its key; with `stage` false the list then deletes every staged
    // record at once and answers [true] or [false, error]; with `stage` true the key of a
    // document's line stays staged (deleted when its document is saved) and the answer is [true].
    // A top-level table has no later save: its row is deleted at once either way. A row outside
    // the table: [false, reason], nothing removed.
    Q_INVOKABLE QVariantList removeItemByIndex(int row_index, bool stage = false) override;

    // QML's forms of the base operations (the Qt virtuals keep Qt's meaning).
    using BasicModel<QAbstractTableModel>::removeRows;
    // Removes rows position..end_position, both included, staging stored keys.
    Q_INVOKABLE bool removeRows(int position, int end_position);
    Q_INVOKABLE QVariant getItemAttr(const QModelIndex& index, const QString& attr) const;
    Q_INVOKABLE int findObject(QObject* target_object) const;
    Q_INVOKABLE QObject* getObjectByIntIndex(int index) const;
    Q_INVOKABLE void readAll(int page, int page_size, const QVariant& django_filters_param = QVariant(),
                             const QVariantList& user_filters_param = QVariantList(),
                             const QString& order_by = QString());
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void refreshIfNeedRefresh();

signals:
    void changed_signal_b();

protected:
    void before_user_append() override;

private:
    QVector<int> all_roles() const;

    QStringList m_headers;
    bool m_loading = true;
    std::vector<QPointer<BasicList>> m_siblings;
};

// Makes the line table of every later document a BasicTable (object::set_items_table_maker). The
// user interface calls it at start-up, before any document is made.
void install_items_table_maker();

} // namespace gui
