/*
 * Walks the search pages of a site, one page per pull_ads call. next_link reserves a page by
 * advancing the counter before anything is fetched, and pull_ads then fetches, parses and counts
 * stored duplicates without holding the lock. Because the counter is already ahead, a page that
 * must be repeated is restored by stepping back. The duplicate rule, an empty page and the control
 * setters can move the counter or the limit between calls.
 */
#include "morvane/bot/Puller.h"

#include "morvane/obj/target/Model.h"

#include <mutex>

namespace morvane {

Puller::Puller(const QString& host, Parse parse_, SearchLink search_link_, Fetch fetch_html_, Options o)
    : parse(std::move(parse_)), fetch_html(std::move(fetch_html_)), _search_link(std::move(search_link_)),
      _loop_back_duplicates(o.loop_back_duplicates), _max_page_number(o.max_page_number),
      _pause_action(std::move(o.pause_action)), _on_message(std::move(o.on_message)),
      _logger(&vx::log::get_logger(host + QStringLiteral(".puller"))), _guard(o.guard) {}

int Puller::current_search_page_number() const {
    std::shared_lock<std::shared_mutex> g(mx());
    return _current_search_page_number;
}

int Puller::max_page_number() const {
    std::shared_lock<std::shared_mutex> g(mx());
    return _max_page_number;
}

long long Puller::double_searches() const {
    std::shared_lock<std::shared_mutex> g(mx());
    return _double_searches;
}

void Puller::set_current_search_page_number(int n) {
    std::unique_lock<std::shared_mutex> g(mx());
    _current_search_page_number = n;
}

void Puller::set_max_page_number(int n) {
    std::unique_lock<std::shared_mutex> g(mx());
    _max_page_number = n;
}

// Sets requested to the page number taken, or to -1 when the walk has ended. Callers pass in 0,
// since -1 on entry would count as ended.
ProviderJson Puller::next_link(int& requested) {
    int limit = 0;
    {
        std::unique_lock<std::shared_mutex> g(mx());
        // Pages run from 0 to the limit less one: with a limit of 13, page 12 is the last, and at
        // counter 13 a cyclic walk starts again at 0 while another one ends.
        if (_current_search_page_number >= _max_page_number) {
            if (!cyclic()) {
                // Copied under the lock so that the warning can be logged after its release.
                limit = _max_page_number;
                requested = -1;
            } else {
                _current_search_page_number = 0;
            }
        }
        if (requested != -1) {
            requested = _current_search_page_number;
            ++_current_search_page_number;
            try {
                return _search_link ? _search_link(requested) : ProviderJson();
            } catch (const DriverIdleError&) {
                // The browser is restarted and this page is asked for again.
                if (_current_search_page_number == requested + 1)
                    _current_search_page_number = requested;
                throw;
            }
        }
    }
    LOG_WARNING(*_logger,
                QStringLiteral("Page number exceeded the maximum allowed: %1. If you wish to continue, "
                               "modify this line accordingly.")
                    .arg(limit));
    return ProviderJson();
}

ProviderJson Puller::search_link() {
    int requested = 0;
    return next_link(requested);
}

void Puller::set_double_search(long long count) {
    bool peak = false;
    {
        std::unique_lock<std::shared_mutex> g(mx());
        _double_searches = count;
        // The cyclic test is needed because its limit of -1 is below any real count. The
        // comparison is strict: with a limit of 3, the fourth duplicate sends the walk back.
        if (!cyclic() && _double_searches > _loop_back_duplicates) {
            _current_search_page_number = 0;
            peak = true;
        }
    }
    if (peak)
        LOG_DEBUG(*_logger, QStringLiteral("Double search reached peak"));
}

void Puller::step_back(int requested) {
    std::unique_lock<std::shared_mutex> g(mx());
    // A counter that is no longer requested + 1 was moved during the fetch, by a setter or the
    // duplicate rule, and that newer position is kept.
    if (_current_search_page_number == requested + 1)
        _current_search_page_number = requested;
}

std::pair<std::vector<RecordPtr>, ProviderJson> Puller::pull_ads() {
    LOG_INFO(*_logger, QStringLiteral("Fetching html from page number: ") +
                           QString::number(current_search_page_number()));
    int requested = 0;
    const ProviderJson link = next_link(requested);
    // Null covers both the end of the walk and a page for which the provider has no link.
    if (link.is_null())
        return {{}, ProviderJson()};
    try {
        const FetchedPage page = fetch_html(link);
        std::vector<RecordPtr> records = parse ? parse(page) : std::vector<RecordPtr>();
        if (records.empty() && !cyclic()) {
            LOG_INFO(*_logger, QStringLiteral("Zero ads parsed"));
            // If page 4 is empty, the counter is 5 and the limit drops to 5, so the next call ends
            // the walk. A later return to page 0 covers only pages 0 to 4.
            std::unique_lock<std::shared_mutex> g(mx());
            // The empty page is the last one requested (the limit is never raised here).
            _max_page_number = std::min(_max_page_number, _current_search_page_number);
        }
        for (const RecordPtr& r : records) {
            const auto m = std::dynamic_pointer_cast<Model>(r);
            // Only records that have a key and are already stored count as duplicates.
            if (m && m->has_key() && m->object_exists())
                set_double_search(double_searches() + 1);
        }
        std::unique_lock<std::shared_mutex> g(mx());
        // Success clears the failure count only for the page that had been failing.
        if (_failedPage == requested) {
            _failedPage = -1;
            _failures = 0;
        }
        return {std::move(records), link};
    } catch (const UserAbortError&) {
        step_back(requested);
        throw;
    } catch (const DriverIdleError&) {
        step_back(requested);
        throw;
    } catch (const std::exception& e) {
        LOG_ERROR(*_logger, QStringLiteral("Unhandled user error"));
        LOG_EXCEPTION(*_logger, QString::fromUtf8(e.what()));
        QString message;
        {
            std::unique_lock<std::shared_mutex> g(mx());
            // Failures count for one page in a row. Page 5 failing once or twice puts the counter
            // back from 6 to 5; the third failure leaves it at 6, clears the count and builds the
            // message.
            _failures = _failedPage == requested ? _failures + 1 : 1;
            _failedPage = requested;
            if (_failures <= 2) {
                if (_current_search_page_number == requested + 1)
                    _current_search_page_number = requested;
            } else {
                _failedPage = -1;
                _failures = 0;
                message = QStringLiteral("Search page %1 failed: %2")
                              .arg(requested)
                              .arg(QString::fromUtf8(e.what()));
            }
        }
        // Called after the lock is released, so the callback may read the counters through the
        // locking getters.
        if (!message.isEmpty() && _on_message)
            _on_message(message);
        // The non-null link tells the caller that this page failed, not that the walk ended.
        return {{}, link};
    }
}

} // namespace morvane
