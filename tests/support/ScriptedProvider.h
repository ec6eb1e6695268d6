#pragma once
// A part-number provider for the bot runtime's tests, shaped like the aviation providers: a
// part-number list with its cursor (guarded by its own lock), search_link(page) moving the cursor
// to the page and answering the search for that part number, canned offers per part number (the
// "Not found (Vandrelix)" placeholder when a part number has none), and scripted results for the
// fetch (errors raised per part number), the crawl and the person hooks. Everything the bot
// calls is counted or recorded; the hooks run on the bot's thread.
#include "morvane/bot/Pusher.h"
#include "morvane/obj/Provider.h"

#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

namespace vxtest {

using Json = nlohmann::ordered_json;

struct ScriptedProviderOptions {
    QString label = QStringLiteral("zerar");
    QString host = QStringLiteral("http://127.0.0.1:9/zerar");
    QStringList pn_list;
    morvane::RecordClass data_model; // default AvItem
    // The aviation providers' values by default (action mode, no long waits, no look-back).
    bool part_number_provider = true;
    morvane::ProviderOptions provider; // used as they are when part_number_provider is false
};

class ScriptedProvider : public morvane::Provider {
public:
    explicit ScriptedProvider(ScriptedProviderOptions o = {});

    // ---- the part-number list (Part of the aviation providers) ----
    void set_pn_list(const QStringList& list); // the cursor goes back to 0
    void append_pns(const QStringList& more);
    QStringList pn_list() const;
    int pn_i() const;
    QString pn() const;
    // Prints the page number, moves the cursor, logs "Self pn list is", answers the search link.
    // A page outside the list throws std::out_of_range.
    Json search_link(int page_no);
    QString search_template_string = QStringLiteral("search?pn={}");

    // ---- scripted results ----
    std::map<QString, std::vector<Json>> offers; // kwargs of each offer (host and pn added)
    // Run in pull_action for that part number, first in first out: throw to fail the fetch.
    std::map<QString, std::deque<std::function<void(morvane::Scraper&)>>> on_fetch;
    std::map<QString, std::deque<std::function<void()>>> on_parse;
    bool base_parse = false; // parse answers what the base answers (no value)
    // Run by search_link for that page number, first in first out: throw to fail the link.
    std::map<int, std::deque<std::function<void()>>> on_link;
    std::deque<morvane::PushResult> crawl_results; // empty: true
    std::function<void(morvane::Scraper&, const morvane::RecordPtr&)> on_crawl;
    std::function<std::optional<bool>(const vx::html::Element&)> logged_in_test; // default false
    std::function<bool(morvane::Scraper&)> on_login;
    std::function<void(morvane::Scraper&)> on_solve_captcha;

    // ---- what the bot did ----
    QStringList searched() const; // part numbers whose page was fetched, in order
    QStringList crawled() const;  // keys of the records crawled
    int logins() const;
    int captcha_calls() const;

    // Provider hooks
    morvane::FetchedPage pull_action(morvane::Scraper& page) override;
    std::optional<std::vector<morvane::RecordPtr>> parse(const morvane::FetchedPage& page) override;
    std::optional<bool> crawl(morvane::Scraper& page, const morvane::RecordPtr& ad) override;
    // The crawl with the scripted result, a returned abort included (for Bot::init_pusher).
    morvane::PushResult crawl_result(morvane::Scraper& page, const morvane::RecordPtr& ad);
    bool login(morvane::Scraper& page) override;
    std::optional<bool> is_logged_in(const vx::html::Element& page) override;
    void solve_captcha(morvane::Scraper& driver) override;

private:
    mutable std::mutex m_pnMx; // pn_list, pn_i, pn
    QStringList m_pnList;
    int m_pnI = 0;
    QString m_pn;
    mutable std::mutex m_mx; // the records of calls and the scripts
    QStringList m_searched, m_crawled;
    int m_logins = 0, m_captcha = 0;
    vx::log::Logger* m_logger;
};

} // namespace vxtest
