#pragma once
// The scraper: a bot's only way to its browser. It loads pages under a time limit, sends JSON
// requests from inside the page, finds elements (CSS, XPath, shadow-DOM paths), acts on them
// with retries, and lets other threads pause, resume or abort the bot's work:
//   - a flag (InterruptableEvent): set = stop (paused, aborting, waiting for the user), clear = run;
//   - a user signal telling which stop was asked for;
//   - _wait(): every pause between browser steps, cut short when the flag is set;
//   - _check_user_event(): the check point before a browser step; blocks while paused, throws
//     UserAbortError after an abort (and clears the abort, so the next task runs).
//
// Threads: the bot's thread runs every page operation; pause/play/abort/restart_driver come from
// the GUI and control-API threads. The driver is swapped atomically (restart, recovery by the
// proxy) and never locked around a call: each operation copies the current driver and calls it.
// Logs go to "<name>.scraper"; typed texts and request bodies are never logged.
#include "lib/html/HtmlDocument.h"
#include "logger/Logger.h"
#include "morvane/obj/Driver.h"
#include "morvane/obj/Exception.h"
#include "morvane/obj/InterruptableEvent.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace morvane {

inline constexpr double SAFE_WAIT = 1;
inline constexpr int DOM_PARSE_TRIES = 6;

// Answer of an in-page request.
struct PostAnswer {
    int status = 0;
    QString text;
};

// The browser's current page as the HTML reader refused it (over a bound, or the parser gave
// up), with the page's HTML as the browser gave it: a site reader keeps that page as not
// understood although no document could be made of it.
class PageSourceRefused : public vx::html::ParseError {
public:
    PageSourceRefused(const vx::html::ParseError& why, QString html)
        : vx::html::ParseError(why), m_html(std::move(html)) {}
    const QString& html() const { return m_html; }

private:
    QString m_html;
};

// Starts a browser for a profile with a start page (empty: the launch's default start page).
using DriverLauncher = std::function<DriverPtr(const QString& profileId, const QString& startPage)>;
// Wraps a freshly restarted driver for its scraper.
using ProxyFactory = std::function<DriverPtr(DriverHolder& scraper, DriverPtr driver)>;
// The real ones: deploy_driver for the profile, and a DriverProxy around the new driver.
DriverLauncher default_driver_launcher();
ProxyFactory default_proxy_factory();

using CaptchaPredicate = std::function<bool(const vx::html::Element& page)>;
using ScreenshotCallback = std::function<void(const QVariantList& args)>;

struct ScraperOptions {
    QString name;
    std::optional<QString> user_browser_profile;
    DriverPtr driver;
    std::optional<QString> home_page;
    CaptchaPredicate is_captcha_page; // default: the page heuristics' is_captcha_page
    bool brute_mode = false;
    ScreenshotCallback screenshot_callback; // default: does nothing
    DriverLauncher launcher;                // default: default_driver_launcher()
    ProxyFactory proxy_factory;             // default: default_proxy_factory()
    // The limits of one page load and of the wait for a complete page before a lookup, in seconds
    // (tests shorten them).
    double page_load_limit = 15;
    double ready_state_limit = 10;
    // The pause around page steps, in seconds (none in brute mode).
    double safe_wait = SAFE_WAIT;
    // Multiplies the limits of wait_for_element_load (tests shorten them).
    double element_wait_scale = 1;
};

// Which wrapper the element lookup puts around the element it found.
enum class UiObj { None, Select };

class Scraper : public DriverHolder {
public:
    explicit Scraper(ScraperOptions options = {});
    ~Scraper() override;
    Scraper(const Scraper&) = delete;
    Scraper& operator=(const Scraper&) = delete;

    // DriverHolder
    DriverPtr driver() const override;
    void set_driver(DriverPtr driver) override;
    vx::log::Logger& logger() const override { return *m_logger; }

    CaptchaPredicate is_captcha_page;
    ScreenshotCallback screenshot_callback;
    int tries() const { return _tries; }
    double safe_wait() const { return _safe_wait; }
    int user_signal() const { return _user_signal.load(); }

    // ---- control (any thread) ----
    void pause();
    void play(); // clears the flag and the pending request
    void abort();
    void user_wait();
    bool _event_set() const { return _main_event.is_set(); }
    void _clear_event() { _main_event.clear(); }
    bool _is_aborted() const;
    void _check_user_event();
    // nullopt: the sec "none" form (blocks while paused). Otherwise true when the flag was or
    // became set, false after the full time.
    std::optional<bool> _wait(std::optional<double> sec);
    // Polls func until it answers anything but false (nullopt counts as "not false").
    void wait_for_bool_func(const std::function<std::optional<bool>()>& func);

