#pragma once
#include "plugin/providers/SiteAdapter.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace plugin::providers {

// The adapter of the aviation-supply shop (bot label "zerar"): a customer log-in in two steps,
// one search per part number (or, with one_item off, a bulk multi-order of 400 lines), result
// rows priced at the account's net price (an exchange row gives an outright offer with the core
// charge and an exchange offer), and a detail page per offer for condition and certificate.
class Zerar : public SiteAdapter<Zerar> {
public:
    static inline const QString LABEL = QStringLiteral("zerar");
    static inline const QString CHROME_ID = QStringLiteral("zerar-bot");
    static inline const QString DEFAULT_PN = QStringLiteral("285W0024-1B");
    static inline const QString NAME = QStringLiteral("Zerar");
    // Addresses from the site root site_roots.zerar.
    static inline const SiteAddresses ADDRESSES{SitePath::root_itself(),
                                                QStringLiteral("aviation-supply/login"),
                                                QStringLiteral("aviation-supply/search?text={}")};
    // One part number per search; false takes the bulk multi-order path for lists of two or more.
    static constexpr bool ONE_ITEM = true;

    explicit Zerar(const PnArgs& args = PnArgs{DEFAULT_PN, {}, {}, {}});

    // The switch of the bulk path (ONE_ITEM at construction).
    bool one_item = ONE_ITEM;

    bool login(Scraper& page) override;
    std::optional<bool> is_logged_in(const vx::html::Element& page_source) override;
    FetchedPage pull_action(Scraper& page) override;
    FetchedPage pull_action_one(Scraper& page);
    FetchedPage pull_action_list(Scraper& page);

protected:
    std::vector<RecordPtr> do_parse(const FetchedPage& page) override;
    bool has_detail_step() const override { return true; }
    bool do_crawl(Scraper& pageSelenium, const RecordPtr& avItem) override;

private:
    bool bulk() const;
};

} // namespace plugin::providers
