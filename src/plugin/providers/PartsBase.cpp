/*
 * Runs a part search through the marketplace's form in a browser and condenses the result page
 * into one offer; a second adapter derived from the first reads the basket into an offer per line.
 * In the search adapter, pull_action leaves a flag in m_noListing that do_parse reads, so a page
 * must be parsed by the object that pulled it, before its next pull. The basket adapter overrides
 * parse itself and does not use that flag. Both inherit the log-in steps, where the member
 * initiated records that the first check has taken place.
 */
#include "plugin/providers/PartsBase.h"

#include "plugin/providers/Offers.h"
#include "plugin/providers/PageText.h"
#include "plugin/providers/SiteRoots.h"
#include "plugin/providers/Waits.h"

#include "logger/Logger.h"
#include "morvane/KeyError.h"

namespace plugin::providers {

namespace {

vx::log::Logger& partsbase_logger() {
    return vx::log::get_logger(PartsBase::LABEL);
}

} // namespace

PartsBase::PartsBase(const PnArgs& args, const QString& label_, const QString& chrome_id)
    : SiteAdapter(args, AvItem::record_class(), own_search(), label_, chrome_id) {}

std::shared_ptr<PartsBase> PartsBase::from_kwargs(const ProviderJson& kwargs) {
    ProviderJson extra;
    const PnArgs a = PnArgs::from_kwargs(QStringLiteral("PartsBase"), kwargs, DEFAULT_PN,
                                         {QStringLiteral("label"), QStringLiteral("chrome_id")}, &extra);
    // A key that is absent or null takes the fallback, while a value of another type, such as a
    // number, is refused with an exception that names the key.
    auto text = [&](const char* key, const QString& fallback) {
        if (!extra.contains(key) || extra[key].is_null())
            return fallback;
        if (!extra[key].is_string())
            throw std::invalid_argument(std::string("PartsBase: argument '") + key + "' must be a text");
        return QString::fromStdString(extra[key].get<std::string>());
    };
    return std::make_shared<PartsBase>(a, text("label", LABEL), text("chrome_id", CHROME_ID));
}

bool PartsBase::login(Scraper& page) {
    seen(page);
    waits::plain(3);
    page.fill_text(QStringLiteral("#user"), need_username());
    page.fill_text(QStringLiteral("#password"), need_password());
    page.safe_click(QStringLiteral("#loginBtn"));
    waits::plain(4);
    // This click has no handler of its own, so an exception from it leaves login; pull_action
    // catches the same click.
    page.safe_click(CLOSE_NOTICE);
    return false;
}

std::optional<bool> PartsBase::is_logged_in(const vx::html::Element& page_source) {
    // The first call answers false without looking at the page. Later calls judge by the page
    // alone, since initiated stays true.
    if (!initiated) {
        initiated = true;
        return false;
    }
    // Both inputs must be present for the page to count as the log-in form; a page with only one
    // of them is taken as logged in.
    if (!first_by_id(page_source, QStringLiteral("input"), QStringLiteral("user")).isNull() &&
        !first_by_id(page_source, QStringLiteral("input"), QStringLiteral("password")).isNull())
        return false;
    return initiated;
}

FetchedPage PartsBase::pull_action(Scraper& page) {
    seen(page);
    // Reset before each search. A flag left from an earlier part number would make do_parse report
    // an unreadable page as an empty result.
    m_noListing = false;
    try {
        const QString item = pn();
        page._safe_navigate_action(search_link());
        page.wait_for_element_load(PN_TEXT);
        try {
            // The notice may not be there, so a failed click is printed and the search goes on.
            page.safe_click(CLOSE_NOTICE);
        } catch (const std::exception&) {
            say(QStringLiteral("Close not found"));
        }
        page.fill_text(PN_TEXT, item);
        page.safe_click(QStringLiteral("#btnSearchExecute"));
        try {
            // Only a timeout means that there is no listing. Another exception here, such as a
            // lost browser, goes to the outer handler and leaves the flag false.
            page.wait_for_element_load(QStringLiteral(".company-name"), 12);
        } catch (const vx::webdriver::TimeoutException&) {
            // No listing appeared: the marketplace has nothing for the part number.
            m_noListing = true;
            return page.get_current_page_source();
        }
        page.wait_for_element_load(QStringLiteral(".marketPrice"));
        page.safe_click(QStringLiteral(".marketPrice"));
        try {
            // A price table that does not appear is no failure: the page is returned all the same,
            // and do_parse gives the offer the price 0.
            page.wait_for_element_load(QStringLiteral(".marketPriceTable"), 12);
        } catch (const std::exception&) {
            LOG_INFO(partsbase_logger(), QStringLiteral("No price in partsbase for item: ") + item);
        }
        return page.get_current_page_source();
    } catch (const morvane::PageSourceRefused&) {
        throw; // the runtime hands the page to parse, which keeps it
    } catch (const std::exception& e) {
        LOG_ERROR(partsbase_logger(),
                  QStringLiteral("The search did not finish: ") + QString::fromUtf8(e.what()));
        // The failure ends here as a log entry and an empty FetchedPage, so the caller sees no
        // exception.
        return FetchedPage{};
    }
}

std::vector<RecordPtr> PartsBase::do_parse(const FetchedPage& fetched) {
    const vx::html::Document& page = document_of(fetched);
    const vx::html::Element listing =
        first_by_class(page, QStringLiteral("div"), QStringLiteral("listingPartsRow"));
    // A missing listing has two readings. After an expired wait it is an empty result; otherwise
    // the page is not what the reader expects, and the exception keeps that from passing as "no
    // offers".
    if (listing.isNull()) {
        if (m_noListing)
            return {};
        throw not_understood(QStringLiteral("no div of class \"listingPartsRow\""));
    }
    // These lookups stand outside the try below: without the column or its badge there is no offer
    // at all, and MissingElement leaves the method.
    const vx::html::Element column =
        need_by_class(listing, QStringLiteral("div"), QStringLiteral("text-center col-sm--"));
    const QString count = first_text(need_by_class(column, QStringLiteral("span"), QStringLiteral("badge")));
    // The quantity is a text built from the number of suppliers, not a count of parts. The price
    // starts at 0 and is replaced only if the table can be read.
    const AvItemPtr offer =
        new_offer(*this, {{"host", "partsbase"},
                          {"price", 0},
                          {"supplier", "partsbase"},
                          {"qty", (count + QStringLiteral("suppliers available")).toStdString()},
                          {"pn", pn().toStdString()}});
    // The price table is optional. An exception inside costs the offer its price but not its
    // existence.
    try {
        const vx::html::Element table =
            need_by_class(page, QStringLiteral("div"), QStringLiteral("marketPriceTable"));
        const auto rows = all_by_class(table, QStringLiteral("div"), QStringLiteral("data row"));
        // Every row writes into the same offer. If a later row lacks its priceSummary, the price
        // falls back to 0 even though earlier rows had one, while the condition set last stays.
        for (const vx::html::Element& row : rows) {
            offer->set_cond(text_json(
                first_text(need_by_class(row, QStringLiteral("div"), QStringLiteral("ccSummary")))));
            QString price =
                first_text(need_by_class(row, QStringLiteral("div"), QStringLiteral("priceSummary")));
            // "$1,250.00" becomes the text "1250.00"; it is not converted to a number.
            offer->set_price(text_json(price.remove(QLatin1Char('$')).remove(QLatin1Char(',')).trimmed()));
        }
        const morvane::Json price = offer->price();
        // A price cell that held only "$" is an empty text by now and is replaced by the number 0.
        if (rows.empty() || (price.is_string() && price.get<std::string>().empty()))
            offer->set_price(0);
    } catch (const std::exception&) {
        say(QStringLiteral("No price found"));
        offer->set_price(0);
    }
    return {offer};
}

// ---- PartsBaseBasket ---------------------------------------------------------------------------

PartsBaseBasket::PartsBaseBasket(const PnArgs& args) : PartsBase(args, LABEL, CHROME_ID) {}

std::shared_ptr<PartsBaseBasket> PartsBaseBasket::from_kwargs(const ProviderJson& kwargs) {
    return std::make_shared<PartsBaseBasket>(
        PnArgs::from_kwargs(QStringLiteral("PartsBaseBasket"), kwargs, PartsBase::DEFAULT_PN));
}

// No search is run and the part number is not typed: the basket is opened from whatever page the
// browser shows, which must have the cart icon. Exceptions go to the caller, unlike in the search
// adapter.
FetchedPage PartsBaseBasket::pull_action(Scraper& page) {
    seen(page);
    page.safe_click(QStringLiteral(".fa-shopping-cart"));
    waits::plain(4);
    return page.get_current_page_source();
}

std::optional<std::vector<RecordPtr>> PartsBaseBasket::parse(const FetchedPage& page) {
    // Read before parsing, so that a page kept after a failure is filed under the part number in
    // force when the parse began.
    const QString pnNow = pn();
    try {
        return parse_basket(document_of(page));
    } catch (const PageNotUnderstood&) {
        // Kept as every adapter keeps a page it could not read, with its screenshot.
        keep_unread_page(page, pnNow);
        throw;
    }
}

std::vector<RecordPtr> PartsBaseBasket::parse_basket(const vx::html::Element& page) const {
    auto clean = [](const vx::html::Element& cell) {
        QString s = cell.text();
        s.remove(QLatin1Char('\n'));
        return remove_blank_pairs(s).trimmed();
    };
    std::vector<RecordPtr> res;
    // Carries the supplier from group to group, across tables too. A group with an empty supplier
    // text takes the one before it; the first group has none to take.
    QString last_supplier;
    for (const vx::html::Element& table :
         all_by_class(page, QStringLiteral("table"), QStringLiteral("RFQBasket-table table"))) {
        for (const vx::html::Element& row : table.find_all(QStringLiteral("tr"))) {
            // A group is a row that holds basket lines below it. The lookup covers descendants
            // only, so a line with no further line inside is skipped here and is not read a second
            // time as a group.
            const vx::html::Element firstLine =
                first_by_class(row, QStringLiteral("tr"), QStringLiteral("rfqTableRow"));
            if (firstLine.isNull())
                continue;
            const auto firstCells = firstLine.find_all(QStringLiteral("td"));
            // Guards the access to the third cell, where the first line of a group carries the
            // supplier for all its lines.
            if (firstCells.size() < 3)
                continue;
            const vx::html::Element span = firstCells[2].find(QStringLiteral("span"));
            if (span.isNull())
                continue;
            QString supplier = span.text();
            if (supplier.isEmpty())
                supplier = last_supplier;
            for (const vx::html::Element& line :
                 all_by_class(row, QStringLiteral("tr"), QStringLiteral("rfqTableRow"))) {
                const AvItemPtr offer = new_offer(*this, {{"host", "partsbasebasket"},
                                                          {"supplier", supplier.toStdString()},
                                                          {"price", 0},
                                                          {"delivery", "TBD"}});
                const auto cells = line.find_all(QStringLiteral("td"));
                // Cells are known by position alone, and the other positions are ignored. A line
                // with fewer than seven cells never reaches the quantity check, so it gives an
                // offer without a quantity instead of an exception.
                for (size_t i = 0; i < cells.size(); ++i) {
                    if (i == 1) {
                        offer->set_pn(text_json(clean(cells[i])));
                    } else if (i == 3) {
                        offer->set_desc(text_json(clean(cells[i])));
                    } else if (i == 4) {
                        offer->set_cond(text_json(clean(cells[i])));
                    } else if (i == 6) {
                        const vx::html::Element input = cells[i].find(QStringLiteral("input"));
                        if (input.isNull())
                            throw PageNotUnderstood(label, pn(),
                                                    QStringLiteral("a basket line without a quantity input"));
                        const std::optional<QString> value = input.attr(QStringLiteral("value"));
                        // An input without a value attribute stores a default Json, which stays
                        // distinct from an empty text.
                        offer->set_qty(value ? text_json(*value) : morvane::Json());
                    }
                }
                last_supplier = supplier;
                res.push_back(offer);
            }
        }
    }
    return res;
}

std::optional<bool> PartsBaseBasket::crawl(Scraper&, const RecordPtr&) {
    return true;
}

} // namespace plugin::providers
