#pragma once
// The Ririrore marketplace (bot label "ririrore"), search only: log-in, then the part number typed
// into the search form of the page the browser shows; the result is left on screen, no record
// is made. Two roots: the application's (site_roots.ririrore.app) and the public site's
// (site_roots.ririrore.public, the search address).
#include "plugin/providers/SiteAdapter.h"

namespace plugin::providers {

class Ririrore : public SearchOnlySite<Ririrore> {
public:
    static inline const QString LABEL = QStringLiteral("ririrore");
    // The site's profile number, kept as a text like every other profile id.
    static inline const QString CHROME_ID = QStringLiteral("62");
    static inline const QString DEFAULT_PN = QStringLiteral("285W0024-1B");
    static inline const QString NAME = QStringLiteral("Ririrore");
    static inline const SiteAddresses ADDRESSES{
        SitePath(QStringLiteral("dashboard"), QStringLiteral("app")),
        SitePath(QStringLiteral("login"), QStringLiteral("app")),
        SitePath(QStringLiteral("search/get-result?pn=?{}"), QStringLiteral("public"))};
    static constexpr bool CRAWL_ANSWER = true;
    static inline const QString SEARCH_BUTTON = QStringLiteral(
        "#searchForm > div.leftSearchBlock > div.showParts > div.searchSubmitBlock > div.searchButton > "
        "input[type=submit]");

    explicit Ririrore(const PnArgs& args = PnArgs{DEFAULT_PN, {}, {}, {}});

    bool login(Scraper& page) override;
    std::optional<bool> is_logged_in(const vx::html::Element& page_source) override;
    FetchedPage pull_action(Scraper& page) override;
};

} // namespace plugin::providers
