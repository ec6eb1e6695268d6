#pragma once
// The LasAero public part search (bot label "lasaero"): no log-in; the runtime loads the search
// address of each part number and the reader turns every priced row of the result table into an
// offer in pounds sterling with the delivery "1 week".
#include "plugin/providers/SiteAdapter.h"

namespace plugin::providers {

class LasAero : public SiteAdapter<LasAero> {
public:
    static inline const QString LABEL = QStringLiteral("lasaero");
    static inline const QString CHROME_ID = QStringLiteral("lasaero-bot");
    static inline const QString DEFAULT_PN = QStringLiteral("285W0024-1B");
    static inline const QString NAME = QStringLiteral("LasAero");
    static inline const SiteAddresses ADDRESSES{QString(), QString(),
                                                QStringLiteral("parts/?search_part={}")};

    explicit LasAero(const PnArgs& args = PnArgs{DEFAULT_PN, {}, {}, {}});

    bool login(Scraper& page) override;
    std::optional<bool> is_logged_in(const vx::html::Element& page_source) override;

protected:
    std::vector<RecordPtr> do_parse(const FetchedPage& page) override;
};

} // namespace plugin::providers
