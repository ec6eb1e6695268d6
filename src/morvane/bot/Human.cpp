/*
 * Decides whether a person still has to act in the browser, and waits until they have. Both waits
 * hand the scraper one of the two tests here as a condition, so every poll looks at the browser's
 * current state afresh.
 */
#include "morvane/bot/Human.h"

#include "morvane/Ai.h"

namespace morvane {

Human::Human(Scraper& scraper, Provider& provider, const QString& name)
    : _scraper(scraper), _provider(provider), _logger(&vx::log::get_logger(name + QStringLiteral(".human"))) {
}

std::optional<bool> Human::is_logged_in() {
    LOG_INFO(*_logger, QStringLiteral("Checking if logged in"));
    const bool byCookies =
        is_logged_in_by_cookies(_scraper.get_cookies(), [this](const QString& m) { LOG_INFO(*_logger, m); });
    // Cookies settle only the positive case; without them the provider judges the page source, and
    // may answer no value.
    if (byCookies)
        return true;
    return _provider.is_logged_in(_scraper.get_current_page_source());
}

bool Human::is_captcha() {
    LOG_INFO(*_logger, QStringLiteral("Checking if captcha page"));
    const bool captcha = is_captcha_page(_scraper.get_current_page_source());
    LOG_INFO(*_logger, captcha ? QStringLiteral("AI returned that it is a captcha page")
                               : QStringLiteral("AI returned that it is not a captcha page"));
    return captcha;
}

void Human::log_in() {
    LOG_INFO(*_logger, QStringLiteral("Navigating to URI for login: ") + _provider.login_path);
    // The provider's login starts from this page, so navigation comes first.
    _scraper.navigate(_provider.login_path);
    _provider.login(_scraper);
    _scraper.wait_for_bool_func([this] { return is_logged_in(); });
}

void Human::solve_captcha() {
    LOG_INFO(*_logger, QStringLiteral("Waiting till captcha is solved"));
    // Negated because the wait lasts while the condition is false: a captcha page gives false.
    _scraper.wait_for_bool_func([this] { return std::optional<bool>(!is_captcha()); });
}

} // namespace morvane
