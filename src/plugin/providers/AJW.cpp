/*
 * Reads a parts shop's offers in two steps on top of the part-number base. pull_action opens the
 * search address of the entry at the cursor and returns the page, and do_parse turns each result
 * item of such a page into a record. do_crawl then opens the product page behind one record's link
 * and adds the quantity, so it depends on the link do_parse stored. login submits the credentials
 * the base holds, while is_logged_in judges a page by its log-out link. Addresses are built from
 * the configured site root of the label.
 */
#include "plugin/providers/AJW.h"

#include "plugin/providers/Offers.h"
#include "plugin/providers/PageText.h"
#include "plugin/providers/SiteRoots.h"
#include "plugin/providers/Waits.h"

namespace plugin::providers {

namespace {

// An element's full text without line feeds, trimmed.
QString text_of(const vx::html::Element& el) {
    // Line feeds are dropped, not turned into spaces, so "AB\nCD" becomes "ABCD"; trimming comes
    // last, so spaces that stood beside an outer line feed go too.
    QString s = el.text();
    return s.remove(QLatin1Char('\n')).trimmed();
}

} // namespace

QString AJW::HOST() {
    return join_root(site_root(LABEL), QString());
}

QString AJW::LOG_IN() {
    return join_root(site_root(LABEL), QStringLiteral("account/login"));
}

// The "{}" must stay in the text: search_link puts the encoded part number in its place.
QString AJW::SEARCH_LINK_TEMPLATE_STRING() {
    return join_root(site_root(LABEL), QStringLiteral("a/search?type=product&q={}"));
}

AJW::AJW(const PnArgs& args)
    : AviationMarket(args, SEARCH_LINK_TEMPLATE_STRING(), AvItem::record_class(), LABEL, HOST(), CHROME_ID,
                     [] {
                         // This runs before the base is constructed, so it may use static members
                         // only.
                         MarketOptions o;
                         o.login_path = LOG_IN();
                         o.search_action_getter = true;
                         o.refresh_when_asleep = true;
                         return o;
                     }()) {}

// No extra keys are passed on, so any key other than pn, pn_list, username and password is
// refused.
std::shared_ptr<AJW> AJW::from_kwargs(const ProviderJson& kwargs) {
    return std::make_shared<AJW>(PnArgs::from_kwargs(QStringLiteral("AJW"), kwargs, DEFAULT_PN));
}

// A missing credential throws before the form is submitted. The false at the end is no verdict on
// the log-in; is_logged_in gives that.
bool AJW::login(Scraper& page) {
    seen(page);
    say(QStringLiteral("Logging in"));
    // This selector and the submit button's go by position among siblings, so a changed page
    // layout breaks them.
    page.safe_click(QStringLiteral(".site-header--meta-links > a:nth-child(1)"));
    page.fill_text(QStringLiteral("#customer_email"), need_username());
    page.fill_text(QStringLiteral("#customer_password"), need_password());
    page.safe_click(QStringLiteral("#customer_login > p:nth-child(9) > input:nth-child(1)"));
    waits::plain(3);
    return false;
}

std::optional<bool> AJW::is_logged_in(const vx::html::Element& page_source) {
    return !first_by_id(page_source, QStringLiteral("a"), QStringLiteral("customer_logout_link")).isNull();
}

// search_link is called without a page number: the cursor stays, and the current part number is
// set before the page is read, which errors and the placeholder then name.
FetchedPage AJW::pull_action(Scraper& page) {
    seen(page);
    page._safe_navigate_action(search_link());
    return page.get_current_page_source();
}

// No result item gives an empty list, which parse() turns into the placeholder. An item that
// cannot be read throws, which also discards the offers already read from the page.
std::vector<RecordPtr> AJW::do_parse(const FetchedPage& fetched) {
    const vx::html::Document& page = document_of(fetched);
    std::vector<RecordPtr> result;
    for (const vx::html::Element& item :
         all_by_class(page, QStringLiteral("div"), QStringLiteral("search-result"))) {
        const AvItemPtr offer = new_offer(*this, {{"host", "ajw"}, {"supplier", "ajw"}});
        const auto paragraphs = item.find_all(QStringLiteral("p"));
        const vx::html::Element anchor = need_tag(item, QStringLiteral("a"));
        const std::optional<QString> href = anchor.attr(QStringLiteral("href"));
        // A missing href is stored as null; do_crawl later refuses such an offer.
        offer->set_link(href ? text_json(*href) : morvane::Json());
        // Must precede the indexing below, which reaches up to paragraph 3; paragraph 2 is not
        // used.
        if (paragraphs.size() < 4)
            throw not_understood(QStringLiteral("a result item with fewer than four paragraphs"));
        offer->set_pn(text_json(text_of(paragraphs[0])));
        offer->set_cond(text_json(text_of(paragraphs[1])));
        offer->set_cert(text_json(text_of(paragraphs[3])));
        const vx::html::Element priceBlock =
            first_by_class(item, QStringLiteral("div"), QStringLiteral("product-item--price"));
        const vx::html::Element small =
            priceBlock.isNull() ? vx::html::Element() : priceBlock.find(QStringLiteral("small"));
        // Null both when the item has no price block and when the block has no "small" element.
        if (small.isNull()) {
            offer->set_price("make offer");
        } else {
            QString price = text_of(small);
            // The price stays a text: "$1,250.00" is stored as "1250.00".
            offer->set_price(text_json(price.remove(QLatin1Char('$')).remove(QLatin1Char(','))));
        }
        result.push_back(offer);
    }
    return result;
}

// Errors thrown here end in crawl(), which logs them and answers false. The quantity is written
// into the record that was passed in.
bool AJW::do_crawl(Scraper& pageSelenium, const RecordPtr& ad) {
    auto avItem = std::dynamic_pointer_cast<AvItem>(ad);
    if (!avItem)
        throw std::invalid_argument("ajw: the record to visit is no part offer");
    const morvane::Json link = avItem->link();
    say(QString::fromStdString(avItem->convert_to_dict().dump()));
    say(QString::fromStdString(avItem->pn().dump()));
    say(QString::fromStdString(link.dump()));
    if (!link.is_string())
        throw std::invalid_argument("ajw: the offer has no link to its product page");
    pageSelenium._safe_navigate_action(
        link_under_root(HOST(), QString::fromStdString(link.get<std::string>())));
    const vx::html::Document page = pageSelenium.get_current_page_source();
    const vx::html::Element form =
        need_by_id(page, QStringLiteral("form"), QStringLiteral("addToCartForm-product-template"));
    // Searched inside the cart form only, so an element with the same id elsewhere on the page is
    // not taken.
    const vx::html::Element inventory =
        need_by_id(form, QStringLiteral("div"), QStringLiteral("variant-inventory"));
    avItem->set_qty(text_json(text_of(inventory)));
    return true;
}

} // namespace plugin::providers
