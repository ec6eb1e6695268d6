/*
 * Carries a part-number search into a portal by browser clicks. The constructor hands the base
 * class the addresses and options, login fills the two-step form, and pull_action navigates,
 * enters the frame and submits the search. No page source travels onward: parse ignores its
 * argument and builds its answer from the label and the current part number.
 */
#include "plugin/providers/Safran.h"

#include "plugin/providers/Offers.h"
#include "plugin/providers/PageText.h"
#include "plugin/providers/SiteRoots.h"
#include "plugin/providers/Waits.h"

namespace plugin::providers {

QString Safran::HOST() {
    return join_root(site_root(LABEL, QStringLiteral("portal")), QStringLiteral("app1/load/SP0005"));
}

QString Safran::SEARCH_LINK() {
    return HOST();
}

QString Safran::LOG_IN() {
    return join_root(site_root(LABEL, QStringLiteral("login")), QStringLiteral("lp/loginInterim"));
}

Safran::Safran(const PnArgs& args)
    : AviationMarket(args, SEARCH_LINK(), morvane::data::Object::record_class(), LABEL, HOST(), CHROME_ID,
                     [] {
                         MarketOptions o;
                         // LOG_IN and HOST are static, so they can run here before the base class
                         // is constructed; each reads its own configured root.
                         o.login_path = LOG_IN();
                         o.search_action_getter = true;
                         return o;
                     }()) {
    set_pn(args.pn);
}

std::shared_ptr<Safran> Safran::from_kwargs(const ProviderJson& kwargs) {
    return std::make_shared<Safran>(PnArgs::from_kwargs(QStringLiteral("Safran"), kwargs, DEFAULT_PN));
}

bool Safran::login(Scraper& page) {
    seen(page);
    say(QStringLiteral("Logging in"));
    // The opening button is optional: a failed click is only reported, and the user name is filled
    // in either way.
    try {
        page.safe_click(QStringLiteral(".d-flex > button:nth-child(1)"));
    } catch (const std::exception&) {
        say(QStringLiteral("Already in logged in page"));
    }
    page.fill_text(QStringLiteral("#username"), need_username());
    try {
        page.safe_click(QStringLiteral("#login-form > input.button.primary"));
    } catch (const std::exception&) {
        say(QStringLiteral("Close button of initial access not found this is normal in some cases"));
    }
    page.fill_text(QStringLiteral("#IDToken2"), need_password());
    page.safe_click(QStringLiteral("body > div > div.main > div.content > form > input.button.primary"));
    return false;
}

// Judged by absence: a page without the form "login-form" counts as logged in, and the answer is
// never left open.
std::optional<bool> Safran::is_logged_in(const vx::html::Element& page_source) {
    return first_by_id(page_source, QStringLiteral("form"), QStringLiteral("login-form")).isNull();
}

FetchedPage Safran::pull_action(Scraper& page) {
    seen(page);
    const QString item = pn();
    page._safe_navigate_action(search_link());
    waits::interruptible(page, 3);
    // The search field and button are addressed inside this frame, so the switch must come after
    // the navigation and before the typing.
    page.switch_frame(QStringLiteral("#innerParentIframe"));
    page.fill_text(QStringLiteral("textarea[id=\"partText\"]"), item);
    page.safe_click(QStringLiteral("#search"));
    return false;
}

std::optional<std::vector<RecordPtr>> Safran::parse(const FetchedPage&) {
    return search_done(label, pn());
}

std::optional<bool> Safran::crawl(Scraper&, const RecordPtr&) {
    return false;
}

} // namespace plugin::providers
