/*
 * Runs a provider's steps from queues, canned offers and hooks set by a test. search_link() picks
 * the part number for a page number, pull_action() passes it on as the fetched page, parse()
 * builds records from its offers, and crawl_result() answers for a record. m_pnMx guards the list
 * and its cursor, m_mx the script and the counters. Steps and hooks taken out under m_mx run with
 * neither mutex held, so they may call this object's methods.
 */
#include "support/ScriptedProvider.h"

#include "morvane/bot/data/AvItem.h"
#include "morvane/obj/Exception.h"

#include <climits>
#include <iostream>

namespace vxtest {

using namespace morvane;

namespace {

ProviderOptions options_for(const ScriptedProviderOptions& o) {
    if (!o.part_number_provider)
        return o.provider;
    ProviderOptions p = o.provider;
    // One page per part number: a list of 3 gives 3, an empty list gives 1. Lists set or extended
    // later do not change this value.
    p.max_look_back_page_count = std::max<int>(1, static_cast<int>(o.pn_list.size()));
    p.loop_back_duplicates = INT_MAX;
    p.skip_long_waits = true;
    p.search_action_getter = true;
    return p;
}

} // namespace

ScriptedProvider::ScriptedProvider(ScriptedProviderOptions o)
    : Provider(o.data_model ? o.data_model : data::AvItem::record_class(), o.label, o.host, nullptr,
               QStringLiteral("1"), options_for(o)),
      m_pnList(o.pn_list), m_logger(&vx::log::get_logger(o.label)) {
    // The getter holds a plain pointer to this object and must not be called after its end.
    search_link_getter = [this](int page) { return search_link(page); };
}

void ScriptedProvider::set_pn_list(const QStringList& list) {
    std::lock_guard<std::mutex> g(m_pnMx);
    m_pnList = list;
    // The cursor goes back to the start, but pn() keeps the old part number until the next
    // search_link().
    m_pnI = 0;
}

void ScriptedProvider::append_pns(const QStringList& more) {
    std::lock_guard<std::mutex> g(m_pnMx);
    // The cursor stays, so a pass under way can go on into the added part numbers.
    m_pnList += more;
}

QStringList ScriptedProvider::pn_list() const {
    std::lock_guard<std::mutex> g(m_pnMx);
    return m_pnList;
}

int ScriptedProvider::pn_i() const {
    std::lock_guard<std::mutex> g(m_pnMx);
    return m_pnI;
}

QString ScriptedProvider::pn() const {
    std::lock_guard<std::mutex> g(m_pnMx);
    return m_pn;
}

Json ScriptedProvider::search_link(int page_no) {
    // Flushed at once, so whoever reads the output sees the page number before its step runs.
    std::cout << (std::to_string(page_no) + "\n") << std::flush;
    std::function<void()> step;
    {
        std::lock_guard<std::mutex> g(m_mx);
        auto it = on_link.find(page_no);
        if (it != on_link.end() && !it->second.empty()) {
            // Each step serves once: the first call for a page takes the first step, the next call
            // the second, and an empty queue adds nothing.
            step = it->second.front();
            it->second.pop_front();
        }
    }
    // Runs before the list is locked, so a step may extend it in time for this same lookup: with
    // two part numbers, a step for page 2 that appends a third makes page 2 valid.
    if (step)
        step();
    std::lock_guard<std::mutex> g(m_pnMx);
    // page_no is an index from 0 and is stored before the range check. With two part numbers, page
    // 2 throws and pn_i() is then 2, while pn() still names the last one found.
    m_pnI = page_no;
    LOG_DEBUG(*m_logger,
              QStringLiteral("Self pn list is %1 %2").arg(m_pnI).arg(m_pnList.join(QStringLiteral(", "))));
    if (m_pnI < 0 || m_pnI >= m_pnList.size())
        throw std::out_of_range("list index out of range");
    m_pn = m_pnList[m_pnI];
    return QString(search_template_string).replace(QStringLiteral("{}"), m_pn).toStdString();
}

FetchedPage ScriptedProvider::pull_action(Scraper& page) {
    // Read before a possible pause, so the page keeps this part number even if the cursor moves
    // meanwhile.
    const QString current = pn();
    page._check_user_event(); // a pause holds here, an abort ends the fetch
    std::function<void(Scraper&)> step;
    {
        std::lock_guard<std::mutex> g(m_mx);
        // Noted after the abort check and before the step: an aborted fetch is not listed, one
        // whose step throws is.
        m_searched << current;
        auto it = on_fetch.find(current);
        if (it != on_fetch.end() && !it->second.empty()) {
            step = it->second.front();
            it->second.pop_front();
        }
    }
    if (step)
        step(page);
    return std::any(current);
}

std::optional<std::vector<RecordPtr>> ScriptedProvider::parse(const FetchedPage& fetched) {
    if (base_parse)
        return Provider::parse(fetched);
    QString current = pn();
    // The page carries its own part number from pull_action(); pn() serves just for a page of
    // another kind.
    if (const auto* a = std::get_if<std::any>(&fetched))
        if (const auto* s = std::any_cast<QString>(a))
            current = *s;
    std::function<void()> step;
    std::vector<Json> canned;
    {
        std::lock_guard<std::mutex> g(m_mx);
        auto it = on_parse.find(current);
        if (it != on_parse.end() && !it->second.empty()) {
            step = it->second.front();
            it->second.pop_front();
        }
        if (auto o = offers.find(current); o != offers.end())
            canned = o->second;
    }
    std::vector<RecordPtr> records;
    try {
        if (step)
            step();
        for (Json kw : canned) {
            kw["host"] = label.toStdString();
            // The host is overwritten, but a pn given in the offer is kept.
            if (!kw.contains("pn") && data_model.name == QLatin1String("AvItem"))
                kw["pn"] = current.toStdString();
            records.push_back(_construct_ad_object(kw));
        }
    } catch (const UserAbortError&) {
        throw;
    } catch (const std::exception& e) {
        LOG_EXCEPTION(*m_logger, QString::fromUtf8(e.what()));
        // One failure drops the whole page, including records already built; an abort passes
        // through instead.
        records.clear();
    }
    // An AvItem page without records, whether it had no offers or failed, yields one placeholder.
    // Other models get an empty list.
    if (records.empty() && data_model.name == QLatin1String("AvItem"))
        records.push_back(data::AvItem::not_found(label, current));
    return records;
}

PushResult ScriptedProvider::crawl_result(Scraper& page, const RecordPtr& ad) {
    const auto offer = std::dynamic_pointer_cast<data::AvItem>(ad);
    // Placeholders are passed before anything is noted: they are not in crawled(), run no hook and
    // use up no queued result.
    if (offer && offer->location() == data::NOT_FOUND.toStdString())
        return PushResult::True;
    std::function<void(Scraper&, const RecordPtr&)> hook;
    PushResult result = PushResult::True;
    {
        std::lock_guard<std::mutex> g(m_mx);
        m_crawled << ad->pk();
        hook = on_crawl;
        if (!crawl_results.empty()) {
            // Results are used in order; once the queue is empty the answer is True.
            result = crawl_results.front();
            crawl_results.pop_front();
        }
    }
    try {
        if (hook)
            hook(page, ad);
    } catch (const UserAbortError&) {
        throw;
    } catch (const std::exception& e) {
        LOG_EXCEPTION(*m_logger, QString::fromUtf8(e.what()));
        LOG_INFO(*m_logger, QStringLiteral("Returning true"));
        // The queued result has been taken by now, so a False is used up even though True is
        // returned.
        return PushResult::True;
    }
    return result;
}

std::optional<bool> ScriptedProvider::crawl(Scraper& page, const RecordPtr& ad) {
    switch (crawl_result(page, ad)) {
    case PushResult::False:
        return false;
    case PushResult::None:
        return std::nullopt;
    default:
        return true;
    }
}

bool ScriptedProvider::login(Scraper& page) {
    std::function<bool(Scraper&)> hook;
    {
        std::lock_guard<std::mutex> g(m_mx);
        // Counted before the hook, so logins() includes attempts that fail or throw. Without a
        // hook the login fails.
        ++m_logins;
        hook = on_login;
    }
    return hook ? hook(page) : false;
}

std::optional<bool> ScriptedProvider::is_logged_in(const vx::html::Element& page) {
    // Without a test function the answer is a definite false, not "unknown".
    return logged_in_test ? logged_in_test(page) : std::optional<bool>(false);
}

void ScriptedProvider::solve_captcha(Scraper& driver) {
    std::function<void(Scraper&)> hook;
    {
        std::lock_guard<std::mutex> g(m_mx);
        // Counts the call even when no hook is set.
        ++m_captcha;
        hook = on_solve_captcha;
    }
    if (hook)
        hook(driver);
}

QStringList ScriptedProvider::searched() const {
    std::lock_guard<std::mutex> g(m_mx);
    // Returns a copy made under the lock, which later fetches do not change.
    return m_searched;
}
QStringList ScriptedProvider::crawled() const {
    std::lock_guard<std::mutex> g(m_mx);
    return m_crawled;
}
int ScriptedProvider::logins() const {
    std::lock_guard<std::mutex> g(m_mx);
    return m_logins;
}
int ScriptedProvider::captcha_calls() const {
    std::lock_guard<std::mutex> g(m_mx);
    return m_captcha;
}

} // namespace vxtest
