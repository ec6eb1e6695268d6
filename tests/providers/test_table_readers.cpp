// The table and block readers of Dasi, LasAero, Proponent, AJW, Wencor and SkySpares over
// fixture markup: their fields, the rows they drop, tolerance of extra cells and classes, and the
// pages that are empty or not understood.
#include "ProviderTestEnv.h"

#include "morvane/bot/data/AvItem.h"
#include "plugin/providers/AJW.h"
#include "plugin/providers/Dasi.h"
#include "plugin/providers/LasAero.h"
#include "plugin/providers/Proponent.h"
#include "plugin/providers/SkySpares.h"
#include "plugin/providers/Wencor.h"
#include "support/ScriptedDriver.h"

using namespace plugin::providers;
using Json = nlohmann::ordered_json;
using vxtest::dicts;
using vxtest::page_of;
using vxtest::ProviderEnv;

namespace {

// One root for each reader. The expected addresses are built on these texts as they stand, for
// example ".../storeDasi/" followed by "login", so the ending slash is part of the fixture.
const Json kRoots = {{"dasi", "https://store.dasi.example/storeDasi/"},
                     {"lasaero", "https://lasaero.example/"},
                     {"proponent", "https://shop.proponent.example/"},
                     {"ajw", "https://ajw.example"},
                     {"wencor", "https://wencor.example/"},
                     {"skyspares", "https://skyspares.example"}};

// Makes one element for each text, table cells by default and header cells with "th". The texts
// are inserted without escaping, so a fixture could also pass markup.
QString cells(const QStringList& texts, const QString& tag = QStringLiteral("td")) {
    QString out;
    for (const QString& t : texts)
        out += QLatin1Char('<') + tag + QLatin1Char('>') + t + QStringLiteral("</") + tag + QLatin1Char('>');
    return out;
}

QString body(const QString& inner) {
    return QStringLiteral("<html><body>") + inner + QStringLiteral("</body></html>");
}

} // namespace

