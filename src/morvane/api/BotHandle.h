#pragma once
// What the control API needs of one bot, and nothing more: a status snapshot, the three control
// operations, which of provider, part-number list and puller exist, the bot's search values under
// its locks, and the runtime's note of the latest search of a part number.
//
// Request threads call all of it while the bot's own thread searches. with_search() is the one way
// to the list, the cursor and the puller's two counters: it takes the bot's lock, then the
// provider's (the order the bot's own thread takes them in), so one call sees and changes them
// as a whole and the bot's thread never sees a hand-over, a removal or an append half done. The
// callback must be short and must not call the control operations (start() takes the bot's lock).
//
// The control operations throw what the bot's own operation throws; the state is already set
// then. Every other member throws when the value cannot be read.
#include "morvane/obj/PartNumberList.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace morvane::api {

// The live search values of a part-number bot, valid only inside with_search(): the provider's
// part-number list with its cursor (morvane/obj/PartNumberList.h), the puller's counters and the
// bot's state, all under the same locks.
class SearchAccess {
public:
    virtual ~SearchAccess() = default;
    // The provider's list and cursor pn_i (the position of the part number searched now).
    virtual PartNumberList& pn_list() = 0;
    // The puller's page counter (the next position it searches) and its bound. Without a puller
    // the getters throw std::logic_error and the setters do nothing.
    virtual bool has_puller() const = 0;
    virtual int page_counter() const = 0;
    virtual void set_page_counter(int value) = 0;
    virtual int bound() const = 0;
    virtual void set_bound(int value) = 0;
    // The bot's state (a BotState value), read under the same lock.
    virtual int state() const = 0;
    // Sets the state to running under the lock, so that no reader sees a list handed over or
    // grown on a bot that stands still; the control operation start() follows the call.
    virtual void mark_running() = 0;
};

// The runtime's note of the latest search of one part number since the engine started.
struct SearchNote {
    QDateTime started;              // UTC
    bool finished = false;          // the page was read (offers, the placeholder, or a failure)
    std::optional<QString> failure; // the search failed: why
    QStringList keys;               // the offers it yielded, in the order found
};

struct BotStatus {
    std::optional<QString> name; // none: the bot has no name ("Unknown" in listings)
    int state = 0;
    QString message;
    int action = 0;
    nlohmann::ordered_json current_target; // a record's dictionary, or the placeholder object
};

class BotHandle {
public:
    virtual ~BotHandle() = default;

    virtual BotStatus status() const = 0;
    virtual std::optional<QString> name() const = 0;
    virtual int state() const = 0;

    virtual void start() = 0;
    virtual void pause() = 0;
    virtual void abort() = 0;

    virtual bool has_provider() const = 0;
    // The provider searches part numbers (it has a part-number list).
    virtual bool has_pn_list() const = 0;
    virtual bool has_puller() const = 0;

    // Runs fn with the search values locked; std::logic_error for a bot without a list.
    virtual void with_search(const std::function<void(SearchAccess&)>& fn) = 0;
    // The same for reading only (fn calls no setter): the bot's lock is taken shared, so readers
    // do not queue behind each other.
    virtual void with_search_shared(const std::function<void(SearchAccess&)>& fn) { with_search(fn); }
    template <class F> auto read_search(F&& f) {
        std::optional<decltype(f(std::declval<SearchAccess&>()))> out;
        with_search_shared([&](SearchAccess& s) { out.emplace(f(s)); });
        return std::move(*out);
    }

    // The note of the latest search of pn since start; none when the bot has not searched it.
    virtual std::optional<SearchNote> search_note(const QString& pn) const = 0;
};

using BotHandlePtr = std::shared_ptr<BotHandle>;

} // namespace morvane::api
