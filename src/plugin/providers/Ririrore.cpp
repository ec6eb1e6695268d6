/*
 * Logs in to a site and submits a part number in its search form, without reading any offers back.
 * pull_action returns true in place of a page source, and parse ignores what it is given and
 * answers through search_done. The result therefore stays in the browser window.
 */
#include "plugin/providers/Ririrore.h"

#include "plugin/providers/Offers.h"
#include "plugin/providers/PageText.h"
#include "plugin/providers/SiteRoots.h"

namespace plugin::providers {

// The dashboard and log-in addresses hang on the root named "app", the search address on the one
// named "public".
QString Ririrore::HOST() {
    return join_root(site_root(LABEL, QStringLiteral("app")), QStringLiteral("dashboard"));
}

QString Ririrore::LOG_IN() {
    return join_root(site_root(LABEL, QStringLiteral("app")), QStringLiteral("login"));
}

QString Ririrore::SEARCH_LINK_TEMPLATE_STRING() {
    return join_root(site_root(LABEL, QStringLiteral("public")), QStringLiteral("search/get-result?pn=?{}"));
}

Ririrore::Ririrore(const PnArgs& args)
    : AviationMarket(args, SEARCH_LINK_TEMPLATE_STRING(), morvane::data::Object::record_class(), LABEL,
                     HOST(), CHROME_ID, [] {
                         MarketOptions o;
                         o.login_path = LOG_IN();
                         o.search_action_getter = true;
                         return o;
                     }()) {}

std::shared_ptr<Ririrore> Ririrore::from_kwargs(const ProviderJson& kwargs) {
    return std::make_shared<Ririrore>(PnArgs::from_kwargs(QStringLiteral("Ririrore"), kwargs, DEFAULT_PN));
}

bool Ririrore::login(Scraper& page) {
    seen(page);
    page.fill_text(QStringLiteral("#login"), need_username());
    page.fill_text(QStringLiteral("#password"), need_password());
    page.safe_click(QStringLiteral(".submitButon"));
    return true;
}

std::optional<bool> Ririrore::is_logged_in(const vx::html::Element& page_source) {
    // The first call answers false whatever the page shows; only later calls look for the two
    // log-in inputs.
    if (!initiated) {
        initiated = true;
        return false;
    }
    if (!first_by_id(page_source, QStringLiteral("input"), QStringLiteral("login")).isNull() &&
        !first_by_id(page_source, QStringLiteral("input"), QStringLiteral("password")).isNull())
        return false;
    return initiated;
}

// There is no navigation here, so the browser must already show the page with the search field.
FetchedPage Ririrore::pull_action(Scraper& page) {
    seen(page);
    page.safe_fill_text(QStringLiteral("#firstInput"), pn());
    page.safe_click(SEARCH_BUTTON);
    return true;
}

std::optional<std::vector<RecordPtr>> Ririrore::parse(const FetchedPage&) {
    return search_done(label, pn());
}

// Opens nothing and reports true for any record.
std::optional<bool> Ririrore::crawl(Scraper&, const RecordPtr&) {
    return true;
}

} // namespace plugin::providers
