/*
 * Logs in, submits the part number in the page already shown and reads the result blocks into
 * offers. pull_action does not navigate, so the browser must be on a page that has the item-number
 * field. do_parse compares each block with pn(), which must therefore still be the number that was
 * submitted. Blocks are handled one by one, and a bad one does not stop the others.
 */
#include "plugin/providers/Wencor.h"

#include "plugin/providers/Offers.h"
#include "plugin/providers/PageText.h"
#include "plugin/providers/SiteRoots.h"
#include "plugin/providers/Waits.h"

#include "logger/Logger.h"

namespace plugin::providers {

QString Wencor::HOST() {
    // The empty path makes join_root give the root with one closing "/".
    return join_root(site_root(LABEL), QString());
}

QString Wencor::LOG_IN() {
    return HOST();
}

QString Wencor::SEARCH_LINK() {
    return HOST();
}

Wencor::Wencor(const PnArgs& args)
    : AviationMarket(args, SEARCH_LINK(), AvItem::record_class(), LABEL, HOST(), CHROME_ID, [] {
          MarketOptions o;
          o.login_path = LOG_IN();
          o.search_action_getter = true;
          return o;
      }()) {}

std::shared_ptr<Wencor> Wencor::from_kwargs(const ProviderJson& kwargs) {
    return std::make_shared<Wencor>(PnArgs::from_kwargs(QStringLiteral("Wencor"), kwargs, DEFAULT_PN));
}

bool Wencor::login(Scraper& page) {
    seen(page);
    page.safe_click(QStringLiteral("#util-item-login"));
    page.fill_text(USER_FIELD, need_username());
    page.fill_text(PASSWORD_FIELD, need_password());
    page.safe_click(QStringLiteral(".login-btn"));
    // A fixed pause after the click, since nothing here checks for the end of the log-in;
    // is_logged_in looks for the sign-out link.
    waits::plain(3);
    return false;
}

std::optional<bool> Wencor::is_logged_in(const vx::html::Element& page_source) {
    return !first_by_id(page_source, QStringLiteral("a"), QStringLiteral("sign-out")).isNull();
}

FetchedPage Wencor::pull_action(Scraper& page) {
    seen(page);
    say(QStringLiteral("Pulling action haaa"));
    page.safe_submit(ITEM_NUMBER_FIELD, pn());
    // Gives the results time to appear before the source is taken; read too early, the page could
    // lack its blocks.
    waits::plain(3);
    return page.get_current_page_source();
}

std::vector<RecordPtr> Wencor::do_parse(const FetchedPage& fetched) {
    const vx::html::Document& page = document_of(fetched);
    const QString searched = pn().toLower();
    std::vector<RecordPtr> result;
    for (const vx::html::Element& block :
         all_by_class(page, QStringLiteral("div"), QStringLiteral("item-details-preview"))) {
        try {
            const AvItemPtr offer = new_offer(*this, {{"host", "wencor"}, {"supplier", "wencor"}});
            const QString blockPn = need_tag(block, QStringLiteral("h4")).text().trimmed();
            offer->set_pn(text_json(blockPn));
            // The comparison ignores case, so "285w0024-1b" matches "285W0024-1B". The throw goes
            // to the catch below, which logs the block and moves on to the next.
            if (blockPn.toLower() != searched)
                throw std::runtime_error(("a block of another part number: " + blockPn).toStdString());
            offer->set_price(text_json(need_by_class(block, QStringLiteral("span"),
                                                     QStringLiteral("price new price-small item-price"))
                                           .text()
                                           .trimmed()));
            offer->set_qty(
                text_json(need_by_class(block, QStringLiteral("div"), QStringLiteral("stock-quantity"))
                              .text()
                              .trimmed()));
            offer->set_cond("NE");
            offer->set_delivery("stock");
            offer->set_cert("FAA 8130 / EASA / Equivalent");
            offer->set_link(text_json(blockPn));
            // Added last, so a block lacking its price or stock element never leaves a half-filled
            // offer in the result. Price and quantity are kept as page text, not parsed to
            // numbers.
            result.push_back(offer);
        } catch (const std::exception& e) {
            say(QStringLiteral("Trying another div in wencor"));
            LOG_EXCEPTION(vx::log::get_logger(LABEL), QString::fromUtf8(e.what()));
        }
    }
    return result;
}

} // namespace plugin::providers
