// A trader's day end to end, in the real programs: the desktop (`main`) and the bot engine
// (`main bot`) run as processes of their own, each from a fresh copy of the build, on one database
// of the test cluster made from the schema and filled only by the programs, with partsbase and
// lasaero served from their fixture sites on 127.0.0.1 and a recording stand-in for the desktop
// mail program. The desktop is driven through its windows over its test control socket (controls
// by objectName, mouse clicks and keys); after each step the main window is saved to
// build/screenshots/e2e/NN-step.png and the database is read back by SQL. The cases are the day's
// steps in order and share the running programs; the second day restarts both programs on the
// database the first day left behind.
#include "e2e/DayPrograms.h"
#include "support/BrowserFixture.h"
#include "support/FixtureSite.h"
#include "support/RawHttp.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"
#include "support/XvfbDisplay.h"
#include "utils/Data.h"
#include "utils/TransIdGen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <pqxx/pqxx>
#include <set>

using e2e::Json;

namespace {

// The day's time: its waits share one budget that ends before CTest's time-out (CMake passes it
// as VX_E2E_BUDGET_MS, derived from the same figure), so a day that runs slow fails inside a step
// with that step's message and pictures rather than being killed from outside.
qint64 day_budget_ms() {
    static const qint64 budget = [] {
        bool ok = false;
        const qint64 v = qEnvironmentVariableIntValue("VX_E2E_BUDGET_MS", &ok);
        return ok && v > 0 ? v : qint64(270000);
    }();
    return budget;
}

QElapsedTimer& day_clock() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock;
}

// A wait's limit cut to what is left of the day's budget.
int within_day(int ms) {
    const qint64 left = day_budget_ms() - day_clock().elapsed();
    return int(std::clamp<qint64>(left, 0, ms));
}

bool wait_until(const std::function<bool()>& pred, int ms) {
    const int allowed = within_day(ms);
    const bool held = vxtest::wait_until(pred, allowed, vxtest::Poll::Events, 50);
    if (!held && allowed < ms)
        ADD_FAILURE() << "the day's time budget of " << day_budget_ms() / 1000
                      << " s ran out (its CTest time-out is a little longer)";
    return held;
}

// The day stops at its first failed step: every later step is skipped, naming that one (the
// steps build on each other, so what follows a failure would only fail for the same reason).
std::string& failed_step() {
    static std::string step;
    return step;
}

class FirstFailure : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override {
        if (info.result()->Failed() && failed_step().empty()) {
            failed_step() = std::string(info.test_suite_name()) + "." + info.name();
            std::cerr << "[ day ] the day stops at its first failed step: " << failed_step() << std::endl;
        }
    }
};

[[maybe_unused]] const bool g_firstFailure = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FirstFailure);
    return true;
}();

// What the day shares: the database, the supplier sites, the programs and the screenshots.
struct Day {
    vxtest::TestDatabase db;
    vxtest::sites::FixtureSite partsbase{QStringLiteral("partsbase")};
    vxtest::sites::FixtureSite lasaero{QStringLiteral("lasaero")};
    QTemporaryDir home;
    vxtest::FakeCommands mail; // the desktop mail program, recording what it is handed
    int enginePort = vxtest::free_port();
    // The engine's browsers on an X server of their own, as on a machine of its own: the
    // desktop's windows never cover them.
    vxtest::XvfbDisplay engineDisplay;
    std::unique_ptr<e2e::Engine> engine;
    std::unique_ptr<e2e::Desktop> desktop;
    e2e::Shots shots;
    QString firstRfqId;                              // the first day's RFQ
    std::pair<std::string, std::string> pickedOffer; // the quoted offer's supplier and price

    Day() {
        mail.add(QStringLiteral("xdg-email"));
        QDir(home.path()).mkpath(QStringLiteral("Downloads"));
    }
    QString db_name() const { return db.name(); }
    e2e::Control& ui() { return desktop->control(); }
    // Starts both programs; an empty answer when both serve.
    std::string start() {
        engine =
            std::make_unique<e2e::Engine>(partsbase, lasaero.root(), enginePort, engineDisplay.display());
        day_clock(); // the day's budget counts from its first start
        if (!engine->serving(within_day(90000)))
            return "the engine does not serve: " + engine->process().err().toStdString();
        desktop = std::make_unique<e2e::Desktop>(db.name(), enginePort, home.path());
        if (!desktop->shown(within_day(60000)))
            return "the desktop does not show: " +
                   (desktop->process().out() + desktop->process().err()).toStdString();
        return {};
    }
    // The desktop's and the engine's logs so far.
    QString logs() { return desktop->process().out() + desktop->process().err() + engine->process().err(); }
    // Both programs' logs beside the screenshots (kept with them as CI artefacts).
    void keep_logs(const QString& run) {
        QDir().mkpath(e2e::Shots::dir());
        const auto keep = [&](const QString& name, const QString& text) {
            QFile f(e2e::Shots::dir() + QLatin1Char('/') + run + QLatin1Char('-') + name);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write(text.toUtf8());
        };
        if (desktop)
            keep(QStringLiteral("desktop.log"), desktop->process().out() + desktop->process().err());
        if (engine)
            keep(QStringLiteral("engine.log"), engine->process().err());
    }
    ~Day() { keep_logs(QStringLiteral("last")); }
};

Day* g_day = nullptr;

class DayEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        delete g_day;
        g_day = nullptr;
    }
};
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new DayEnvironment);

Day& day() {
    if (!g_day)
        g_day = new Day;
    return *g_day;
}

#define DAY_RUNNING()                                                                                        \
    do {                                                                                                     \
        if (!vxtest::pg_available())                                                                         \
            GTEST_SKIP() << "no test PostgreSQL (run through scripts/test)";                                 \
        if (!failed_step().empty())                                                                          \
            GTEST_SKIP() << "the day stopped at its failed step " << failed_step();                          \
        if (!day().desktop || !day().desktop->process().running())                                           \
            GTEST_SKIP() << "the programs did not start";                                                    \
    } while (0)

#define SHOT(step)                                                                                           \
    do {                                                                                                     \
        const std::string shotProblem = day().shots.take(day().ui(), step);                                  \
        EXPECT_EQ(shotProblem, "") << shotProblem;                                                           \
    } while (0)

// A picture of one window of the desktop.
#define SHOT_OF(step, window)                                                                                \
    do {                                                                                                     \
        const std::string shotProblem = day().shots.take(day().ui(), step, window);                          \
        EXPECT_EQ(shotProblem, "") << shotProblem;                                                           \
    } while (0)

