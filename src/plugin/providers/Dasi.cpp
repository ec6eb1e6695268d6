/*
 * Signs in to a store, expands the result items of one search and turns their table rows into
 * offers. pull_action opens the search address, clicks the items one after another and returns the
 * page source only then, so that do_parse sees the expanded tables. do_parse takes the part number
 * and description from an item's header and the rest from the cells of each row. A row becomes an
 * offer only if its price reads as a number.
 */
#include "plugin/providers/Dasi.h"

#include "plugin/providers/Offers.h"
#include "plugin/providers/PageText.h"
#include "plugin/providers/SiteRoots.h"
#include "plugin/providers/Waits.h"

#include <QRegularExpression>
#include <map>

namespace plugin::providers {

QString Dasi::HOST() {
    return join_root(site_root(LABEL), QString());
}

QString Dasi::LOG_IN() {
    return join_root(site_root(LABEL), QStringLiteral("login"));
}

QString Dasi::SEARCH_LINK_TEMPLATE_STRING() {
    return join_root(site_root(LABEL), QStringLiteral("product-search?type=simple&searchterms={}"));
}

Dasi::Dasi(const PnArgs& args)
    : AviationMarket(args, SEARCH_LINK_TEMPLATE_STRING(), AvItem::record_class(), LABEL, HOST(), CHROME_ID,
                     [] {
                         MarketOptions o;
                         o.login_path = LOG_IN();
                         o.search_action_getter = true;
                         return o;
                     }()) {}

std::shared_ptr<Dasi> Dasi::from_kwargs(const ProviderJson& kwargs) {
    return std::make_shared<Dasi>(PnArgs::from_kwargs(QStringLiteral("Dasi"), kwargs, DEFAULT_PN));
}

bool Dasi::login(Scraper& page) {
    seen(page);
    say(QStringLiteral("Logging in"));
    // The arrows mark the shadow roots to pass through; a plain descendant selector does not reach
    // into them.
    page.fill_text(QStringLiteral(".comm-login-form --> lightning-input[data-username] --> "
                                  "lightning-primitive-input-simple --> input"),
                   need_username());
    page.fill_text(QStringLiteral(".comm-login-form --> lightning-input[data-password] --> "
                                  "lightning-primitive-input-simple --> input"),
                   need_password());
    page.safe_click(QStringLiteral(".comm-login-form --> button[data-submitbtn]"));
    waits::plain(5);
    return false;
}

std::optional<bool> Dasi::is_logged_in(const vx::html::Element& page_source) {
    // The log-in link is the only evidence used: a page without it counts as signed in, even one
    // with little else on it.
    return first_by_class(page_source, QStringLiteral("a"), QStringLiteral("login-link")).isNull();
}

FetchedPage Dasi::pull_action(Scraper& page) {
    seen(page);
    page._safe_navigate_action(search_link());
    say(QStringLiteral("Waiting till uri is changed"));
    waits::plain(4);
    // nth-child counts from 1, so row is the position of the next item to click.
    int row = 1;
    try {
        // The loop ends only by an exception. Either a click throws, for instance past the last
        // item, or the tenth click raises row to 11 and the throw below fires. Both land in the
        // catch, which just reports, so a short result list is a normal end and not a failure of
        // the pass.
        for (;;) {
            page.safe_click(
                QStringLiteral(
                    "c-product-list-page --> c-product-search-detailv2 --> div.result-item:nth-child(") +
                QString::number(row) + QLatin1Char(')'));
            ++row;
            if (row > 10)
                throw std::runtime_error("I value has exceeded predefined max per page values");
        }
    } catch (const std::exception&) {
        say(QStringLiteral("Couldnt click expand, maybe no results are shown? or finished? at ") +
            QString::number(row));
    }
    // Read after the clicks, because the source has to hold the rows they opened.
    return page.get_current_page_source();
}

std::vector<RecordPtr> Dasi::do_parse(const FetchedPage& fetched) {
    const vx::html::Document& page = document_of(fetched);
    // The two patterns split a header at its quantity mark. "285W0024-1B (Quantity: 5) | PANEL"
    // loses everything from the bracket on and gives the part number "285W0024-1B"; the other
    // pattern cuts up to and including the bar and gives "PANEL". Without the mark neither
    // matches, and both fields get the whole header.
    static const QRegularExpression pn_pattern(QStringLiteral("\\(Quantity:\\s*\\d+\\).*"));
    static const QRegularExpression desc_pattern(QStringLiteral("^.*\\(Quantity:\\s*\\d+\\)\\s*\\|\\s*"));
    // Keys are cell positions counted from 0. Cells 0, 5 and 7 have no entry and are skipped.
    static const std::map<int, const char*> map = {{1, "cond"}, {2, "location"}, {3, "delivery"},
                                                   {4, "cert"}, {6, "qty"},      {8, "price"}};
    std::vector<RecordPtr> result;
    for (const vx::html::Element& item :
         all_by_class(page, QStringLiteral("div"), QStringLiteral("result-item"))) {
        QString header = need_by_class(item, QStringLiteral("span"), QStringLiteral("item-info")).text();
        // Line breaks go first because the dot in the patterns does not match them, and a header
        // spread over lines would be cut only in part.
        header = header.remove(QLatin1Char('\n')).trimmed();
        const QString itemPn = QString(header).replace(pn_pattern, QString()).trimmed();
        const QString desc = QString(header).replace(desc_pattern, QString()).trimmed();
        for (const vx::html::Element& tr : item.find_all(QStringLiteral("tr"))) {
            // Each row gets its own offer; the part number and description are shared by all rows
            // of the item.
            const AvItemPtr offer = new_offer(*this, {{"host", "dasi"}, {"supplier", "dasi"}});
            offer->set_pn(text_json(itemPn));
            offer->set_desc(text_json(desc));
            bool write = false;
            const auto cells = tr.find_all(QStringLiteral("td"));
            for (int i = 0; i < static_cast<int>(cells.size()); ++i) {
                auto col = map.find(i);
                if (col == map.end())
                    continue;
                QString value = clean_cell(cells[i].text());
                const std::string field = col->second;
                if (field == "price") {
                    // "$1,234.50" becomes "1234.50" before the conversion.
                    value.remove(QLatin1Char('$')).remove(QLatin1Char(','));
                    try {
                        offer->set_price(py_float(value));
                        // Reached only when the conversion succeeded. A row with an unreadable
                        // price, or with no cell 8, such as a heading row, keeps write false and
                        // is left out of the result.
                        write = true;
                    } catch (const std::exception& e) {
                        say(QString::fromUtf8(e.what()));
                        say(QStringLiteral("Price has an error"));
                        offer->set_price(text_json(value));
                    }
                } else if (field == "cond") {
                    offer->set_cond(text_json(value));
                } else if (field == "location") {
                    offer->set_location(text_json(value));
                } else if (field == "delivery") {
                    offer->set_delivery(text_json(value));
                } else if (field == "cert") {
                    offer->set_cert(text_json(value));
                } else {
                    offer->set_qty(text_json(value));
                }
            }
            if (write) {
                // Done after the cell loop since the certificate cell comes later than the
                // condition cell and would overwrite this value.
                if (offer->cond() == "NS")
                    offer->set_cert("129 Trace");
                result.push_back(offer);
            }
        }
    }
    return result;
}

} // namespace plugin::providers
