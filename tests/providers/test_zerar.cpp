// The Zerar reader over result pages, the detail page over a scripted browser, and the choice of
// the search path.
#include "ProviderTestEnv.h"

#include "morvane/bot/data/AvItem.h"
#include "plugin/providers/Zerar.h"
#include "support/ScriptedDriver.h"

using namespace plugin::providers;
using Json = nlohmann::ordered_json;
using vxtest::dicts;
using vxtest::page_of;
using vxtest::ProviderEnv;

namespace {

// Every ProviderEnv in these tests gets this root. It ends in a slash, while the last test expects
// the reader's host without it, so the paths built on the host start with their own slash.
const Json kRoots = {{"zerar", "https://shop.example/"}};

// The rows must sit inside the div with this id, since a page without it makes parse() throw
// PageNotUnderstood instead of giving an empty answer.
QString results(const QString& rows) {
    return QStringLiteral("<html><body><div id=\"resultsList\">") + rows +
           QStringLiteral("</div></body></html>");
}

// The default row is an exchange row: net price 2,345.00 plus a core charge of 1,500.00, read as
// an outright offer at 3845.0 and an exchange offer at 2345.0. Each member is a whole HTML
// fragment, so a case can drop a cell by assigning an empty QString or replace it without touching
// the others.
struct Row {
    QString price = QStringLiteral("<div class=\"textRight\"><span id=\"prodNetPrice\">$2,345.00</span>"
                                   "<div class=\"basefont light level5\">Core Charge $1,500.00</div></div>");
    QString pn = QStringLiteral("<a class=\"productMainLink\" href=\"/p/1\">P-1</a>");
    QString desc = QStringLiteral("<div class=\"basefont breakWord level5\">VALVE</div>");
    QString stock = QStringLiteral("<div class=\"totalInventoryCount\">12 in stock</div>");
    QString html() const {
        return QStringLiteral("<div class=\"productLineItem\">") + pn + desc + price + stock +
               QStringLiteral("</div>");
    }
};

// Leaves out the core charge div, which turns the default row into one that gives a single offer
// at the net price. The text goes into the HTML unchanged, so a case can pass line breaks or words
// in place of an amount.
Row plain(const QString& price = QStringLiteral("$99.50")) {
    Row r;
    r.price = QStringLiteral("<div class=\"textRight\"><span id=\"prodNetPrice\">") + price +
              QStringLiteral("</span></div>");
    return r;
}

} // namespace

TEST(ZerarReader, ExchangeRowsGiveAnOutrightAndAnExchangeOffer) {
    ProviderEnv env(Json::object(), kRoots);
    Zerar z(PnArgs{QStringLiteral("285W0024-1B"), {}, {}, {}});
    vxtest::CaptureStdout out;
    const auto got = dicts(
        z.parse(vxtest::site_page(QStringLiteral("zerar"), QStringLiteral("results-285W0024-1B.html"))));
    // ASSERT ends the test here on a wrong count; the indexing up to got[2] below relies on it.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0]["price"], 3845.0);
    EXPECT_EQ(got[0]["delivery"], "2 days");
    EXPECT_EQ(got[1]["price"], 2345.0);
    EXPECT_EQ(got[1]["delivery"], "2 days (Exchange Price)");
    // The two offers of one exchange row differ in price and delivery and share the rest.
    for (int i : {0, 1}) {
        EXPECT_EQ(got[i]["pn"], "285W0024-1B") << "blanks and newlines around the link text go";
        EXPECT_EQ(got[i]["desc"], "BOLT,HEX HEAD") << "quotes and blank pairs go";
        EXPECT_EQ(got[i]["link"], "/aviation-supply/p/285W0024-1B");
        EXPECT_EQ(got[i]["qty"], "12") << "the stock count as a digit text";
        EXPECT_EQ(got[i]["host"], "zerar");
        EXPECT_EQ(got[i]["supplier"], "zerar");
    }
    // The key joins part number, shop and price with blanks, and the price keeps its decimal, so
    // the outright and the exchange offer of one part get different keys.
    EXPECT_EQ(got[0]["pk"], "285W0024-1B zerar 3845.0");
    EXPECT_EQ(got[2]["pn"], "285W0024-1B-N");
    EXPECT_EQ(got[2]["price"], 99.5);
    EXPECT_EQ(got[2]["delivery"], "30 days");
    // A number here, unlike the text "12" above: a row with a lead time gets the fixed quantity 1
    // instead of a count read from the page. Json compares the types too, so "1" would fail.
    EXPECT_EQ(got[2]["qty"], 1);
    EXPECT_EQ(env.lines_of("zerar", "Item is not exchange!"), 1);
    EXPECT_EQ(env.lines_of("zerar", "Not an exchange because no keyword Core Charge found in item"), 1);
}

