// Zerar: log-in, the single and the bulk search, the result-page reader and the detail page.
#include "plugin/providers/Zerar.h"
#include "plugin/providers/Offers.h"
#include "plugin/providers/PageText.h"
#include "plugin/providers/SiteRoots.h"
#include "plugin/providers/Waits.h"

#include "logger/Logger.h"

#include <QRegularExpression>

namespace plugin::providers {

namespace {

vx::log::Logger& zerar_logger() {
    return vx::log::get_logger(Zerar::LABEL);
}

QString zerar_root() {
    return site_root(Zerar::LABEL);
}

// Every newline, blank, comma and dollar sign removed.
QString clean_price(const QString& data) {
    // "$1,234.50" with a newline after it becomes "1234.50", a form py_float can read.
    QString s = data;
    s.remove(QLatin1Char('\n')).remove(QLatin1Char(' ')).remove(QLatin1Char(',')).remove(QLatin1Char('$'));
    return s;
}

// Part number and description: quotes and newlines removed, blank pairs removed, trimmed.
QString clean_text(const QString& data) {
    QString s = data;
    // Newlines go first, because a blank on each side of one forms a pair only after it is
    // removed.
    s.remove(QLatin1Char('"')).remove(QLatin1Char('\n'));
    return remove_blank_pairs(s).trimmed();
}

} // namespace

Zerar::Zerar(const PnArgs& args) : SiteAdapter(args, AvItem::record_class(), own_search()) {}

bool Zerar::login(Scraper& page) {
    seen(page);
    LOG_INFO(zerar_logger(), QStringLiteral("Logging in"));
    page.fill_text(QStringLiteral("#j_username"), need_username());
    page.safe_click(QStringLiteral("#validateUsername"));
    // The user name is validated before the password is filled in, and this pause gives the form
    // time to show the second field.
    waits::plain(1);
    page.fill_text(QStringLiteral("#loginpassword"), need_password());
    page.safe_click(QStringLiteral("#submitbtn"));
    waits::plain(8);
    return false;
}

std::optional<bool> Zerar::is_logged_in(const vx::html::Element& page_source) {
    return !first_by_id(page_source, QStringLiteral("li"), QStringLiteral("header-locations-A")).isNull();
}

// Both pull_action and do_parse ask this, so its answer must not change between them: the bulk and
// the single result pages use different row classes.
bool Zerar::bulk() const {
    return pn_list().size() > 1 && !one_item;
}

FetchedPage Zerar::pull_action(Scraper& page) {
    seen(page);
    return bulk() ? pull_action_list(page) : pull_action_one(page);
}

FetchedPage Zerar::pull_action_one(Scraper& page) {
    page._safe_navigate_action(search_link());
    waits::plain(6);
    return page.get_current_page_source();
}

FetchedPage Zerar::pull_action_list(Scraper& page) {
    // The returned address is not needed; the call is made for its effect on the search cursor.
    search_link();
    page._safe_navigate_action(join_root(zerar_root(), QStringLiteral("aviation-supply/multiOrder/invalid")));
    waits::plain(3);
    // Deals with lines left on the invalid-items page before a new order is entered. If the
    // checkbox or button cannot be clicked, a link is tried instead, and if that fails too the run
    // goes on, as there may be nothing to clear.
    try {
        page.safe_click(QStringLiteral("input[id=\"selectAllCheckbox\"]"));
        page.safe_click(QStringLiteral("button[name=\"invalidMoResolveall\"]"));
    } catch (const std::exception&) {
        try {
            page.safe_click(
                QStringLiteral("a[class=\"baselink basefont blue hoverBrightBlue bold level5\"]"));
        } catch (const std::exception&) {
            say(QStringLiteral("Empty basket?"));
        }
    }
    page._safe_navigate_action(join_root(zerar_root(), QStringLiteral("aviation-supply/")));
    page.safe_click(QStringLiteral("a[id=\"multi_order\"]"));
    page.safe_click(QStringLiteral("li[id=\"bulk-multi-order-li\"]"));
    // Requested only once the form is open, so a failed click above ends the pull before a batch
    // is asked for.
    const QString batch = get_item_batch_as_string(400, true).first;
    page.fill_text(QStringLiteral("textarea[id=\"mobulkText\"]"), batch);
    page.safe_click(QStringLiteral("a[id=\"moBulkSubmit\"]"));
    waits::plain(12);
    // Scrolled before the source is read, so the returned page is the one that stands after
    // scrolling.
    page.scroll_to_bottom();
    return page.get_current_page_source();
}

// Reads each row into one offer, or into two when it carries a core charge. Rows without a
// readable price, a part-number link or a description are dropped. In a single search a missing
// results list is an error, while a bulk page without rows gives an empty list.
std::vector<RecordPtr> Zerar::do_parse(const FetchedPage& fetched) {
    const vx::html::Document& page = document_of(fetched);
    std::vector<vx::html::Element> item_list;
    if (bulk()) {
        item_list = all_by_class(page, QStringLiteral("div"), QStringLiteral("MLOItemLine"));
    } else {
        const vx::html::Element results =
            first_by_id(page, QStringLiteral("div"), QStringLiteral("resultsList"));
        if (results.isNull())
            throw not_understood(QStringLiteral("no div with id \"resultsList\""));
        item_list = all_by_class(results, QStringLiteral("div"), QStringLiteral("productLineItem"));
    }
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    std::vector<RecordPtr> res;
    for (const vx::html::Element& row : item_list) {
        // Stays empty unless the whole try block succeeds, and so also tells later whether the row
        // is an exchange item.
        std::optional<double> core_charge;
        vx::html::Element net;
        try {
            const vx::html::Element box =
                need_by_class(row, QStringLiteral("div"), QStringLiteral("textRight"));
            net = need_by_id(box, QStringLiteral("span"), QStringLiteral("prodNetPrice"));
            QString pre_core_charge =
                need_by_class(box, QStringLiteral("div"), QStringLiteral("basefont light level5")).text();
            if (!pre_core_charge.contains(QStringLiteral("Core Charge")))
                throw std::runtime_error("Not an exchange because no keyword Core Charge found in item");
            // "Core Charge $1,200.00" loses its words here and its signs in clean_price, leaving
            // 1200.
            core_charge = py_float(clean_price(pre_core_charge.remove(QStringLiteral("Core Charge"))));
        } catch (const std::exception& e) {
            LOG_INFO(zerar_logger(), QStringLiteral("Item is not exchange!"));
            LOG_EXCEPTION(zerar_logger(), QString::fromUtf8(e.what()));
            // The failure may have come before or after net was set, so the price is looked up
            // again, this time in the whole row and without throwing.
            net = first_by_id(row, QStringLiteral("span"), QStringLiteral("prodNetPrice"));
        }
        if (net.isNull()) {
            say(QStringLiteral("Price is not available skipping item"));
            continue;
        }
        double price = 0;
        try {
            price = py_float(clean_price(net.text()));
        } catch (const std::exception& e) {
            say(QString::fromUtf8(e.what()));
            continue;
        }
        const AvItemPtr av_item_obj =
            new_offer(*this, {{"host", "zerar"}, {"price", price}, {"supplier", "zerar"}});
        const vx::html::Element pnLink =
            first_by_class(row, QStringLiteral("a"), QStringLiteral("productMainLink"));
        if (pnLink.isNull())
            continue;
        av_item_obj->set_pn(text_json(clean_text(pnLink.text())));
        const vx::html::Element desc =
            first_by_class(row, QStringLiteral("div"), QStringLiteral("basefont breakWord level5"));
        if (desc.isNull()) {
            say(QStringLiteral("no div of class \"basefont breakWord level5\" in the item"));
            continue;
        }
        av_item_obj->set_desc(text_json(clean_text(desc.text())));
        const std::optional<QString> href = pnLink.attr(QStringLiteral("href"));
        // A link without an address gives a null value, which do_crawl later refuses.
        av_item_obj->set_link(href ? text_json(*href) : morvane::Json());

        const auto stock = all_by_class(row, QStringLiteral("div"), QStringLiteral("totalInventoryCount"));
        if (!stock.empty()) {
            av_item_obj->set_delivery("2 days");
            try {
                // The first run of digits is the quantity: "25 in stock" gives "25". Without
                // digits the quantity stays unset and the delivery text asks for a person to
                // check.
                const auto m = digits.match(first_text(stock.front()));
                if (!m.hasMatch())
                    throw MissingElement("no stock count");
                av_item_obj->set_qty(text_json(m.captured(0)));
            } catch (const std::exception&) {
                av_item_obj->set_delivery("Needs human verification");
            }
        } else if (!all_by_class(row, QStringLiteral("a"), QStringLiteral("outOfStock")).empty()) {
            try {
                const vx::html::Element lead = need_by_class(
                    row, QStringLiteral("div"), QStringLiteral("basefont light level5 floatleft"));
                // "10 day lead time" becomes "10 days". Such an item can be ordered, so it counts
                // as quantity 1; without a lead time the catch marks it out of stock with quantity
                // 0.
                QString delivery = first_text(lead).trimmed();
                av_item_obj->set_delivery(
                    text_json(delivery.replace(QStringLiteral("day lead time"), QStringLiteral("days"))));
                av_item_obj->set_qty(1);
            } catch (const std::exception&) {
                av_item_obj->set_delivery("Out of stock");
                av_item_obj->set_qty(0);
            }
        }
        // A net price of 500 with a core charge of 1200 gives two offers: first the full price of
        // 1700, then the exchange price of 500. The copy is made before the delivery text is
        // changed, so only the second carries the exchange mark.
        if (core_charge) {
            const AvItemPtr total_av_item = new_offer(*this, {{"host", "zerar"}, {"supplier", "zerar"}});
            total_av_item->copy_db_object(av_item_obj->convert_to_dict());
            total_av_item->set_price(price + *core_charge);
            res.push_back(total_av_item);
            // May be null when the row showed neither stock nor an out-of-stock link; taking a
            // string from it unchecked would throw.
            const morvane::Json delivery = av_item_obj->delivery();
            // A row without stock or lead time still says which of its two offers is the exchange.
            av_item_obj->set_delivery(delivery.is_string()
                                          ? morvane::Json(delivery.get<std::string>() + " (Exchange Price)")
                                          : morvane::Json("(Exchange Price)"));
        }
        res.push_back(av_item_obj);
    }
    return res;
}

// Completes an offer from its detail page by setting condition and certificate on the record
// passed in. A wrong record type or an absent link throws before the browser is moved; gaps in the
// page itself lead to default values.
bool Zerar::do_crawl(Scraper& pageSelenium, const RecordPtr& ad) {
    auto avItem = std::dynamic_pointer_cast<AvItem>(ad);
    if (!avItem)
        throw std::invalid_argument("zerar: the record to visit is no part offer");
    const morvane::Json link = avItem->link();
    if (!link.is_string() || link.get<std::string>().empty())
        throw std::invalid_argument("zerar: the offer has no link to its detail page");
    pageSelenium._safe_navigate_action(
        link_under_root(HOST(), QString::fromStdString(link.get<std::string>())));
    const vx::html::Document page = pageSelenium.get_current_page_source();
    const vx::html::Element table =
        first_by_class(page, QStringLiteral("table"),
                       QStringLiteral("fullWidth separate spacing15 basefont statictechspecs"));
    // The text of the cell's third div; throws when cell, div or text is missing.
    auto cell_text = [&](size_t cell) {
        // Checked inside the lambda, so a page without the table ends in the callers' catch blocks
        // and gives "NE" and "OEM" instead of failing the visit.
        if (table.isNull())
            throw MissingElement("no technical data table");
        const auto tds = table.find_all(QStringLiteral("td"));
        if (tds.size() <= cell)
            throw MissingElement("too few cells");
        const auto divs = tds[cell].find_all(QStringLiteral("div"));
        // Index 2 needs at least three divs in the cell.
        if (divs.size() <= 2)
            throw MissingElement("too few divs");
        return first_text(divs[2]);
    };
    try {
        // Cells are counted from 0 over all td elements of the table, so this is the twelfth; a
        // column added before it would shift both this position and the 16 used below.
        avItem->set_cond(text_json(cell_text(11)));
    } catch (const std::exception&) {
        avItem->set_cond("NE");
    }
    const morvane::Json cond = avItem->cond();
    // These two conditions settle the certificate without reading cell 16. For others, that cell
    // decides: "Yes" in any letter case gives "FAA 8130", while other text or a missing cell gives
    // "OEM".
    if (cond == "SV" || cond == "OH") {
        avItem->set_cert("FAA 8130");
    } else {
        try {
            avItem->set_cert(cell_text(16).toLower().contains(QStringLiteral("yes")) ? "FAA 8130" : "OEM");
        } catch (const std::exception&) {
            avItem->set_cert("OEM");
        }
    }
    return true;
}

} // namespace plugin::providers
