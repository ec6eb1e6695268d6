#pragma once
// The Proponent parts shop (bot label "proponent"): log-in form, one search per part number
// through the part search form (a search after which the browser stays on the search page is
// an error), and the rows of the result grid as offers priced in euros with stock state or
// lead time.
#include "plugin/providers/Zerar.h"

namespace plugin::providers {

class Proponent : public AviationMarket {
public:
    static inline const QString LABEL = QStringLiteral("proponent");
    static inline const QString CHROME_ID = QStringLiteral("proponent-chrome-bot-browser");
    static inline const QString DEFAULT_PN = QStringLiteral("10-631045-3");

    static QString HOST();
    static QString SEARCH_LINK_TEMPLATE_STRING();
    static QString LOG_IN();

    explicit Proponent(const PnArgs& args = PnArgs{DEFAULT_PN, {}, {}, {}});
    static std::shared_ptr<Proponent> from_kwargs(const ProviderJson& kwargs);

    bool login(Scraper& page) override;
    std::optional<bool> is_logged_in(const vx::html::Element& page_source) override;
    FetchedPage pull_action(Scraper& page) override;

protected:
    std::vector<RecordPtr> do_parse(const FetchedPage& page) override;
};

} // namespace plugin::providers