// The marketplace's RFQ mail: two part numbers, one the fixture sites offer and one no site has.
QString marketplace_page(const QString& buyer, const QString& rfqNumber) {
    return e2e::marketplace_page(buyer, rfqNumber,
                                 {{QStringLiteral("285W0024-1B"), 4}, {QStringLiteral("NQ-0000-1"), 1}});
}

// Posts the page and waits for the RFQ tab it opens to hold `lines` lines; an empty answer then.
std::string rfq_tab_from_page(const QString& html, int lines) {
    e2e::Control& ui = day().ui();
    const int tabsBefore = ui.get("rootTabBar", "count").get<int>();
    const int status = e2e::post_rfq_page(day().desktop->intake_port(), html);
    if (status != 200)
        return "the intake answered " + std::to_string(status);
    if (!wait_until([&] { return ui.get("rootTabBar", "count") == tabsBefore + 1 && ui.count("rfqTab") > 0; },
                    15000))
        return "no RFQ tab opened";
    const int index = ui.count("rfqTab") - 1;
    if (!wait_until([&] { return ui.get("rfqTab", "transViewObject.trans.items_count", index) == lines; },
                    15000))
        return "the RFQ tab holds " + ui.get("rfqTab", "transViewObject.trans.items_count", index).dump() +
               " lines; boxes: " + ui.boxes().join(" / ").toStdString();
    return {};
}

// Clicks the visible save button and closes the confirmation (its picture taken as `step`); an
// empty answer when it appeared.
std::string save_current_tab(const std::string& step) {
    e2e::Control& ui = day().ui();
    const Json r = ui.click("saveButton");
    if (!r.value("ok", false))
        return r.dump();
    if (!wait_until([&] { return ui.get("confirmSaveDialog", "visible") == true; }, 10000))
        return "no confirmation; boxes: " + ui.boxes().join(" / ").toStdString() +
               "; windows: " + ui.ask({{"op", "windows"}}).dump() +
               "; error box: " + ui.get("errorDialog", "text").dump() + " " +
               ui.get("errorDialog", "detailedText").dump();
    const std::string text = ui.get("confirmSaveDialog", "text").get<std::string>();
    const std::string shot = day().shots.take(ui, step, "confirmSaveDialog");
    if (!shot.empty())
        return shot;
    ui.invoke("confirmSaveDialog", "accepted");
    return text.find("successfully") != std::string::npos ? std::string() : "the confirmation says " + text;
}

// Presses the visible tab's reply button and waits for the reply's tab `tab` (an empty answer then).
std::string reply_into(const std::string& tab) {
    e2e::Control& ui = day().ui();
    const int before = ui.get("rootTabBar", "count").get<int>();
    const Json r = ui.click("replyButton");
    if (!r.value("ok", false))
        return r.dump();
    if (wait_until([&] { return ui.get("confirmSaveDialog", "visible") == true; }, 3000))
        ui.invoke("confirmSaveDialog", "accepted");
    // The reply's tab becomes the current one: its controls are the visible ones.
    if (!wait_until([&] { return ui.get("rootTabBar", "count") == before + 1 && ui.count(tab) == 1; }, 15000))
        return "no " + tab + "; boxes: " + ui.boxes().join(" / ").toStdString();
    return {};
}

// The sum of a document kind's line amounts (quantity × price) by SQL.
std::string line_total(const QString& db, const std::string& kind) {
    return e2e::sql_value(db, "SELECT round(sum(l.qty::numeric * l." + kind +
                                  "_price)::numeric, 2) FROM "
                                  "commit_item_rel l WHERE l." +
                                  kind + "_id IS NOT NULL");
}

} // namespace

TEST(TradersDay, S0_BothProgramsStartOnTheNewDatabase) {
    VX_REQUIRE_PG();
    VX_REQUIRE_BROWSER();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "the test binary runs on an Xvfb display";
    const std::string problem = day().start();
    ASSERT_EQ(problem, "") << problem;
    SHOT("home");
    EXPECT_EQ(e2e::sql_count(day().db_name(), "SELECT 1 FROM config"), 1) << "the settings row was made";
}

TEST(TradersDay, S1_AMarketplacePagePostedByTheExtensionOpensAnRfqTabThatSaves) {
    DAY_RUNNING();
    const std::string opened = rfq_tab_from_page(marketplace_page("dana", "987"), 2);
    ASSERT_EQ(opened, "") << opened;
    SHOT("rfq-tab");
    const std::string saved = save_current_tab("rfq-saved");
    ASSERT_EQ(saved, "") << saved;
    const QString db = day().db_name();
    ASSERT_EQ(e2e::sql_count(db, "SELECT 1 FROM rfq"), 1);
    day().firstRfqId = QString::fromStdString(e2e::sql_value(db, "SELECT id FROM rfq"));
    EXPECT_EQ(e2e::sql_value(db, "SELECT customer_ref FROM rfq"), "Partsbase RFQ #987");
    EXPECT_EQ(e2e::sql_value(db, "SELECT c.email FROM rfq r JOIN contact c ON c.id = r.contact_id"),
              "dana@skyline.example.com");
    EXPECT_EQ(e2e::sql_value(db,
                             "SELECT string_agg(i.pn || ':' || l.qty, ',' ORDER BY i.pn) FROM rfq_item_rel l "
                             "JOIN item i ON i.id = l.item_ptr_id"),
              "285W0024-1B:4,NQ-0000-1:1");
}

