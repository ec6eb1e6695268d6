#pragma once
// The bots the control API serves: bot id -> bot, in insertion order, shared by the engine's
// start-up, the monitor and every request thread.
//
// A shared_mutex guards the table: lookups and walks take it shared, register and unregister
// exclusively. A walk works on a snapshot of shared pointers, so a handler never meets a change
// half done and a bot removed meanwhile lives on until the walk lets it go. The table itself is
// such a snapshot, replaced whole by a change: taking one copies nothing.
#include "morvane/api/BotHandle.h"

#include <QString>
#include <memory>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace morvane::api {

class BotRegistry {
public:
    using Entry = std::pair<QString, BotHandlePtr>;
    // The table as it stood when taken, walked like a vector.
    class Snapshot {
    public:
        explicit Snapshot(std::shared_ptr<const std::vector<Entry>> entries)
            : m_entries(std::move(entries)) {}
        std::vector<Entry>::const_iterator begin() const { return m_entries->begin(); }
        std::vector<Entry>::const_iterator end() const { return m_entries->end(); }
        bool empty() const { return m_entries->empty(); }
        size_t size() const { return m_entries->size(); }

    private:
        std::shared_ptr<const std::vector<Entry>> m_entries;
    };

    Snapshot snapshot() const;
    // The bot of exactly this id (case-sensitive), or null.
    BotHandlePtr find(const QString& id) const;
    // Replaces an existing entry in place (answers true) or appends a new one (false).
    bool put(const QString& id, BotHandlePtr bot);
    bool erase(const QString& id);
    size_t size() const;
    bool empty() const { return size() == 0; }

private:
    mutable std::shared_mutex m_mx;
    std::shared_ptr<const std::vector<Entry>> m_entries = std::make_shared<const std::vector<Entry>>();
};

} // namespace morvane::api
