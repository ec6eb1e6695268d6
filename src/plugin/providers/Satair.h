#pragma once
// The Satair parts market (bot label "satair"): a log-in dialog of several steps, then one part
// number per search address, or (with turn_off cleared) 19 part-number lines at a time through
// the multi-line search form; the result reader turns every priced result item into an offer
// with location, availability, certificate and condition.
#include "morvane/utils/Text.h"
#include "plugin/providers/SiteAdapter.h"

namespace plugin::providers {

class Satair : public SiteAdapter<Satair> {
public:
    static inline const QString LABEL = QStringLiteral("satair");
    static inline const QString CHROME_ID = QStringLiteral("satair-bot");
    static inline const QString DEFAULT_PN = QStringLiteral("285W0024-1B");
    static inline const QString NAME = QStringLiteral("Satair");
    // The log-in dialog opens over the search page.
    static inline const SiteAddresses ADDRESSES{QStringLiteral("market/search"),
                                                QStringLiteral("market/search"),
                                                QStringLiteral("market/search?q={}")};
    // The multi-line search is off.
    static constexpr bool TURN_OFF = true;

    static QString SEARCH_LINK_TEMPLATE() { return SEARCH_LINK_TEMPLATE_STRING(); }
    static QString MULTILINE_SEARCH();

    explicit Satair(const PnArgs& args = PnArgs{DEFAULT_PN, {}, {}, {}});

    QString prev_pn;
    // The switch of the multi-line search (TURN_OFF at construction).
    bool turn_off = TURN_OFF;
    // "Today" of the availability dates.
    morvane::utils::Clock now = morvane::utils::system_now;

    bool login(Scraper& page) override;
    std::optional<bool> is_logged_in(const vx::html::Element& page_source) override;
    FetchedPage pull_action(Scraper& page) override;

protected:
    std::vector<RecordPtr> do_parse(const FetchedPage& page) override;

private:
    bool multi_line() const;
};

} // namespace plugin::providers