TEST(TradersDay, S2_SearchPricesHandsThePartNumbersToTheEngineAndTheLinesShowItsOffers) {
    DAY_RUNNING();
    e2e::Control& ui = day().ui();
    ASSERT_TRUE(wait_until([&] { return ui.context("backend", "morvane_health") == true; }, 15000))
        << "the desktop never saw the engine: " << ui.context("backend", "morvane_health").dump() << "\n"
        << day().desktop->process().err().right(3000).toStdString();
    const Json clicked = ui.click("searchButton");
    ASSERT_TRUE(clicked.value("ok", false)) << clicked.dump();
    const int tab = ui.count("rfqTab") - 1;
    // The desktop polls the engine each second; the search ends when no row is still searching.
    Json rows;
    const bool ended = wait_until(
        [&] {
            rows = ui.get("rfqTab", "transViewObject.morvaneResults", tab);
            if (!rows.is_array() || rows.empty() ||
                ui.get("rfqTab", "transViewObject.loadingMorvane", tab) == true)
                return false;
            for (const Json& r : rows)
                if (r.value("status", std::string()).rfind("Searching", 0) == 0)
                    return false;
            return true;
        },
        150000);
    std::string visits;
    for (const auto& r : day().partsbase.requests())
        visits += r.method + " " + r.path + " [" + r.cookie + "] pn=" + r.pn + "\n";
    ASSERT_TRUE(ended) << rows.dump() << "\npartsbase logins " << day().partsbase.logins() << " failed "
                       << day().partsbase.failed_logins() << ":\n"
                       << visits << "\nboxes: " << ui.boxes().join(" / ").toStdString()
                       << "\ndesktop: " << day().desktop->process().err().right(6000).toStdString();
    SHOT("search-ended");
    // The rows with a price are the engine's offers for the part number, one per site.
    std::set<std::pair<std::string, std::string>> shown, stored;
    for (const Json& r : rows)
        if (r.value("pn", std::string()) == "285W0024-1B" && !r.value("price", Json()).is_null() &&
            r.value("price", Json()) != "")
            shown.insert({r.value("supplier", std::string()),
                          r["price"].is_string() ? r["price"].get<std::string>() : r["price"].dump()});
    const Json reply = Json::parse(
        vxtest::RawHttp::json(day().enginePort, "POST", "/pn_price", R"({"pns": ["285W0024-1B"]})").body);
    for (const Json& item : reply["results"]["285W0024-1B"]["items"])
        stored.insert({item.value("supplier", std::string()),
                       item["price"].is_string() ? item["price"].get<std::string>() : item["price"].dump()});
    EXPECT_EQ(shown.size(), 2u) << rows.dump();
    EXPECT_EQ(shown, stored) << "shown: " << rows.dump() << "\nengine: " << reply.dump();
    // The offers ended up as inventory rows.
    EXPECT_EQ(e2e::sql_count(day().db_name(),
                             "SELECT 1 FROM inventory_item_rel l JOIN item i ON i.id = l.item_ptr_id "
                             "WHERE i.pn = '285W0024-1B'"),
              long(stored.size()));
    // The bot panel along the main window's bottom: the engine online with its two enabled bots,
    // an entry for each bot the engine reports.
    ASSERT_EQ(ui.count("botPanel"), 1);
    EXPECT_TRUE(
        wait_until([&] { return ui.get("botPanelText", "text") == "Search engine: Online (2 bots)"; }, 10000))
        << ui.get("botPanelText", "text").dump();
    const Json bots = ui.context("backend", "botStates");
    ASSERT_TRUE(bots.is_object()) << bots.dump();
    EXPECT_EQ(bots.size(), 2u) << bots.dump();
    for (const auto& [id, state] : bots.items()) {
        EXPECT_EQ(ui.count("botEntry_" + id), 1) << id;
        EXPECT_EQ(ui.get("botName_" + id, "text"), id) << state.dump();
    }
}

TEST(TradersDay, S3_AQuoteRepliesWithTheOffersIsIssuedAsPdfAndMailed) {
    DAY_RUNNING();
    e2e::Control& ui = day().ui();
    const QString db = day().db_name();
    ASSERT_EQ(ui.count("quoteTab"), 0);
    const Json replied = ui.click("replyButton");
    ASSERT_TRUE(replied.value("ok", false)) << replied.dump();
    if (wait_until([&] { return ui.get("confirmSaveDialog", "visible") == true; }, 3000))
        ui.invoke("confirmSaveDialog", "accepted");
    ASSERT_TRUE(ui.wait_for("quoteTab", within_day(15000)))
        << "no quote tab; boxes: " << ui.boxes().join(" / ").toStdString();
    ASSERT_TRUE(
        wait_until([&] { return ui.get("quoteTab", "transViewObject.trans.items_count") == 2; }, 10000))
        << ui.get("quoteTab", "transViewObject.trans.items_count").dump();
    SHOT("quote-tab");
    // Autofill: each line from its quotable offer at the broker price, "NQ" where none is.
    ASSERT_TRUE(ui.click("autofillButton").value("ok", false));
    ASSERT_TRUE(wait_until([&] { return ui.count("priceField") == 2; }, 5000));
    SHOT("quote-autofilled");
    const std::string saved = save_current_tab("quote-saved");
    ASSERT_EQ(saved, "") << saved;
    ASSERT_EQ(e2e::sql_count(db, "SELECT 1 FROM quote"), 1);
    const std::string minimum =
        e2e::sql_value(db, "SELECT setting -> 'issuing' -> 'quote' ->> 'min_line_item_cost' FROM config "
                           "ORDER BY username LIMIT 1");
    // The line of each offer as the broker rule prices it for the quantity 4.
    // The line of each offer as the broker rule prices it, and the offer (supplier, price) behind it.
    std::map<std::string, std::pair<std::string, std::string>> offered;
    {
        pqxx::connection c(vxtest::pg_conninfo(db));
        pqxx::work w(c);
        for (const auto& row :
             w.exec("SELECT l.price::text, l.cond, l.supplier FROM inventory_item_rel l JOIN item i ON "
                    "i.id = l.item_ptr_id WHERE i.pn = '285W0024-1B'"))
            offered["285W0024-1B:4:" +
                    QString::number(utils::calc_broker_price(QString::fromStdString(row[0].c_str()),
                                                             QStringLiteral("4"),
                                                             QString::fromStdString(minimum).toDouble()),
                                    'f', 2)
                        .toStdString() +
                    ":" + row[1].c_str()] = {row[2].c_str(), row[0].c_str()};
    }
    ASSERT_FALSE(offered.empty()) << "the search stored offers";
    const auto quote_lines = [&] {
        return e2e::sql_value(
            db, "SELECT string_agg(i.pn || ':' || l.qty || ':' || round(l.quote_price::numeric, 2) "
                "|| ':' || l.cond, ',' ORDER BY i.pn) FROM commit_item_rel l JOIN item i ON i.id = "
                "l.item_ptr_id WHERE l.quote_id IS NOT NULL");
    };
    EXPECT_EQ(quote_lines(), "285W0024-1B:4:0.00:NE,NQ-0000-1:1:0.00:NQ")
        << "Autofill marked the line without offer";
    // The first line's offer picked from the part-number cell's suggestions, as a user does:
    // the part number typed, the first suggestion chosen with the arrow key and Return.
    ASSERT_TRUE(ui.keys("pnField", "285W0024-1B", 0).value("ok", false));
    ASSERT_TRUE(wait_until([&] { return ui.get("pnField", "menu.visible", 0) == true; }, 5000))
        << "no suggestions for the part number: text " << ui.get("pnField", "text", 0).dump()
        << " suggestions " << ui.get("pnField", "suggestions", 0).dump() << " focus "
        << ui.get("pnField", "activeFocus", 0).dump() << " allowed "
        << ui.get("pnField", "popupAllowed", 0).dump();
    SHOT("quote-suggestions");
    ui.ask({{"op", "key"}, {"name", "pnField"}, {"index", 0}, {"key", "Down"}});
    ui.ask({{"op", "key"}, {"name", "pnField"}, {"index", 0}, {"key", "Return"}});
    const std::string resaved = save_current_tab("quote-priced");
    ASSERT_EQ(resaved, "") << resaved;
    const std::string lines = quote_lines();
    const std::string first = lines.substr(0, lines.find(','));
    ASSERT_EQ(offered.count(first), 1u) << lines << " is no offer at the broker price";
    day().pickedOffer = offered[first];
    EXPECT_EQ(lines.substr(lines.find(',') + 1), "NQ-0000-1:1:0.00:NQ");

    // Issued as PDF (the default template, converted by LibreOffice): the file is recorded and
    // has one page.
    ASSERT_TRUE(ui.click("createPdfButton").value("ok", false));
    std::string pdf;
    ASSERT_TRUE(wait_until(
        [&] {
            pdf =
                e2e::sql_value(db, "SELECT path FROM issued_file WHERE kind = 'quote' AND path LIKE '%.pdf'");
            return !pdf.empty() && QFile::exists(QString::fromStdString(pdf));
        },
        60000))
        << "no issued PDF; boxes: " << ui.boxes().join(" / ").toStdString();
    SHOT("quote-issued");
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {QString::fromStdString(pdf)});
    ASSERT_TRUE(info.waitForFinished(20000));
    EXPECT_TRUE(
        QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression("Pages:\\s+1\\n")))
        << pdf;

    // Replied by mail: the desktop mail program is handed the RFQ's contact, the subject and the PDF.
    ASSERT_TRUE(ui.click("gmailReplyButton").value("ok", false));
    ASSERT_TRUE(wait_until([&] { return day().mail.calls(QStringLiteral("xdg-email")).size() == 1; }, 20000))
        << "boxes: " << ui.boxes().join(" / ").toStdString();
    const QStringList args = day().mail.calls(QStringLiteral("xdg-email")).front().split(QChar(0x1f));
    EXPECT_TRUE(args.contains(QStringLiteral("dana@skyline.example.com"))) << args.join(' ').toStdString();
    const int attach = args.indexOf(QStringLiteral("--attach"));
    ASSERT_GE(attach, 0) << args.join(' ').toStdString();
    EXPECT_EQ(args.value(attach + 1), QString::fromStdString(pdf));
    SHOT("quote-mailed");
}

