#pragma once
// The StockMarket parts marketplace (bot label "stockmarket"), search only: member log-in, then
// for every part number the welcome page's part-number search; the result stays on screen.
#include "plugin/providers/Zerar.h"

namespace plugin::providers {

class StockMarket : public AviationMarket {
public:
    static inline const QString LABEL = QStringLiteral("stockmarket");
    static inline const QString CHROME_ID = QStringLiteral("stockmarket");
    static inline const QString DEFAULT_PN = QStringLiteral("285W0024-1B");
    static inline const QString BEFORE_LOGIN =
        QStringLiteral(".c > table:nth-child(1) > tbody:nth-child(1) > tr:nth-child(3) > td:nth-child(1) > "
                       "input:nth-child(1)");

    static QString HOST();
    static QString LOG_IN();
    static QString SEARCH_LINK();

    explicit StockMarket(const PnArgs& args = PnArgs{DEFAULT_PN, {}, {}, {}});
    static std::shared_ptr<StockMarket> from_kwargs(const ProviderJson& kwargs);

    bool login(Scraper& page) override;
    std::optional<bool> is_logged_in(const vx::html::Element& page_source) override;
    FetchedPage pull_action(Scraper& page) override;
    // One record of the search that the store does not keep (search_done, Offers.h): no offer
    // and no placeholder is stored, and the next part number is searched on the next pass.
    std::optional<std::vector<RecordPtr>> parse(const FetchedPage& page) override;
    std::optional<bool> crawl(Scraper& page, const RecordPtr& ad) override;
};

} // namespace plugin::providers
