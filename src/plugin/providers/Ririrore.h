#pragma once
// The Ririrore marketplace (bot label "ririrore"), search only: log-in, then the part number typed
// into the search form of the page the browser shows; the result is left on screen, no record
// is made. Two roots: the application's (site_roots.ririrore.app) and the public site's
// (site_roots.ririrore.public, the search address).
#include "plugin/providers/Zerar.h"

namespace plugin::providers {

class Ririrore : public AviationMarket {
public:
    static inline const QString LABEL = QStringLiteral("ririrore");
    // The site's profile number, kept as a text like every other profile id.
    static inline const QString CHROME_ID = QStringLiteral("62");
    static inline const QString DEFAULT_PN = QStringLiteral("285W0024-1B");
    static inline const QString SEARCH_BUTTON = QStringLiteral(
        "#searchForm > div.leftSearchBlock > div.showParts > div.searchSubmitBlock > div.searchButton > "
        "input[type=submit]");

    static QString HOST();
    static QString LOG_IN();
    static QString SEARCH_LINK_TEMPLATE_STRING();

    explicit Ririrore(const PnArgs& args = PnArgs{DEFAULT_PN, {}, {}, {}});
    static std::shared_ptr<Ririrore> from_kwargs(const ProviderJson& kwargs);

    bool login(Scraper& page) override;
    std::optional<bool> is_logged_in(const vx::html::Element& page_source) override;
    FetchedPage pull_action(Scraper& page) override;
    // One record of the search that the store does not keep (search_done, Offers.h): no offer
    // and no placeholder is stored, and the next part number is searched on the next pass.
    std::optional<std::vector<RecordPtr>> parse(const FetchedPage& page) override;
    std::optional<bool> crawl(Scraper& page, const RecordPtr& ad) override;
};

} // namespace plugin::providers
