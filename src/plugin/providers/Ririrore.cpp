#include "plugin/providers/Ririrore.h"

#include "plugin/providers/Offers.h"
#include "plugin/providers/PageText.h"
#include "plugin/providers/SiteRoots.h"

namespace plugin::providers {

Ririrore::Ririrore(const PnArgs& args) : SearchOnlySite(args) {}

bool Ririrore::login(Scraper& page) {
    seen(page);
    page.fill_text(QStringLiteral("#login"), need_username());
    page.fill_text(QStringLiteral("#password"), need_password());
    page.safe_click(QStringLiteral(".submitButon"));
    return true;
}

std::optional<bool> Ririrore::is_logged_in(const vx::html::Element& page_source) {
    if (!initiated) {
        initiated = true;
        return false;
    }
    if (!first_by_id(page_source, QStringLiteral("input"), QStringLiteral("login")).isNull() &&
        !first_by_id(page_source, QStringLiteral("input"), QStringLiteral("password")).isNull())
        return false;
    return initiated;
}

FetchedPage Ririrore::pull_action(Scraper& page) {
    seen(page);
    page.safe_fill_text(QStringLiteral("#firstInput"), pn());
    page.safe_click(SEARCH_BUTTON);
    return true;
}

} // namespace plugin::providers
