// The Satair reader: prices, locations, availability against a fixed clock, part numbers,
// certificates and conditions, both layouts, and the pages it cannot read.
#include "ProviderTestEnv.h"

#include "plugin/providers/Satair.h"

using namespace plugin::providers;
using Json = nlohmann::ordered_json;
using vxtest::dicts;
using vxtest::page_of;
using vxtest::ProviderEnv;

namespace {

// Roots handed to the test environment, keyed by provider. The reader builds its addresses on
// them: the last test expects this root followed by /market/search, so a change here has to be
// carried over there.
const Json kRoots = {{"satair", "https://market.satair.example"}};

// One search result as independent pieces of markup. The defaults together make an item that the
// reader accepts, so a test changes one or two pieces and can put a different result down to them.
// Each piece includes its outer element, so clear() removes the element itself, which is another
// case than an element without text.
struct Item {
    // The blank stands where a decimal point would be: the comma goes, 56 becomes the decimals,
    // and ItemFields expects 1234.56.
    QString price = QStringLiteral("<span class=\"price\">1,234 56</span>");
    QString location = QStringLiteral("<span class=\"search-item-specs__link\">  Hamburg  </span>");
    QString availability = QStringLiteral("<span class=\"item-availability-info\">12 in stock</span>");
    QString cond = QStringLiteral("<p class=\"product__detail__value\">New Surplus</p>");
    // The nested element splits the text into "EASA " and "Form 1". Joined by one more blank, the
    // pieces have two blanks between them, which is what ItemFields expects.
    QString cert = QStringLiteral(
        "<p class=\"product__detail__value product__detail__value--certificate\">EASA <b>Form 1</b></p>");
    QString desc = QStringLiteral("<p class=\"search-item__name\">VALVE <i>ASSY</i></p>");
    QString pn = QStringLiteral("<span class=\"search-item__manufacturer-aid\">ABC-123</span>");
    QString moq = QStringLiteral("<div class=\"order-qty-wrapper\"><span>MOQ </span><span>5</span></div>");
    // The class of the enclosing element depends on the layout: the default suits single(), while
    // MultiLineLayout passes product-item.
    QString html(const QString& cls = QStringLiteral("list-animation-item")) const {
        return QStringLiteral("<div class=\"") + cls + QStringLiteral("\">") + price + location +
               availability + cond + cert + desc + pn + moq + QStringLiteral("</div>");
    }
};

// Wraps items in the container of the single layout. With an empty string the container is still
// there, so the reader sees a result list without items and not an unknown page.
QString single(const QString& items) {
    return QStringLiteral("<html><body><div class=\"list-animation-wrapper\">") + items +
           QStringLiteral("</div></body></html>");
}

// A reader whose clock stands at 3 January 2030, 15:30, so that availability dates give the same
// delivery whenever the tests run. The afternoon hour matters: 4 January begins 8.5 hours later,
// yet FieldCases expects 1 day, so the difference has to be counted in calendar days.
std::unique_ptr<Satair> satair(const QString& pn = QStringLiteral("ABC-123")) {
    auto s = std::make_unique<Satair>(PnArgs{pn, {}, {}, {}});
    s->now = [] { return QDateTime(QDate(2030, 1, 3), QTime(15, 30)); };
    return s;
}

} // namespace

TEST(SatairReader, ItemFields) {
    ProviderEnv env(Json::object(), kRoots);
    auto s = satair();
    vxtest::CaptureStdout out;
    const auto got = dicts(s->parse(page_of(single(Item().html()))));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["price"], 1234.56);
    EXPECT_EQ(got[0]["location"], "Hamburg, MOQ 5");
    // One availability text feeds two fields: from "12 in stock" the digits become the quantity,
    // kept as text, and the wording becomes the delivery.
    EXPECT_EQ(got[0]["qty"], "12");
    EXPECT_EQ(got[0]["delivery"], "stock");
    EXPECT_EQ(got[0]["cert"], "EASA  Form 1") << "text pieces joined by one blank";
    EXPECT_EQ(got[0]["desc"], "VALVE  ASSY");
    EXPECT_EQ(got[0]["pn"], "ABC-123");
    EXPECT_EQ(got[0]["cond"], "NS");
    EXPECT_EQ(got[0]["supplier"], "satair");
    EXPECT_EQ(got[0]["host"], "satair");
    EXPECT_EQ(got[0]["link"], "");
}