TEST(DasiReader, ResultItemsAndTheirRows) {
    ProviderEnv env(Json::object(), kRoots);
    // One header row and four data rows, of which only the first gives a record. The second has
    // the price "call", the third an empty price, and the fourth stops after eight cells, before
    // the price. The extra tenth cell and the extra class "expanded" must not disturb the first.
    const QString item =
        QStringLiteral("<div class=\"result-item expanded\"><span class=\"item-info\">\n P-100 (Quantity: 2) "
                       "| VALVE\n</span><table>"
                       "<tr><th>h</th><th>h</th></tr>") +
        QStringLiteral("<tr>") +
        cells({"0", "New Surplus", "Dallas", " 3\n days", "OEM  Tag Details: CoC", "5", "7 ", "7",
               "$1,234.50", "more"}) +
        QStringLiteral("</tr><tr>") + cells({"0", "AR", "Dallas", "stock", "FAA", "5", "1", "7", "call"}) +
        QStringLiteral("</tr><tr>") + cells({"0", "OH", "Dallas", "stock", "8130", "5", "2", "7", ""}) +
        QStringLiteral("</tr><tr>") + cells({"0", "SV", "L", "d", "x", "5", "2", "7"}) +
        QStringLiteral("</tr></table></div>");
    // The header has neither a quantity in brackets nor a bar, so nothing separates part number
    // from description and both get the whole text.
    const QString noMark =
        QStringLiteral("<div class=\"result-item\"><span class=\"item-info\">Q-7 SPRING</span><table><tr>") +
        cells({"0", "OH", "Paris", "1 week", "EASA", "5", "9", "7", "10"}) +
        QStringLiteral("</tr></table></div>");
    Dasi d(PnArgs{QStringLiteral("P-100"), {}, {}, {}});
    vxtest::CaptureStdout out;
    auto list = [](const QString& items) {
        return body(QStringLiteral("<c-product-list-page><c-product-search-detailv2>") + items +
                    QStringLiteral("</c-product-search-detailv2></c-product-list-page>"));
    };
    const auto got = dicts(d.parse(page_of(list(item + noMark))));
    ASSERT_EQ(got.size(), 2u) << "rows with a price that is no number, or too few cells, are dropped";
    EXPECT_EQ(got[0]["pn"], "P-100");
    EXPECT_EQ(got[0]["desc"], "VALVE");
    EXPECT_EQ(got[0]["cond"], "NS");
    EXPECT_EQ(got[0]["cert"], "129 Trace") << "new surplus always has the trace certificate";
    EXPECT_EQ(got[0]["location"], "Dallas");
    // The cell holds " 3\n days": line breaks and blanks inside a value shrink to one blank, and
    // those at the ends go.
    EXPECT_EQ(got[0]["delivery"], "3 days");
    EXPECT_EQ(got[0]["qty"], "7");
    EXPECT_EQ(got[0]["price"], 1234.5);
    EXPECT_EQ(got[1]["pn"], "Q-7 SPRING") << "no quantity mark: the whole header";
    EXPECT_EQ(got[1]["desc"], "Q-7 SPRING");
    EXPECT_EQ(got[1]["cert"], "EASA");
    // The two lines come from the row with the price "call": the failed conversion first, then the
    // reader's own message. The row is dropped and the reading goes on.
    EXPECT_NE(out.text().find("could not convert string to float: 'call'\nPrice has an error"),
              std::string::npos)
        << out.text();
    // No result item at all means nothing was found and gives the placeholder, whereas an item
    // without its header, as in the next check, means that the page has changed and is refused.
    EXPECT_EQ(dicts(d.parse(page_of(body("<p>none</p>"))))[0]["location"], "Not found (Vandrelix)");
    EXPECT_THROW(d.parse(page_of(body("<div class=\"result-item\"><table></table></div>"))),
                 PageNotUnderstood)
        << "a result item without its header";
    EXPECT_EQ(d.is_logged_in(page_of(body("<a class=\"login-link nav\">Log in</a>"))), false);
    EXPECT_EQ(d.is_logged_in(page_of(body("<a class=\"logout\">out</a>"))), true);
    EXPECT_EQ(d.login_path, QStringLiteral("https://store.dasi.example/storeDasi/login"));
    EXPECT_EQ(
        d.search_template_string,
        QStringLiteral("https://store.dasi.example/storeDasi/product-search?type=simple&searchterms={}"));
}

TEST(LasAeroReader, SecondResultTable) {
    ProviderEnv env(Json::object(), kRoots);
    // A complete row with a readable price, so it would turn up in the result if the reader took
    // the first result table instead of the second.
    const QString first = QStringLiteral("<table class=\"search-table\"><tr>") +
                          cells({"X", "IGNORED", "1", "1", "1"}) + QStringLiteral("</tr></table>");
    // P-1 adds its two quantities, 3 + 2 = 5, and has a cell too many, which is harmless. P-2 has
    // "-" as its second quantity. P-3 is dropped for its price "POA" and P-4 because it ends
    // before the price.
    const QString second =
        QStringLiteral("<table class=\"search-table wide\"><tr>") +
        cells({"Part", "Desc"}, QStringLiteral("th")) + QStringLiteral("</tr><tr>") +
        cells({"P-1", " VALVE\n", "3", "2", QString::fromUtf8("\u00a31,250.00"), "extra"}) +
        QStringLiteral("</tr><tr>") + cells({"P-2", "PUMP", "3", "-", QString::fromUtf8("\u00a35")}) +
        QStringLiteral("</tr><tr>") + cells({"P-3", "GONE", "1", "1", "POA"}) + QStringLiteral("</tr><tr>") +
        cells({"P-4", "SHORT", "1", "1"}) + QStringLiteral("</tr></table>");
    LasAero l(PnArgs{QStringLiteral("P-1"), {QStringLiteral("P-1")}, {}, {}});
    vxtest::CaptureStdout out;
    const auto got = dicts(l.parse(page_of(body(first + second))));
    ASSERT_EQ(got.size(), 2u);
    // The whole record is compared, so fields the table does not supply are pinned as well. The
    // key joins part number, host and price; the price is a number here and therefore appears as
    // 1250.0, not as the "1,250.00" of the cell.
    EXPECT_EQ(got[0],
              Json::parse(R"({"pn": "P-1", "desc": "VALVE", "supplier": "lasaero", "qty": 5, "cond": null,
        "cert": "", "delivery": "1 week", "location": null, "price": 1250.0, "host": "lasaero",
        "pk": "P-1 lasaero 1250.0", "state": 0, "link": ""})"));
    EXPECT_EQ(got[1]["qty"], "-") << "a quantity that is no whole number replaces the first";
    EXPECT_NE(out.text().find("Price has an error"), std::string::npos);
    const auto none = dicts(l.parse(page_of(body(first))));
    EXPECT_EQ(none[0]["location"], "Not found (Vandrelix)") << "fewer than two result tables: nothing found";
    EXPECT_TRUE(env.logged("No items "));
    EXPECT_FALSE(l.uses_action_mode()) << "the runtime loads the search address itself";
    // Even a page with a login form counts as logged in for this reader.
    EXPECT_EQ(l.is_logged_in(page_of(body("<form id=\"login\"></form>"))), true);
    EXPECT_EQ(l.search_link(0), QStringLiteral("https://lasaero.example/parts/?search_part=P-1"));
}

