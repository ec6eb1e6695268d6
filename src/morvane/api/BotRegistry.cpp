/*
 * Keeps the bots by id in a vector that is replaced, never edited: a writer copies it, changes the
 * copy and swaps the pointer under the exclusive lock. Readers take the lock shared, and the
 * entries a snapshot was taken from stay as they were while bots come and go.
 */
#include "morvane/api/BotRegistry.h"

#include <mutex>

namespace morvane::api {

BotRegistry::Snapshot BotRegistry::snapshot() const {
    std::shared_lock lock(m_mx);
    return Snapshot(m_entries);
}

BotHandlePtr BotRegistry::find(const QString& id) const {
    std::shared_lock lock(m_mx);
    for (const Entry& e : *m_entries)
        if (e.first == id)
            return e.second;
    return nullptr;
}

bool BotRegistry::put(const QString& id, BotHandlePtr bot) {
    // Declared before the lock and so destroyed after it: if this was the last reference, the old
    // entries are released with the mutex already free.
    std::shared_ptr<const std::vector<Entry>> old; // let go of after the lock
    std::unique_lock lock(m_mx);
    auto next = std::make_shared<std::vector<Entry>>(*m_entries);
    bool replaced = false;
    for (Entry& e : *next)
        if (e.first == id) {
            e.second = std::move(bot);
            replaced = true;
            break;
        }
    if (!replaced)
        next->emplace_back(id, std::move(bot));
    old = std::exchange(m_entries, std::move(next));
    return replaced;
}

bool BotRegistry::erase(const QString& id) {
    std::shared_ptr<const std::vector<Entry>> old;
    std::unique_lock lock(m_mx);
    for (auto it = m_entries->begin(); it != m_entries->end(); ++it)
        if (it->first == id) {
            auto next = std::make_shared<std::vector<Entry>>(*m_entries);
            // The copy has the same order, so the offset found in the old vector fits it.
            next->erase(next->begin() + (it - m_entries->begin()));
            old = std::exchange(m_entries, std::move(next));
            return true;
        }
    return false;
}

size_t BotRegistry::size() const {
    std::shared_lock lock(m_mx);
    return m_entries->size();
}

} // namespace morvane::api
