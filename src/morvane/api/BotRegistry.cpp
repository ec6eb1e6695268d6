#include "morvane/api/BotRegistry.h"

#include <mutex>

namespace morvane::api {

std::vector<BotRegistry::Entry> BotRegistry::snapshot() const {
    std::shared_lock lock(m_mx);
    return m_entries;
}

BotHandlePtr BotRegistry::find(const QString& id) const {
    std::shared_lock lock(m_mx);
    for (const Entry& e : m_entries)
        if (e.first == id)
            return e.second;
    return nullptr;
}

bool BotRegistry::put(const QString& id, BotHandlePtr bot) {
    std::unique_lock lock(m_mx);
    for (Entry& e : m_entries)
        if (e.first == id) {
            e.second = std::move(bot);
            return true;
        }
    m_entries.emplace_back(id, std::move(bot));
    return false;
}

bool BotRegistry::erase(const QString& id) {
    std::unique_lock lock(m_mx);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->first == id) {
            m_entries.erase(it);
            return true;
        }
    return false;
}

size_t BotRegistry::size() const {
    std::shared_lock lock(m_mx);
    return m_entries.size();
}

} // namespace morvane::api
