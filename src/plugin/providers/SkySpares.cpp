/*
 * Fetches one part page per search and turns its column cells into offers. The constructor
 * installs a getter that hands out an address, body and method triple; the answer fetched with it
 * arrives in do_parse as a PostAnswer. There the columns are read as parallel lists, so one
 * position stands for the same row in each of them. A page that breaks this layout fails as a
 * whole, while a row without a readable price is only left out.
 */
#include "plugin/providers/SkySpares.h"

#include "morvane/utils/Text.h"
#include "plugin/providers/Offers.h"
#include "plugin/providers/PageText.h"
#include "plugin/providers/SiteRoots.h"

namespace plugin::providers {

SkySpares::SkySpares(const PnArgs& args)
    : SiteAdapter(args, AvItem::record_class(), [] {
          MarketOptions o;
          o.search_post_getter = true;
          return o;
      }()) {
    // The lambda keeps this, so the getter is good only as long as this very object lives.
    search_link_getter = [this](int page) { return SEARCH_LINK(page); };
    initiated = false;
}

ProviderJson SkySpares::SEARCH_LINK(int page_no) {
    return ProviderJson::array({search_link(page_no).toStdString(), SEARCH_POST_BODY.toStdString(), "GET"});
}

bool SkySpares::login(Scraper& page) {
    seen(page);
    return true;
}

// The answer does not depend on the page: the first call after construction gives false and sets
// the flag, later calls give true.
std::optional<bool> SkySpares::is_logged_in(const vx::html::Element&) {
    if (!initiated) {
        initiated = true;
        return false;
    }
    return true;
}

std::optional<bool> SkySpares::crawl(Scraper& page, const RecordPtr&) {
    seen(page);
    return true;
}

std::vector<RecordPtr> SkySpares::do_parse(const FetchedPage& fetched) {
    const auto* answer = std::get_if<morvane::PostAnswer>(&fetched);
    if (!answer)
        throw not_understood(QStringLiteral("no part page fetched"));
    // 404 has to be tested before the general status check, or an unknown part would raise an
    // error instead of giving an empty list.
    if (answer->status == 404)
        return {};
    if (answer->status != 200)
        throw not_understood(QStringLiteral("the part page answered status %1").arg(answer->status));
    const vx::html::Document doc = morvane::utils::soupify(answer->text);
    const auto col = [&](const char* name) {
        return all_by_class(doc, QStringLiteral("div"), QString::fromLatin1(name));
    };
    const auto c1 = col("col-1"), c2 = col("col-2"), c3 = col("col-3"), c4 = col("col-4"), c5 = col("col-5");
    const int n = static_cast<int>(c1.size());
    vx::html::Query partInput;
    partInput.name = QStringLiteral("input");
    partInput.attrs.push_back({QStringLiteral("name"), QStringLiteral("part_number")});
    const vx::html::Element input = doc.find(partInput);
    if (input.isNull())
        throw not_understood(QStringLiteral("no input named \"part_number\""));
    const std::optional<QString> itemPn = input.attr(QStringLiteral("value"));
    if (!itemPn)
        throw not_understood(QStringLiteral("the \"part_number\" input has no value"));
    // A position counted as Python counts it (negative from the end); outside: the page fails.
    const auto at = [&](const std::vector<vx::html::Element>& column, int p, const char* name) {
        const int i = p < 0 ? p + static_cast<int>(column.size()) : p;
        if (i < 0 || i >= static_cast<int>(column.size()))
            throw not_understood(
                QStringLiteral("no cell %1 in the \"%2\" column").arg(p).arg(QString::fromLatin1(name)));
        return column[static_cast<size_t>(i)];
    };
    std::vector<RecordPtr> result;
    // Position 1 is the second cell and n - 1 the last one counted by col-1: with five cells, rows
    // 1 and 4 are read. Cell 0 is not asked for when n is 2 or more.
    for (const int p : {1, n - 1}) {
        const AvItemPtr offer = new_offer(*this, {{"host", "skyspares"}, {"supplier", "skyspares"}});
        offer->set_pn(text_json(*itemPn));
        QString priceText = at(c5, p, "col-5").text();
        priceText = priceText.remove(QChar(0x00A3)).trimmed();
        double price = 0;
        try {
            price = py_float(priceText);
        } catch (const std::exception&) {
            // The offer is not in the result yet, so skipping here leaves no trace of the row.
            continue;
        }
        offer->set_price(price);
        // The list shares the offer, so the fields set below still reach the caller. A missing
        // certificate or condition leaves that field as it was, but a missing col-4 cell throws
        // out of the loop and fails the page.
        result.push_back(offer);
        offer->set_qty(text_json(at(c4, p, "col-4").text().trimmed()));
        try {
            const vx::html::Element span =
                need_by_class(at(c3, p, "col-3"), QStringLiteral("span"), QStringLiteral("hidden-xs"));
            QString cert = span.text();
            cert.remove(QLatin1Char('\n'));
            offer->set_cert(text_json(remove_blank_pairs(cert).trimmed()));
        } catch (const std::exception&) {
        }
        try {
            offer->set_cond(text_json(need_tag(at(c2, p, "col-2"), QStringLiteral("span")).text().trimmed()));
        } catch (const std::exception&) {
        }
    }
    return result;
}

} // namespace plugin::providers
