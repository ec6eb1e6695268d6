#pragma once
// The Safran parts portal (bot label "safran"), search only: log-in through the portal's log-in
// service, then the part number typed into the search form inside the portal's frame; nothing
// is read back. Two roots: site_roots.safran.portal and site_roots.safran.login.
#include "plugin/providers/SiteAdapter.h"

namespace plugin::providers {

class Safran : public SearchOnlySite<Safran> {
public:
    static inline const QString LABEL = QStringLiteral("safran");
    static inline const QString CHROME_ID = QStringLiteral("safran");
    static inline const QString DEFAULT_PN = QStringLiteral("285W0024-1B");
    static inline const QString NAME = QStringLiteral("Safran");
    static inline const SiteAddresses ADDRESSES{
        SitePath(QStringLiteral("app1/load/SP0005"), QStringLiteral("portal")),
        SitePath(QStringLiteral("lp/loginInterim"), QStringLiteral("login")),
        SitePath(QStringLiteral("app1/load/SP0005"), QStringLiteral("portal"))};
    static constexpr bool CRAWL_ANSWER = false;

    // The page of the search form (no part number in it).
    static QString SEARCH_LINK() { return SEARCH_LINK_TEMPLATE_STRING(); }

    explicit Safran(const PnArgs& args = PnArgs{DEFAULT_PN, {}, {}, {}});

    bool login(Scraper& page) override;
    std::optional<bool> is_logged_in(const vx::html::Element& page_source) override;
    FetchedPage pull_action(Scraper& page) override;
};

} // namespace plugin::providers
