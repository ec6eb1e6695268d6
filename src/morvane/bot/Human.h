#pragma once
// Waiting for a person: whether the bot is logged in (log-in cookies, else the provider's own
// test of the page), whether the page is a captcha page, and the two waits that poll the browser
// through the scraper until the person is done (a pause blocks them, an abort ends them with
// UserAbortError). Logs on "<label>.human". Runs on the bot's thread.
#include "morvane/obj/Provider.h"
#include "morvane/obj/Scraper.h"

#include <optional>

namespace morvane {

class Human {
public:
    Human(Scraper& scraper, Provider& provider, const QString& name);

    std::optional<bool> is_logged_in();
    bool is_captcha();
    // Opens the log-in page, lets the provider fill it in, waits while the test answers false.
    void log_in();
    // Waits while the page is a captcha page.
    void solve_captcha();

private:
    Scraper& _scraper;
    Provider& _provider;
    vx::log::Logger* _logger;
};

} // namespace morvane
