// PartsBase: the market-summary reader, the logged-in test, construction from a host's args,
// and the RFQ basket reader (also without any configuration, as the front end calls it).
#include "ProviderTestEnv.h"

#include "plugin/providers/PartsBase.h"

using namespace plugin::providers;
using Json = nlohmann::ordered_json;
using vxtest::dicts;
using vxtest::page_of;
using vxtest::ProviderEnv;

namespace {

// The root is kept under the class's own name; a provider built with another label still finds it
// there.
const Json kRoots = {{"partsbase", "https://app.partsbase.example"}};

// The row carries a second class, so the reader has to match one class among several. The price
// table stands beside the row, not inside it, and both arguments go into the page unescaped.
QString listing(const QString& badge, const QString& table) {
    return QStringLiteral(
               "<html><body><div class=\"listingPartsRow extra\"><div class=\"text-center col-sm--\">"
               "<span class=\"badge\">") +
           badge + QStringLiteral("</span></div></div>") + table + QStringLiteral("</body></html>");
}

// Condition and price are separate cells of one row; a case below leaves out the condition cell by
// writing its row by hand.
QString price_row(const QString& cond, const QString& price) {
    return QStringLiteral("<div class=\"data row\"><div class=\"ccSummary\">") + cond +
           QStringLiteral("</div><div class=\"priceSummary\">") + price + QStringLiteral("</div></div>");
}

QString table(const QString& rows) {
    return QStringLiteral("<div class=\"marketPriceTable\">") + rows + QStringLiteral("</div>");
}

} // namespace

TEST(PartsBaseReader, MarketSummaryCases) {
    ProviderEnv env(Json::object(), kRoots);
    // The expected values are Json so that text, number and null stay distinct: a price that was
    // read is text, such as "950.00", while a price that was not read is the number 0.
    struct Case {
        const char* name;
        QString page;
        Json qty;
        Json cond;
        Json price;
        const char* printed = "";
    };
    // In the first case the reader goes through both rows. NE with 1,200.00 is overwritten by OH
    // with "$950.00 ", which loses its dollar sign and trailing blank and becomes "950.00". The
    // quantity is the badge's text joined to the words without a blank, so 7 gives "7suppliers
    // available". In the case without a condition, the first row has already set SV, which stays,
    // but its price of 10 is not kept: the offer ends with 0.
    const std::vector<Case> cases = {
        {"the last price row wins",
         listing("7", table(price_row("NE", "$1,200.00") + price_row("OH", "$950.00 "))),
         "7suppliers available", "OH", "950.00"},
        {"no price rows", listing("7", table(QString())), "7suppliers available", nullptr, 0},
        {"no market-price table", listing("3", QString()), "3suppliers available", nullptr, 0,
         "No price found"},
        {"an empty last price", listing("2", table(price_row("NE", "$"))), "2suppliers available", "NE", 0},
        {"an empty earlier price is overwritten",
         listing("2", table(price_row("NE", "$ ") + price_row("overhauled", "$1,000"))),
         "2suppliers available", "OH", "1000"},
        {"a row without condition stops the reading",
         listing("2",
                 table(price_row("SV", "$10") +
                       QStringLiteral("<div class=\"data row\"><div class=\"priceSummary\">$5</div></div>"))),
         "2suppliers available", "SV", 0, "No price found"},
        {"a white-space badge counts as its text", listing(" ", QString()), " suppliers available", nullptr,
         0},
    };
    for (const Case& c : cases) {
        // A new provider for each case keeps anything remembered from one page out of the next.
        PartsBase p(PnArgs{QStringLiteral("285W0024-1B"), {}, {}, {}});
        // The capture has to start before parse, since the reader prints its message while it
        // reads.
        vxtest::CaptureStdout out;
        const auto got = dicts(p.parse(page_of(c.page)));
        // This is an ASSERT because the lines below index the first offer.
        ASSERT_EQ(got.size(), 1u) << c.name;
        EXPECT_EQ(got[0]["qty"], c.qty) << c.name;
        EXPECT_EQ(got[0]["cond"], c.cond) << c.name;
        EXPECT_EQ(got[0]["price"], c.price) << c.name;
        EXPECT_EQ(got[0]["supplier"], "partsbase") << c.name;
        EXPECT_EQ(got[0]["pn"], "285W0024-1B") << c.name;
        EXPECT_NE(out.text().find(c.printed), std::string::npos) << c.name << ": " << out.text();
    }
    const auto site = dicts(PartsBase().parse(
        vxtest::site_page(QStringLiteral("partsbase"), QStringLiteral("results-noprice.html"))));
    EXPECT_EQ(site[0]["qty"], "3suppliers available");
}

