// The rows of a price search, read from the engine's /pn_price reply as a scripted engine on
// 127.0.0.1 gives it: one table of replies with their rows, pending flag and offers.
#include "gui/backend/PriceRows.h"

#include "lib/text/JsonVariant.h"
#include "lib/text/PyText.h"
#include "support/FakeEngine.h"
#include "support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

using gui::backend::Json;
using vxtest::FakeEngine;

namespace {

// "supplier|status" of each row, the way a reader checks them.
std::vector<std::string> brief(const gui::backend::Rows& rows) {
    // A member that is missing reads as an empty text, so a row without a supplier would show as
    // "|Found" and fail the comparison.
    std::vector<std::string> out;
    for (const QVariant& r : rows) {
        const QVariantMap m = r.toMap();
        out.push_back((m.value("supplier").toString() + "|" + m.value("status").toString()).toStdString());
    }
    return out;
}

// A row as the editor reads it, with the six members it must have.
QVariantMap row_of(const char* supplier, const char* pn, const char* desc, const char* qty, const char* price,
                   const char* status) {
    // Quantity and price are texts here as well, since the rows carry numbers already formatted: a
    // JSON 12.5 is expected as "12.5".
    return {{"supplier", supplier}, {"pn", pn},       {"desc", desc},
            {"qty", qty},           {"price", price}, {"status", status}};
}

// The price is a Json because offers give it as a number (12.5) or as a text ("0.01"). The part
// number, description and quantity are fixed, so offers differ in host, location and price alone.
Json offer(const std::string& host, const std::string& location, const Json& price) {
    return Json{{"host", host}, {"location", location}, {"pn", "A1"}, {"desc", "Valve"},
                {"qty", 2},     {"price", price}};
}

// One reply and what must come of it. The cases fill the members by position, so their order here
// must match the table below.
struct Case {
    std::string name;
    // The part numbers asked for, in order. The expected rows follow this order, and a number
    // given twice gives its rows twice.
    QStringList pns;
    std::string reply; // body of /pn_price (status 200)
    // Expected rows in the form brief() makes, such as "alpha|Found".
    std::vector<std::string> rows;
    // True as soon as one part number is still searching, even if another is completed.
    bool pending;
    // The number of offers over all part numbers. A placeholder offer counts too, while rows for
    // errors and for bots without results do not.
    size_t offers;
};

TEST(PriceRows, RepliesGiveRowsPendingAndOffers) {
    FakeEngine engine;
    // These two bots give the rows for a completed part number without offers. The inner double
    // braces make each bot an object; {"id", "a"} alone would be an array of two texts.
    engine.set_json("GET", "/bots", Json{{"bots", {{{"id", "a"}}, {{"id", "b"}}}}});
    const plugin::MorvaneAPI api(engine.root(), 5, QString());
    // The offers are turned into text so that they can be spliced into the raw JSON replies below.
    const std::string real = offer("alpha", "US", 12.5).dump();
    const std::string placeholder = offer("beta", "Not found (Vandrelix)", "0.01").dump();
    // A failure stays with its part number: in "engine error" A1 gives an error row and B2 still
    // its offer. In "searching and completed" A1 has no pending bots and so no row, yet it keeps
    // pending true. A searching bot shows its page as "3/10", or "Searching..." when the reply has
    // no pages. A failed bot's error takes the place of its "No results" row.
    const std::vector<Case> cases = {
        {"missing part number", {"A1"}, R"({"results": {}})", {"Error|Error: Unknown error"}, false, 0},
        {"other status word",
         {"A1"},
         R"({"results": {"A1": {"status": "paused"}}})",
         {"Error|Error: Unknown status: paused"},
         false,
         0},
        {"two bots searching",
         {"A1"},
         R"({"results": {"A1": {"status": "still_searching", "pending_bots": [
             {"bot_id": "x", "current_page": 3, "total_pages": 10}, {"bot_id": "y"}]}}})",
         {"x|Searching (3/10)", "y|Searching (Searching...)"},
         true,
         0},
        {"searching and completed",
         {"A1", "B2"},
         R"({"results": {"A1": {"status": "still_searching", "pending_bots": []},
                         "B2": {"status": "completed", "items": [)" +
             real + R"(]}}})",
         {"alpha|Found"},
         true,
         1},
        {"offer and placeholder",
         {"A1"},
         R"({"results": {"A1": {"status": "completed", "items": [)" + real + "," + placeholder + R"(]}}})",
         {"alpha|Found", "beta|Not Found"},
         false,
         2},
        {"no offers: the bots",
         {"A1"},
         R"({"results": {"A1": {"status": "completed", "items": []}}})",
         {"a|No results", "b|No results"},
         false,
         0},
        {"a failed bot",
         {"A1"},
         R"({"results": {"A1": {"status": "completed", "items": [],
             "failed_bots": [{"bot_id": "b", "message": "site down"}]}}})",
         {"a|No results", "b|Error: site down"},
         false,
         0},
        {"engine error",
         {"A1", "B2"},
         R"({"results": {"A1": {"status": "error", "message": "db gone"}, "B2": {"status": "completed",
             "items": [)" +
             real + R"(]}}})",
         {"Error|Error: db gone", "alpha|Found"},
         false,
         1},
        {"repeated part number",
         {"B2", "B2"},
         R"({"results": {"B2": {"status": "completed", "items": [)" + real + R"(]}}})",
         {"alpha|Found", "alpha|Found"},
         false,
         2},
        {"no results member",
         {"A1", "B2"},
         R"({"status": "ok"})",
         {"Error|Error: Invalid API response", "Error|Error: Invalid API response"},
         false,
         0},
        {"results a list",
         {"A1"},
         R"({"results": []})",
         {"Error|Error: 'array' object has no attribute 'get'"},
         false,
         0},
        {"pending_bots a text",
         {"A1"},
         R"({"results": {"A1": {"status": "still_searching", "pending_bots": "x"}}})",
         {"Error|Error: expected a list, got string"},
         false,
         0},
    };
    for (const Case& c : cases) {
        // Each case replaces the reply of the one before on the same engine, while the bot list
        // set above stays.
        engine.set("POST", "/pn_price", {200, c.reply, 0});
        const gui::backend::PnListStatus s = gui::backend::check_pn_list_status(api, c.pns);
        // EXPECT and not ASSERT, so one failing case does not hide the others; the name tells
        // which it was.
        EXPECT_EQ(brief(s.rows), c.rows) << c.name;
        EXPECT_EQ(s.pending, c.pending) << c.name;
        EXPECT_EQ(s.offers.size(), c.offers) << c.name;
        // Even a malformed reply proves that the engine answered, so none of these cases may count
        // as an outage.
        EXPECT_FALSE(s.unreachable) << c.name;
    }
}