TEST(SatairReader, FieldCases) {
    ProviderEnv env(Json::object(), kRoots);
    // want is Json, so a number and a text are different answers: 99999 is a number, the missing
    // quantity an empty text. printed is searched for in the output; its empty default is found in
    // whatever text there is, so cases that leave it out do not test the output.
    struct Case {
        const char* name;
        std::function<void(Item&)> change;
        const char* field;
        Json want;
        const char* printed = "";
    };
    // Dates count from the fixed clock: 15 January minus 3 January is 12 days. The stock wording
    // is matched by case, so "In stock" is tried as a date, fails with the printed message, stays
    // as the delivery text and gets the quantity 99999.
    const std::vector<Case> cases = {
        {"one-character price", [](Item& i) { i.price = "<span class=\"price\">5</span>"; }, "price", 0.5},
        {"availability in stock without digits",
         [](Item& i) { i.availability = "<span class=\"item-availability-info\">in stock</span>"; }, "qty",
         ""},
        {"capital In stock is not in stock",
         [](Item& i) { i.availability = "<span class=\"item-availability-info\">In stock</span>"; },
         "delivery", "In stock", "Couldnt convert delivery time due to exception: "},
        {"capital In stock keeps the quantity",
         [](Item& i) { i.availability = "<span class=\"item-availability-info\">In stock</span>"; }, "qty",
         99999},
        {"a date twelve days ahead",
         [](Item& i) { i.availability = "<span class=\"item-availability-info\">2030/01/15</span>"; },
         "delivery", "12days"},
        {"today is 0 days",
         [](Item& i) { i.availability = "<span class=\"item-availability-info\"> 2030/01/03 </span>"; },
         "delivery", "0days"},
        {"tomorrow is 1 day",
         [](Item& i) { i.availability = "<span class=\"item-availability-info\">2030/1/4</span>"; },
         "delivery", "1days"},
        {"a part number before a colon",
         [](Item& i) { i.pn = "<span class=\"search-item__manufacturer-aid\">\"ABC-123\": alt</span>"; },
         "pn", "ABC-123"},
        {"a part number starting with a colon",
         [](Item& i) { i.pn = "<span class=\"search-item__manufacturer-aid\">:x</span>"; }, "pn", ""},
        {"an empty location and the MOQ",
         [](Item& i) {
             // Two fallbacks at once: a location of nothing but blanks becomes "Satair", and the
             // wrapper's own text is taken when it has no spans, giving "Satair, 5".
             i.location = "<span class=\"search-item-specs__link\">   </span>";
             i.moq = "<div class=\"order-qty-wrapper\">5</div>";
         },
         "location", "Satair, 5"},
        {"three blanks in a location leave one",
         [](Item& i) {
             // Without the wrapper the location gets no comma or suffix, and the reader prints "No
             // moq".
             i.location = "<span class=\"search-item-specs__link\">A   B</span>";
             i.moq.clear();
         },
         "location", "A B", "No moq"},
        {"no condition", [](Item& i) { i.cond.clear(); }, "cond", "NE"},
        {"a condition element without text",
         [](Item& i) { i.cond = "<p class=\"product__detail__value\"></p>"; }, "cond", "NE"},
    };
    for (const Case& c : cases) {
        Item item;
        c.change(item);
        // A new reader and a new capture for each case, so neither state nor output of an earlier
        // case can satisfy a later one.
        auto s = satair();
        vxtest::CaptureStdout out;
        const auto got = dicts(s->parse(page_of(single(item.html()))));
        ASSERT_EQ(got.size(), 1u) << c.name;
        EXPECT_EQ(got[0][c.field], c.want) << c.name;
        EXPECT_NE(out.text().find(c.printed), std::string::npos) << c.name << ": " << out.text();
    }
}

