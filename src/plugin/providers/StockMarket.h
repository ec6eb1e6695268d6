#pragma once
// The StockMarket parts marketplace (bot label "stockmarket"), search only: member log-in, then
// for every part number the welcome page's part-number search; the result stays on screen.
#include "plugin/providers/SiteAdapter.h"

namespace plugin::providers {

class StockMarket : public SearchOnlySite<StockMarket> {
public:
    static inline const QString LABEL = QStringLiteral("stockmarket");
    static inline const QString CHROME_ID = QStringLiteral("stockmarket");
    static inline const QString DEFAULT_PN = QStringLiteral("285W0024-1B");
    static inline const QString NAME = QStringLiteral("StockMarket");
    static inline const SiteAddresses ADDRESSES{QStringLiteral("StockMarket/Welcome.do"),
                                                QStringLiteral("StockMarket/LoadLogin.do"),
                                                QStringLiteral("StockMarket/Welcome.do")};
    static constexpr bool CRAWL_ANSWER = false;
    static inline const QString BEFORE_LOGIN =
        QStringLiteral(".c > table:nth-child(1) > tbody:nth-child(1) > tr:nth-child(3) > td:nth-child(1) > "
                       "input:nth-child(1)");

    // The page of the search form (no part number in it).
    static QString SEARCH_LINK() { return SEARCH_LINK_TEMPLATE_STRING(); }

    explicit StockMarket(const PnArgs& args = PnArgs{DEFAULT_PN, {}, {}, {}});

    bool login(Scraper& page) override;
    std::optional<bool> is_logged_in(const vx::html::Element& page_source) override;
    FetchedPage pull_action(Scraper& page) override;
};

} // namespace plugin::providers