TEST(TradersDay, S4_TheCustomersOrderAndTheInvoiceReplyDownTheChain) {
    DAY_RUNNING();
    const QString db = day().db_name();
    const std::string toPo = reply_into("poTab");
    ASSERT_EQ(toPo, "") << toPo;
    // The customer's order number typed into its field.
    ASSERT_TRUE(day().ui().keys("customer_refField", "PO-4711").value("ok", false));
    SHOT("order-tab");
    const std::string po = save_current_tab("order-saved");
    ASSERT_EQ(po, "") << po;
    ASSERT_EQ(e2e::sql_count(db, "SELECT 1 FROM po"), 1);
    EXPECT_EQ(e2e::sql_value(db, "SELECT customer_ref FROM po"), "PO-4711");
    EXPECT_EQ(e2e::sql_value(db, "SELECT p.quote_id = q.id FROM po p, quote q"), "t")
        << "the order answers the quote";
    const std::string toInvoice = reply_into("invoiceTab");
    ASSERT_EQ(toInvoice, "") << toInvoice;
    ASSERT_TRUE(day().ui().keys("shippingField", "DHL 1234567890").value("ok", false));
    SHOT("invoice-tab");
    const std::string invoice = save_current_tab("invoice-saved");
    ASSERT_EQ(invoice, "") << invoice;
    ASSERT_EQ(e2e::sql_count(db, "SELECT 1 FROM invoice"), 1);
    EXPECT_EQ(e2e::sql_value(db, "SELECT i.po_id = p.id FROM invoice i, po p"), "t")
        << "the invoice answers the order";
    // One commit row per document, and the same amount all down the chain.
    EXPECT_EQ(e2e::sql_count(db, "SELECT 1 FROM commit"), 3);
    const std::string quoted = line_total(db, "quote");
    EXPECT_FALSE(quoted.empty());
    EXPECT_EQ(line_total(db, "po"), quoted);
    EXPECT_EQ(line_total(db, "invoice"), quoted);
}

// Types `text` into the field `field` of the window or control `in` (again while a window just
// shown has not taken the keys yet, as a user retypes); an empty answer when the field holds it.
std::string type_in(const std::string& in, const std::string& field, const std::string& text) {
    e2e::Control& ui = day().ui();
    const Json at = {{"in", in}, {"name", field}};
    Json r, held;
    const bool typed = wait_until(
        [&] {
            r = ui.ask({{"op", "keys"}, {"in", in}, {"name", field}, {"text", text}});
            return r.value("ok", false) &&
                   wait_until(
                       [&] {
                           held = ui.ask({{"op", "get"}, {"in", in}, {"name", field}, {"prop", "text"}});
                           return held.value("value", Json()) == text;
                       },
                       1000);
        },
        5000);
    return typed ? std::string() : field + ": " + r.dump() + " holds " + held.dump();
}

// Types each field's text into the fields of `in`, in order; the first problem, or an empty answer.
std::string fill_in(const std::string& in, const std::vector<std::pair<std::string, std::string>>& fields) {
    for (const auto& [field, text] : fields)
        if (const std::string typed = type_in(in, field, text); !typed.empty())
            return typed;
    return {};
}

// Clicks the control `name` of the window or control `in`; an empty answer then.
std::string click_in(const std::string& in, const std::string& name) {
    const Json r = day().ui().ask({{"op", "click"}, {"in", in}, {"name", name}});
    return r.value("ok", false) ? std::string() : name + ": " + r.dump();
}