TEST(PriceRows, OfferRowsReadTheOffersMembers) {
    FakeEngine engine;
    const plugin::MorvaneAPI api(engine.root(), 5, QString());
    // Three shapes of offer: one with the usual names, one with bot_id, quantity, unit_price and
    // description in their place, and one with no members at all.
    const Json items = Json::array(
        {offer("beta", "Not found (Vandrelix)", "0.01"),
         Json{{"bot_id", ""}, {"quantity", 12.5}, {"unit_price", 3}, {"description", "D"}}, Json::object()});
    // "Q9" is used where an offer has no part number of its own: the first row keeps A1, the
    // second takes Q9.
    const gui::backend::Rows rows = gui::backend::create_completed_results(api, "Q9", items);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].toMap(), row_of("beta", "A1", "Valve", "2", "0.01", "Not Found"));
    // The empty bot_id stays an empty supplier and does not become "Unknown". The number 3 prints
    // as "3", without decimals.
    EXPECT_EQ(rows[1].toMap(), row_of("", "Q9", "D", "12.5", "3", "Found"))
        << "a present member wins even when empty";
    // An empty object still gives a full row of six members, with "Unknown" and "N/A" filled in.
    EXPECT_EQ(rows[2].toMap().value("supplier"), "Unknown");
    EXPECT_EQ(rows[2].toMap().value("qty"), "N/A");
    EXPECT_EQ(rows[2].toMap().size(), 6);

    // With no offers the rows come from the bot list, which this engine was not given, so a single
    // "Unknown" row takes its place.
    const gui::backend::Rows noBots = gui::backend::create_completed_results(api, "Q9", Json::array());
    EXPECT_EQ(brief(noBots), (std::vector<std::string>{"Unknown|No results"})) << "the bot list failed (404)";
}

