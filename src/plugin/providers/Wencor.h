#pragma once
// The Wencor parts shop (bot label "wencor"): log-in, the part number typed into the item-number
// field of the page the browser shows and submitted with Enter, and every result block headed
// by the searched part number as an offer with fixed condition, delivery and certificate.
#include "plugin/providers/SiteAdapter.h"

namespace plugin::providers {

class Wencor : public SiteAdapter<Wencor> {
public:
    static inline const QString LABEL = QStringLiteral("wencor");
    static inline const QString CHROME_ID = QStringLiteral("wencor-bot");
    static inline const QString DEFAULT_PN = QStringLiteral("285W0024-1B");
    static inline const QString NAME = QStringLiteral("Wencor");
    // Log-in and search start on the home page.
    static inline const SiteAddresses ADDRESSES{QString(), QString(), QString()};
    static inline const QString USER_FIELD = QStringLiteral(
        "#_rhythmloginmultiinstancesportlet_WAR_rhythmloginmultiinstancesportlet_INSTANCE_1234_username");
    static inline const QString PASSWORD_FIELD = QStringLiteral(
        "#_rhythmloginmultiinstancesportlet_WAR_rhythmloginmultiinstancesportlet_INSTANCE_1234_password");
    static inline const QString ITEM_NUMBER_FIELD =
        QStringLiteral("//*[@id=\"by-item-number\"]/div[1]/div/div/ul/li[1]/div[1]/div[1]/input");

    // The page of the search form (no part number in it).
    static QString SEARCH_LINK() { return SEARCH_LINK_TEMPLATE_STRING(); }

    explicit Wencor(const PnArgs& args = PnArgs{DEFAULT_PN, {}, {}, {}});

    bool login(Scraper& page) override;
    std::optional<bool> is_logged_in(const vx::html::Element& page_source) override;
    FetchedPage pull_action(Scraper& page) override;

protected:
    std::vector<RecordPtr> do_parse(const FetchedPage& page) override;
};

} // namespace plugin::providers
