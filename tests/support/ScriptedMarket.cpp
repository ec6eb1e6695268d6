/*
 * Feeds the aviation base with scripted pages instead of a site. For a part number, pull_action()
 * notes the search, waits at its gate and sleeps for the fetch time, then do_parse() turns the
 * canned offers into records; both ask pn() which part number is current. One mutex guards the
 * whole script, so a test can change it while a bot runs on another thread.
 */
#include "support/ScriptedMarket.h"

#include "morvane/bot/data/AvItem.h"
#include "morvane/chrome_driver/FakeDriver.h"

#include <chrono>
#include <thread>

namespace vxtest {

namespace {

plugin::providers::PnArgs args_of(const QStringList& list) {
    plugin::providers::PnArgs a;
    a.pn_list = list;
    return a;
}

plugin::providers::MarketOptions options() {
    plugin::providers::MarketOptions o;
    o.captcha = false;
    o.search_action_getter = true; // the page comes from pull_action
    return o;
}

} // namespace

ScriptedMarket::ScriptedMarket(const QString& botLabel, const QStringList& pn_list)
    : AviationMarket(args_of(pn_list), QStringLiteral("http://127.0.0.1:9/search?pn={}"),
                     morvane::data::AvItem::record_class(), botLabel,
                     QStringLiteral("http://127.0.0.1:9/") + botLabel, botLabel, options()) {
    // The addresses above are on the local machine, and pull_action() does not use them.
    log_in_required = false;
}

void ScriptedMarket::set_offers(const QString& pn, std::vector<Json> offers) {
    std::lock_guard<std::mutex> g(m_mx);
    // Replaces the earlier offers of pn as a whole.
    m_offers[pn] = std::move(offers);
}

void ScriptedMarket::set_failing(const QString& pn, bool failing) {
    std::lock_guard<std::mutex> g(m_mx);
    if (failing)
        m_failing.insert(pn);
    else
        m_failing.erase(pn);
}

void ScriptedMarket::hold(const QString& pn) {
    std::lock_guard<std::mutex> g(m_mx);
    // Takes effect at the next fetch of pn; one that is already past the gate goes on.
    m_held.insert(pn);
}

void ScriptedMarket::open(const QString& pn) {
    {
        std::lock_guard<std::mutex> g(m_mx);
        m_held.erase(pn);
    }
    // Wakes all waiters, since they share one condition variable; each checks its own part number
    // again.
    m_cv.notify_all();
}

void ScriptedMarket::set_fetch_ms(int ms) {
    std::lock_guard<std::mutex> g(m_mx);
    m_fetchMs = ms;
}

QStringList ScriptedMarket::searched() const {
    std::lock_guard<std::mutex> g(m_mx);
    return m_searched;
}

bool ScriptedMarket::is_held_now(const QString& pn) const {
    std::lock_guard<std::mutex> g(m_mx);
    return m_holding == pn;
}

morvane::FetchedPage ScriptedMarket::pull_action(morvane::Scraper&) {
    const QString now = pn();
    std::unique_lock<std::mutex> l(m_mx);
    // Noted before the gate, so searched() already lists a part number that is still held.
    m_searched << now;
    if (m_held.count(now)) {
        m_holding = now;
        // The wait releases the mutex, so open() can get in. After 30 s the fetch goes on as if
        // opened, but the hold stays for the next one.
        m_cv.wait_for(l, std::chrono::seconds(30), [&] { return m_held.count(now) == 0; });
        m_holding.clear();
    }
    const int ms = m_fetchMs;
    // Unlocked before the sleep, so a slow fetch does not block the test's calls.
    l.unlock();
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    // No page content is needed, because do_parse() ignores its argument.
    return std::monostate{};
}

std::vector<morvane::RecordPtr> ScriptedMarket::do_parse(const morvane::FetchedPage&) {
    const QString now = pn();
    std::vector<Json> offers;
    {
        std::lock_guard<std::mutex> g(m_mx);
        if (m_failing.count(now))
            throw plugin::providers::PageNotUnderstood(label, now, QStringLiteral("no result table"));
        const auto it = m_offers.find(now);
        if (it != m_offers.end())
            offers = it->second;
    }
    std::vector<morvane::RecordPtr> out;
    // Works on a copy, so the script keeps its offers unchanged; host and pn replace any values
    // given in the offer.
    for (Json o : offers) {
        o["host"] = label.toStdString();
        o["pn"] = now.toStdString();
        out.push_back(make_record(o));
    }
    return out;
}

std::shared_ptr<morvane::Bot> make_scripted_bot(const std::shared_ptr<morvane::Provider>& provider,
                                                ScriptedBotOptions o) {
    morvane::BotOptions bo;
    bo.launcher = [](const QString&, const QString&) -> morvane::DriverPtr {
        return std::make_shared<morvane::FakeDriver>();
    };
    const double scale = o.wait_scale;
    bo.sleeper = [scale](double seconds) {
        // With scale 0.001 a wait of 1 s takes 1 ms, and one of 500 s is cut from 0.5 s to the
        // limit of 0.2 s.
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(seconds * scale, 0.2)));
    };
    auto bot = std::make_shared<morvane::Bot>(provider, nullptr, false, bo);
    bot->init_all();
    return bot;
}

} // namespace vxtest
