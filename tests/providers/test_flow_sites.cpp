// One flow per site adapter in headless chromium against its fixture site, pass by pass through
// the runtime: the log-in (and its missing-control variants), the search with an encoded part
// number, the offers stored with their keys, and each site's own turns.
#include "FlowEnv.h"

#include "plugin/providers/Dasi.h"
#include "plugin/providers/PartsBase.h"
#include "plugin/providers/Proponent.h"
#include "plugin/providers/Satair.h"

using namespace plugin::providers;
using Json = nlohmann::ordered_json;
using vxtest::FlowTest;

namespace {

// The blank, &, / and # each mean something in an address: & parts query values, / parts path
// segments, # begins the fragment. Joined into an address without encoding, this value would reach
// the site cut at the # or split, so a recorded value equal to it proves that the whole part
// number arrived.
const char* const kSpecial = "A B&C/D#E";

// The match is by exact letters and case, and an empty part is found in any text.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

// Each pass() works through one part number: the first has a listing, the second has none. A key
// is the part number, a name and the price with blanks between, so the first offer gives "A
// B&C/D#E partsbase 950.00".
TEST_F(FlowTest, PartsBaseSearchesThroughTheFormAndReadsTheMarketSummary) {
    start(QStringLiteral("partsbase"), {kSpecial, "NOPE-1"}, {{"partsbase", "{root}"}});
    // The capture starts before the first pass so that the output of the log-in is part of what
    // the password check reads.
    vxtest::CaptureStdout out;
    pass();
    EXPECT_EQ(site->logins(), 1);
    const auto searches = site->requests_to("/search/results");
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].value("pn"), kSpecial) << "typed into the form as it is";
    const auto offers = stored();
    // ASSERT rather than EXPECT, because the lines below index the first offer and must not run on
    // an empty list.
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0]["pk"], std::string(kSpecial) + " partsbase 950.00");
    EXPECT_EQ(offers[0]["qty"], "7suppliers available");
    EXPECT_EQ(offers[0]["cond"], "OH");
    pass(); // no listing: the ".company-name" wait runs out
    // A part number without a listing still leaves a record, with 0.01 as its price. The check is
    // contains() because the offer of the first pass is still in the store.
    EXPECT_TRUE(stored_keys().contains(QStringLiteral("NOPE-1 partsbase 0.01")));
    EXPECT_TRUE(password_kept_secret(out.text()));
}

TEST_F(FlowTest, PartsBaseGoesOnWithoutTheNoticeOnTheSearchPage) {
    start(QStringLiteral("partsbase"), {"285W0024-1B"}, {{"partsbase", "{root}"}});
    // The page has to be swapped before pass(), which is when the bot loads it.
    site->serve_instead(QStringLiteral("search.html"), QStringLiteral("search-nonotice.html"));
    vxtest::CaptureStdout out;
    pass();
    EXPECT_TRUE(has(out.text(), "Close not found"));
    // The message alone would not show that the bot carried on; the stored offer proves the search
    // ran after the missing button.
    EXPECT_EQ(stored().size(), 1u);
}

// The list's "any" appears in none of the keys: the part numbers come from the basket on the page.
// The seller's name stands in the middle, where other bots' keys have the site, and the price is
// 0.
TEST_F(FlowTest, PartsBaseBasketReadsTheBasketOfTheShownPage) {
    // The pages are those of the partsbase site, while the last argument picks the partsbasebasket
    // bot, so both bots are tested against one fixture site.
    start(QStringLiteral("partsbase"), {"any"}, {{"partsbase", "{root}"}}, Json::object(),
          QStringLiteral("partsbasebasket"));
    vxtest::CaptureStdout out;
    pass();
    EXPECT_EQ(stored_keys(), (QStringList{"285W0024-1B Acme Aero 0", "P-2 Acme Aero 0", "P-3 Acme Aero 0"}));
}

TEST_F(FlowTest, SatairLogsInThroughItsDialogAndReadsRowsLoadedOnScroll) {
    start(QStringLiteral("satair"), {kSpecial}, {{"satair", "{root}"}});
    site->serve_instead(QStringLiteral("login.html"), QStringLiteral("login-nobanner.html"));
    vxtest::CaptureStdout out;
    pass();
    EXPECT_TRUE(has(out.text(), "Close button of initial access not found this is normal in some cases"));
    EXPECT_EQ(site->logins(), 1) << "e-mail and password typed without the banner";
    const auto searches = site->requests_to("/market/search");
    // back() on an empty list is undefined, so the test stops here if no search was made.
    ASSERT_FALSE(searches.empty());
    // The number of searches is left open and only the last one is checked, unlike the tests that
    // demand an exact count.
    EXPECT_EQ(searches.back().value("q"), kSpecial);
    // List equality checks order as well: the row present at first comes before LATE-1, which is
    // loaded on scroll.
    EXPECT_EQ(stored_keys(),
              (QStringList{QStringLiteral("%1 satair 1234.56").arg(kSpecial), "LATE-1 satair 0.99"}));
    EXPECT_TRUE(password_kept_secret(out.text()));
}

