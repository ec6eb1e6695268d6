/*
 * Searches a parts market through the browser and turns the result items into offers. pull_action
 * either loads one search address or pastes a batch into the multi-line form, and do_parse then
 * reads the layout that belongs to that mode. Both depend on turn_off and the length of the
 * part-number list, so neither may change between fetching and parsing. A missing result container
 * stops the parse, while an item without a readable price is only skipped.
 */
#include "plugin/providers/Satair.h"

#include "plugin/providers/Offers.h"
#include "plugin/providers/PageText.h"
#include "plugin/providers/SiteRoots.h"
#include "plugin/providers/Waits.h"

#include "logger/Logger.h"

#include <QRegularExpression>
#include <cmath>

namespace plugin::providers {

namespace {

vx::log::Logger& satair_logger() {
    return vx::log::get_logger(Satair::LABEL);
}

QString satair_root() {
    return site_root(Satair::LABEL);
}

// A step of the log-in that the dialog does not always show: any failure but the user's abort
// is passed over, with the message when there is one.
template <typename F> void optional_step(F&& step, const char* message = nullptr) {
    try {
        step();
    } catch (const std::exception&) {
        if (message)
            say(QString::fromLatin1(message));
    }
}

QString joined(const vx::html::Element& el, const QString& sep = QStringLiteral(" ")) {
    return el.strings().join(sep);
}

} // namespace

QString Satair::MULTILINE_SEARCH() {
    return join_root(satair_root(), QStringLiteral("market/search/multiline-search"));
}

Satair::Satair(const PnArgs& args) : SiteAdapter(args, AvItem::record_class(), own_search()) {
    prev_pn = QString();
}

// The two text fields are required and the clicks around them are optional: an exception from
// fill_text leaves the method, while a failed click is passed over. The waits give each dialog
// step time to appear before the next one looks for its element.
bool Satair::login(Scraper& page) {
    seen(page);
    say(QStringLiteral("Logging in"));
    waits::plain(3);
    optional_step(
        [&] {
            page.safe_click(QStringLiteral("button[class=\"close-button\"]"));
            waits::plain(2);
        },
        "Close button of initial access not found this is normal in some cases");
    optional_step(
        [&] {
            page.safe_click(QStringLiteral("button[class=\"header-tool-button header-tool-button--secondary "
                                           "header-tool-button--auto\"]"));
            waits::plain(2);
        },
        "Login button not found");
    page.fill_text(QStringLiteral("input[name=\"email\"]"), need_username());
    optional_step([&] {
        page.safe_click(QStringLiteral("button[data-ui-test=\"continue-button\"]"));
        waits::plain(2);
    });
    page.fill_text(QStringLiteral("input[name=\"password\"]"), need_password());
    waits::plain(2);
    optional_step([&] { page.safe_click(QStringLiteral("button[data-ui-test=\"login-button\"]")); });
    // A second way to the submit button, by its position in the page. It is tried even when the
    // click above succeeded, and its failure is passed over silently.
    optional_step([&] {
        page.safe_click(QStringLiteral(
            "#global-main-content > div > div > div > div.search-dashboard > div:nth-child(3) > div > div > "
            "div > "
            "div.login-module__column.login-module__container > div > div > div > div > form > "
            "div.input-container.login-group > div:nth-child(2) > button"));
    });
    waits::plain(5);
    return false;
}

// Both the name and the company must be present; one of them alone counts as logged out.
std::optional<bool> Satair::is_logged_in(const vx::html::Element& page_source) {
    if (!first_by_class(page_source, QStringLiteral("span"), QStringLiteral("profile-name")).isNull() &&
        !first_by_class(page_source, QStringLiteral("span"), QStringLiteral("profile-company")).isNull()) {
        say(QStringLiteral("Return true logged in"));
        return true;
    }
    say(QStringLiteral("Return  false logged in"));
    return false;
}

// Has to agree with the branches of pull_action, because do_parse picks the page layout by it. An
// empty list counts as single, and so does a list of any length while turn_off is set, as it is at
// construction.
bool Satair::multi_line() const {
    return pn_list().size() > 1 && !turn_off;
}

FetchedPage Satair::pull_action(Scraper& page) {
    seen(page);
    const qsizetype n = pn_list().size();
    if (n == 1 || turn_off) {
        // The address is loaded only when the part number differs from prev_pn; otherwise the page
        // already on screen is returned as it stands.
        if (pn() != prev_pn) {
            page._safe_navigate_action(search_link());
            waits::plain(1);
            // The source is taken after the scroll and a further wait, so that content added on
            // scrolling has time to arrive.
            page.scroll_to_bottom();
            waits::plain(3);
        }
        return page.get_current_page_source();
    }
    if (n > 1) {
        page._safe_navigate_action(MULTILINE_SEARCH());
        waits::plain(3);
        // Empties the list first, so that the results do not mix with entries of an earlier batch.
        page.safe_click(QStringLiteral("div[data-ui-test=\"delete-list-items\"]"));
        waits::plain(3);
        const vx::html::Document current = page.get_current_page_source();
        LOG_WARNING(satair_logger(), QStringLiteral("Finding textarea rows"));
        // The id of the text area is read from the live page and not fixed here, since the
        // selector for typing is built from it.
        const vx::html::Element box =
            need_by_class(current, QStringLiteral("div"), QStringLiteral("add-products-by-raw-input"));
        const std::optional<QString> id =
            need_tag(box, QStringLiteral("textarea")).attr(QStringLiteral("id"));
        if (!id)
            throw MissingElement("the textarea of the multi-line search has no id");
        const auto [text, count] = get_item_batch_as_string(19, false, 4);
        page.fill_text(QStringLiteral("textarea[id=\"") + css_string(*id) + QStringLiteral("\"]"), text);
        page.safe_click(QStringLiteral("button[data-ui-test=\"multiline-import-raw-button\"]"));
        // The wait grows with the batch: 19 lines give 19 * 0.6 + 3 = 14.4.
        waits::plain(count * 0.6 + 3);
        // Opens the unresolved entries before the source is taken, because do_parse reads those
        // items too.
        page.safe_click_all_by_class(QStringLiteral(".unresolved-list-item__toggle"));
        page.safe_click_all_by_class(QStringLiteral(".button .auto .transparent .market-site"));
        page.scroll_to_bottom();
    }
    return page.get_current_page_source();
}

// A missing container throws not_understood, which keeps an unknown page apart from a search
// without results: a container with no items gives an empty vector.
std::vector<RecordPtr> Satair::do_parse(const FetchedPage& fetched) {
    const vx::html::Document& page = document_of(fetched);
    waits::plain(4);
    const bool multi = multi_line();
    std::vector<vx::html::Element> items;
    if (multi) {
        const vx::html::Element products =
            first_by_class(page, QStringLiteral("div"), QStringLiteral("list-details-wrapper__products"));
        if (products.isNull())
            throw not_understood(QStringLiteral("no div of class \"list-details-wrapper__products\""));
        items = all_by_class(products, QStringLiteral("div"), QStringLiteral("product-item"));
        const vx::html::Element unresolved =
            first_by_class(page, QStringLiteral("div"), QStringLiteral("unresolved-entries"));
        if (unresolved.isNull())
            throw not_understood(QStringLiteral("no div of class \"unresolved-entries\""));
        waits::plain(10);
        // Unresolved entries go after the resolved ones and are read by the same loop, so they
        // need a price as well to become offers.
        for (const vx::html::Element& e :
             all_by_class(unresolved, QStringLiteral("div"), QStringLiteral("product-item")))
            items.push_back(e);
    } else {
        const vx::html::Element wrapper =
            first_by_class(page, QStringLiteral("div"), QStringLiteral("list-animation-wrapper"));
        if (wrapper.isNull())
            throw not_understood(QStringLiteral("no div of class \"list-animation-wrapper\""));
        items = all_by_class(wrapper, QStringLiteral("div"), QStringLiteral("list-animation-item"));
    }
    // The single layout marks the certificate with a class of its own; in the multi-line layout
    // only the general value class is asked for.
    const QString certClass =
        multi ? QStringLiteral("product__detail__value")
              : QStringLiteral("product__detail__value product__detail__value--certificate");
    static const QRegularExpression date(QStringLiteral("^(\\d{4})/(\\d{1,2})/(\\d{1,2})$"));
    // Taken once, so that every delivery time of the page counts from the same day, and through
    // the replaceable clock.
    const QDate today = now().date();

    std::vector<RecordPtr> result;
    for (const vx::html::Element& item : items) {
        const vx::html::Element priceSpan =
            first_by_class(item, QStringLiteral("span"), QStringLiteral("price"));
        if (priceSpan.isNull()) {
            say(QStringLiteral("span class price not found"));
            continue;
        }
        QString digits = priceSpan.text();
        digits.remove(QLatin1Char('\n')).remove(QLatin1Char(' ')).remove(QLatin1Char(','));
        // The last two digits are taken as the decimals, as the text carries no point: "1,234 56"
        // becomes "123456" and then "1234.56". The lower bound of 0 matters for short texts,
        // because left() with a negative length returns the whole string; "5" gives ".5".
        const QString withPoint =
            digits.left(std::max<qsizetype>(0, digits.size() - 2)) + QLatin1Char('.') + digits.right(2);
        double price = 0;
        try {
            // A text that is no number drops the item without a message.
            price = py_float(withPoint);
        } catch (const std::exception&) {
            continue;
        }
        const AvItemPtr offer =
            new_offer(*this, {{"host", "satair"}, {"supplier", "satair"}, {"price", price}});

        // The elements asked for from here on are mostly unguarded: an exception from one of them
        // ends the whole parse, not just this item. Only condition and order quantity have a
        // fallback.
        QString location = remove_blank_pairs(
            joined(need_by_class(item, QStringLiteral("span"), QStringLiteral("search-item-specs__link")))
                .trimmed());
        if (location.isEmpty())
            location = QStringLiteral("Satair");
        offer->set_location(text_json(location));
        // Stays in place unless the availability text says "in stock", where the number found
        // there replaces it.
        offer->set_qty(99999);

        const QString availability =
            joined(need_by_class(item, QStringLiteral("span"), QStringLiteral("item-availability-info")));
        if (availability.contains(QStringLiteral("in stock"))) {
            QString qty;
            // Every digit of the text is run together, so "1,200 in stock" gives "1200"; a text
            // without digits gives an empty quantity.
            for (const QChar c : availability)
                if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                    qty += c;
            offer->set_qty(text_json(qty));
            offer->set_delivery("stock");
        } else {
            const auto m = date.match(availability.trimmed());
            // The pattern checks only the shape, so 2024/2/30 matches but gives an invalid date
            // and is handled like free text.
            const QDate when =
                m.hasMatch() ? QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt())
                             : QDate();
            if (when.isValid()) {
                // With today at 2024/3/1, the text "2024/3/11" becomes "10days"; a date already
                // past gives a negative number.
                offer->set_delivery(text_json(QString::number(today.daysTo(when)) + QStringLiteral("days")));
            } else {
                say(QStringLiteral("Couldnt convert delivery time due to exception: "));
                say(QStringLiteral("time data '") + availability +
                    QStringLiteral("' does not match format '%Y/%m/%d'"));
                // Text that is no date is kept as the delivery information, so nothing the site
                // said is lost.
                offer->set_delivery(text_json(availability));
            }
        }
        offer->set_cert(text_json(joined(need_by_class(item, QStringLiteral("p"), certClass))));
        offer->set_desc(
            text_json(joined(need_by_class(item, QStringLiteral("p"), QStringLiteral("search-item__name")))));
        QString itemPn =
            need_by_class(item, QStringLiteral("span"), QStringLiteral("search-item__manufacturer-aid"))
                .text();
        itemPn.remove(QLatin1Char('"'));
        // Only the part before the first colon is kept: "ABC-1:XYZ" becomes "ABC-1".
        if (const qsizetype colon = itemPn.indexOf(QLatin1Char(':')); colon >= 0)
            itemPn = itemPn.left(colon);
        offer->set_pn(text_json(itemPn));
        try {
            offer->set_cond(text_json(first_text(
                need_by_class(item, QStringLiteral("p"), QStringLiteral("product__detail__value")))));
        } catch (const std::exception&) {
            // An item whose condition cannot be read is still offered, with this fixed value.
            offer->set_cond("NE");
        }
        try {
            const QString moq = joined(
                need_by_class(item, QStringLiteral("div"), QStringLiteral("order-qty-wrapper")), QString());
            // Replaces the location set above with one that also carries the order quantity text.
            // When that text cannot be read, the plain location stays.
            offer->set_location(text_json(location + QStringLiteral(", ") + moq));
        } catch (const std::exception&) {
            say(QStringLiteral("No moq"));
        }
        result.push_back(offer);
    }
    return result;
}

} // namespace plugin::providers
