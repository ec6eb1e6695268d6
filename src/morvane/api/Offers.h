#pragma once
// The stored offers the control API reads: a bot's offers for a part number from the scraped-
// record store (the bot's id is its space), with the time each was last written there.
//
// A bot that has stored nothing has no space in the store; that is no error here (nothing is
// logged, no offers). Records keep their dictionary form; updated_at never enters it.
#include "morvane/utils/ScrapedRecord.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace morvane::api {

// One space's records, read once (a snapshot): by part number in store order, and by key.
class SpaceIndex {
public:
    explicit SpaceIndex(const QString& space);
    const std::vector<RecordPtr>& by_pn(const QString& pn) const;
    RecordPtr by_key(const QString& key) const;

private:
    std::vector<RecordPtr> m_records;
    QHash<QString, std::vector<RecordPtr>> m_byPn;
    mutable QHash<QString, RecordPtr> m_byKey; // made on the first look-up by key
    mutable bool m_keyed = false;
    std::vector<RecordPtr> m_none;
};

// The part number of a record ("pn" of its dictionary); empty when it has none as text.
QString record_pn(const ScrapedRecord& record);

// The records of space whose dictionary has exactly this "pn", in store order.
std::vector<RecordPtr> offers_for_pn(const QString& space, const QString& pn);
// The records of space with these keys, in the order of keys (a key not stored is passed over).
std::vector<RecordPtr> offers_by_keys(const QString& space, const QStringList& keys);
// The record's last write as a UTC time, from the store's "%Y-%m-%d %H:%M:%S" text; none when
// the record carries none or it cannot be read.
std::optional<QDateTime> updated_at_utc(const ScrapedRecord& record);
// 2025-03-05T14:07:09Z
QString iso_utc(const QDateTime& t);

} // namespace morvane::api
