/*
 * Serves the bot interface from plain fields, so a test decides the answers and can see which
 * operations were called. The BotHandleDouble methods take mx once and read the fields directly
 * instead of calling a sibling, because std::mutex is not recursive. with_search() holds that lock
 * for the whole callback and passes an Access, whose List works on the same fields without
 * locking. Operations set to fail throw while the lock is held, and the guard releases it.
 */
#include "support/BotHandleDouble.h"

#include <stdexcept>

namespace vxtest {

namespace {

// The stand-in's list and cursor, as a provider's part-number list.
class List : public morvane::PartNumberList {
public:
    explicit List(BotHandleDouble& b) : m_b(b) {}
    QStringList list() const override {
        if (!m_b.listError.isEmpty())
            throw std::runtime_error(m_b.listError.toStdString());
        return m_b.list;
    }
    void set_list(const QStringList& l) override {
        m_b.list = l;
        m_b.cursor = 0;
    }
    void append(const QString& pn) override { m_b.list << pn; }
    // The cursor stays put even when it ends up past the end: removing index 0 of three entries
    // with the cursor at 2 leaves two entries, and current() then gives an empty string.
    QString remove_at(int i) override {
        if (i < 0 || i >= m_b.list.size())
            throw std::out_of_range("pop index out of range");
        return m_b.list.takeAt(i);
    }
    int cursor() const override { return m_b.cursor; }
    void set_cursor(int p) override { m_b.cursor = p; }
    QString current() const override {
        return m_b.cursor >= 0 && m_b.cursor < m_b.list.size() ? m_b.list[m_b.cursor] : QString();
    }

private:
    BotHandleDouble& m_b;
};

class Access : public morvane::api::SearchAccess {
public:
    explicit Access(BotHandleDouble& b) : m_b(b), m_list(b) {}
    morvane::PartNumberList& pn_list() override { return m_list; }
    bool has_puller() const override { return m_b.puller; }
    int page_counter() const override {
        if (!m_b.puller)
            throw std::logic_error("no puller");
        return m_b.pageCounter;
    }
    // Without a puller the setters do nothing, while the matching getters throw std::logic_error.
    void set_page_counter(int v) override {
        if (m_b.puller)
            m_b.pageCounter = v;
    }
    int bound() const override {
        if (!m_b.puller)
            throw std::logic_error("no puller");
        return m_b.bound;
    }
    void set_bound(int v) override {
        if (m_b.puller)
            m_b.bound = v;
    }
    int state() const override {
        if (m_b.stateUnreadable)
            throw std::runtime_error("state cannot be read");
        return m_b.botState;
    }
    void mark_running() override {
        m_b.botState = 1;
        ++m_b.markRunning;
    }

private:
    BotHandleDouble& m_b;
    List m_list;
};

nlohmann::ordered_json placeholder() {
    return nlohmann::ordered_json{
        {"title", "NA"}, {"price", "NA"}, {"size", "NA"}, {"location", "NA"}, {"date", "NA"}};
}

} // namespace

BotHandleDouble::BotHandleDouble(std::optional<QString> n) : botName(std::move(n)) {}

// An unreadable state fails the whole status, whereas name() still answers.
morvane::api::BotStatus BotHandleDouble::status() const {
    std::lock_guard<std::mutex> g(mx);
    if (stateUnreadable)
        throw std::runtime_error("state cannot be read");
    return {botName, botState, botMessage, botAction,
            currentTarget.is_null() ? placeholder() : currentTarget};
}

std::optional<QString> BotHandleDouble::name() const {
    std::lock_guard<std::mutex> g(mx);
    return botName;
}

int BotHandleDouble::state() const {
    std::lock_guard<std::mutex> g(mx);
    if (stateUnreadable)
        throw std::runtime_error("state cannot be read");
    return botState;
}

// State and counter change before the failure is raised, so a start made to fail still leaves
// botState at 1 and is counted; pause() and abort() follow the same order with 3 and 0.
void BotHandleDouble::start() {
    std::lock_guard<std::mutex> g(mx);
    botState = 1;
    ++starts;
    if (!startError.isEmpty())
        throw std::runtime_error(startError.toStdString());
}

void BotHandleDouble::pause() {
    std::lock_guard<std::mutex> g(mx);
    botState = 3;
    ++pauses;
    if (!pauseError.isEmpty())
        throw std::runtime_error(pauseError.toStdString());
}

void BotHandleDouble::abort() {
    std::lock_guard<std::mutex> g(mx);
    botState = 0;
    ++aborts;
    if (!abortError.isEmpty())
        throw std::runtime_error(abortError.toStdString());
}

bool BotHandleDouble::has_provider() const {
    std::lock_guard<std::mutex> g(mx);
    return provider;
}

bool BotHandleDouble::has_pn_list() const {
    std::lock_guard<std::mutex> g(mx);
    return provider && pnList;
}

bool BotHandleDouble::has_puller() const {
    std::lock_guard<std::mutex> g(mx);
    return puller;
}

// Refused calls are not counted, but one whose callback throws is. The callback must not call the
// double's own methods, which would lock mx again, nor keep the reference: the Access lives only
// for this call.
void BotHandleDouble::with_search(const std::function<void(morvane::api::SearchAccess&)>& fn) {
    std::lock_guard<std::mutex> g(mx);
    if (!provider || !pnList)
        throw std::logic_error("the bot has no part-number list");
    ++withSearch;
    Access a(*this);
    fn(a);
}

std::optional<morvane::api::SearchNote> BotHandleDouble::search_note(const QString& pn) const {
    std::lock_guard<std::mutex> g(mx);
    const auto it = notes.find(pn);
    if (it == notes.end())
        return std::nullopt;
    return it->second;
}

BotHandleDouble::Snapshot BotHandleDouble::snapshot() const {
    std::lock_guard<std::mutex> g(mx);
    // Filled by position: five ints follow the list, so the order must match Snapshot's
    // declaration, as the compiler would not notice a swap.
    return {list, cursor, pageCounter, bound, botState, starts};
}

} // namespace vxtest