TEST(PartsBaseReader, PagesWithoutAListing) {
    ProviderEnv env(Json::object(), kRoots);
    PartsBase p(PnArgs{QStringLiteral("NONE-1"), {}, {}, {}});
    // The message is checked here as well as the type: it must name the class that was looked for,
    // which is what a maintainer needs when the site changes its markup.
    try {
        p.parse(page_of(QStringLiteral("<p>nothing</p>")));
        ADD_FAILURE() << "a page without a listing after a search that found one was read";
    } catch (const PageNotUnderstood& e) {
        EXPECT_NE(std::string(e.what()).find("listingPartsRow"), std::string::npos);
    }
    EXPECT_THROW(p.parse(page_of(listing("", QString()))), PageNotUnderstood) << "a badge without text";
    // A page object with nothing in it is refused too, so a failed search cannot pass for one
    // without offers.
    EXPECT_THROW(p.parse(morvane::FetchedPage{}), PageNotUnderstood)
        << "a search that failed answers no page";
}

TEST(PartsBase, LoggedInTestAnswersFalseOnceAfterConstruction) {
    ProviderEnv env(Json::object(), kRoots);
    PartsBase p;
    const auto plain = page_of(QStringLiteral("<p>dashboard</p>"));
    const auto form = vxtest::site_page(QStringLiteral("partsbase"), QStringLiteral("login.html"));
    // The same page gives false and then true, so the provider remembers that it has been asked.
    // The order of these calls therefore matters, and only from the second one on does the answer
    // depend on the page.
    EXPECT_EQ(p.is_logged_in(plain), false) << "the first test";
    EXPECT_EQ(p.is_logged_in(plain), true);
    EXPECT_EQ(p.is_logged_in(form), false) << "the log-in form";
    EXPECT_EQ(p.is_logged_in(page_of(QStringLiteral("<input id=\"user\">"))), true)
        << "both inputs are needed";
}

TEST(PartsBase, ConstructionFromArgs) {
    ProviderEnv env(Json::object(), kRoots);
    // The args' chrome_id ends up as browser_profile_id. The label is pb2, yet both addresses
    // below start with the root listed under partsbase: the root does not follow the label.
    const auto p = PartsBase::from_kwargs(Json::parse(R"({"label": "pb2", "chrome_id": "pb-2"})"));
    EXPECT_EQ(p->label, QStringLiteral("pb2"));
    EXPECT_EQ(p->browser_profile_id, QStringLiteral("pb-2"));
    EXPECT_EQ(p->login_path, QStringLiteral("https://app.partsbase.example/landing/login"));
    EXPECT_EQ(p->search_template_string, QStringLiteral("https://app.partsbase.example/search"))
        << "no place for the part number: the form takes it";
    // A label of the wrong type is refused, not turned into text.
    EXPECT_THROW(PartsBase::from_kwargs(Json::parse(R"({"label": 5})")), std::invalid_argument);
}

TEST(PartsBaseBasket, ReadsEveryBasketLineWithItsSupplier) {
    ProviderEnv env(Json::object(), kRoots);
    PartsBaseBasket b;
    vxtest::CaptureStdout quiet;
    const auto got =
        dicts(b.parse(vxtest::site_page(QStringLiteral("partsbase"), QStringLiteral("basket.html"))));
    // The three lines are checked by position, so the offers must come in the order of the basket.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0]["pn"], "285W0024-1B");
    EXPECT_EQ(got[0]["desc"], "ABCDEF") << "line breaks and blank pairs go";
    EXPECT_EQ(got[0]["cond"], "OH");
    EXPECT_EQ(got[0]["qty"], "5") << "the input's value, not the cell's text";
    EXPECT_EQ(got[0]["supplier"], "Acme Aero");
    EXPECT_EQ(got[0]["price"], 0);
    EXPECT_EQ(got[0]["delivery"], "TBD");
    EXPECT_EQ(got[0]["host"], "partsbasebasket");
    EXPECT_EQ(got[1]["supplier"], "Acme Aero") << "the group's supplier, from its first line";
    EXPECT_EQ(got[1]["desc"], "VALVE ASSY") << "single blanks stay";
    EXPECT_EQ(got[1]["cond"], "NS");
    EXPECT_EQ(got[2]["supplier"], "Acme Aero") << "an empty supplier takes the previous group's";
    // The scraper has only default options and the offer is null, which is enough because crawl
    // has nothing to fetch here.
    morvane::Scraper noBrowser{morvane::ScraperOptions{}};
    EXPECT_EQ(b.crawl(noBrowser, nullptr), true) << "basket offers have no detail step";
}

