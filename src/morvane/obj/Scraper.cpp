// Scraper: construction, the control machinery, page loading, in-page requests, restart.
#include "morvane/obj/Scraper.h"

#include "lib/text/PyFloat.h"
#include "morvane/Ai.h"
#include "morvane/chrome_driver/DeployDriver.h"
#include "morvane/constants/Constants.h"
#include "morvane/obj/DriverProxy.h"
#include "morvane/utils/Text.h"

#include <cmath>

#include <QImage>
#include <QRegularExpression>
#include <mutex>

namespace morvane {

namespace {

// The page's fetch with the link, method and body as script arguments; the body is read as JSON
// and sent as compact JSON with one Content-Type header. An empty body sends none (a GET).
const char* const kPostScript = R"JS(var link = arguments[0], method = arguments[1], body = arguments[2];
var done = arguments[arguments.length - 1];
fetch(link, {method: method, body: body === '' ? undefined : JSON.stringify(JSON.parse(body)),
             headers: {'Content-Type': 'application/json'}})
  .then(function (r) { return r.text().then(function (t) { done({status: r.status, text: t}); }); });)JS";

// Whole seconds as an integer ("1"), others in their shortest form ("0.25").
QString seconds_text(double sec) {
    // The bound keeps the cast within the range of long long and sends infinity to the other
    // branch. So 2.0 gives "2" and 0.25 gives "0.25".
    if (std::floor(sec) == sec && std::fabs(sec) < 1e15)
        return QString::number(static_cast<long long>(sec));
    return QString::fromStdString(vx::py_float_repr(sec));
}

} // namespace

DriverLauncher default_driver_launcher() {
    return [](const QString& profileId, const QString& startPage) {
        DeployArgs args;
        args.profile_id = profileId.toStdString();
        if (!startPage.isEmpty())
            args.start_page = startPage.toStdString();
        return deploy_driver(args);
    };
}

ProxyFactory default_proxy_factory() {
    return [](DriverHolder& holder, DriverPtr d) -> DriverPtr {
        return std::make_shared<DriverProxy>(holder, d);
    };
}

QString link_for_log(const QString& link) {
    // Cuts at whichever mark comes first: "list?page=2#top" becomes "list". A link with neither
    // mark is returned whole.
    const int cut = link.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    return cut < 0 ? link : link.left(cut);
}

Scraper::Scraper(ScraperOptions o)
    : m_logger(&vx::log::get_logger(o.name + QStringLiteral(".scraper"))), m_pageLoadLimit(o.page_load_limit),
      m_readyStateLimit(o.ready_state_limit), m_elementWaitScale(o.element_wait_scale),
      _user_signal(constants::NO_SIGNAL) {
    if (!o.launcher)
        o.launcher = default_driver_launcher();
    if (!o.proxy_factory)
        o.proxy_factory = default_proxy_factory();
    m_proxyFactory = o.proxy_factory;
    // A driver that was passed in wins over a profile. With neither, the scraper starts without a
    // browser and need_driver() throws until set_driver() supplies one. The proxy factory is not
    // applied here, only in restart_driver().
    if (o.driver) {
        LOG_INFO(*m_logger, QStringLiteral("Setting browser driver to scraper"));
        m_driver = o.driver;
    } else if (o.user_browser_profile) {
        LOG_INFO(*m_logger, QStringLiteral("Starting browser driver from scraper"));
        m_driver = o.launcher(*o.user_browser_profile, o.home_page.value_or(QString()));
    }
    is_captcha_page = o.is_captcha_page ? o.is_captcha_page : CaptchaPredicate(&morvane::is_captcha_page);
    _tries = 0;
    screenshot_callback =
        o.screenshot_callback ? o.screenshot_callback : ScreenshotCallback([](const QVariantList&) {});
    // Brute mode overrides the given pause, and what is derived from it shrinks too: the doubled
    // pause in restart_driver() is 0 instead of 2 seconds at the default.
    _safe_wait = o.brute_mode ? 0 : o.safe_wait;
}

Scraper::~Scraper() = default;

DriverPtr Scraper::driver() const {
    std::lock_guard<std::mutex> g(m_driverMx);
    return m_driver;
}

void Scraper::set_driver(DriverPtr d) {
    {
        std::lock_guard<std::mutex> g(m_driverMx);
        std::swap(m_driver, d);
    }
    // The old driver (d now) is released here, outside the lock.
}

DriverPtr Scraper::need_driver() const {
    // The caller gets its own shared pointer, so the driver stays alive through the call even if
    // another thread swaps it meanwhile.
    DriverPtr d = driver();
    if (!d)
        throw std::runtime_error("the scraper has no browser driver");
    return d;
}

// ---- control -----------------------------------------------------------------------------------

