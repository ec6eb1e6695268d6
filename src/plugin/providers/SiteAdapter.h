#pragma once
// The frame of the adapters whose addresses are fixed paths under their site roots. A site class
// derives from SiteAdapter<Site> (or SearchOnlySite<Site>) and declares LABEL, CHROME_ID,
// DEFAULT_PN, NAME (the class name that argument errors show) and ADDRESSES; the frame gives it
// HOST(), LOG_IN(), SEARCH_LINK_TEMPLATE_STRING(), from_kwargs (the keys pn, pn_list, username
// and password) and builds the part-number base with the site's label, browser profile, home
// and log-in address.
#include "plugin/providers/AviationMarket.h"
#include "plugin/providers/Offers.h"
#include "plugin/providers/SiteRoots.h"

#include <memory>

namespace plugin::providers {

// One address of a site: a path under its root (site_roots.<label>) or, for a site with several
// roots, under the named one (site_roots.<label>.<root>); root_itself() is the root as it is
// configured, without a trailing "/".
class SitePath {
public:
    SitePath(QString path, QString root = {}) : m_path(std::move(path)), m_root(std::move(root)) {}
    static SitePath root_itself(QString root = {}) {
        SitePath p(QString(), std::move(root));
        p.m_bare = true;
        return p;
    }
    QString under(const QString& label) const {
        const QString r = site_root(label, m_root);
        return m_bare ? bare_root(r) : join_root(r, m_path);
    }

private:
    QString m_path;
    QString m_root;
    bool m_bare = false;
};

struct SiteAddresses {
    SitePath host;
    SitePath log_in;
    SitePath search; // "{}" stands for the part number where the search address has one
};

template <class Site> class SiteAdapter : public AviationMarket {
public:
    static QString HOST() { return Site::ADDRESSES.host.under(Site::LABEL); }
    static QString LOG_IN() { return Site::ADDRESSES.log_in.under(Site::LABEL); }
    static QString SEARCH_LINK_TEMPLATE_STRING() { return Site::ADDRESSES.search.under(Site::LABEL); }

    static std::shared_ptr<Site> from_kwargs(const ProviderJson& kwargs) {
        return std::make_shared<Site>(PnArgs::from_kwargs(Site::NAME, kwargs, Site::DEFAULT_PN));
    }

protected:
    // The site's options; the log-in address is the frame's. botLabel and chromeId: the bot's own
    // when the host's arguments name them (the addresses stay the site's).
    SiteAdapter(const PnArgs& args, RecordClass records, MarketOptions options,
                const QString& botLabel = Site::LABEL, const QString& chromeId = Site::CHROME_ID)
        : AviationMarket(args, SEARCH_LINK_TEMPLATE_STRING(), std::move(records), botLabel, HOST(), chromeId,
                         with_log_in(std::move(options))) {}

    // The options of a site that the adapter searches with browser actions of its own
    // (pull_action) instead of loading the search address.
    static MarketOptions own_search() {
        MarketOptions o;
        o.search_action_getter = true;
        return o;
    }

private:
    static MarketOptions with_log_in(MarketOptions o) {
        o.login_path = LOG_IN();
        return o;
    }
};

// A site that is only searched: the adapter logs in and types the part number into the site's
// search, and the result stays on screen for the user. Records are generic objects. The site
// declares CRAWL_ANSWER, what crawl answers for a record.
template <class Site> class SearchOnlySite : public SiteAdapter<Site> {
public:
    // One record of the search that the store does not keep (search_done, Offers.h): no offer
    // and no placeholder is stored, and the next part number is searched on the next pass.
    std::optional<std::vector<RecordPtr>> parse(const FetchedPage&) override {
        return search_done(this->label, this->pn());
    }
    std::optional<bool> crawl(Scraper&, const RecordPtr&) override { return Site::CRAWL_ANSWER; }

protected:
    explicit SearchOnlySite(const PnArgs& args)
        : SiteAdapter<Site>(args, morvane::data::Object::record_class(), SiteAdapter<Site>::own_search()) {}
};

} // namespace plugin::providers
