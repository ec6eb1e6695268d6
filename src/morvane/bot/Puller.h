#pragma once
// The reading half of a bot: one search page per call. It asks the provider for the link of the
// next page, has the page fetched and parsed into records, counts the records the store already
// holds (enough of them send the walk back to page 0), and answers the records with the link.
// The page counter and the page limit say where the walk stands; the bot control API sets them.
//
// Failures: an abort (UserAbortError) or a browser that must be restarted (DriverIdleError) while
// the page is fetched or parsed leave pull_ads, with the counter stepped back so that the page is
// requested again; so does a DriverIdleError from the provider's search link (any other error of
// the search link passes to the caller with the counter advanced). Any other error of the fetch or
// parse is logged ("Unhandled user error" and the error) and answers no records, a site reader
// that answers no records list included; the page is retried on the next two passes, then passed over and
// reported through the message callback as "Search page <n> failed: <error>".
//
// Threads: the counters are guarded by the bot's mutex (given at construction), held while the
// provider makes the link, never while a page is fetched. Lock order: bot, then provider.
#include "morvane/obj/Provider.h"

#include <functional>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace morvane {

class Puller {
public:
    using Parse = std::function<std::vector<RecordPtr>(const FetchedPage& page)>;
    using SearchLink = std::function<ProviderJson(int page)>; // null: no such page
    using Fetch = std::function<FetchedPage(const ProviderJson& link)>;
    using Message = std::function<void(const QString& message)>;

    struct Options {
        long long loop_back_duplicates = 999999999; // -1: cyclic
        int max_page_number = 13;
        std::function<void()> pause_action;
        std::shared_mutex* guard = nullptr; // the bot's; none: the Puller's own
        Message on_message;
    };

    Puller(const QString& host, Parse parser, SearchLink link_getter, Fetch fetcher, Options options);
    Puller(const QString& host, Parse parser, SearchLink link_getter, Fetch fetcher)
        : Puller(host, std::move(parser), std::move(link_getter), std::move(fetcher), Options()) {}

    int current_search_page_number() const;
    int max_page_number() const;
    long long double_searches() const;
    bool cyclic() const { return _loop_back_duplicates == -1; }
    // Written by the control API when it changes the provider's part-number list.
    void set_current_search_page_number(int n);
    void set_max_page_number(int n);
    // The same for a caller that holds the bot's lock already (the control API changes list,
    // cursor and counters in one step).
    int current_search_page_number_locked() const { return _current_search_page_number; }
    int max_page_number_locked() const { return _max_page_number; }
    void set_current_search_page_number_locked(int n) { _current_search_page_number = n; }
    void set_max_page_number_locked(int n) { _max_page_number = n; }

    // The link of the next page (the counter advances), or null when the walk has ended.
    ProviderJson search_link();
    // Stores the count and applies the duplicate rule.
    void set_double_search(long long count);
    // One page: (records, link); the link is null once the walk has ended.
    std::pair<std::vector<RecordPtr>, ProviderJson> pull_ads();

    Parse parse;
    Fetch fetch_html;

private:
    ProviderJson next_link(int& requested);
    void step_back(int requested);
    std::shared_mutex& mx() const { return _guard ? *_guard : _own; }

    SearchLink _search_link;
    long long _loop_back_duplicates;
    long long _double_searches = 0;
    int _current_search_page_number = 0;
    int _max_page_number;
    std::function<void()> _pause_action;
    Message _on_message;
    vx::log::Logger* _logger;
    std::shared_mutex* _guard;
    mutable std::shared_mutex _own;
    int _failedPage = -1;
    int _failures = 0;
};

} // namespace morvane