TEST(TradersDay, S4_TheSupplierOrderGoesFromTheHomeTabToTheQuotedOffersSupplier) {
    DAY_RUNNING();
    e2e::Control& ui = day().ui();
    const QString db = day().db_name();
    const auto [supplier, offerPrice] = day().pickedOffer;
    ASSERT_FALSE(supplier.empty()) << "the quote priced an offer";
    // The supplier becomes a company with a contact in the customers window.
    ASSERT_TRUE(ui.click("homeTabButton").value("ok", false));
    ASSERT_TRUE(ui.click("customersButton").value("ok", false));
    ASSERT_TRUE(wait_until([&] { return ui.get("customerWindow", "visible") == true; }, 10000));
    ASSERT_TRUE(ui.click("newCompanyButton").value("ok", false));
    ASSERT_TRUE(wait_until([&] { return ui.get("editCompanyPopup", "visible") == true; }, 10000));
    {
        const std::string filled = fill_in("editCompanyPopup", {{"companyField", supplier},
                                                                {"cityField", "Hamburg"},
                                                                {"countryField", "Germany"},
                                                                {"addressField", "Hangar 3"}});
        ASSERT_EQ(filled, "") << filled;
    }
    std::string clicked = click_in("editCompanyPopup", "saveAndCloseButton");
    ASSERT_EQ(clicked, "") << clicked;
    const std::string companyRows = "SELECT 1 FROM company WHERE company = " + e2e::sql_literal(supplier);
    ASSERT_TRUE(wait_until([&] { return e2e::sql_count(db, companyRows) == 1; }, 10000))
        << "boxes: " << ui.boxes().join(" / ").toStdString() << " windows "
        << ui.ask({{"op", "windows"}}).dump() << " field "
        << ui.ask({{"op", "get"}, {"in", "editCompanyPopup"}, {"name", "companyField"}, {"prop", "text"}})
               .dump()
        << " record " << ui.get("editCompanyPopup", "dbModel.company").dump() << " city "
        << ui.get("editCompanyPopup", "dbModel.city").dump();
    ASSERT_TRUE(ui.click("contactsButton").value("ok", false));
    ASSERT_TRUE(ui.click("newContactButton").value("ok", false));
    ASSERT_TRUE(wait_until([&] { return ui.get("editContactPopup", "visible") == true; }, 10000));
    // The new company is offered once the company list has been read again.
    std::string chosen;
    ASSERT_TRUE(wait_until(
        [&] { return (chosen = ui.choose("contactCompanyDropDown", supplier, "editContactPopup")).empty(); },
        10000))
        << chosen;
    ASSERT_TRUE(wait_until([&] { return ui.get("editContactPopup", "hasCompany") == true; }, 5000));
    {
        const std::string filled =
            fill_in("editContactPopup", {{"contactField", "Sales Desk"},
                                         {"phoneField", "+49 40 5550100"},
                                         {"emailField", "sales@supplier.example.com"}});
        ASSERT_EQ(filled, "") << filled;
    }
    SHOT_OF("supplier-contact", "editContactPopup");
    clicked = click_in("editContactPopup", "saveAndCloseButton");
    ASSERT_EQ(clicked, "") << clicked;
    ASSERT_TRUE(wait_until(
        [&] {
            return e2e::sql_count(db, "SELECT 1 FROM contact c JOIN company m ON m.id = c.company_id WHERE "
                                      "c.email = 'sales@supplier.example.com' AND m.company = " +
                                          e2e::sql_literal(supplier)) == 1;
        },
        10000))
        << "boxes: " << ui.boxes().join(" / ").toStdString();
    ui.invoke("customerWindow", "close");

    // The order from the home tab: to the supplier's contact, the quoted part at the offer's price.
    ASSERT_TRUE(ui.click("homeTabButton").value("ok", false));
    ASSERT_TRUE(ui.click("newOPOButton").value("ok", false));
    ASSERT_TRUE(ui.wait_for("opoTab", within_day(15000)))
        << "boxes: " << ui.boxes().join(" / ").toStdString();
    ASSERT_TRUE(wait_until(
        [&] { return (chosen = ui.choose("contactCompanyDropDown", supplier, "opoTab")).empty(); }, 10000))
        << chosen;
    ASSERT_TRUE(
        wait_until([&] { return ui.choose("contactDropDown", "Sales Desk", "opoTab").empty(); }, 5000))
        << ui.choose("contactDropDown", "Sales Desk", "opoTab");
    {
        const std::string filled = fill_in("opoTab", {{"customer_refField", "SO-5521"},
                                                      {"shippingField", "FedEx Priority"},
                                                      {"shipping_notesField", "Deliver to hangar 3"}});
        ASSERT_EQ(filled, "") << filled;
    }
    clicked = click_in("opoTab", "addItemButton");
    ASSERT_EQ(clicked, "") << clicked;
    ASSERT_TRUE(wait_until([&] { return ui.get("opoTab", "transViewObject.trans.items_count") == 1; }, 5000));
    ASSERT_TRUE(wait_until([&] { return ui.count("pnField") == 1; }, 5000));
    ASSERT_TRUE(ui.keys("pnField", "285W0024-1B").value("ok", false));
    ASSERT_TRUE(wait_until([&] { return ui.get("pnField", "menu.visible") == true; }, 5000))
        << "no suggestions for the part number";
    ui.ask({{"op", "key"}, {"name", "pnField"}, {"key", "Down"}});
    ui.ask({{"op", "key"}, {"name", "pnField"}, {"key", "Return"}});
    {
        const std::string filled = fill_in("opoTab", {{"qtyField", "4"}, {"priceField", offerPrice}});
        ASSERT_EQ(filled, "") << filled;
    }
    SHOT("supplier-order-tab");
    const std::string saved = save_current_tab("supplier-order-saved");
    ASSERT_EQ(saved, "") << saved;
    ASSERT_EQ(e2e::sql_count(db, "SELECT 1 FROM opo"), 1);
    EXPECT_EQ(e2e::sql_value(db, "SELECT supplier_ref || '|' || shipping || '|' || shipping_notes FROM opo"),
              "SO-5521|FedEx Priority|Deliver to hangar 3");
    EXPECT_EQ(e2e::sql_value(db, "SELECT m.company FROM opo o JOIN commit c ON c.id = o.commit_ptr_id JOIN "
                                 "contact t ON t.id = c.contact_id JOIN company m ON m.id = t.company_id"),
              supplier);
    // One commit row more; the order's number has the kind's prefix, and the documents' rows
    // follow the order in which they were made.
    EXPECT_EQ(e2e::sql_count(db, "SELECT 1 FROM commit"), 4);
    EXPECT_EQ(e2e::sql_value(db, "SELECT o.our_ref LIKE (c.setting -> 'issuing' -> 'opo' -> 'id' ->> "
                                 "'prefix') || '%' FROM opo o, config c ORDER BY c.username LIMIT 1"),
              "t");
    EXPECT_EQ(e2e::sql_value(db, "SELECT q.commit_ptr_id < p.commit_ptr_id AND p.commit_ptr_id < "
                                 "i.commit_ptr_id AND i.commit_ptr_id < o.commit_ptr_id FROM quote q, po p, "
                                 "invoice i, opo o"),
              "t");
    // The order's total is the offer's price for the quoted quantity.
    // The order's line: the part at the quoted quantity, in a condition an offer has.
    EXPECT_EQ(e2e::sql_value(db,
                             "SELECT string_agg(i.pn || ':' || l.qty || ':' || (l.cond IN (SELECT cond "
                             "FROM inventory_item_rel)), ',') FROM commit_item_rel l JOIN item i ON i.id = "
                             "l.item_ptr_id WHERE l.opo_id IS NOT NULL"),
              "285W0024-1B:4:true");
    EXPECT_EQ(line_total(db, "opo"),
              e2e::sql_value(db, "SELECT round(4 * " + e2e::sql_literal(offerPrice) + "::numeric, 2)"));
}