TEST(ProponentReader, GridRows) {
    ProviderEnv env(Json::object(), kRoots);
    // The id is filled in before the cells are added, so a percent sign in a cell could not be
    // mistaken for a place marker.
    auto row = [](int id, const QStringList& c) {
        return QStringLiteral("<tr id=\"%1\">").arg(id) + cells(c) + QStringLiteral("</tr>");
    };
    const QString euro = QString::fromUtf8("\u20ac");
    // Cells are found by position: part number in the third, price in the fifth, description in
    // the seventh, stock in the ninth, certificate in the twelfth. Row 2 has one extra "[object
    // Object]" cell, which must be left out before counting, or its values would all move by one.
    // P-3 is dropped for its price; P-4 and P-7 give no record although their price of 5 is
    // readable.
    const QString grid =
        QStringLiteral("<table class=\"kp-result-row ui-jqgrid-btable\"><tbody><tr "
                       "class=\"jqgfirstrow\"><td></td></tr>") +
        row(1, {"a", "b", "P-1", "x", "1,234.50 " + euro, "x", "VALVE", "x", "4", "x", "x", "EASA"}) +
        row(2, {"a", "[object Object]", "b", "P-2", "x", "", "x", "PUMP", "x", "Out of Stock", "x", "x",
                "FAA"}) +
        row(3, {"a", "b", "P-3", "x", "on request", "x", "SEAL", "x", "1", "x", "x", "OEM"}) +
        row(4, {"a", "b", "P-4", "x", "5", "x", "Part not recognized", "x", "1", "x", "x", "OEM"}) +
        row(7, {"a", "b", "P-7", "x", "5", "x", "AT POSITION 5", "x", "1", "x", "x", "OEM"}) +
        QStringLiteral("</tbody></table><ul class=\"gridnotes\"><li>Lead time is 45 calendar days</li></ul>");
    Proponent p;
    vxtest::CaptureStdout out;
    const auto got = dicts(p.parse(page_of(body(grid))));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["pn"], "P-1");
    EXPECT_EQ(got[0]["price"], 1234.5);
    EXPECT_EQ(got[0]["delivery"], "In stock");
    EXPECT_EQ(got[0]["cond"], "NE");
    EXPECT_EQ(got[0]["qty"], "4");
    EXPECT_EQ(got[0]["cert"], "EASA");
    EXPECT_EQ(got[1]["pn"], "P-2") << "an [object Object] cell does not count";
    // An empty price keeps the row, with an empty text as its price. Only a text that is no
    // number, such as "on request", drops it.
    EXPECT_EQ(got[1]["price"], "");
    // The row says "Out of Stock", so the delivery comes from the notes below the grid, of which
    // only the number of days and its unit are kept.
    EXPECT_EQ(got[1]["delivery"], "45 calendar days");
    EXPECT_NE(out.text().find("Out of stick in av"), std::string::npos);
    EXPECT_NE(out.text().find("Price has an error"), std::string::npos);

    // The notes are present but name no number of days. The delivery then stays the cell's own
    // "out of stock", here in small letters, and the reader prints that it found no lead time.
    const QString noNotes = QStringLiteral("<table class=\"kp-result-row ui-jqgrid-btable\"><tbody>") +
                            row(0, {"a", "b", "P-9", "x", "", "x", "D", "x", "out of stock", "x", "x", "E"}) +
                            QStringLiteral("</tbody></table><ul class=\"gridnotes\"><li>Call us</li></ul>");
    const auto stays = dicts(p.parse(page_of(body(noNotes))));
    EXPECT_EQ(stays[0]["delivery"], "out of stock");
    EXPECT_NE(out.text().find("Lead time in days not found."), std::string::npos);
    // The grid is there but has no rows: nothing was found, which is the placeholder and not an
    // error.
    EXPECT_EQ(
        dicts(p.parse(page_of(
            body("<table class=\"kp-result-row ui-jqgrid-btable\"><tbody></tbody></table>"))))[0]["location"],
        "Not found (Vandrelix)");
    EXPECT_THROW(p.parse(page_of(body("<table class=\"ui-jqgrid-btable\"></table>"))), PageNotUnderstood)
        << "the grid's class is taken word for word";
    // An out-of-stock row on a page without any notes list, and the row itself ends after the
    // stock cell. Unlike notes without a number of days, this makes the page fail.
    const QString notesMissing = QStringLiteral("<table class=\"kp-result-row ui-jqgrid-btable\"><tbody>") +
                                 row(0, {"a", "b", "P-9", "x", "1", "x", "D", "x", "out of stock"}) +
                                 QStringLiteral("</tbody></table>");
    EXPECT_THROW(p.parse(page_of(body(notesMissing))), PageNotUnderstood);
    EXPECT_EQ(p.pn(), QStringLiteral("10-631045-3"));
}

