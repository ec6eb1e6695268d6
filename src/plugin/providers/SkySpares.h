#pragma once
// The SkySpares shop (bot label "skyspares"): no log-in; the inline version of each part page is
// fetched by a GET request from inside the page the browser shows, and at most two offer rows
// are read from it (price in pounds, quantity, certificate, condition). A 404 answer is the
// shop's "no such part"; any other status but 200 is a page not understood.
#include "plugin/providers/SiteAdapter.h"

namespace plugin::providers {

class SkySpares : public SiteAdapter<SkySpares> {
public:
    static inline const QString LABEL = QStringLiteral("skyspares");
    static inline const QString CHROME_ID = QStringLiteral("skyspares-bot");
    static inline const QString DEFAULT_PN = QStringLiteral("110-0118");
    static inline const QString NAME = QStringLiteral("SkySpares");
    // No log-in page: the shop's root; the part number goes in as a path segment.
    static inline const SiteAddresses ADDRESSES{SitePath::root_itself(), SitePath::root_itself(),
                                                QStringLiteral("part/{}/?from=search&inline=true")};
    static inline const QString SEARCH_POST_BODY = QString();

    static QString SEARCH_POST_PATH_TEMPLATE() { return SEARCH_LINK_TEMPLATE_STRING(); }

    explicit SkySpares(const PnArgs& args = PnArgs{DEFAULT_PN, {}, {}, {}});

    // [address of the part page for page_no, body, "GET"]; moves the cursor as search_link does.
    ProviderJson SEARCH_LINK(int page_no);

    bool login(Scraper& page) override;
    std::optional<bool> is_logged_in(const vx::html::Element& page_source) override;
    std::optional<bool> crawl(Scraper& page, const RecordPtr& ad) override;

protected:
    std::vector<RecordPtr> do_parse(const FetchedPage& page) override;
};

} // namespace plugin::providers
