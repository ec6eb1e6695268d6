/*
 * Logs in, opens the welcome page and submits its part-number form, leaving the result in the
 * browser. No offers are read: pull_action returns false in place of a page, and parse ignores its
 * argument and answers with search_done for the current part number. The addresses are functions,
 * so the configured root is looked up at each call instead of at program start.
 */
#include "plugin/providers/StockMarket.h"

#include "plugin/providers/Offers.h"
#include "plugin/providers/PageText.h"
#include "plugin/providers/SiteRoots.h"
#include "plugin/providers/Waits.h"

namespace plugin::providers {

QString StockMarket::HOST() {
    return join_root(site_root(LABEL), QStringLiteral("StockMarket/Welcome.do"));
}

QString StockMarket::LOG_IN() {
    return join_root(site_root(LABEL), QStringLiteral("StockMarket/LoadLogin.do"));
}

QString StockMarket::SEARCH_LINK() {
    return HOST();
}

// HOST() and LOG_IN() are evaluated here, so the base class and the options receive the root as
// configured at construction.
StockMarket::StockMarket(const PnArgs& args)
    : AviationMarket(args, SEARCH_LINK(), morvane::data::Object::record_class(), LABEL, HOST(), CHROME_ID,
                     [] {
                         MarketOptions o;
                         o.login_path = LOG_IN();
                         o.search_action_getter = true;
                         return o;
                     }()) {}

std::shared_ptr<StockMarket> StockMarket::from_kwargs(const ProviderJson& kwargs) {
    return std::make_shared<StockMarket>(
        PnArgs::from_kwargs(QStringLiteral("StockMarket"), kwargs, DEFAULT_PN));
}

bool StockMarket::login(Scraper& page) {
    seen(page);
    say(QStringLiteral("Logging in"));
    // Fetched outside the try blocks, so an error about a missing user name is not mistaken for a
    // missing field.
    const QString user = need_username();
    try {
        page.fill_text(QStringLiteral("#username1"), user);
    } catch (const std::exception&) {
        // The form may name its user field in either of two ways. If both fail, the login still
        // goes on to the password, where a missing field is no longer caught.
        try {
            page.fill_text(QStringLiteral("#username"), user);
        } catch (const std::exception&) {
            say(QStringLiteral("Not foud"));
        }
    }
    page.fill_text(QStringLiteral("#password"), need_password());
    page.safe_click(BEFORE_LOGIN);
    page.safe_click(QStringLiteral(".loginButton"));
    return false;
}

std::optional<bool> StockMarket::is_logged_in(const vx::html::Element& page_source) {
    say(QStringLiteral("Test login"));
    const vx::html::Element mark =
        first_by_class(page_source, QStringLiteral("span"), QStringLiteral("usrname"));
    say(mark.isNull() ? QStringLiteral("None") : mark.outer_html());
    return !mark.isNull();
}

FetchedPage StockMarket::pull_action(Scraper& page) {
    seen(page);
    // Read before search_link() is called, so the number typed below is the one that was current
    // when the pull began.
    const QString item = pn();
    page._safe_navigate_action(search_link());
    waits::interruptible(page, 3);
    page.fill_text(QStringLiteral("#partNumber"), item);
    page.safe_click(QStringLiteral(".submit-button"));
    return false;
}

std::optional<std::vector<RecordPtr>> StockMarket::parse(const FetchedPage&) {
    return search_done(label, pn());
}

std::optional<bool> StockMarket::crawl(Scraper&, const RecordPtr&) {
    return false;
}

} // namespace plugin::providers
