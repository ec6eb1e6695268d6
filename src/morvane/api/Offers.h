#pragma once
// The stored offers the control API reads: a bot's offers for a part number from the scraped-
// record store (the bot's id is its space), with the time each was last written there.
//
// A bot that has stored nothing has no space in the store; that is no error here (nothing is
// logged, no offers). Records keep their dictionary form; updated_at never enters it.
#include "morvane/state.h"
#include "morvane/utils/ScrapedRecord.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace morvane::api {

// One space's offers as the store holds them, through the store's index by part number and by
// key: a look-up copies only the offers it answers, each with its reply form.
class SpaceIndex {
public:
    explicit SpaceIndex(const QString& space);
    std::vector<State::StoredForm> by_pn(const QString& pn) const;
    // The reply forms and last writes of the offers of each of pns and of each of keys (records
    // left out), in one look at the store: what one request answers from this space.
    State::FormsRead forms(const QStringList& pns, const QStringList& keys) const;
    State::StoredForm by_key(const QString& key) const; // record null when none

private:
    QString m_space;
    std::shared_ptr<State> m_state;
};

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