TEST_F(FlowTest, RiriroreTypesThePartNumberAndStoresNothing) {
    start(QStringLiteral("ririrore"), {kSpecial, "P-2", "P-3"},
          {{"ririrore", {{"app", "{root}/app"}, {"public", "{root}/pub"}}}});
    vxtest::CaptureStdout out;
    pass(); // the first log-in test answers false: the bot logs in, then searches
    EXPECT_EQ(site->logins(), 1);
    pass();
    pass();
    // Nothing is stored for this site, so the requests are the only sign of a finished search; the
    // test waits for three, one for each pass.
    const auto results = wait_for_requests("/pub/search/get-result", 3);
    ASSERT_EQ(results.size(), 3u) << "every part number of the list is searched";
    // The recorded value has a "?" in front of the part number. The std::string is needed because
    // two C strings cannot be joined with +.
    EXPECT_EQ(results[0].value("pn"), std::string("?") + kSpecial);
    EXPECT_EQ(results[2].value("pn"), "?P-3");
    EXPECT_TRUE(stored().empty());
}

// Portal and log-in have separate roots, "/portal" and "/sso", on the same fixture site, so the
// bot has to cross from one to the other and back.
TEST_F(FlowTest, SafranLogsInOverTwoPagesAndSearchesInsideTheFrame) {
    start(QStringLiteral("safran"), {"285W0024-1B", kSpecial},
          {{"safran", {{"portal", "{root}/portal"}, {"login", "{root}/sso"}}}});
    site->serve_instead(QStringLiteral("login.html"), QStringLiteral("login-noaccept.html"));
    vxtest::CaptureStdout out;
    pass();
    EXPECT_TRUE(has(out.text(), "Already in logged in page"));
    EXPECT_EQ(site->logins(), 1);
    pass();
    // One search is expected per pass, in list order, which is why the two results can be checked
    // by index.
    const auto frames = wait_for_requests("/portal/search-result", 2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].value("partText"), "285W0024-1B");
    EXPECT_EQ(frames[1].value("partText"), kSpecial);
    EXPECT_TRUE(stored().empty());
}

TEST_F(FlowTest, DasiLogsInThroughShadowRootsAndExpandsTheItems) {
    start(QStringLiteral("dasi"), {"285W0024-1B", "NOPE-1"}, {{"dasi", "{root}/storeDasi/"}});
    vxtest::CaptureStdout out;
    pass();
    EXPECT_EQ(site->logins(), 1) << "the fields in the shadow roots were filled";
    // The number tells where expanding stopped: at 2 for this part number, which has an item, and
    // at 1 for NOPE-1 below, which has none.
    EXPECT_TRUE(has(out.text(), "Couldnt click expand, maybe no results are shown? or finished? at 2"));
    // The class is read from the live page, so it shows that the click took effect in the browser
    // and was not merely tried.
    EXPECT_EQ(page_value("return document.querySelector('div.result-item').className"),
              "result-item expanded");
    EXPECT_EQ(stored_keys(), QStringList{"285W0024-1B dasi 1234.5"});
    EXPECT_EQ(stored()[0]["cert"], "129 Trace");
    pass();
    EXPECT_TRUE(has(out.text(), "at 1"));
    EXPECT_TRUE(stored_keys().contains(QStringLiteral("NOPE-1 dasi 0.01")));
    EXPECT_TRUE(password_kept_secret(out.text()));
}

TEST_F(FlowTest, LasAeroIsReadFromTheSearchAddressWithoutLogIn) {
    start(QStringLiteral("lasaero"), {kSpecial, "CHANGED-1"}, {{"lasaero", "{root}/"}});
    vxtest::CaptureStdout out;
    pass();
    const auto searches = site->requests_to("/parts/");
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].value("search_part"), kSpecial);
    ASSERT_EQ(stored().size(), 1u) << "the row without a price is dropped";
    // Quantity and price are compared as JSON numbers; the text "5" would not equal 5 and would
    // fail here.
    EXPECT_EQ(stored()[0]["qty"], 5);
    EXPECT_EQ(stored()[0]["price"], 1250.0);
    pass();
    EXPECT_TRUE(stored_keys().contains(QStringLiteral("CHANGED-1 lasaero 0.01")))
        << "fewer than two result tables: the site has nothing for the part number";
    // This goes over the requests of both passes, so a followed next-page link would show up
    // whichever part number led to it.
    for (const auto& r : site->requests())
        EXPECT_EQ(r.value("page"), "") << "the next-page link is not followed";
}