TEST(PartsBaseBasket, BasketCases) {
    ProviderEnv env(Json::object(), kRoots);
    // The basket nests its tables: an outer row holds an inner table with the lines of one
    // supplier. The reader depends on that outer row, as the case with a line directly in the
    // basket shows.
    auto group = [](const QString& supplier, const QString& lines) {
        (void)supplier;
        return QStringLiteral("<tr><td><table><tbody>") + lines +
               QStringLiteral("</tbody></table></td></tr>");
    };
    // The cells are read by position: the part number is the second, the supplier's span the
    // third, then description and condition, and the quantity input sits in the seventh.
    auto line = [](const QString& supplier, const QString& qtyCell = QStringLiteral("<input value=\"1\">")) {
        return QStringLiteral("<tr class=\"rfqTableRow\"><td>1</td><td>P</td><td><span>") + supplier +
               QStringLiteral("</span></td><td>D</td><td>NE</td><td></td><td>") + qtyCell +
               QStringLiteral("</td></tr>");
    };
    auto basket = [](const QString& rows) {
        return QStringLiteral("<html><body><table class=\"RFQBasket-table table\"><tbody>") + rows +
               QStringLiteral("</tbody></table></body></html>");
    };
    PartsBaseBasket b;
    vxtest::CaptureStdout quiet;
    EXPECT_TRUE(dicts(b.parse(page_of(QStringLiteral("<table class=\"other\"></table>")))).empty())
        << "no basket: no offers";
    // The group's supplier is taken from its first line even when that one is blank; the X of the
    // second line does not fill it in.
    auto first = dicts(b.parse(page_of(basket(group("", line(QString()) + line(QStringLiteral("X")))))));
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0]["supplier"], "") << "a first group with an empty span";
    first = dicts(b.parse(page_of(basket(group("", line(QStringLiteral("   ")))))));
    EXPECT_EQ(first[0]["supplier"], "   ") << "blanks are a supplier";
    EXPECT_TRUE(dicts(b.parse(page_of(basket(line(QStringLiteral("Direct")))))).empty())
        << "a line directly in the basket table has no row around it";
    // This line ends after its third cell, so it has a part number and a supplier but no quantity
    // cell.
    const QString shortLine =
        QStringLiteral("<tr class=\"rfqTableRow\"><td>1</td><td>P-9</td><td><span>S</span></td></tr>");
    const auto shortGot = dicts(b.parse(page_of(basket(group("", shortLine)))));
    ASSERT_EQ(shortGot.size(), 1u);
    EXPECT_EQ(shortGot[0]["pn"], "P-9");
    EXPECT_EQ(shortGot[0]["qty"], nullptr) << "fewer than seven cells fill what they have";
    // Nothing may have been saved up to here, so that the one page counted below can only come
    // from the next parse.
    EXPECT_TRUE(env.saved_pages().isEmpty());
    // A missing quantity cell gave null above, but a cell that is there without its input stops
    // the whole page: the layout is then not the expected one, and the text "5 pcs" is not taken
    // as a quantity.
    EXPECT_THROW(b.parse(page_of(basket(group("", line(QStringLiteral("S"), QStringLiteral("5 pcs")))))),
                 PageNotUnderstood)
        << "a quantity cell without its input";
    ASSERT_EQ(env.saved_pages().size(), 1) << "the page it could not read is kept";
    EXPECT_TRUE(ProviderEnv::read(env.saved_pages().front()).contains("5 pcs"));
    // A tolerant page: more classes on the lines and white space around the supplier.
    const QString tolerant = QStringLiteral(
        "<tr><td><table><tr class=\"rfqTableRow odd\"><td>1</td><td> P-1 </td><td><span>S</span>"
        "<em>extra</em></td><td>D</td><td>NE</td><td></td><td><input "
        "value=\"3\"></td><td>more</td></tr></table></td></tr>");
    // The part number loses the blanks around it, unlike the supplier, whose blanks were kept
    // above. The text outside the span and the eighth cell are ignored.
    const auto tol = dicts(b.parse(page_of(basket(tolerant))));
    ASSERT_EQ(tol.size(), 1u);
    EXPECT_EQ(tol[0]["pn"], "P-1");
    EXPECT_EQ(tol[0]["qty"], "3");
}

TEST(PartsBaseBasket, NeedsNoConfigurationAndRefusesLabelAndProfile) {
    // The front end's intake: a configuration without hosts or roots.
    ProviderEnv env;
    {
        // The inner block closes the file, and so writes out its content, before load_config reads
        // it.
        QFile f(env.config_path());
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(R"({"silent": true, "account": {}})");
    }
    // The file was written directly, not through write_config, so the test loads it itself.
    morvane::config::load_config(env.config_path());
    PartsBaseBasket b;
    EXPECT_EQ(b.username, std::nullopt);
    EXPECT_EQ(
        dicts(b.parse(vxtest::site_page(QStringLiteral("partsbase"), QStringLiteral("basket.html")))).size(),
        3u);
    EXPECT_EQ(b.label, QStringLiteral("partsbasebasket"));
    EXPECT_EQ(b.browser_profile_id, QStringLiteral("partsbase-basket-bot"));
    // Each key is tried alone, so both have to be refused on their own account. The message must
    // name the class.
    for (const char* kw : {R"({"label": "x"})", R"({"chrome_id": "y"})"}) {
        try {
            PartsBaseBasket::from_kwargs(Json::parse(kw));
            ADD_FAILURE() << kw;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("PartsBaseBasket"), std::string::npos) << e.what();
        }
    }
}
