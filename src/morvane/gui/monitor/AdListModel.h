#pragma once
// One bot's records as a list model for the monitor: the rows are the bot's space of the record
// store in store order, the roles the keys of the record class's dictionary (pn, desc, ...).
//
// emit_value(records) is the receiver the bot hands each pass's records to, from the bot's thread:
// it posts them to the model's (GUI) thread (utils::post_to), which emits new_data(records) there;
// that is connected to process_new_data, which stores every record that the store does not hold
// yet (a copy made by the record class, so a record is stored once whoever stored it first). Rows follow the
// store: its insert notifications, from whatever thread adds, are posted to the model's thread, which appends
// the new rows.
#include "morvane/utils/ScrapedRecord.h"

#include <QAbstractListModel>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace morvane::monitor {

class AdListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    AdListModel(RecordClass record_class, QString host, QObject* parent = nullptr);
    ~AdListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }

    const QString& host() const { return m_host; }
    // The record of a row (GUI thread).
    RecordPtr record_at(int row) const;

    // A receiver's entry (any thread): new_data(records) follows on the model's thread.
    void emit_value(const QVariant& records);

signals:
    // A list of records: QVariant holding std::vector<RecordPtr> (or a QVariantList of them).
    void new_data(const QVariant& records);
    void countChanged();

public slots:
    void process_new_data(const QVariant& records);

private:
    // Brings the rows up to the store's space (GUI thread).
    void refresh();

    struct Relay;
    RecordClass m_class;
    QString m_host;
    QList<QByteArray> m_roles;
    std::vector<RecordPtr> m_rows;
    std::shared_ptr<Relay> m_relay;
};

// Records as the receivers carry them.
std::vector<RecordPtr> records_of(const QVariant& value);

} // namespace morvane::monitor

Q_DECLARE_METATYPE(std::vector<morvane::RecordPtr>)
Q_DECLARE_METATYPE(morvane::RecordPtr)