TEST(AJWReader, ResultItems) {
    ProviderEnv env(Json::object(), kRoots);
    // Paragraphs are read by position: part number, condition, one that is skipped, then the
    // certificate. The price is taken from the small element inside the price block.
    const QString item = QStringLiteral(
        "<div class=\"search-result grid\"><a href=\"/products/p-1\">img</a><p>\n P-1 </p><p>Overhauled</p>"
        "<p>ignored</p><p>FAA 8130</p><div "
        "class=\"product-item--price\"><small>$1,250.00</small></div></div>");
    // The price block has no small element, so its text "call" is not used and the price becomes
    // "make offer".
    const QString noPrice = QStringLiteral(
        "<div class=\"search-result\"><a href=\"/products/p-2\">x</a><p>P-2</p><p>NE</p><p>-</p><p>EASA</p>"
        "<div class=\"product-item--price\">call</div></div>");
    AJW a(PnArgs{QStringLiteral("P-1"), {QStringLiteral("P-1")}, {}, {}});
    vxtest::CaptureStdout quiet;
    const auto got = dicts(a.parse(page_of(body(item + noPrice))));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["pn"], "P-1");
    EXPECT_EQ(got[0]["cond"], "OH");
    EXPECT_EQ(got[0]["cert"], "FAA 8130");
    // The dollar sign and the comma are removed and the decimals stay as written.
    EXPECT_EQ(got[0]["price"], "1250.00") << "a text, not a number";
    EXPECT_EQ(got[0]["link"], "/products/p-1");
    EXPECT_EQ(got[1]["price"], "make offer");
    // Three paragraphs leave no place for the certificate, and the price block is missing too: the
    // page is refused rather than read in part.
    EXPECT_THROW(a.parse(page_of(
                     body("<div class=\"search-result\"><a href=\"x\">x</a><p>1</p><p>2</p><p>3</p></div>"))),
                 PageNotUnderstood);
    EXPECT_EQ(a.search_link(0), QStringLiteral("https://ajw.example/a/search?type=product&q=P-1"));
    EXPECT_TRUE(a.refresh_when_asleep);

    // The product page's quantity, under the root however the link is written.
    auto drv = std::make_shared<vxtest::ScriptedDriver>();
    // What the driver shows for the product page. Only this text is set; the address is left for
    // crawl to open and is checked afterwards.
    drv->source =
        "<html><body><form id=\"addToCartForm-product-template\"><div id=\"variant-inventory\">\n 3 in stock "
        "</div></form></body></html>";
    morvane::ScraperOptions o;
    o.name = QStringLiteral("ajw");
    o.driver = drv;
    o.brute_mode = true;
    morvane::Scraper s(o);
    auto offer =
        morvane::data::AvItem::create(Json{{"host", "ajw"}, {"pn", "P-1"}, {"link", "/products/p-1"}});
    // crawl answers true and writes the quantity into this same offer, with the blanks and the
    // line break around the text removed.
    EXPECT_EQ(a.crawl(s, offer), true);
    EXPECT_EQ(offer->qty(), "3 in stock");
    EXPECT_EQ(drv->url, "https://ajw.example/products/p-1");
    // Only the page changes; scraper and offer stay the same. The false result is therefore due to
    // the missing inventory element.
    drv->source = "<html><body><p>gone</p></body></html>";
    EXPECT_EQ(a.crawl(s, offer), false) << "no inventory on the product page: a failed visit";
}

