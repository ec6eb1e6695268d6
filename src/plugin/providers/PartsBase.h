#pragma once
// The PartsBase marketplace (bot label "partsbase"): log-in, one search per part number through
// the search form, and the market summary of the result (how many suppliers list the part, the
// condition and price of the last market-price row) as one offer of the marketplace itself.
//
// PartsBaseBasket reads the marketplace's RFQ basket: one offer per basket line (price 0,
// delivery "TBD", the supplier of the line's group). Its parse needs no browser, configuration
// or log-in: the front end's page intake calls it on a posted basket page.
#include "plugin/providers/SiteAdapter.h"

namespace plugin::providers {

class PartsBase : public SiteAdapter<PartsBase> {
public:
    static inline const QString LABEL = QStringLiteral("partsbase");
    static inline const QString CHROME_ID = QStringLiteral("partsbase-bot");
    static inline const QString DEFAULT_PN = QStringLiteral("285W0024-1B");
    static inline const QString NAME = QStringLiteral("PartsBase");
    // The search page holds the search form (no part number in its address).
    static inline const SiteAddresses ADDRESSES{SitePath::root_itself(), QStringLiteral("landing/login"),
                                                QStringLiteral("search")};
    static inline const QString PN_TEXT =
        QStringLiteral(".largerCol > div:nth-child(1) > div:nth-child(1) > textarea:nth-child(1)");
    static inline const QString CLOSE_NOTICE = QStringLiteral("#OutOfDateInventory-body > div.close-button");

    static QString SEARCH_LINK() { return SEARCH_LINK_TEMPLATE_STRING(); }

    explicit PartsBase(const PnArgs& args = PnArgs{DEFAULT_PN, {}, {}, {}}, const QString& label = LABEL,
                       const QString& chrome_id = CHROME_ID);
    // Keys pn, pn_list, username, password, label, chrome_id.
    static std::shared_ptr<PartsBase> from_kwargs(const ProviderJson& kwargs);

    bool login(Scraper& page) override;
    std::optional<bool> is_logged_in(const vx::html::Element& page_source) override;
    // The parsed result page; nothing when a step fails (the user's abort passes).
    FetchedPage pull_action(Scraper& page) override;

protected:
    std::vector<RecordPtr> do_parse(const FetchedPage& page) override;

private:
    // The last search ended without a listing (the ".company-name" wait expired).
    bool m_noListing = false;
};

class PartsBaseBasket : public PartsBase {
public:
    static inline const QString LABEL = QStringLiteral("partsbasebasket");
    static inline const QString CHROME_ID = QStringLiteral("partsbase-basket-bot");

    explicit PartsBaseBasket(const PnArgs& args = PnArgs{PartsBase::DEFAULT_PN, {}, {}, {}});
    // Keys pn, pn_list, username, password only: a label or a profile id is refused.
    static std::shared_ptr<PartsBaseBasket> from_kwargs(const ProviderJson& kwargs);

    FetchedPage pull_action(Scraper& page) override;
    // One offer per basket line; an empty list without a basket (no not-found placeholder). A
    // line whose quantity cell has no input throws PageNotUnderstood, the page saved first.
    std::optional<std::vector<RecordPtr>> parse(const FetchedPage& page) override;
    std::vector<RecordPtr> parse_basket(const vx::html::Element& page) const;
    std::optional<bool> crawl(Scraper& page, const RecordPtr& ad) override;
};

} // namespace plugin::providers