    // ---- pages ----
    bool navigate(const QString& link);
    // nullopt when loaded or link empty; false when the driver reported an error.
    std::optional<bool> _safe_navigate_action(const QString& link);
    vx::html::Document get_page_source(const QString& link);
    // The current page parsed; PageSourceRefused when the HTML reader refuses it.
    vx::html::Document get_current_page_source();
    // The current page's HTML as the browser serialises it, unparsed.
    QString current_page_html();
    std::optional<PostAnswer> get_page_source_by_post(const QString& link, const QString& data,
                                                      const QString& method = QStringLiteral("POST"));
    // nullopt stands for the failed request (false).
    std::optional<PostAnswer> _safe_post_request(const QString& link, const QString& body,
                                                 const QString& method = QStringLiteral("POST"));
    Json get_cookies();
    Json get_local_storage();
    bool refresh(bool skip_wait = false);
    void restart_driver();
    // Hands a picture of the browser to screenshot_callback as a QImage, at most one a second;
    // the bot calls it on its own thread after each result page is read. A browser that answers
    // no picture (or an error) is passed over, logged at debug level.
    void deliver_screenshot();

    // ---- element lookup ----
    ElementPtr _get_dom_object(const QString& selector);
    QString get_tag_name(const QString& css_selector);
    std::vector<ElementPtr> _get_dom_object_list(const QString& css_selector);
    // All of the selectors found, polled every 0.5 s for up to wait_time seconds; false for none.
    bool check_elements_exist(const QStringList& elements, double wait_time = 0);
    // For a text with "." or "#": waits until the CSS selector it is matches an element; throws
    // TimeoutException after max_wait seconds. Other texts return at once.
    void wait_for_element_load(const QString& css_selector, double max_wait = 30);
    ElementPtr find_shadow_element(const ElementPtr& parent, const QString& css_selector);
    static bool is_xpath(const QString& selector);
    static bool is_shadow_path(const QString& selector);

    // ---- element actions ----
    void _safe_action(const QString& css_selector, const QString& action, const QVariant& args = QVariant(),
                      int tries = DOM_PARSE_TRIES, UiObj ui_obj = UiObj::None, double wait = SAFE_WAIT,
                      const ElementPtr& user_elem = nullptr);
    void safe_click(const QString& css_selector, double wait_time = 0, double wait_after = 0);
    void fill_text(const QString& css_selector, const QString& text, bool clear = true);
    void safe_fill_text(const QString& css_selector, const QString& text, bool clear = true) {
        fill_text(css_selector, text, clear);
    }
    void safe_submit(const QString& css_selector, const QString& text, bool clear = true);
    void prepend_text(const QString& css_selector, const QString& text);
    void select_option(const QString& css_selector, int index, const QString& text = QString());
    void safe_select_option(const QString& css_selector, int index, const QString& text = QString()) {
        select_option(css_selector, index, text);
    }
    void send_string(const QString& keys);
    void send_confirm();
    void scroll_to_element(const ElementPtr& element);
    void scroll_to_bottom();
    void switch_frame(const QString& frameCssSelector);
    bool wait_for_uri_change(const QString& uri, double max_wait = 30);
    void safe_click_all_by_class(const QString& css_class);

private:
    DriverPtr need_driver() const;
    // Each driver call takes the scraper's current driver afresh: after a proxy's recovery the
    // next call already goes to the new browser.
    void readiness_wait();
    ElementPtr walk_shadow_path(const QString& selector);
    void perform(const ElementPtr& el, UiObj ui, const QString& action, const QVariant& args);

    vx::log::Logger* m_logger;
    // Held only to copy or swap the pointer, never during a driver call.
    mutable std::mutex m_driverMx;
    DriverPtr m_driver;
    ProxyFactory m_proxyFactory;
    int _tries = 0;
    double _safe_wait = SAFE_WAIT;
    double m_pageLoadLimit = 15;
    double m_readyStateLimit = 10;
    double m_elementWaitScale = 1;
    std::atomic<int> _user_signal;
    std::atomic<bool> m_abortPending{false};
    InterruptableEvent _main_event;
    std::optional<std::chrono::steady_clock::time_point> m_lastShot; // the bot's thread only
};

// A link without its query and fragment (what log lines show of addresses).
QString link_for_log(const QString& link);

} // namespace morvane