TEST(WencorReader, BlocksOfTheSearchedPartNumber) {
    ProviderEnv env(Json::object(), kRoots);
    // The price class is a parameter because the reader compares it as one text, including the
    // order of its words.
    auto block = [](const QString& pn, const QString& priceClass) {
        return QStringLiteral("<div class=\"item-details-preview\"><h4> ") + pn +
               QStringLiteral(" </h4><span class=\"") + priceClass +
               QStringLiteral("\"> $12.00 </span><div class=\"stock-quantity\"> 40 </div></div>");
    };
    // Written in small letters while the page has "AB-1": the comparison ignores case, and the
    // record keeps the page's spelling.
    Wencor w(PnArgs{QStringLiteral("ab-1"), {}, {}, {}});
    vxtest::CaptureStdout out;
    // Only the first block counts. The second has a longer part number, which must not pass as a
    // match, and the third has the right one but its price classes in another order.
    const auto got = dicts(w.parse(page_of(body(block("AB-1", "price new price-small item-price") +
                                                block("AB-1-ALT", "price new price-small item-price") +
                                                block("AB-1", "price new item-price price-small")))));
    ASSERT_EQ(got.size(), 1u);
    // The block shows only part number, price and quantity. Condition, certificate and delivery
    // are therefore fixed values of the reader. The price stays the page's text with its dollar
    // sign, also inside the key.
    EXPECT_EQ(got[0],
              Json::parse(R"({"pn": "AB-1", "desc": "", "supplier": "wencor", "qty": "40", "cond": "NE",
        "cert": "FAA 8130 / EASA / Equivalent", "delivery": "stock", "location": null, "price": "$12.00",
        "host": "wencor", "pk": "AB-1 wencor $12.00", "state": 0, "link": "AB-1"})"));
    // Just the block with the other part number is logged this way; the one with the unreadable
    // price class is not.
    EXPECT_EQ(env.lines_of("wencor", "a block of another part number"), 1);
    size_t tries = 0;
    // Counts the message by searching again one character after each hit. Two are expected,
    // matching the two blocks that give no record.
    for (size_t at = out.text().find("Trying another div in wencor"); at != std::string::npos;
         at = out.text().find("Trying another div in wencor", at + 1))
        ++tries;
    EXPECT_EQ(tries, 2u);
    EXPECT_EQ(dicts(w.parse(page_of(body("<p>none</p>"))))[0]["location"], "Not found (Vandrelix)");
}