// Types `text` into the search field of the paged table `table` and waits for it to show `rows`
// rows (the search runs a second after the last key); an empty answer then.
static std::string search_table(const std::string& table, const std::string& text, int rows) {
    e2e::Control& ui = day().ui();
    // Typed again while a window just shown has not taken the keys yet (as a user retypes).
    const bool typed = wait_until(
        [&] {
            ui.ask({{"op", "keys"}, {"in", table}, {"name", "searchField"}, {"text", text}});
            return wait_until([&] { return ui.get(table, "searchField.text") == text; }, 1000);
        },
        5000);
    if (!typed)
        return "the search field of " + table + " holds " + ui.get(table, "searchField.text").dump();
    if (!wait_until([&] { return ui.get(table, "tableView.rowCount") == rows; }, 10000))
        return table + " shows " + ui.get(table, "tableView.rowCount").dump() + " rows for " + text;
    return {};
}

TEST(TradersDay, S5_HistoryKpiAndInventoryWindowsShowTheDay) {
    DAY_RUNNING();
    e2e::Control& ui = day().ui();
    const QString db = day().db_name();
    // The history window: each kind's page finds its document by the part number of a line.
    ASSERT_TRUE(ui.click("homeTabButton").value("ok", false));
    ASSERT_TRUE(ui.click("historyButton").value("ok", false));
    ASSERT_TRUE(wait_until([&] { return ui.get("historyWindow", "visible") == true; }, 10000));
    for (const auto& [kind, page] : std::vector<std::pair<int, std::string>>{
             {0, "RFQ"}, {1, "Quote"}, {2, "PO"}, {3, "OPO"}, {4, "Invoice"}}) {
        SCOPED_TRACE(page);
        ui.invoke("tableSelector", "emitFilters", {kind, 0});
        const std::string table = "bigDataTable" + std::to_string(kind);
        ASSERT_TRUE(wait_until([&] { return ui.count(table) == 1; }, 10000));
        // A part number on no line finds nothing; the line's part number (in part, any case) finds the one.
        const std::string none = search_table(table, "ZZ-NO-SUCH-PN", 0);
        EXPECT_EQ(none, "") << none;
        const std::string found = search_table(table, "285w0024", 1);
        EXPECT_EQ(found, "") << found;
    }
    SHOT_OF("history", "historyWindow");
    ui.ask({{"op", "invoke"}, {"name", "historyWindow"}, {"method", "close"}});

    // The KPI window from the menu: its charts and figures (fixed examples, as its note says).
    ASSERT_TRUE(ui.invoke("kpiItem", "trigger").value("ok", false));
    ASSERT_TRUE(wait_until([&] { return ui.get("kpiWindow", "visible") == true; }, 10000));
    EXPECT_EQ(ui.get("exampleNote", "text"), "Example figures, not computed from your records");
    SHOT_OF("kpi", "kpiWindow");
    ui.invoke("kpiWindow", "close");

    // The inventory window: the offers the search stored, found by their part number.
    ASSERT_TRUE(ui.click("inventoryButton").value("ok", false));
    ASSERT_TRUE(wait_until([&] { return ui.get("inventoryWindow", "visible") == true; }, 10000));
    const long stored = e2e::sql_count(db, "SELECT 1 FROM inventory_item_rel");
    ASSERT_GT(stored, 0);
    EXPECT_TRUE(
        wait_until([&] { return ui.get("inventoryBigDataTable", "tableView.rowCount") == stored; }, 10000))
        << ui.get("inventoryBigDataTable", "tableView.rowCount").dump() << " rows, " << stored << " stored";
    const std::string offers = search_table(
        "inventoryBigDataTable", "285W0024-1B",
        int(e2e::sql_count(db, "SELECT 1 FROM inventory_item_rel l JOIN item i ON i.id = l.item_ptr_id "
                               "WHERE i.pn = '285W0024-1B'")));
    EXPECT_EQ(offers, "") << offers;
    SHOT_OF("inventory", "inventoryWindow");
}

// Runs a python3 script (openpyxl at hand) with `args`; its standard output read as JSON, null when
// it fails (its error then in `error`).
Json python_json(const QString& script, const QStringList& args, std::string& error) {
    // Debian's interpreter, whose packages hold openpyxl, before any other on the path.
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3"))
                               ? QStringLiteral("/usr/bin/python3")
                               : QStringLiteral("python3");
    QProcess py;
    py.start(python, QStringList{QStringLiteral("-c"), script} + args);
    if (!py.waitForFinished(60000) || py.exitStatus() != QProcess::NormalExit || py.exitCode() != 0) {
        error = QString::fromUtf8(py.readAllStandardError()).toStdString();
        return Json();
    }
    return Json::parse(py.readAllStandardOutput().toStdString(), nullptr, false);
}

// Answers the file chooser that `opener` (inside `in`) opens with `path`; an empty answer then.
std::string choose_file(const std::string& in, const std::string& opener, const QString& path) {
    const std::string clicked = click_in(in, opener);
    if (!clicked.empty())
        return clicked;
    Json answer;
    if (!wait_until(
            [&] {
                answer = day().ui().ask({{"op", "file"}, {"path", path.toStdString()}});
                return answer.value("ok", false);
            },
            10000))
        return "no file dialog: " + answer.dump();
    return {};
}

