#pragma once
// The AJW parts shop (bot label "ajw"): log-in, one search address per part number, every result
// item as an offer (link, part number, condition, certificate, price or "make offer"), and the
// quantity read from each stored offer's product page. The page is reloaded when the bot idles.
#include "plugin/providers/Zerar.h"

namespace plugin::providers {

class AJW : public AviationMarket {
public:
    static inline const QString LABEL = QStringLiteral("ajw");
    static inline const QString CHROME_ID = QStringLiteral("ajw-bot");
    static inline const QString DEFAULT_PN = QStringLiteral("285W0024-1B");

    static QString HOST();
    static QString LOG_IN();
    static QString SEARCH_LINK_TEMPLATE_STRING();

    explicit AJW(const PnArgs& args = PnArgs{DEFAULT_PN, {}, {}, {}});
    static std::shared_ptr<AJW> from_kwargs(const ProviderJson& kwargs);

    bool login(Scraper& page) override;
    std::optional<bool> is_logged_in(const vx::html::Element& page_source) override;
    FetchedPage pull_action(Scraper& page) override;

protected:
    std::vector<RecordPtr> do_parse(const FetchedPage& page) override;
    bool has_detail_step() const override { return true; }
    bool do_crawl(Scraper& pageSelenium, const RecordPtr& avItem) override;
};

} // namespace plugin::providers