void Scraper::pause() {
    // Sets the flag alone and leaves the user signal as it is, so an abort that is still pending
    // is not turned into a pause.
    _main_event.set();
}

void Scraper::play() {
    // The signal is reset before the flag is cleared, so a thread released by the clear no longer
    // reads an abort.
    _user_signal.store(constants::NO_SIGNAL);
    m_abortPending.store(false);
    _clear_event();
}

void Scraper::abort() {
    // Stored before the flag is set, so a thread woken by the flag already sees that it is an
    // abort and not a pause. m_abortPending stays true until a check point throws or play() runs;
    // restart_driver() relies on it.
    _user_signal.store(constants::USER_ABORT_SIGNAL);
    m_abortPending.store(true);
    LOG_INFO(*m_logger, QStringLiteral("Aborting "));
    _main_event.set();
}

void Scraper::user_wait() {
    // Holds the bot just as pause() does, since the check point only tells an abort from
    // everything else. The difference shows through user_signal().
    _user_signal.store(constants::USER_WAIT_SIGNAL);
    _main_event.set();
}

bool Scraper::_is_aborted() const {
    return _user_signal.load() == constants::USER_ABORT_SIGNAL;
}

void Scraper::_check_user_event() {
    LOG_INFO(*m_logger, QStringLiteral("Checking user event"));
    const bool set = _event_set();
    LOG_INFO(*m_logger, set ? QStringLiteral("True") : QStringLiteral("False"));
    if (!set)
        return;
    if (!_is_aborted()) {
        // Paused or waiting for the user: hold until play(), or until an abort arrives meanwhile.
        LOG_INFO(*m_logger, QStringLiteral("Waiting by _wait for: None seconds"));
        _main_event.pause([this] { return _is_aborted(); });
        // Returns when play() ended the hold. The second test catches a play() that runs just
        // after the first one: the flag is clear by then, so the abort is withdrawn and nothing is
        // thrown.
        if (!_is_aborted() || !_event_set())
            return;
    }
    // The abort is met: the next task runs without a new play().
    _user_signal.store(constants::NO_SIGNAL);
    m_abortPending.store(false);
    _clear_event();
    throw UserAbortError{};
}

std::optional<bool> Scraper::_wait(std::optional<double> sec) {
    LOG_INFO(*m_logger, QStringLiteral("Waiting by _wait for: ") +
                            (sec ? seconds_text(*sec) : QStringLiteral("None")) + QStringLiteral(" seconds"));
    if (!sec) {
        _main_event.pause();
        return std::nullopt;
    }
    // An abort only shortens this wait and is not raised here. The bot's thread learns of it at
    // its next _check_user_event().
    return _main_event.wait(*sec);
}

void Scraper::wait_for_bool_func(const std::function<std::optional<bool>()>& func) {
    for (;;) {
        // func is asked before any check or pause, so a condition that already holds costs no
        // time. There is no time limit: the loop ends by an answer other than false or by an
        // exception, such as UserAbortError from the check point.
        const std::optional<bool> r = func();
        if (!r || *r)
            return;
        _check_user_event();
        _wait(_safe_wait);
    }
}

// ---- pages -------------------------------------------------------------------------------------

bool Scraper::navigate(const QString& link) {
    LOG_WARNING(*m_logger, QStringLiteral("Navigate"));
    _wait(_safe_wait);
    // The result is dropped: a browser error is logged inside and navigate() still answers true. A
    // caller that must know whether the page loaded has to call _safe_navigate_action() itself.
    _safe_navigate_action(link);
    _wait(_safe_wait);
    return true;
}

std::optional<bool> Scraper::_safe_navigate_action(const QString& link) {
    // An empty link answers the same as a loaded page, and it returns before the check point, so
    // it neither blocks nor throws.
    if (link.isEmpty())
        return std::nullopt;
    // Stands outside the try block, so that UserAbortError reaches the caller and is not taken for
    // a failed load.
    _check_user_event();
    LOG_WARNING(*m_logger, QStringLiteral("Navigating to link ") + link);
    try {
        // Set again for each load, so a driver swapped in since the last one gets the limit too.
        need_driver()->set_page_load_timeout(m_pageLoadLimit);
        need_driver()->get(link.toStdString());
        return std::nullopt;
    } catch (const vx::webdriver::WebDriverException& e) {
        LOG_ERROR(*m_logger, QString::fromUtf8(e.what()));
        return false;
    }
}

vx::html::Document Scraper::get_page_source(const QString& link) {
    LOG_WARNING(*m_logger, QStringLiteral("Getting page source"));
    // A failed load or an empty link does not end the method: the page parsed below is then
    // whatever the browser still shows.
    _safe_navigate_action(link);
    _wait(_safe_wait);
    return get_current_page_source();
}