TEST(TradersDay, S6_TheQuoteTableExportsToXlsxThroughTheExportWindow) {
    DAY_RUNNING();
    e2e::Control& ui = day().ui();
    const QString db = day().db_name();
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());

    // The quote page of the history window exported: every row chosen, saved to a new workbook.
    ASSERT_TRUE(ui.click("homeTabButton").value("ok", false));
    ASSERT_TRUE(ui.click("historyButton").value("ok", false));
    ASSERT_TRUE(wait_until([&] { return ui.get("historyWindow", "visible") == true; }, 10000));
    ui.invoke("tableSelector", "emitFilters", {1, 0});
    ASSERT_TRUE(wait_until([&] { return ui.count("bigDataTable1") == 1; }, 10000));
    std::string clicked = click_in("bigDataTable1", "exportButton");
    ASSERT_EQ(clicked, "") << clicked;
    ASSERT_TRUE(wait_until([&] { return ui.get("exportExcelWindow", "visible") == true; }, 10000));
    ASSERT_TRUE(
        wait_until([&] { return ui.get("exportExcelWindow", "bigTable.tableView.rowCount") == 1; }, 10000))
        << ui.get("exportExcelWindow", "bigTable.tableView.rowCount").dump();
    // Ctrl+A in the table (again while the window just shown has not taken the keys yet).
    Json pressed;
    ASSERT_TRUE(wait_until(
        [&] {
            pressed = ui.ask(
                {{"op", "key"}, {"in", "exportExcelWindow"}, {"name", "recordTable"}, {"key", "Ctrl+A"}});
            return wait_until(
                [&] { return ui.get("exportExcelWindow", "bigTable.tableView.selection.count") == 1; }, 1000);
        },
        8000))
        << "Ctrl+A selects the quote: " << pressed.dump() << " "
        << ui.get("exportExcelWindow", "bigTable.tableView.selection.count").dump() << " focus "
        << ui.get("exportExcelWindow", "activeFocusItem").dump();
    SHOT_OF("export-window", "exportExcelWindow");
    const QString exported = files.filePath(QStringLiteral("quotes.xlsx"));
    const std::string saved = choose_file("exportExcelWindow", "saveToFileButton", exported);
    ASSERT_EQ(saved, "") << saved;
    ASSERT_TRUE(wait_until([&] { return ui.get("confirmExportDialog", "visible") == true; }, 15000))
        << "boxes: " << ui.boxes().join(" / ").toStdString()
        << "; error: " << ui.get("exportExcelWindow", "errorDialog.text").dump();
    EXPECT_EQ(ui.get("confirmExportDialog", "text").get<std::string>().rfind("1 Quote items exported", 0), 0u)
        << ui.get("confirmExportDialog", "text").dump();
    SHOT_OF("export-done", "confirmExportDialog");
    ui.invoke("confirmExportDialog", "accepted");
    ui.invoke("exportExcelWindow", "close");
    // Read back: a header row, then each line of the quote under its number.
    std::string error;
    const Json sheet = python_json(QStringLiteral("import json, sys, openpyxl\n"
                                                  "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                                  "print(json.dumps([[str(c) if c is not None else '' for c "
                                                  "in r] for r in ws.iter_rows(values_only=True)]))"),
                                   {exported}, error);
    ASSERT_TRUE(sheet.is_array()) << error;
    // The export's layout: a row of column numbers, the column names, then one row per line.
    ASSERT_EQ(sheet.size(), 4u) << sheet.dump();
    EXPECT_EQ(sheet[0][0], "0") << sheet.dump();
    const Json& names = sheet[1];
    const auto column = [&](const std::string& name) {
        std::vector<std::string> out;
        const auto at = std::find(names.begin(), names.end(), name);
        for (std::size_t r = 2; at != names.end() && r < sheet.size(); ++r)
            out.push_back(sheet[r][std::size_t(at - names.begin())].get<std::string>());
        return out;
    };
    const std::string ourRef = e2e::sql_value(db, "SELECT our_ref FROM quote");
    EXPECT_EQ(column("trans_our_ref"), (std::vector<std::string>{ourRef, ourRef})) << sheet.dump();
    EXPECT_EQ(column("pn"), (std::vector<std::string>{"285W0024-1B", "NQ-0000-1"})) << sheet.dump();
    EXPECT_EQ(column("qty"), (std::vector<std::string>{"4", "1"})) << sheet.dump();
    EXPECT_EQ(
        column("cond"),
        (std::vector<std::string>{
            e2e::sql_value(
                db, "SELECT l.cond FROM commit_item_rel l JOIN item i ON i.id = l.item_ptr_id "
                    "WHERE l.quote_id IS NOT NULL AND i.pn = '285W0024-1B' AND l.quote_price IS NOT NULL"),
            "NQ"}))
        << sheet.dump();
    const std::vector<std::string> prices = column("price");
    ASSERT_EQ(prices.size(), 2u) << sheet.dump();
    EXPECT_DOUBLE_EQ(
        std::stod(prices[0]),
        std::stod(e2e::sql_value(db, "SELECT l.quote_price FROM commit_item_rel l JOIN item i ON "
                                     "i.id = l.item_ptr_id WHERE l.quote_id IS NOT NULL AND i.pn = "
                                     "'285W0024-1B' AND l.quote_price IS NOT NULL")));
    ui.ask({{"op", "invoke"}, {"name", "historyWindow"}, {"method", "close"}});
}

// An inventory sheet of 1 000 lines (part number, price, quantity; the columns are known by their
// letters) imported in the inventory window: loaded, its columns given, stored with the progress
// dialog up meanwhile.
TEST(TradersDay, S6_AnInventorySheetOfAThousandLinesImportsWithItsProgress) {
    DAY_RUNNING();
    e2e::Control& ui = day().ui();
    const QString db = day().db_name();
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    std::string error;
    const QString sheetPath = files.filePath(QStringLiteral("stock.xlsx"));
    python_json(QStringLiteral("import json, sys, openpyxl\n"
                               "wb = openpyxl.Workbook(); ws = wb.active\n"
                               "for i in range(1, 1001): ws.append(['IMP-%04d' % i, 10 + i / 4, i % 9 + 1])\n"
                               "wb.save(sys.argv[1]); print('true')"),
                {sheetPath}, error);
    ASSERT_TRUE(QFile::exists(sheetPath)) << error;
    ASSERT_TRUE(ui.click("homeTabButton").value("ok", false));
    ASSERT_TRUE(ui.click("inventoryButton").value("ok", false));
    ASSERT_TRUE(wait_until([&] { return ui.get("inventoryWindow", "visible") == true; }, 10000));
    const std::string clicked = click_in("inventoryBigDataTable", "importButton");
    ASSERT_EQ(clicked, "") << clicked;
    ASSERT_TRUE(wait_until([&] { return ui.get("importExcelWindow", "visible") == true; }, 10000));
    const std::string loaded = choose_file("importExcelWindow", "browseButton", sheetPath);
    ASSERT_EQ(loaded, "") << loaded;
    ASSERT_TRUE(
        wait_until([&] { return ui.get("importExcelWindow", "importTable.rowCount") == 1000; }, 30000))
        << ui.get("importExcelWindow", "importTable.rowCount").dump()
        << "; boxes: " << ui.boxes().join(" / ").toStdString();
    for (const auto& [column, expected] :
         std::vector<std::pair<std::string, std::string>>{{"A", "pn"}, {"B", "price"}, {"C", "qty"}}) {
        const std::string chosen = ui.choose("importHeader_" + column, expected, "importExcelWindow");
        ASSERT_EQ(chosen, "") << chosen;
    }
    SHOT_OF("import-loaded", "importExcelWindow");
    const std::string saving = click_in("importExcelWindow", "importSaveButton");
    ASSERT_EQ(saving, "") << saving;
    ASSERT_TRUE(wait_until([&] { return ui.get("importResultDialog", "visible") == true; }, 120000))
        << "boxes: " << ui.boxes().join(" / ").toStdString();
    EXPECT_EQ(ui.get("insertedRowsValue", "text"), "1000");
    EXPECT_EQ(ui.get("errorRowsValue", "text"), "0");
    SHOT_OF("import-done", "importResultDialog");
    const Json shown = ui.ask({{"op", "shown"}}).value("shown", Json::array());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "progressDialog"), shown.end())
        << "the progress dialog showed while the lines were stored: " << shown.dump();
    ui.invoke("importResultDialog", "accepted");
    EXPECT_EQ(e2e::sql_count(db, "SELECT 1 FROM inventory_item_rel l JOIN item i ON i.id = l.item_ptr_id "
                                 "WHERE i.pn LIKE 'IMP-%'"),
              1000);
    EXPECT_EQ(e2e::sql_value(db, "SELECT l.price || ':' || l.qty FROM inventory_item_rel l JOIN item i ON "
                                 "i.id = l.item_ptr_id WHERE i.pn = 'IMP-0998'"),
              "259.5:9");
    ui.invoke("importExcelWindow", "close");
}

// Ends both programs as at the end of a day: each with status 0, none of their processes
// (chromium, chromedriver, soffice) left, no error line in the desktop's log but the first-of-kind
// numbering lines (the increment rule has no stored number to continue yet; the random rule
// numbers the document) and no QML warning in it, and none in the engine's but the record store's own lines
// for a record or a space it does not hold yet: it logs them at error level whenever a bot asks for an offer
// before its first store (each new offer, each part number a site has nothing for, each site's
// first offer).
void end_day(const QString& run) {
    Day& d = day();
    const auto children = vxtest::RunningProgram::descendants(d.desktop->process().pid());
    const auto engineChildren = vxtest::RunningProgram::descendants(d.engine->process().pid());
    EXPECT_EQ(d.desktop->end(), 0) << d.desktop->process().err().right(3000).toStdString();
    EXPECT_EQ(d.engine->end(), 0) << d.engine->process().err().right(3000).toStdString();
    EXPECT_TRUE(wait_until(
        [&] {
            for (auto pid : children)
                if (vxtest::RunningProgram::alive(pid))
                    return false;
            for (auto pid : engineChildren)
                if (vxtest::RunningProgram::alive(pid))
                    return false;
            return vxtest::pids_with_argument(d.engine->profiles().toStdString()).empty() &&
                   vxtest::pids_with_argument(d.desktop->dir().toStdString()).empty();
        },
        15000))
        << "a process of the programs (chromium, chromedriver, soffice) is left running";
    QStringList desktopErrors;
    static const QRegularExpression firstOfKind(
        QStringLiteral("ERROR No stored \\w+ has a number beginning with"));
    for (const QString& line : e2e::error_lines(d.desktop->process().out() + d.desktop->process().err()))
        if (!line.contains(firstOfKind))
            desktopErrors << line;
    EXPECT_EQ(desktopErrors.join('\n').toStdString(), "");
    // Every window and control the day used, pointed at and clicked: not one QML warning.
    EXPECT_EQ(vxtest::qml_warning_lines(d.desktop->process().out() + d.desktop->process().err())
                  .join('\n')
                  .toStdString(),
              "");
    QStringList engineErrors;
    static const QRegularExpression notStoredYet(QStringLiteral(
        "^\\S+ \\S+ state\\[.* ERROR (Space index not found for space: |Couldn't find vector to "
        "(read|update): |Space: .+, index not found for space: )"));
    for (const QString& line : e2e::error_lines(d.engine->process().err()))
        if (!line.contains(notStoredYet))
            engineErrors << line;
    EXPECT_EQ(engineErrors.join('\n').toStdString(), "");
    d.keep_logs(run);
}

TEST(TradersDay, S7_BothProgramsEndCleanly) {
    DAY_RUNNING();
    end_day(QStringLiteral("day1"));
}

// The next day: both programs start again on the database the first day left behind.
TEST(NextDay, S0_TheRestartedProgramsFindTheDocuments) {
    VX_REQUIRE_PG();
    VX_REQUIRE_BROWSER();
    if (!failed_step().empty())
        GTEST_SKIP() << "the day stopped at its failed step " << failed_step();
    if (day().firstRfqId.isEmpty())
        GTEST_SKIP() << "the first day stored no RFQ";
    const std::string problem = day().start();
    ASSERT_EQ(problem, "") << problem;
    SHOT("next-day-home");
    const QString db = day().db_name();
    for (const char* kind : {"rfq", "quote", "po", "invoice"})
        EXPECT_EQ(e2e::sql_count(db, std::string("SELECT 1 FROM ") + kind), 1) << kind;
    EXPECT_EQ(e2e::sql_count(db, "SELECT 1 FROM config"), 1) << "the settings row is the first day's";
}

TEST(NextDay, S1_ANewRfqAndItsQuoteGetTheNextNumbers) {
    DAY_RUNNING();
    e2e::Control& ui = day().ui();
    const QString db = day().db_name();
    const std::string opened = rfq_tab_from_page(marketplace_page("lee", "988"), 2);
    ASSERT_EQ(opened, "") << opened;
    const std::string saved = save_current_tab("next-rfq-saved");
    ASSERT_EQ(saved, "") << saved;
    ASSERT_EQ(e2e::sql_count(db, "SELECT 1 FROM rfq"), 2);
    EXPECT_EQ(e2e::sql_value(db, "SELECT max(id) > " + day().firstRfqId.toStdString() + " FROM rfq"), "t");
    EXPECT_EQ(e2e::sql_value(db, "SELECT customer_ref FROM rfq ORDER BY id DESC LIMIT 1"),
              "Partsbase RFQ #988");
    const std::string firstQuote = e2e::sql_value(db, "SELECT our_ref FROM quote");
    const int boxesBefore = ui.boxes().size();
    const std::string toQuote = reply_into("quoteTab");
    ASSERT_EQ(toQuote, "") << toQuote;
    ASSERT_TRUE(
        wait_until([&] { return ui.get("quoteTab", "transViewObject.trans.items_count") == 2; }, 10000));
    const std::string quote = save_current_tab("next-quote-saved");
    ASSERT_EQ(quote, "") << quote;
    EXPECT_EQ(e2e::sql_value(db, "SELECT our_ref FROM quote ORDER BY id DESC LIMIT 1"),
              utils::increment_trans_id(QString::fromStdString(firstQuote)).toStdString())
        << "the second quote continues the first one's number " << firstQuote;
    EXPECT_EQ(ui.boxes().mid(boxesBefore).join(" / ").toStdString(), "") << "no box on the way";
}

TEST(NextDay, S2_BothProgramsEndCleanly) {
    DAY_RUNNING();
    end_day(QStringLiteral("day2"));
}
