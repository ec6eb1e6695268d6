/*
 * Keeps the key and part number indexes in step with the entry list as entries are appended,
 * regrouped or removed.
 */
#include "morvane/store/Space.h"

#include <QHash>
#include <algorithm>
#include <iterator>

namespace morvane::store {

size_t KeyHash::operator()(const QString& key) const {
    return qHash(key);
}

void Space::add_entry(Entry e) {
    // The size before the push is the new entry's position; emplace leaves a key already indexed
    // at its earlier position.
    index.emplace(e.rowKey, entries.size());
    byPn[e.pn].push_back(entries.size());
    entries.push_back(std::move(e));
}

void Space::move_pn(size_t i, const QString& pn) {
    Entry& e = entries[i];
    if (e.pn == pn)
        return;
    auto& old = byPn[e.pn];
    old.erase(std::remove(old.begin(), old.end(), i), old.end());
    if (old.empty())
        byPn.erase(e.pn);
    auto& now = byPn[pn];
    // Keeps positions ascending: 3 put into {1, 5} gives {1, 3, 5}.
    now.insert(std::lower_bound(now.begin(), now.end(), i), i);
    e.pn = pn;
}

long Space::find_identity(const ScrapedRecord* rec) const {
    if (!rec)
        return -1;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].rec.get() == rec)
            return static_cast<long>(i);
    return -1;
}

void Space::reindex(size_t from) {
    // With entry 1 of 0..2 removed, keys at 1 and 2 are dropped, then the entry now at 1 is
    // indexed again.
    for (auto it = index.begin(); it != index.end();)
        it = it->second >= from ? index.erase(it) : std::next(it);
    for (size_t i = from; i < entries.size(); ++i)
        index.emplace(entries[i].rowKey, i);
    byPn.clear();
    for (size_t i = 0; i < entries.size(); ++i)
        byPn[entries[i].pn].push_back(i);
}

} // namespace morvane::store
