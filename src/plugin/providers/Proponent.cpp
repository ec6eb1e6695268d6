/*
 * Searches a parts shop through its form and reads the result grid into offers. pull_action takes
 * a change of the browser's address as the sign that the search went through, and hands over the
 * page only then. do_parse first drops placeholder cells from each row, then assigns the rest to
 * fields by position, and keeps a row only if its price was empty or a readable number. It throws
 * when the grid, or something a kept row depends on, is missing, so a changed layout does not look
 * like an empty result.
 */
#include "plugin/providers/Proponent.h"

#include "plugin/providers/Offers.h"
#include "plugin/providers/PageText.h"
#include "plugin/providers/SiteRoots.h"
#include "plugin/providers/Waits.h"

#include <QRegularExpression>
#include <map>

namespace plugin::providers {

QString Proponent::HOST() {
    return join_root(site_root(LABEL), QStringLiteral("PartSearch.aspx"));
}

// The same address as HOST, with no place for a part number. pull_action compares the browser's
// address with it, so both must stay equal to the address of the search form.
QString Proponent::SEARCH_LINK_TEMPLATE_STRING() {
    return HOST();
}

QString Proponent::LOG_IN() {
    return join_root(site_root(LABEL), QStringLiteral("Login.aspx"));
}

Proponent::Proponent(const PnArgs& args)
    : AviationMarket(args, SEARCH_LINK_TEMPLATE_STRING(), AvItem::record_class(), LABEL, HOST(), CHROME_ID,
                     [] {
                         MarketOptions o;
                         o.login_path = LOG_IN();
                         o.search_action_getter = true;
                         return o;
                     }()) {}

std::shared_ptr<Proponent> Proponent::from_kwargs(const ProviderJson& kwargs) {
    return std::make_shared<Proponent>(PnArgs::from_kwargs(QStringLiteral("Proponent"), kwargs, DEFAULT_PN));
}

bool Proponent::login(Scraper& page) {
    seen(page);
    say(QStringLiteral("Logging in"));
    page.fill_text(QStringLiteral("#MainContent_txtUserName"), need_username());
    page.fill_text(QStringLiteral("#MainContent_txtPassword"), need_password());
    page.safe_click(QStringLiteral("input[type=\"submit\"]"));
    waits::plain(5);
    return true;
}

std::optional<bool> Proponent::is_logged_in(const vx::html::Element& page_source) {
    say(QStringLiteral("Checking if proponent is logged in"));
    // Judged by the sign-out link in the page handed in, so the wait that follows has no influence
    // on the answer.
    const bool found = !first_by_id(page_source, QStringLiteral("a"), QStringLiteral("lnkSignOut")).isNull();
    waits::plain(4);
    return found;
}

FetchedPage Proponent::pull_action(Scraper& page) {
    seen(page);
    const QString link = search_link();
    page._safe_navigate_action(link);
    page.safe_fill_text(QStringLiteral("#MainContent_rptControls_txtPart_0"), pn());
    try {
        // A failed click is not fatal in itself. The address decides: if it stays the same, the
        // exception below reports the search as failed.
        page.safe_click(QStringLiteral("#MainContent_btnSearch"));
    } catch (const std::exception&) {
    }
    say(QStringLiteral("Waiting till uri is changed"));
    const bool changed = page.wait_for_uri_change(SEARCH_LINK_TEMPLATE_STRING(), 15);
    waits::plain(1);
    // Throwing here keeps the unchanged search page from reaching do_parse, which would find no
    // grid in it and blame the layout.
    if (!changed)
        throw std::runtime_error("This item makes proponent stuck");
    return page.get_current_page_source();
}

std::vector<RecordPtr> Proponent::do_parse(const FetchedPage& fetched) {
    const vx::html::Document& page = document_of(fetched);
    // The keys are positions in the filtered list cells, not in the row as it stands in the page.
    // Columns not listed here are ignored.
    static const std::map<int, const char*> columns = {
        {2, "pn"}, {4, "price"}, {6, "desc"}, {8, "qty"}, {11, "cert"}};
    static const QRegularExpression leadTime(QStringLiteral("Lead time is (\\d+) calendar days"));
    const vx::html::Element table =
        first_by_class(page, QStringLiteral("table"), QStringLiteral("kp-result-row ui-jqgrid-btable"));
    if (table.isNull())
        throw not_understood(
            QStringLiteral("no result grid (table of class \"kp-result-row ui-jqgrid-btable\")"));
    const vx::html::Element body = table.find(QStringLiteral("tbody"));
    if (body.isNull())
        throw not_understood(QStringLiteral("the result grid has no body"));
    std::vector<RecordPtr> result;
    const auto rows = body.find_all(QStringLiteral("tr"));
    for (size_t index = 0; index < rows.size(); ++index) {
        const vx::html::Element& row = rows[index];
        // A result row carries its own position as its id: id "3" is read at index 3 and skipped
        // at index 4. Rows without an id are skipped too, yet they still advance the index.
        if (row.attr(QStringLiteral("id")) != QString::number(index))
            continue;
        const AvItemPtr offer = new_offer(*this, {{"host", "proponent"}, {"supplier", "proponent"}});
        bool write = false;
        std::vector<vx::html::Element> cells;
        for (const vx::html::Element& td : row.find_all(QStringLiteral("td"))) {
            QString stripped;
            for (const QString& piece : td.strings())
                stripped += piece.trimmed();
            // Dropping a placeholder moves the later cells forward: if cell 1 is one, cell 5 lands
            // at index 4 and is read as the price. The pieces are trimmed first, so padding does
            // not hide the placeholder.
            if (stripped != QLatin1String("[object Object]"))
                cells.push_back(td);
        }
        for (int i = 0; i < static_cast<int>(cells.size()); ++i) {
            auto col = columns.find(i);
            if (col == columns.end())
                continue;
            QString value = clean_cell(cells[i].text());
            const std::string field = col->second;
            if (field == "price") {
                // The euro sign and thousands commas would make py_float throw: "€1,234.50"
                // becomes "1234.50" and then 1234.5.
                value.remove(QChar(0x20AC)).remove(QLatin1Char(','));
                if (value.isEmpty()) {
                    offer->set_delivery("out of stock");
                    offer->set_price("");
                    // An empty price is a valid answer, so the row is kept with an empty price
                    // text.
                    write = true;
                } else {
                    offer->set_delivery("In stock");
                    try {
                        offer->set_price(py_float(value));
                        // Reached only when py_float did not throw. Otherwise write stays false
                        // and the row is dropped below, together with the raw text stored as its
                        // price.
                        write = true;
                    } catch (const std::exception& e) {
                        say(QString::fromUtf8(e.what()));
                        say(QStringLiteral("Price has an error"));
                        offer->set_price(text_json(value));
                    }
                }
            } else if (field == "pn") {
                offer->set_pn(text_json(value));
            } else if (field == "desc") {
                offer->set_desc(text_json(value));
            } else if (field == "qty") {
                offer->set_qty(text_json(value));
            } else {
                offer->set_cert(text_json(value));
            }
        }
        // This also drops rows too short to have a price cell.
        if (!write)
            continue;
        const morvane::Json desc = offer->desc();
        if (desc.is_string() &&
            QString::fromStdString(desc.get<std::string>()).contains(QStringLiteral("not recognized")))
            continue;
        const morvane::Json qty = offer->qty();
        // The stock test below needs a text. The exception ends the whole parse, so offers
        // collected from earlier rows are lost with it.
        if (!qty.is_string())
            throw not_understood(QStringLiteral("a priced row without a quantity cell"));
        if (QString::fromStdString(qty.get<std::string>())
                .toLower()
                .contains(QStringLiteral("out of stock"))) {
            say(QStringLiteral("Out of stick in av"));
            // The notes are looked up in the page, not in the row, so all out-of-stock rows share
            // one lead time. "Lead time is 45 calendar days" gives the delivery "45 calendar
            // days"; without a match the delivery set in the price branch stays.
            const vx::html::Element notes =
                first_by_class(page, QStringLiteral("ul"), QStringLiteral("gridnotes"));
            if (notes.isNull())
                throw not_understood(QStringLiteral("an out-of-stock row without the grid notes"));
            const auto m = leadTime.match(notes.text());
            if (m.hasMatch())
                offer->set_delivery(text_json(m.captured(1) + QStringLiteral(" calendar days")));
            else
                say(QStringLiteral("Lead time in days not found."));
        }
        // The grid columns read here include no condition, so each offer gets this fixed one.
        offer->set_cond("NE");
        result.push_back(offer);
    }
    return result;
}

} // namespace plugin::providers