TEST(SkySparesReader, PartPageRows) {
    ProviderEnv env(Json::object(), kRoots);
    // Builds n rows in which row i has the quantity i + 10, so a quantity tells which row was
    // read. Row 0 plays the heading, with "Price" in place of a number. The hidden input supplies
    // the part number, which is not in the rows.
    auto rows = [](int n, const QString& price = QString::fromUtf8("\u00a3 12.50")) {
        QString out = QStringLiteral("<input name=\"part_number\" value=\"110-0118\">");
        for (int i = 0; i < n; ++i)
            out += QStringLiteral("<div class=\"row\"><div class=\"col-1\">%1</div><div "
                                  "class=\"col-2\"><span> NE </span></div>"
                                  "<div class=\"col-3\"><span class=\"hidden-xs\">\nFAA   8130</span></div>"
                                  "<div class=\"col-4\"> %2 </div><div class=\"col-5\">%3</div></div>")
                       .arg(i)
                       .arg(i + 10)
                       .arg(i == 0 ? QStringLiteral("Price") : price);
        return out;
    };
    SkySpares s;
    // This reader gets the answer of a request, a status and a text, instead of a parsed page.
    auto read = [&](int status, const QString& text) {
        return dicts(s.parse(morvane::FetchedPage{morvane::PostAnswer{status, text}}));
    };
    // The reader takes row 1 and row n-1. With n = 2 both are row 1, hence two equal records.
    const auto two = read(200, rows(2));
    ASSERT_EQ(two.size(), 2u) << "two cells: row 1 twice";
    EXPECT_EQ(two[0], two[1]);
    EXPECT_EQ(two[0]["qty"], "11");
    EXPECT_EQ(two[0]["price"], 12.5);
    EXPECT_EQ(two[0]["cert"], "FAA 8130");
    EXPECT_EQ(two[0]["cond"], "NE");
    EXPECT_EQ(two[0]["pn"], "110-0118");
    const auto five = read(200, rows(5));
    ASSERT_EQ(five.size(), 2u);
    EXPECT_EQ(five[0]["qty"], "11");
    // With n = 5 the second row read is row 4, whose quantity is 4 + 10 = 14.
    EXPECT_EQ(five[1]["qty"], "14") << "rows 1 and n-1 only";
    EXPECT_EQ(read(200, rows(2, QStringLiteral("1,250.00")))[0]["location"], "Not found (Vandrelix)")
        << "a price with a thousands comma is no number";
    // Status 404 is an ordinary answer, that the part is unknown, and gives the placeholder.
    // Status 500 is refused although its rows could be read, so the text does not make up for the
    // status.
    EXPECT_EQ(read(404, QStringLiteral("<h1>No such part</h1>"))[0]["location"], "Not found (Vandrelix)");
    EXPECT_THROW(read(500, rows(2)), PageNotUnderstood);
    EXPECT_THROW(read(200, QStringLiteral("<div class=\"col-1\"></div>")), PageNotUnderstood)
        << "no part number input";
    EXPECT_THROW(s.parse(morvane::FetchedPage{false}), PageNotUnderstood) << "the in-page request failed";
}

TEST(SkySpares, SearchGetterLogInAndVisits) {
    ProviderEnv env(Json::object(), kRoots);
    // The first part number holds a slash, a blank and a hash, which have a meaning of their own
    // in an address. They must arrive as %2F, %20 and %23; left as they are, the slash would start
    // a new path segment and the hash would cut off the rest.
    SkySpares s(PnArgs{QStringLiteral("x"), {QStringLiteral("A/1 #2"), QStringLiteral("B")}, {}, {}});
    vxtest::CaptureStdout quiet;
    EXPECT_EQ(
        s.search_link_getter(0),
        Json::parse(R"(["https://skyspares.example/part/A%2F1%20%232/?from=search&inline=true", "", "GET"])"))
        << "the part number is one path segment";
    // Asking for the address also leaves the reader at that index, here the first of the list.
    EXPECT_EQ(s.pn_i(), 0);
    EXPECT_TRUE(s.uses_post_mode());
    EXPECT_FALSE(s.uses_action_mode());
    EXPECT_EQ(s.login_path, QStringLiteral("https://skyspares.example"));
    const auto page = page_of(QStringLiteral("<p>x</p>"));
    // The first call answers false and later ones true for the same page, so the three checks
    // depend on their order and on no earlier call to this object.
    EXPECT_EQ(s.is_logged_in(page), false);
    EXPECT_EQ(s.is_logged_in(page), true);
    EXPECT_EQ(s.is_logged_in(page), true);
}