// The three part numbers stand for three answers: a page with offers, a 404, and a page that does
// not hold the part number. The first two leave records, the third only a log line.
TEST_F(FlowTest, SkySparesFetchesPartPagesByAnInPageGet) {
    start(QStringLiteral("skyspares"), {kSpecial, "NOPE-1", "BROKEN-1"}, {{"skyspares", "{root}"}});
    vxtest::CaptureStdout out;
    pass();
    // The path ends in the part number itself, so requests are picked by prefix. rfind with
    // position 0 can match only at the start, which makes it a starts-with test.
    std::vector<vxtest::sites::FixtureSite::Request> parts;
    for (const auto& r : site->requests())
        if (r.path.rfind("/part/", 0) == 0)
            parts.push_back(r);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].method, "GET");
    // Left unencoded, "A B&C/D#E" would end the segment at the / and lose everything from the #
    // on.
    EXPECT_EQ(parts[0].pn, kSpecial) << "the part number is one path segment";
    EXPECT_EQ(parts[0].value("inline"), "true");
    EXPECT_EQ(stored_keys(), (QStringList{QStringLiteral("%1 skyspares 120.5").arg(kSpecial),
                                          QStringLiteral("%1 skyspares 80.0").arg(kSpecial)}));
    EXPECT_EQ(stored()[0]["cert"], "FAA8130-3") << "line breaks and blank pairs go";
    pass();
    EXPECT_TRUE(stored_keys().contains(QStringLiteral("NOPE-1 skyspares 0.01"))) << "404: no such part";
    pass();
    // Three records are the two offers of the first pass and the 0.01 record of NOPE-1; BROKEN-1
    // adds none.
    EXPECT_EQ(stored().size(), 3u) << "a page without the part number is not understood";
    EXPECT_TRUE(env.logged("Page not understood: skyspares BROKEN-1"));
}

TEST_F(FlowTest, ProponentSearchesByFormAndReportsAStuckSearch) {
    start(QStringLiteral("proponent"), {"10-631045-3", "STUCK-1"}, {{"proponent", "{root}/"}});
    vxtest::CaptureStdout out;
    pass();
    EXPECT_EQ(site->logins(), 1);
    // The second key ends in a blank because that offer has no price; its delivery time is checked
    // next.
    EXPECT_EQ(stored_keys(), (QStringList{"10-631045-3 proponent 1234.5", "10-631045-3 proponent "}));
    EXPECT_EQ(stored()[1]["delivery"], "45 calendar days");
    pass();
    EXPECT_TRUE(env.logged("This item makes proponent stuck"));
    // The count stays at the two offers of the first pass: a stuck search does not even leave the
    // 0.01 record that other sites' tests see for a missing part.
    EXPECT_EQ(stored().size(), 2u);
}

TEST_F(FlowTest, AJWReadsTheQuantityFromEachProductPage) {
    start(QStringLiteral("ajw"), {"285W0024-1B", kSpecial}, {{"ajw", "{root}/"}});
    vxtest::CaptureStdout out;
    pass();
    EXPECT_EQ(site->logins(), 1);
    const auto offers = stored();
    ASSERT_EQ(offers.size(), 2u);
    // Prices stay text here, since an offer may carry words such as "make offer" in place of a
    // number.
    EXPECT_EQ(offers[0]["price"], "1250.00");
    EXPECT_EQ(offers[1]["price"], "make offer");
    for (const Json& o : offers)
        EXPECT_EQ(o["qty"], "3 in stock") << o.dump();
    EXPECT_EQ(site->requests_to("/products/285W0024-1B-oh").size(), 1u)
        << "a relative link lands under the root";
    pass();
    const auto searches = site->requests_to("/a/search");
    // Each pass makes one search, so index 1 belongs to the second part number.
    ASSERT_EQ(searches.size(), 2u);
    EXPECT_EQ(searches[1].value("q"), kSpecial) << "encoded in the address, whole at the site";
}

TEST_F(FlowTest, WencorSearchesByEnterOnTheShownPage) {
    start(QStringLiteral("wencor"), {"285W0024-1B", "NOPE-1"}, {{"wencor", "{root}/"}});
    vxtest::CaptureStdout out;
    pass();
    EXPECT_EQ(site->logins(), 1);
    const auto searches = site->requests_to("/search");
    // Counted before the second pass, so that the total of 2 further down proves the second part
    // number caused exactly one more search.
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].value("itemNumber"), "285W0024-1B");
    EXPECT_EQ(stored_keys(), QStringList{"285W0024-1B wencor $45.10"}) << "the alternate's block is dropped";
    EXPECT_TRUE(has(out.text(), "Trying another div in wencor"));
    pass(); // typed into the result page's own field
    EXPECT_EQ(site->requests_to("/search").size(), 2u);
    EXPECT_TRUE(stored_keys().contains(QStringLiteral("NOPE-1 wencor 0.01")));
}

TEST_F(FlowTest, StockMarketFallsBackToTheSecondUserFieldAndSearches) {
    start(QStringLiteral("stockmarket"), {kSpecial, "P-2"}, {{"stockmarket", "{root}"}});
    vxtest::CaptureStdout out;
    pass();
    EXPECT_EQ(site->logins(), 1);
    EXPECT_FALSE(has(out.text(), "Not foud"));
    EXPECT_TRUE(has(out.text(), "Test login"));
    pass();
    // As nothing is stored for this site, the test waits for the two search requests and judges
    // the bot by them.
    const auto searches = wait_for_requests("/StockMarket/Search.do", 2);
    ASSERT_EQ(searches.size(), 2u);
    EXPECT_EQ(searches[0].value("partNumber"), kSpecial);
    EXPECT_EQ(searches[1].value("partNumber"), "P-2");
    EXPECT_TRUE(stored().empty());
}