TEST(SatairReader, ItemsThatAreSkippedAndPagesThatFail) {
    ProviderEnv env(Json::object(), kRoots);
    Item noPrice;
    noPrice.price.clear();
    Item dotted;
    dotted.price = QStringLiteral("<span class=\"price\">12.50</span>");
    Item empty;
    empty.price = QStringLiteral("<span class=\"price\"> </span>");
    auto s = satair();
    vxtest::CaptureStdout out;
    // The readable item comes last, so it is reached only if the reader goes on after each of the
    // three it skips. "12.50" is among those: a decimal point is not the price format of this
    // page.
    const auto got =
        dicts(s->parse(page_of(single(noPrice.html() + dotted.html() + empty.html() + Item().html()))));
    ASSERT_EQ(got.size(), 1u) << "items without a readable price are skipped, the others read";
    EXPECT_NE(out.text().find("span class price not found"), std::string::npos);

    const auto none = dicts(s->parse(page_of(single(QString()))));
    EXPECT_EQ(none[0]["location"], "Not found (Vandrelix)") << "no items: the placeholder";

    // A missing certificate is treated more strictly than a missing price: it makes the whole page
    // fail instead of dropping the item.
    Item noCert;
    noCert.cert.clear();
    Item wrongCertClass;
    // The same two classes in the opposite order. The reader has to compare the class attribute as
    // one text, so this element does not count as a certificate.
    wrongCertClass.cert =
        QStringLiteral("<p class=\"product__detail__value--certificate product__detail__value\">x</p>");
    for (const QString& page :
         {single(noCert.html()), single(wrongCertClass.html()),
          QStringLiteral("<div class=\"results\">") + Item().html() + QStringLiteral("</div>")}) {
        EXPECT_THROW(s->parse(page_of(page)), PageNotUnderstood);
    }
    // One saved page for each refused one. The count covers the whole test, so it also shows that
    // the skipped items and the empty list above saved nothing.
    EXPECT_EQ(env.saved_pages().size(), 3u);
}

TEST(SatairReader, MultiLineLayout) {
    ProviderEnv env(Json::object(), kRoots);
    auto s = satair();
    s->set_pn_list({QStringLiteral("AAAA"), QStringLiteral("BBBB")});
    Item resolved;
    // In this layout the certificate has the class that the default condition uses in the other
    // one. The condition is therefore cleared, which leaves the certificate as the only element of
    // that class.
    resolved.cert = QStringLiteral("<p class=\"product__detail__value\">EASA</p>");
    resolved.cond.clear();
    // Copied after the certificate and condition were changed, so the two items differ only in the
    // part number, which then shows their order in the result.
    Item unresolved = resolved;
    unresolved.pn = QStringLiteral("<span class=\"search-item__manufacturer-aid\">LATE-1</span>");
    const QString page = QStringLiteral("<html><body><div class=\"list-details-wrapper__products\">") +
                         resolved.html(QStringLiteral("product-item")) +
                         QStringLiteral("</div><div class=\"unresolved-entries\">") +
                         unresolved.html(QStringLiteral("product-item")) +
                         QStringLiteral("</div></body></html>");
    EXPECT_THROW(s->parse(page_of(page)), PageNotUnderstood)
        << "turned off: the single layout, which is missing";
    // The same page is refused before this line and read after it: the flag decides whether this
    // layout is tried, not the markup alone.
    s->turn_off = false;
    std::vector<std::pair<double, bool>> waits;
    // Passes each wait the reader asks for to the recorder, as seconds and a flag. The scope has
    // to be alive during parse, and the vector is declared before it because the recorder holds a
    // reference to it.
    plugin::providers::waits::ScopedScale scale(0, [&](double sec, bool i) { waits.emplace_back(sec, i); });
    vxtest::CaptureStdout quiet;
    const auto got = dicts(s->parse(page_of(page)));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["pn"], "ABC-123");
    EXPECT_EQ(got[1]["pn"], "LATE-1") << "the unresolved entries follow";
    EXPECT_EQ(got[0]["cert"], "EASA") << "the one-word certificate class of this layout";
    EXPECT_EQ(waits, (std::vector<std::pair<double, bool>>{{4, false}, {10, false}}));
}

TEST(Satair, LoggedInTestAndConstruction) {
    ProviderEnv env(Json::object(), kRoots);
    Satair s;
    EXPECT_EQ(s.host, QStringLiteral("https://market.satair.example/market/search"));
    EXPECT_EQ(s.login_path, s.host);
    EXPECT_EQ(s.search_template_string, QStringLiteral("https://market.satair.example/market/search?q={}"));
    EXPECT_EQ(s.prev_pn, QString());
    EXPECT_TRUE(Satair::TURN_OFF);
    vxtest::CaptureStdout out;
    // Both the name and the company are needed: with the name alone the next call answers false.
    // The extra class on the company does not matter.
    EXPECT_EQ(s.is_logged_in(page_of(QStringLiteral("<span class=\"profile-name\">A</span>"
                                                    "<span class=\"profile-company x\">B</span>"))),
              true);
    EXPECT_EQ(s.is_logged_in(page_of(QStringLiteral("<span class=\"profile-name\">A</span>"))), false);
    EXPECT_EQ(out.text(), "Return true logged in\nReturn  false logged in\n");
}
