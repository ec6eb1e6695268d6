#pragma once
// The Safran parts portal (bot label "safran"), search only: log-in through the portal's log-in
// service, then the part number typed into the search form inside the portal's frame; nothing
// is read back. Two roots: site_roots.safran.portal and site_roots.safran.login.
#include "plugin/providers/Zerar.h"

namespace plugin::providers {

class Safran : public AviationMarket {
public:
    static inline const QString LABEL = QStringLiteral("safran");
    static inline const QString CHROME_ID = QStringLiteral("safran");
    static inline const QString DEFAULT_PN = QStringLiteral("285W0024-1B");

    static QString HOST();
    static QString SEARCH_LINK();
    static QString LOG_IN();

    explicit Safran(const PnArgs& args = PnArgs{DEFAULT_PN, {}, {}, {}});
    static std::shared_ptr<Safran> from_kwargs(const ProviderJson& kwargs);

    bool login(Scraper& page) override;
    std::optional<bool> is_logged_in(const vx::html::Element& page_source) override;
    FetchedPage pull_action(Scraper& page) override;
    // One record of the search that the store does not keep (search_done, Offers.h): no offer
    // and no placeholder is stored, and the next part number is searched on the next pass.
    std::optional<std::vector<RecordPtr>> parse(const FetchedPage& page) override;
    std::optional<bool> crawl(Scraper& page, const RecordPtr& ad) override;
};

} // namespace plugin::providers
