#pragma once
// SortProxyModel: what the record tables and pick lists of QML bind to. It wraps one item model
// of this folder, its source (a BasicTable, or a BasicList such as a sibling list), bound to a
// record list (ModelList), and shows the source's rows one to one. Ordering and searching read
// the database again (readAll, customSort); the regular-expression filter and the comparison for
// Qt's sorting (filter_data, filter_data_strict, lessThan) are there for views that want them.
//
// Every row operation goes through Qt's row mapping (mapToSource), so a filtered or sorted proxy
// reads, redraws and removes the record of the row the user chose; the dependency check of a
// removal examines that same record.
//
// `stats`, `loading`, `dataType` and `error` share `changed_signal`, emitted once by readAll and
// userAppendNewRow, for every changed_signal_b of a table source (each assignment of its
// `loading`) and whenever the record list publishes statistics (or puts them back after a failed
// read). The record list notifies one proxy: the one built last over it.
//
// GUI thread only. No exception leaves a slot: failures are logged on "dbmodel" and the slot
// answers its documented failure value.
#include "gui/models/BasicModel.h"

#include <QPointer>
#include <QSortFilterProxyModel>
#include <memory>

namespace object {
class ModelList;
}

namespace gui {

class BasicList;

class SortProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
    Q_PROPERTY(QVariant headers READ headers CONSTANT)
    Q_PROPERTY(QVariant stats READ stats WRITE setStats NOTIFY changed_signal)
    Q_PROPERTY(bool loading READ loading WRITE setLoading NOTIFY changed_signal)
    Q_PROPERTY(QString dataType READ dataType NOTIFY changed_signal)
    Q_PROPERTY(QString error READ error NOTIFY changed_signal)

public:
    // Over `source`, which must be bound to a record list (std::invalid_argument otherwise, and
    // nothing is connected). The proxy does not own the source; its owner keeps it as long as
    // the proxy.
    explicit SortProxyModel(RecordModel* source, QObject* parent = nullptr);
    // Builds its own source: a BasicList with `text_role` over a new record list of
    // `record_class`, both owned by the proxy.
    SortProxyModel(RecordKind record_class, const QString& text_role, QObject* parent = nullptr);
    ~SortProxyModel() override;

    RecordModel* source() const;
    // The source's record list.
    object::ModelList* _data() const;
    void set_data_manager(List* a);
    void clear_local();

    QVariant headers() const;
    QVariant stats() const;
    // Accepted; changes nothing.
    void setStats(const QVariant&) {}
    bool loading() const;
    // Assigns the source's flag (a table then notifies, relayed as changed_signal).
    void setLoading(bool loading);
    QString dataType() const;
    QString error() const;

    // The attribute path lessThan compares; empty: Qt's own comparison of the sort role.
    QString sort_header;

    // ---- Qt virtuals ----
    // Qt's form inserts nothing here: rows enter through the source (userAppendNewRow).
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    // Greater-than along sort_header: whole numbers (a flag counts as one) by value, texts
    // without regard to letter case; any other pair answers true.
    bool lessThan(const QModelIndex& source_left, const QModelIndex& source_right) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;

    // ---- Slots ----
    // A case-insensitive filter: rows whose value under the role of filter_role_dict's `key`
    // (the first role when none is given) contains a match of `value` (blanks around it dropped,
    // used as a regular expression). An unknown key changes nothing.
    Q_INVOKABLE void filter_data(const QString& value, const QString& key = QString());
    // The same, the whole value matching ("^" value "$"; the value is not escaped).
    Q_INVOKABLE void filter_data_strict(const QString& value, const QString& key = QString());
    // The record of the row (null for a row the proxy does not show).
    Q_INVOKABLE QObject* getItemByIndex(int row_index, const QModelIndex& parent = QModelIndex());
    // Removes the row's record unless other records depend on it: [false, dependants] and
    // nothing changed; else the source's removal by index ([true] or [false, error]); with
    // `stage` the key stays staged and the answer is [true]. [false, reason] for a row the proxy
    // does not show.
    Q_INVOKABLE QVariantList removeItemByIndex(int row_index, bool stage = false,
                                               const QModelIndex& parent = QModelIndex());
    Q_INVOKABLE QVariant getItemAttr(const QModelIndex& index, const QString& attr) const;
    // Reads page 0 of 100 rows again, ordered by the role (dots as "___", "-" for descending),
    // with no search and no quick filter.
    Q_INVOKABLE void customSort(const QString& col_role, int order);
    // The source announces the row as changed (every column, every role).
    Q_INVOKABLE void updateEntry(int rowIndex);
    // The proxy row of the first record equal to `target_object`; 0 when none is shown.
    Q_INVOKABLE int findObject(QObject* target_object) const;
    // The source's readAll, then changed_signal once (before any row arrives).
    Q_INVOKABLE void readAll(int page, int page_size, const QVariant& django_filters = QVariant(),
                             const QVariantList& user_filters = QVariantList(),
                             const QString& order = QString());
    // The source's userAppendNewRow, then changed_signal once.
    Q_INVOKABLE void userAppendNewRow(QObject* new_model);
    Q_INVOKABLE void userAppendNewRow();
    // The record list's last read again (the rows are removed first); before any read it only logs.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void refreshIfNeedRefresh();
    // Recomputes the statistics of the page the record list holds (the invoice panel's "Calculate").
    Q_INVOKABLE void calc_stats();

signals:
    void changed_signal();

private:
    void attach(RecordModel* source);
    // The source row of a proxy row, or -1.
    int source_row(int row, const QModelIndex& parent = QModelIndex()) const;
    void set_filter(const QString& pattern, const QString& key);

    RecordModel* m_source = nullptr;
    QPointer<QAbstractItemModel> m_sourceModel;
    std::unique_ptr<BasicList> m_ownSource;
    std::unique_ptr<object::ModelList> m_ownList;
};

} // namespace gui
