#pragma once
// The LasAero public part search (bot label "lasaero"): no log-in; the runtime loads the search
// address of each part number and the reader turns every priced row of the result table into an
// offer in pounds sterling with the delivery "1 week".
#include "plugin/providers/Zerar.h"

namespace plugin::providers {

class LasAero : public AviationMarket {
public:
    static inline const QString LABEL = QStringLiteral("lasaero");
    static inline const QString CHROME_ID = QStringLiteral("lasaero-bot");
    static inline const QString DEFAULT_PN = QStringLiteral("285W0024-1B");

    static QString HOST();
    static QString LOG_IN();
    static QString SEARCH_LINK_TEMPLATE_STRING();

    explicit LasAero(const PnArgs& args = PnArgs{DEFAULT_PN, {}, {}, {}});
    static std::shared_ptr<LasAero> from_kwargs(const ProviderJson& kwargs);

    bool login(Scraper& page) override;
    std::optional<bool> is_logged_in(const vx::html::Element& page_source) override;

protected:
    std::vector<RecordPtr> do_parse(const FetchedPage& page) override;
};

} // namespace plugin::providers