// Each case feeds one page of rows to the reader and compares price, delivery and quantity in
// offer order. Part number and description are the same for all cases, so the loop checks them
// against constants.
TEST(ZerarReader, RowCases) {
    ProviderEnv env(Json::object(), kRoots);
    struct Case {
        const char* name;
        QString rows;
        // Each entry is a Json array read by position, 0 to 2, with nullptr for a field the reader
        // leaves unset. An empty vector means that no row survives and the placeholder offer is
        // expected.
        std::vector<Json> want; // price, delivery, qty per offer
        const char* printed = "";
    };
    // The word after the amount keeps the core charge from being recognised, so one offer at 20.0
    // is expected, not a pair at 1520.0 and 20.0.
    Row coreJunk;
    coreJunk.price =
        QStringLiteral("<div class=\"textRight\"><span id=\"prodNetPrice\">$20.00</span>"
                       "<div class=\"basefont light level5\">Core Charge $1,500.00 each</div></div>");
    Row priceOutsideBox;
    priceOutsideBox.price = QStringLiteral("<p><span id=\"prodNetPrice\">$7.25</span></p>");
    Row noPrice;
    noPrice.price = QString();
    // The expected message quotes 'callus': blanks are taken out of the price text before it is
    // converted to a number.
    Row badPrice = plain(QStringLiteral("call us"));
    // The first text in the stock box is two blanks and the 12 sits in a nested element. The
    // reader goes by the first text, so the quantity stays null and the delivery asks for a human.
    Row blankStock = plain();
    blankStock.stock = QStringLiteral("<div class=\"totalInventoryCount\">  <b>12</b></div>");
    // The number is taken out of the lead time text: " 45 day lead time " becomes "45 days", with
    // quantity 1.
    Row leadTime = plain();
    leadTime.stock =
        QStringLiteral("<a class=\"outOfStock\">x</a><div class=\"basefont light level5 floatleft\">"
                       " 45 day lead time </div>");
    // The out-of-stock mark alone gives quantity 0, which is distinct from the null of a row with
    // neither mark nor stock.
    Row outOfStock = plain();
    outOfStock.stock = QStringLiteral("<a class=\"outOfStock\">x</a>");
    Row neither = plain();
    neither.stock = QString();
    // With no delivery text to extend, the exchange offer carries the bare "(Exchange Price)"
    // without a leading blank, and the outright offer's delivery stays null.
    Row exchangeNeither;
    exchangeNeither.stock = QString();
    Row noLink = plain();
    noLink.pn = QString();
    Row noDesc = plain();
    noDesc.desc = QString();
    // White space inside the link text goes as well as around it: "P-", a line break and "1" must
    // come out as "P-1". The price loses its line breaks, dollar sign and comma to become 1234.56.
    Row tolerant = plain(QStringLiteral("\n $1,234.56\n"));
    tolerant.pn =
        QStringLiteral("<a class=\"productMainLink big\" href=\"/p/1\">\n  P-\n1  </a><span>extra</span>");
    tolerant.desc = QStringLiteral("<div class=\"basefont breakWord level5\">  VALVE  </div><div>more</div>");

    // The skip cases with a plain row after the bad one show that reading goes on: the 99.5 offer
    // comes from that second row. The case without a description has no second row and so ends in
    // the placeholder.
    const std::vector<Case> cases = {
        {"a core charge text with more after the amount is a plain row",
         coreJunk.html(),
         {{20.0, "2 days", "12"}}},
        {"a price outside the price box", priceOutsideBox.html(), {{7.25, "2 days", "12"}}},
        {"no price: skipped",
         noPrice.html() + plain().html(),
         {{99.5, "2 days", "12"}},
         "Price is not available skipping item"},
        {"a price that is no number: skipped",
         badPrice.html() + plain().html(),
         {{99.5, "2 days", "12"}},
         "could not convert string to float: 'callus'"},
        {"a blank first text of the stock box",
         blankStock.html(),
         {{99.5, "Needs human verification", nullptr}}},
        {"out of stock with lead time", leadTime.html(), {{99.5, "45 days", 1}}},
        {"out of stock without lead time", outOfStock.html(), {{99.5, "Out of stock", 0}}},
        {"neither stock nor out-of-stock mark", neither.html(), {{99.5, nullptr, nullptr}}},
        {"an exchange row without stock keeps both offers",
         exchangeNeither.html(),
         {{3845.0, nullptr, nullptr}, {2345.0, "(Exchange Price)", nullptr}}},
        {"no part-number link: skipped silently", noLink.html() + plain().html(), {{99.5, "2 days", "12"}}},
        {"no description: skipped", noDesc.html(), {}, "basefont breakWord level5"},
        {"extra classes, cells and white space", tolerant.html(), {{1234.56, "2 days", "12"}}},
    };
    for (const Case& c : cases) {
        Zerar z(PnArgs{QStringLiteral("P-1"), {}, {}, {}});
        vxtest::CaptureStdout out;
        const auto got = dicts(z.parse(page_of(results(c.rows))));
        // parse() does not hand back an empty list when no row is usable; it gives one placeholder
        // offer, recognised by its location.
        if (c.want.empty()) {
            ASSERT_EQ(got.size(), 1u) << c.name;
            EXPECT_EQ(got[0]["location"], "Not found (Vandrelix)") << c.name;
        } else {
            // An ASSERT inside the loop ends the whole test, so a wrong count also stops the cases
            // after it. It guards the indexing of both lists below.
            ASSERT_EQ(got.size(), c.want.size()) << c.name;
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i]["price"], c.want[i][0]) << c.name << " #" << i;
                EXPECT_EQ(got[i]["delivery"], c.want[i][1]) << c.name << " #" << i;
                EXPECT_EQ(got[i]["qty"], c.want[i][2]) << c.name << " #" << i;
                EXPECT_EQ(got[i]["pn"], "P-1") << c.name;
                EXPECT_EQ(got[i]["desc"], "VALVE") << c.name;
            }
        }
        // The capture is created anew in each round, so the text searched here belongs to this
        // case alone.
        EXPECT_NE(out.text().find(c.printed), std::string::npos) << c.name << ": " << out.text();
    }
}

