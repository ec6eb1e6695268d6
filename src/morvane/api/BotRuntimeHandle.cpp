/*
 * Puts a bot behind the control API's handle interface and keeps a note of each part-number search
 * it makes. The constructor replaces the puller's fetch and parse steps with closures that open
 * and close a note, and search_note() reads the notes under the note book's own mutex. The
 * closures share the book and the list by shared pointer and never refer to the handle, so they
 * stay valid after it is gone. List and counter edits instead go through an Access built for one
 * with_search call, under the bot's guard.
 */
#include "morvane/api/BotRuntimeHandle.h"

#include "morvane/obj/Exception.h"
#include "morvane/utils/DataLocks.h"

namespace morvane::api {

namespace {

// Uses the puller's _locked methods, so it may only be built while the bot's guard is held. It
// keeps plain references and must not outlive the callback. Without a puller the setters do
// nothing, while the counter getters throw std::logic_error.
class Access : public SearchAccess {
public:
    Access(Bot& bot, PartNumberList& list) : m_bot(bot), m_list(list) {}
    PartNumberList& pn_list() override { return m_list; }
    bool has_puller() const override { return m_bot.puller() != nullptr; }
    int page_counter() const override { return puller().current_search_page_number_locked(); }
    void set_page_counter(int v) override {
        if (m_bot.puller())
            m_bot.puller()->set_current_search_page_number_locked(v);
    }
    int bound() const override { return puller().max_page_number_locked(); }
    void set_bound(int v) override {
        if (m_bot.puller())
            m_bot.puller()->set_max_page_number_locked(v);
    }
    int state() const override { return m_bot.state(); }
    void mark_running() override { m_bot.set_running(); }

private:
    Puller& puller() const {
        if (!m_bot.puller())
            throw std::logic_error("the bot has no puller");
        return *m_bot.puller();
    }
    Bot& m_bot;
    PartNumberList& m_list;
};

// Null records are passed over, so there may be fewer keys than records.
QStringList keys_of(const std::vector<RecordPtr>& records) {
    QStringList out;
    for (const RecordPtr& r : records)
        if (r)
            out << r->pk();
    return out;
}

} // namespace

BotRuntimeHandle::BotRuntimeHandle(std::shared_ptr<Bot> bot, const PartNumberListFactory& lists)
    : m_bot(std::move(bot)) {
    if (m_bot->provider_ptr() && lists)
        m_list = lists(m_bot->provider_ptr());
    Puller* puller = m_bot->puller();
    // Without a puller or a list the steps stay unwrapped, no note is ever written and
    // search_note() answers none.
    if (!puller || !m_list)
        return;
    const std::shared_ptr<NoteBook> book = m_book;
    const std::shared_ptr<PartNumberList> list = m_list;
    auto fail = [book](const QString& why) {
        // Closes the current note in place, so its start time survives.
        std::lock_guard<std::mutex> g(book->mx);
        SearchNote& n = book->notes[book->current];
        n.finished = true;
        n.failure = why;
        n.keys.clear();
    };
    // The init capture copies the old step before the assignment replaces it, so the wrapper calls
    // the original and not itself.
    puller->fetch_html = [book, list, fail,
                          fetch = puller->fetch_html](const ProviderJson& link) -> FetchedPage {
        {
            const QString pn = list->current();
            // The lock ends with this block, before the fetch: held longer, it would block
            // search_note() for the whole page load and deadlock fail(), which takes the same
            // mutex.
            std::lock_guard<std::mutex> g(book->mx);
            book->current = pn;
            SearchNote n;
            n.started = QDateTime::currentDateTimeUtc();
            book->notes[pn] = n;
        }
        try {
            return fetch(link);
        } catch (const UserAbortError&) {
            throw; // the page is asked for again: the note stays open
        } catch (const DriverIdleError&) {
            throw;
        } catch (const std::exception& e) {
            fail(QString::fromUtf8(e.what()));
            throw;
        }
    };
    puller->parse = [book, fail, parse = puller->parse](const FetchedPage& page) -> std::vector<RecordPtr> {
        try {
            // An unset parse step counts as a page without offers. The note is found through
            // book->current, so the fetch of the same page must have run before.
            std::vector<RecordPtr> records = parse ? parse(page) : std::vector<RecordPtr>();
            std::lock_guard<std::mutex> g(book->mx);
            SearchNote& n = book->notes[book->current];
            n.finished = true;
            n.failure.reset();
            n.keys = keys_of(records);
            return records;
        } catch (const UserAbortError&) {
            throw;
        } catch (const DriverIdleError&) {
            throw;
        } catch (const std::exception& e) {
            fail(QString::fromUtf8(e.what()));
            throw;
        }
    };
}

BotStatus BotRuntimeHandle::status() const {
    BotStatus s;
    s.name = m_bot->name();
    s.state = m_bot->state();
    s.message = m_bot->message();
    s.action = m_bot->action();
    s.current_target = m_bot->current_target_json();
    return s;
}

std::optional<QString> BotRuntimeHandle::name() const {
    return m_bot->name();
}

int BotRuntimeHandle::state() const {
    return m_bot->state();
}

void BotRuntimeHandle::start() {
    m_bot->start_bot();
}

void BotRuntimeHandle::pause() {
    m_bot->pause_bot();
}

void BotRuntimeHandle::abort() {
    m_bot->abort_bot();
}

bool BotRuntimeHandle::has_provider() const {
    return m_bot->provider_ptr() != nullptr;
}

bool BotRuntimeHandle::has_pn_list() const {
    return m_list != nullptr;
}

bool BotRuntimeHandle::has_puller() const {
    return m_bot->puller() != nullptr;
}

void BotRuntimeHandle::with_search(const std::function<void(SearchAccess&)>& fn) {
    if (!m_list)
        throw std::logic_error("the bot's provider has no part-number list");
    // Released also when fn throws, but what fn changed until then stays changed.
    std::unique_lock<std::shared_mutex> g(m_bot->guard());
    Access a(*m_bot, *m_list);
    fn(a);
}

void BotRuntimeHandle::with_search_shared(const std::function<void(SearchAccess&)>& fn) {
    if (!m_list)
        throw std::logic_error("the bot's provider has no part-number list");
    // Other readers may be inside at the same time, so fn must only read, although SearchAccess
    // offers the setters here too.
    std::shared_lock<std::shared_mutex> g = utils::read_lock(m_bot->guard());
    Access a(*m_bot, *m_list);
    fn(a);
}

std::optional<SearchNote> BotRuntimeHandle::search_note(const QString& pn) const {
    std::lock_guard<std::mutex> g(m_book->mx);
    const auto it = m_book->notes.constFind(pn);
    if (it == m_book->notes.constEnd())
        return std::nullopt;
    // The note is copied out while the mutex is still held, so the caller's copy is unaffected by
    // later searches.
    return it.value();
}

} // namespace morvane::api
