#pragma once
// The Wencor parts shop (bot label "wencor"): log-in, the part number typed into the item-number
// field of the page the browser shows and submitted with Enter, and every result block headed
// by the searched part number as an offer with fixed condition, delivery and certificate.
#include "plugin/providers/Zerar.h"

namespace plugin::providers {

class Wencor : public AviationMarket {
public:
    static inline const QString LABEL = QStringLiteral("wencor");
    static inline const QString CHROME_ID = QStringLiteral("wencor-bot");
    static inline const QString DEFAULT_PN = QStringLiteral("285W0024-1B");
    static inline const QString USER_FIELD = QStringLiteral(
        "#_rhythmloginmultiinstancesportlet_WAR_rhythmloginmultiinstancesportlet_INSTANCE_1234_username");
    static inline const QString PASSWORD_FIELD = QStringLiteral(
        "#_rhythmloginmultiinstancesportlet_WAR_rhythmloginmultiinstancesportlet_INSTANCE_1234_password");
    static inline const QString ITEM_NUMBER_FIELD =
        QStringLiteral("//*[@id=\"by-item-number\"]/div[1]/div/div/ul/li[1]/div[1]/div[1]/input");

    static QString HOST();
    static QString LOG_IN();
    static QString SEARCH_LINK();

    explicit Wencor(const PnArgs& args = PnArgs{DEFAULT_PN, {}, {}, {}});
    static std::shared_ptr<Wencor> from_kwargs(const ProviderJson& kwargs);

    bool login(Scraper& page) override;
    std::optional<bool> is_logged_in(const vx::html::Element& page_source) override;
    FetchedPage pull_action(Scraper& page) override;

protected:
    std::vector<RecordPtr> do_parse(const FetchedPage& page) override;
};

} // namespace plugin::providers