// Separates two pages that both lack offers: one where the search found nothing, which is a normal
// answer, and one whose layout is not recognised, which is an error.
TEST(ZerarReader, EmptyAndChangedPages) {
    ProviderEnv env(Json::object(), kRoots);
    Zerar z(PnArgs{QStringLiteral("NOPE-1"), {}, {}, {}});
    const auto none =
        dicts(z.parse(vxtest::site_page(QStringLiteral("zerar"), QStringLiteral("no-result.html"))));
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0]["pk"], "NOPE-1 zerar 0.01") << "no rows: the placeholder";
    EXPECT_EQ(none[0]["location"], "Not found (Vandrelix)");
    // Caught by hand so that the message can be compared as well as the type. The failure line is
    // reached only when parse() returns normally.
    try {
        z.parse(vxtest::site_page(QStringLiteral("zerar"), QStringLiteral("changed.html")));
        ADD_FAILURE() << "a page without its result list was read";
    } catch (const PageNotUnderstood& e) {
        EXPECT_STREQ(e.what(), "Page not understood: zerar NOPE-1: no div with id \"resultsList\"");
    }
    // Both pages were parsed in the same environment, so a count of one also shows that the page
    // without results was not saved.
    ASSERT_EQ(env.saved_pages().size(), 1u);
    EXPECT_TRUE(env.saved_pages()[0].endsWith(QStringLiteral("-zerar-NOPE-1.html")));
}

