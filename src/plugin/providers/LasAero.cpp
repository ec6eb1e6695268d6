/*
 * Reads offers from a public part search that needs no account, so both log-in methods simply
 * answer true. There is no page action here: the class supplies the search address, and do_parse
 * reads the page loaded from it. Cells are assigned to fields by position, two of them to the
 * quantity, and a row is kept only if its price converts to a number.
 */
#include "plugin/providers/LasAero.h"

#include "plugin/providers/Offers.h"
#include "plugin/providers/PageText.h"
#include "plugin/providers/SiteRoots.h"

#include "logger/Logger.h"

#include <map>

namespace plugin::providers {

QString LasAero::HOST() {
    return join_root(site_root(LABEL), QString());
}

QString LasAero::LOG_IN() {
    // With no separate log-in page, the home page stands in for it.
    return HOST();
}

QString LasAero::SEARCH_LINK_TEMPLATE_STRING() {
    return join_root(site_root(LABEL), QStringLiteral("parts/?search_part={}"));
}

LasAero::LasAero(const PnArgs& args)
    : AviationMarket(args, SEARCH_LINK_TEMPLATE_STRING(), AvItem::record_class(), LABEL, HOST(), CHROME_ID,
                     [] {
                         MarketOptions o;
                         o.login_path = LOG_IN();
                         return o;
                     }()) {}

std::shared_ptr<LasAero> LasAero::from_kwargs(const ProviderJson& kwargs) {
    return std::make_shared<LasAero>(PnArgs::from_kwargs(QStringLiteral("LasAero"), kwargs, DEFAULT_PN));
}

bool LasAero::login(Scraper&) {
    return true;
}

std::optional<bool> LasAero::is_logged_in(const vx::html::Element&) {
    return true;
}

std::vector<RecordPtr> LasAero::do_parse(const FetchedPage& fetched) {
    const vx::html::Document& page = document_of(fetched);
    // Positions count from 0. Cells 2 and 3 both feed the quantity, and cells from 5 on are
    // ignored.
    static const std::map<int, const char*> map = {
        {0, "pn"}, {1, "desc"}, {2, "qty"}, {3, "qty"}, {4, "price"}};
    std::vector<RecordPtr> result;
    const auto tables = all_by_class(page, QStringLiteral("table"), QStringLiteral("search-table"));
    // The offers are in the second table of this class, so a page with one or none gives an empty
    // list, and tables[1] below is not reached.
    if (tables.size() < 2) {
        LOG_INFO(vx::log::root_logger(), QStringLiteral("No items "));
        return result;
    }
    for (const vx::html::Element& tr : tables[1].find_all(QStringLiteral("tr"))) {
        const AvItemPtr offer = new_offer(*this, {{"host", "lasaero"}, {"supplier", "lasaero"}});
        bool write = false;
        const auto cells = tr.find_all(QStringLiteral("td"));
        for (int i = 0; i < static_cast<int>(cells.size()); ++i) {
            auto col = map.find(i);
            if (col == map.end())
                continue;
            QString value = clean_cell(cells[i].text());
            const std::string field = col->second;
            if (field == "price") {
                // 0x00A3 is the pound sign: "£1,250.00" becomes "1250.00".
                value.remove(QChar(0x00A3)).remove(QLatin1Char(','));
                try {
                    offer->set_price(py_float(value));
                    // Set only after a successful conversion. Heading rows without td cells and
                    // rows priced in words leave it false and are dropped.
                    write = true;
                } catch (const std::exception& e) {
                    say(QString::fromUtf8(e.what()));
                    say(QStringLiteral("Price has an error"));
                    offer->set_price(text_json(value));
                }
            } else if (field == "qty") {
                // The second quantity cell adds to the first when both are whole numbers.
                const morvane::Json had = offer->qty();
                long long before = 0;
                bool wholeBefore = false;
                // The earlier quantity may be a number or the text stored from a cell, so both
                // forms are accepted. wholeBefore tells a real 0 from the 0 that merely fills in
                // for unreadable text.
                if (had.is_number_integer()) {
                    before = had.get<long long>();
                    wholeBefore = true;
                } else if (had.is_string()) {
                    const auto v = py_int(QString::fromStdString(had.get<std::string>()));
                    wholeBefore = v.has_value();
                    before = v.value_or(0);
                }
                const auto now = py_int(value);
                // With "2" in the first cell and "3" in the second the offer ends with 5. If the
                // second cell holds words instead, its text replaces the 2, so the order of the
                // cells matters.
                if (wholeBefore && now.has_value())
                    offer->set_qty(before + now.value_or(0));
                else
                    offer->set_qty(text_json(value));
            } else if (field == "pn") {
                offer->set_pn(text_json(value));
            } else {
                offer->set_desc(text_json(value));
            }
        }
        // Decided after the last cell, because the price comes after the other fields.
        if (write) {
            offer->set_cert("");
            offer->set_delivery("1 week");
            result.push_back(offer);
        }
    }
    return result;
}

} // namespace plugin::providers
