#pragma once
// The base of every site adapter: where the site is, how its result pages are reached, and the
// hooks the bot runtime calls from the bot's thread (parse, crawl, login, is_logged_in,
// solve_captcha, pull_action). A base hook does nothing and answers none (login and
// is_logged_in answer false).
//
// Options: every optional parameter has its default; ProviderOptions::from_json() takes them by
// name from a bot's "args" and refuses a name it does not know (a subclass takes its own names
// out first).
#include "lib/html/HtmlDocument.h"
#include "morvane/constants/Constants.h"
#include "morvane/obj/Scraper.h"
#include "morvane/utils/ScrapedRecord.h"

#include <QString>
#include <any>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>
#include <vector>

namespace morvane {

using ProviderJson = nlohmann::ordered_json;

// What a result page's getter answers for a page number: a web address, in POST mode an array
// [address, JSON body] or [address, JSON body, method], or null when there is no such page.
using SearchLinkGetter = std::function<ProviderJson(int page)>;

// A browser page the HTML reader refused: the page's HTML and the reader's reason.
struct RefusedPage {
    QString html;
    QString reason;
};

// What the page puller hands to parse: nothing, a failed in-page request (false), the parsed page,
// the in-page request's answer, whatever pull_action answered, or the browser's page that could
// not be parsed (a reader that takes it for no error still fails the page).
using FetchedPage = std::variant<std::monostate, bool, vx::html::Document, PostAnswer, std::any, RefusedPage>;

struct ProviderOptions {
    QString login_path;
    int loop_back_duplicates = constants::LOOK_BACK_DUPLICATES;
    int max_look_back_page_count = 13;
    ProviderJson search_post_getter;   // null: none
    ProviderJson search_action_getter; // null: none; false still selects action mode
    bool captcha = true;
    std::any captcha_solver;
    bool brute_mode = false;
    ProviderJson skip_long_waits = false; // anything but false: never stall between passes
    bool refresh_when_asleep = false;
    QString home_page;

    // The named options of a JSON object; std::invalid_argument naming an unknown or ill-typed one.
    static ProviderOptions from_json(const ProviderJson& kwargs);
};

class Provider {
public:
    Provider(RecordClass data_model, QString label, QString host, SearchLinkGetter search_link_getter,
             QString browser_profile_id, const ProviderOptions& options = {});
    virtual ~Provider();

    RecordClass data_model;
    QString label;
    QString host;
    SearchLinkGetter search_link_getter;
    QString browser_profile_id;
    QString login_path; // absolute, or host + path; empty when the site needs no log-in
    int loop_back_duplicates;
    int max_look_back_page_count;
    ProviderJson search_post_getter;
    ProviderJson search_action_getter;
    bool captcha;
    std::any captcha_solver;
    bool brute_mode;
    ProviderJson skip_long_waits;
    bool refresh_when_asleep;
    QString home_page;
    bool log_in_required = true;
    std::optional<QString> browser_profile_dir;

    // A new record of data_model from the keyword arguments.
    RecordPtr _construct_ad_object(const ProviderJson& kwargs) const;

    // Fetch modes: action mode wins over POST mode.
    bool uses_action_mode() const { return !search_action_getter.is_null(); }
    bool uses_post_mode() const { return !search_post_getter.is_null(); }
    // Whether the pusher opens a record's link before crawl.
    bool opens_record_links() const {
        return search_action_getter.is_null() ||
               (search_action_getter.is_boolean() && !search_action_getter.get<bool>());
    }

    // Hooks.
    virtual FetchedPage pull_action(Scraper& page);
    virtual std::optional<std::vector<RecordPtr>> parse(const FetchedPage& page);
    virtual std::optional<bool> crawl(Scraper& page, const RecordPtr& ad);
    virtual bool login(Scraper& page);
    virtual std::optional<bool> is_logged_in(const vx::html::Element& page);
    virtual void solve_captcha(Scraper& driver);
    virtual std::optional<bool> parser_navigator(Scraper& page);
};

} // namespace morvane