// The page holds one row outside an empty result list, so the answer tells which layout was read:
// the placeholder for the single layout, 99.5 for the bulk one.
TEST(ZerarReader, BulkLayoutReadsTheMultiOrderLines) {
    ProviderEnv env(Json::object(), kRoots);
    Zerar z(PnArgs{QStringLiteral("x"), {QStringLiteral("A"), QStringLiteral("B")}, {}, {}});
    const QString page = QStringLiteral("<html><body><div class=\"MLOItemLine\">") + plain().pn +
                         plain().desc + plain().price +
                         QStringLiteral("</div><div id=\"resultsList\"></div></body></html>");
    EXPECT_EQ(dicts(z.parse(page_of(page)))[0]["location"], "Not found (Vandrelix)")
        << "one item: the single layout";
    // The bulk layout needs both conditions: one_item off and more than one part number in the
    // list. The parse above had two numbers but one_item still on; the last one has it off but a
    // single number.
    z.one_item = false;
    const auto got = dicts(z.parse(page_of(page)));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["price"], 99.5);
    z.set_pn_list({QStringLiteral("A")});
    EXPECT_EQ(dicts(z.parse(page_of(page)))[0]["location"], "Not found (Vandrelix)")
        << "one part number takes the single layout even with one_item off";
}

// crawl() visits the offer's link and writes condition and certificate into the offer it was
// given, so the results are read back from that same object.
TEST(ZerarDetail, ConditionAndCertificateFromTheDetailPage) {
    ProviderEnv env(Json::object(), kRoots);
    struct Case {
        const char* name;
        QString cond;
        QString cert;
        bool table = true;
        Json wantCond;
        Json wantCert;
    };
    // A condition of "Serviceable" or "OVERHAULED" gives FAA 8130 whatever the certificate cell
    // says, even "No". Otherwise a yes in any letter case decides, and without one it is OEM.
    // Conditions with no code of their own are cut to two letters, so "New" gives "Ne"; the "NE"
    // of the last case is the default for a missing table.
    const std::vector<Case> cases = {
        {"new surplus and a yes", "New Surplus", "YES, 8130-3", true, "NS", "FAA 8130"},
        {"serviceable needs no certificate cell", "Serviceable", "No", true, "SV", "FAA 8130"},
        {"overhauled", "OVERHAULED", "", true, "OH", "FAA 8130"},
        {"yes in any case", "New", "The answer is Yes", true, "Ne", "FAA 8130"},
        {"no", "AR", "No", true, "AR", "OEM"},
        {"an empty certificate cell", "AR", "", true, "AR", "OEM"},
        {"no technical data table", "", "", false, "NE", "OEM"},
    };
    for (const Case& c : cases) {
        QString cells;
        // The values are found by position: cell 11 holds the condition and cell 16 the
        // certificate, so 17 cells are needed to reach the last one. In each cell the value is the
        // third div, after the key and the colon.
        for (int i = 0; i < 17; ++i) {
            const QString third = i == 11 ? c.cond : i == 16 ? c.cert : QStringLiteral("Spec %1").arg(i);
            cells +=
                QStringLiteral("<td><div>k</div><div>:</div><div>") + third + QStringLiteral("</div></td>");
        }
        const QString html =
            c.table ? QStringLiteral(
                          "<table class=\"fullWidth separate spacing15 basefont statictechspecs\"><tr>") +
                          cells + QStringLiteral("</tr></table>")
                    : QStringLiteral("<p>moved</p>");
        // The test keeps its own pointer to the driver so that it can read the visited address
        // after the crawl.
        auto drv = std::make_shared<vxtest::ScriptedDriver>();
        drv->source = QStringLiteral("<html><body>%1</body></html>").arg(html).toStdString();
        morvane::ScraperOptions o;
        o.name = QStringLiteral("zerar");
        o.driver = drv;
        o.brute_mode = true;
        morvane::Scraper s(o);
        Zerar z(PnArgs{QStringLiteral("P-1"), {}, {}, {}});
        // The link starts with two slashes, which by URL rules would make "aviation-supply" the
        // host name. The address check below makes sure that it is joined to the shop's root as a
        // path instead.
        auto offer = morvane::data::AvItem::create(Json{{"host", "zerar"},
                                                        {"pn", "P-1"},
                                                        {"price", 1.0},
                                                        {"supplier", "zerar"},
                                                        {"link", "//aviation-supply/p/P-1"}});
        vxtest::CaptureStdout quiet;
        EXPECT_EQ(z.crawl(s, offer), true) << c.name;
        EXPECT_EQ(offer->cond(), c.wantCond) << c.name;
        EXPECT_EQ(offer->cert(), c.wantCert) << c.name;
        EXPECT_EQ(drv->url, "https://shop.example/aviation-supply/p/P-1") << "the link lands under the root";
    }
    // An offer without a link is a failed visit.
    auto drv = std::make_shared<vxtest::ScriptedDriver>();
    morvane::ScraperOptions o;
    o.name = QStringLiteral("zerar");
    o.driver = drv;
    morvane::Scraper s(o);
    Zerar z(PnArgs{QStringLiteral("P-1"), {}, {}, {}});
    auto linkless = morvane::data::AvItem::create(Json{{"host", "zerar"}, {"pn", "P-1"}});
    EXPECT_EQ(z.crawl(s, linkless), false);
}

