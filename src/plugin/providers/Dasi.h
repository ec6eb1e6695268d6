#pragma once
// The Dasi distributor store (bot label "dasi"): a web-component store whose log-in form and
// result list sit in shadow roots (the adapter addresses them by shadow paths), one search page
// per part number with at most ten result items expanded, and every priced table row of every
// result item as an offer.
#include "plugin/providers/Zerar.h"

namespace plugin::providers {

class Dasi : public AviationMarket {
public:
    static inline const QString LABEL = QStringLiteral("dasi");
    static inline const QString CHROME_ID = QStringLiteral("dasi-chrome-bot-browser");
    static inline const QString DEFAULT_PN = QStringLiteral("285W0024-1B");

    static QString HOST();
    static QString LOG_IN();
    static QString SEARCH_LINK_TEMPLATE_STRING();

    explicit Dasi(const PnArgs& args = PnArgs{DEFAULT_PN, {}, {}, {}});
    static std::shared_ptr<Dasi> from_kwargs(const ProviderJson& kwargs);

    bool login(Scraper& page) override;
    std::optional<bool> is_logged_in(const vx::html::Element& page_source) override;
    FetchedPage pull_action(Scraper& page) override;

protected:
    std::vector<RecordPtr> do_parse(const FetchedPage& page) override;
};

} // namespace plugin::providers
