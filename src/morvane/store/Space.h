#pragma once
// One space of the record store (morvane/state.h) in memory: its records in store order, each
// with the key its row is stored under, its reply form, its part number and its last write, and
// two indexes over them (row key -> position, part number -> positions in ascending order). The
// store guards it with its memory lock; adds to one space go one at a time through addMx, so that
// each notification pair brackets exactly one append.
#include "morvane/utils/ScrapedRecord.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace morvane::store {

// The hash of the indexes. Not declared noexcept on purpose: the standard library then keeps each
// key's hash in its node, so a growing index is rehashed without reading every key again and a
// lookup compares hashes before it reads a key (a space holds 100 000s of records, and each key
// read is a cache miss).
struct KeyHash {
    size_t operator()(const QString& key) const; // NOLINT: see above
};
static_assert(!std::is_nothrow_invocable_v<const KeyHash&, const QString&>);

struct Space {
    QString name;
    struct Entry {
        RecordPtr rec;
        QString rowKey; // the key its row is stored under
        std::shared_ptr<const std::string> form;
        QString pn;
        std::optional<QDateTime> updated;
    };
    std::vector<Entry> entries;
    std::unordered_map<QString, size_t, KeyHash> index;             // row key -> position
    std::unordered_map<QString, std::vector<size_t>, KeyHash> byPn; // part number -> positions, ascending
    std::mutex addMx; // one add (and its notification pair) at a time

    // Appends an entry that comes with everything worked out (its last write read from its
    // stamp): memory is locked alone while it goes in.
    void add_entry(Entry e);
    // The entry at i now has part number pn (its position stays).
    void move_pn(size_t i, const QString& pn);
    // The position of that very record object; -1 when it is not listed (or null).
    long find_identity(const ScrapedRecord* rec) const;
    // Builds the indexes again after the entries from `from` on moved (one was removed).
    void reindex(size_t from);
};

} // namespace morvane::store