TEST(PriceRows, FailuresGiveErrorRowsAndThePrintedLine) {
    // Nothing is expected to listen on port 1 of the local machine, so the connection itself fails
    // and no reply is read.
    const plugin::MorvaneAPI down(QStringLiteral("http://127.0.0.1:1"), 2, QString());
    // The capture starts before the first call and lasts to the end of the test, so the later
    // search also sees the lines printed before it.
    vxtest::CaptureStdout out;
    const auto s = gui::backend::check_pn_list_status(down, {"A1", "B'2"});
    // One failed request covers the whole list, yet each part number gets its own error row.
    ASSERT_EQ(s.rows.size(), 2);
    // Only the start is compared, because the rest is the text of the network error.
    EXPECT_TRUE(s.rows[1].toMap().value("status").toString().startsWith("Error: "));
    EXPECT_TRUE(s.unreachable) << "no connection: the engine was unreachable";
    // The list is printed as Python would print it: single quotes, but double quotes around a text
    // that holds a single one, as in B'2.
    EXPECT_NE(out.text().find("Error searching for PN list ['A1', \"B'2\"]: "), std::string::npos)
        << out.text();

    FakeEngine engine;
    engine.set("POST", "/pn_price", {200, "not json", 0});
    const plugin::MorvaneAPI api(engine.root(), 5, QString());
    const auto bad = gui::backend::check_pn_list_status(api, {"A1"});
    EXPECT_FALSE(bad.unreachable) << "a reply that is no JSON is no outage";
    // An empty list has no part number to hang an error row on, so the printed line is the one
    // trace of the error.
    const auto none = gui::backend::check_pn_list_status(api, {});
    EXPECT_TRUE(none.rows.empty());
    EXPECT_NE(out.text().find("Error searching for PN list []: Part number (pn) list cannot be empty"),
              std::string::npos);
}

TEST(PriceRows, OfflineRowsForAList) {
    // Each part number gets the same three bots, in the order of the list: 2 numbers make 6 rows.
    // No engine takes part.
    EXPECT_EQ(brief(gui::backend::create_offline_results_for_list({"A1", "B2"})),
              (std::vector<std::string>{"bot1|Offline", "bot2|Offline", "bot3|Offline", "bot1|Offline",
                                        "bot2|Offline", "bot3|Offline"}));
}

} // namespace

// The rows and offers as the editor gets them (Qt values), for offers whose numbers come before,
// between and after their texts, as the engine writes them; the stored reproducer is one such
// offer list.
TEST(PriceRows, OffersWithNumbersAmongTextsReachTheEditorWhole) {
    QFile f(vxtest::fixture(QStringLiteral("hostile/engine-offer-number-first.json")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const Json reproducer = Json::parse(f.readAll().toStdString());
    // The delimiter j is needed because the text holds a closing bracket followed by a quote,
    // after Vandrelix, which would end a plain raw string there. The numbers stand between the
    // texts in the first offer, before them in the second and last in the third.
    const Json engineOffer = Json::parse(
        R"j([{"bot_id": "b1", "desc": "Valve", "pn": "AB-1", "price": 12.5, "qty": 2, "supplier": "S1"},
            {"qty": 1, "price": 3, "host": "h", "pn": "AB-1", "location": "Not found (Vandrelix)"},
            {"pn": "AB-1", "qty": 7}])j");
    for (const Json& items : {reproducer, engineOffer}) {
        FakeEngine engine;
        engine.set_json("POST", "/pn_price",
                        Json{{"results", {{"AB-1", {{"status", "completed"}, {"items", items}}}}}});
        const plugin::MorvaneAPI api(engine.root(), 5, QString());
        const auto s = gui::backend::check_pn_list_status(api, {QStringLiteral("AB-1")});
        // An ASSERT, because the loop below indexes the rows by the position of the offer.
        ASSERT_EQ(size_t(s.rows.size()), items.size()) << items.dump();
        // Two ways of turning the offers into Qt values must agree, so the records conversion may
        // not lose or shift a member whatever the order of numbers and texts.
        EXPECT_EQ(vx::text::json_records_to_variant(s.offers), vx::text::json_to_variant(s.offers).toList())
            << s.offers.dump();
        for (size_t i = 0; i < items.size(); ++i) {
            const QVariantMap r = s.rows[int(i)].toMap();
            // The expected text is built from the offer itself: qty 7 must read "7", and an offer
            // without qty must read "N/A".
            EXPECT_EQ(r.value("qty").toString(), vx::text::py_str(items[i].value("qty", Json("N/A")))) << i;
            EXPECT_EQ(r.value("pn").toString(), "AB-1") << i;
            // The third engine offer has just pn and qty, and its row must still have all six
            // members.
            EXPECT_EQ(r.size(), 6) << i;
        }
    }
}
