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
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pqxx/pqxx>
#include <set>

using e2e::Json;

namespace {

bool wait_until(const std::function<bool()>& pred, int ms) {
    return vxtest::wait_until(pred, ms, vxtest::Poll::Events, 50);
}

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
    QString firstRfqId; // the first day's RFQ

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
        if (!engine->serving(90000))
            return "the engine does not serve: " + engine->process().err().toStdString();
        desktop = std::make_unique<e2e::Desktop>(db.name(), enginePort, home.path());
        if (!desktop->shown(60000))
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
    ASSERT_TRUE(ui.wait_for("quoteTab", 15000))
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
    std::set<std::string> offered;
    {
        pqxx::connection c(vxtest::pg_conninfo(db));
        pqxx::work w(c);
        for (const auto& row : w.exec("SELECT l.price::text, l.cond FROM inventory_item_rel l JOIN item i ON "
                                      "i.id = l.item_ptr_id WHERE i.pn = '285W0024-1B'"))
            offered.insert("285W0024-1B:4:" +
                           QString::number(utils::calc_broker_price(
                                               QString::fromStdString(row[0].c_str()), QStringLiteral("4"),
                                               QString::fromStdString(minimum).toDouble()),
                                           'f', 2)
                               .toStdString() +
                           ":" + row[1].c_str());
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
    EXPECT_EQ(offered.count(first), 1u) << lines << " is no offer at the broker price";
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
    GTEST_SKIP() << "the supplier order (OPO) is made from the home tab, not as a reply: not driven yet";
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
    for (const auto& [kind, page] :
         std::vector<std::pair<int, std::string>>{{0, "RFQ"}, {1, "Quote"}, {2, "PO"}, {4, "Invoice"}}) {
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

TEST(TradersDay, S6_TheQuoteTableExportsToXlsxAndAnInventorySheetImports) {
    DAY_RUNNING();
    GTEST_SKIP() << "not driven yet: the export window's xlsx read back with python3-openpyxl, the import of "
                    "1 000 inventory lines with the progress dialog";
}

// Ends both programs as at the end of a day: each with status 0, none of their processes
// (chromium, chromedriver, soffice) left, no error line in the desktop's log but the first-of-kind
// numbering lines (the increment rule has no stored number to continue yet; the random rule
// numbers the document), and none in the engine's but the record store's own lines for a record
// or a space it does not hold yet: it logs them at error level whenever a bot asks for an offer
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