// Covers what a reader built without arguments starts with, then the login check and the building
// from keyword arguments.
TEST(Zerar, ConstructionAndLoggedInTest) {
    ProviderEnv env(Json::object(), kRoots);
    Zerar z;
    EXPECT_EQ(z.label, QStringLiteral("zerar"));
    EXPECT_EQ(z.host, QStringLiteral("https://shop.example"));
    EXPECT_EQ(z.login_path, QStringLiteral("https://shop.example/aviation-supply/login"));
    EXPECT_EQ(z.browser_profile_id, QStringLiteral("zerar-bot"));
    EXPECT_EQ(z.pn(), QStringLiteral("285W0024-1B"));
    EXPECT_TRUE(z.uses_action_mode());
    // The braces stay in the template as the slot for the search text.
    EXPECT_EQ(z.search_template_string,
              QStringLiteral("https://shop.example/aviation-supply/search?text={}"));
    EXPECT_EQ(z.data_model.name, QStringLiteral("AvItem"));
    EXPECT_TRUE(Zerar::ONE_ITEM);
    // One list item with a header-locations id is enough to count as logged in.
    EXPECT_EQ(z.is_logged_in(page_of(QStringLiteral("<ul><li id=\"header-locations-A\">x</li></ul>"))), true);
    EXPECT_EQ(z.is_logged_in(vxtest::site_page(QStringLiteral("zerar"), QStringLiteral("login.html"))),
              false);
    EXPECT_THROW(Zerar::from_kwargs(Json::parse(R"({"label": "x"})")), std::invalid_argument);
    // With a list and no single part number, pn() answers the first of the list.
    EXPECT_EQ(Zerar::from_kwargs(Json::parse(R"({"pn_list": ["A", "B"]})"))->pn(), QStringLiteral("A"));
}