void Scraper::deliver_screenshot() {
    const auto now = std::chrono::steady_clock::now();
    // With a picture at 0 s, a call at 0.4 s returns here and one at 1.0 s goes on. The first call
    // finds no earlier time and passes.
    if (m_lastShot && now - *m_lastShot < std::chrono::seconds(1))
        return;
    const DriverPtr d = driver();
    if (!d)
        return;
    // Noted before the attempt, so a browser that fails to give a picture is not asked more than
    // once a second either.
    m_lastShot = now;
    std::string png;
    try {
        png = d->get_screenshot_as_png();
    } catch (const std::exception& e) {
        LOG_DEBUG(*m_logger, QStringLiteral("No picture of the browser: ") + QString::fromUtf8(e.what()));
        return;
    }
    // Empty data gives a null image, so it ends in the same branch as data that cannot be decoded.
    const QImage picture =
        png.empty() ? QImage()
                    : QImage::fromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "PNG");
    if (picture.isNull()) {
        LOG_DEBUG(*m_logger, QStringLiteral("The browser gave no readable picture"));
        return;
    }
    screenshot_callback({QVariant::fromValue(picture)});
}

vx::html::Document Scraper::get_current_page_source() {
    // Kept in a local so that the exception carries the very text that was refused; asking the
    // browser again could return a page that has changed since.
    const std::string source = need_driver()->page_source();
    try {
        return utils::soupify(QByteArray::fromStdString(source));
    } catch (const vx::html::ParseError& e) {
        throw PageSourceRefused(e, QString::fromStdString(source));
    }
}

QString Scraper::current_page_html() {
    return QString::fromStdString(need_driver()->page_source());
}

std::optional<PostAnswer> Scraper::get_page_source_by_post(const QString& link, const QString& data,
                                                           const QString& method) {
    std::optional<PostAnswer> res = _safe_post_request(link, data, method);
    // There is no check point on this path: a pause or abort does not hold back the request, it
    // only shortens this wait.
    _wait(_safe_wait);
    return res;
}

std::optional<PostAnswer> Scraper::_safe_post_request(const QString& link, const QString& body,
                                                      const QString& method) {
    LOG_INFO(*m_logger, QStringLiteral("Sending post request ") + link_for_log(link));
    LOG_DEBUG(*m_logger, QStringLiteral("In-page request: %1 %2, body of %3 characters")
                             .arg(method, link_for_log(link))
                             .arg(body.size()));
    try {
        // The three values reach the script as arguments[0] to arguments[2]. WebDriver appends its
        // completion callback as the last argument, and the script hands that the status and text.
        const Json answer = need_driver()->execute_async_script(
            kPostScript, Json::array({link.toStdString(), method.toStdString(), body.toStdString()}));
        PostAnswer a;
        // A missing or ill-typed part keeps its default, status 0 or an empty text. An HTTP error
        // such as 404 is still an answer with that status; nullopt is kept for a failure reported
        // by the driver.
        if (answer.is_object()) {
            if (answer.contains("status") && answer["status"].is_number())
                a.status = answer["status"].get<int>();
            if (answer.contains("text") && answer["text"].is_string())
                a.text = QString::fromStdString(answer["text"].get<std::string>());
        }
        return a;
    } catch (const vx::webdriver::WebDriverException& e) {
        LOG_ERROR(*m_logger, QStringLiteral("Error on safe post request"));
        LOG_EXCEPTION(*m_logger, QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

Json Scraper::get_cookies() {
    return need_driver()->get_cookies();
}

Json Scraper::get_local_storage() {
    return need_driver()->execute_script("return window.localStorage;");
}

bool Scraper::refresh(bool skip_wait) {
    LOG_WARNING(*m_logger, QStringLiteral("Refreshing page"));
    if (!skip_wait)
        _wait(_safe_wait);
    try {
        need_driver()->refresh();
        if (!skip_wait)
            _wait(_safe_wait);
        return true;
    } catch (const std::exception& e) {
        // This catch is wider than the one in _safe_navigate_action(): a scraper without a driver
        // also ends here and answers false, where loading a link would throw.
        LOG_ERROR(*m_logger, QStringLiteral("Failed to refresh page: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

void Scraper::restart_driver() {
    // Comes first, so the bot's thread is told to stop before its browser is replaced.
    abort();
    // The current driver makes its own successor, so there must be one. If this throws, the old
    // driver stays in place and play() below is not reached.
    DriverPtr fresh = need_driver()->restart_driver();
    set_driver(m_proxyFactory ? m_proxyFactory(*this, fresh) : fresh);
    // Runs its full time only if the bot's thread has met the abort and cleared the flag by now; a
    // flag that is still set ends it early.
    _wait(_safe_wait * 2);
    // The flag is cleared here only when the bot's thread has met the abort; otherwise the abort
    // stays pending for its next check point (or the next start, which plays).
    if (!m_abortPending.load())
        play();
}

} // namespace morvane
