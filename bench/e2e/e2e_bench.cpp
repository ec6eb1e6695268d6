// The trader's day, steps 1-4, timed as a user waits for them in the real desktop and bot engine
// (the programs and fixture sites of the end-to-end test), each beside its floor in the same run:
//   1 intake   the posted marketplace page until its RFQ tab holds the lines | the intake request
//   2 search   Search prices until no row is still searching | the engine's search of the same
//              number of fresh part numbers through the control API alone
//   3 pdf      Create PDF until the issued PDF is recorded | LibreOffice converting the same
//              workbook alone
//   4 saves    the RFQ's and the quote's saves until their confirmations | the same rows written by
//              plain SQL in one transaction each
// Every round uses part numbers of its own (no stored offer answers the search). One warm-up
// round, then medians of N rounds (argument, default 3); printed as ratios with the target
// "within 1.2x the floor plus 300 ms".
#include "e2e/DayPrograms.h"
#include "support/BrowserFixture.h"
#include "support/FixtureSite.h"
#include "support/RawHttp.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"
#include "support/XvfbDisplay.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <pqxx/pqxx>
#include <stdexcept>
#include <vector>

using e2e::Json;

namespace {

bool wait_until(const std::function<bool()>& pred, int ms) {
    return vxtest::wait_until(pred, ms, vxtest::Poll::Events, 20);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A step that went wrong ends the run (the programs are ended on the way out).
struct Failed : std::runtime_error {
    using std::runtime_error::runtime_error;
};
[[noreturn]] void fail(const std::string& why) {
    throw Failed(why);
}

double ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// Clicks the visible save button; the milliseconds until its confirmation shows.
double timed_save(e2e::Control& ui) {
    QElapsedTimer t;
    t.start();
    ui.click("saveButton");
    if (!wait_until([&] { return ui.get("confirmSaveDialog", "visible") == true; }, 20000))
        fail("no save confirmation: " + ui.boxes().join(" / ").toStdString());
    const double took = ms(t);
    ui.invoke("confirmSaveDialog", "accepted");
    return took;
}

// The engine's search of `pns` through the control API alone: appended for every bot, polled
// until the price answer is complete.
double api_search(int port, const QStringList& pns) {
    Json list = Json::array();
    for (const QString& pn : pns)
        list.push_back(pn.toStdString());
    QElapsedTimer t;
    t.start();
    // The route the desktop's client appends with: every bot gets the part numbers.
    const vxtest::HttpReply appended =
        vxtest::RawHttp::json(port, "POST", "/bots/pn_list/append", Json{{"pns", list}}.dump());
    if (appended.status != 200)
        fail("the engine refused the part numbers: " + std::to_string(appended.status) + " " + appended.body);
    const std::string ask = Json{{"pns", list}}.dump();
    std::string last;
    // Polled with the event loop running: the engine's output pipes are read only there, and an
    // engine whose pipe is full stops in its next console or log write (inside /pn_price too).
    if (!vxtest::wait_until(
            [&] {
                const vxtest::HttpReply reply = vxtest::RawHttp::json(port, "POST", "/pn_price", ask);
                last = std::to_string(reply.status) + " " + reply.body;
                const Json answer = Json::parse(reply.body, nullptr, false);
                return answer.is_object() && answer.value("status", Json()) == "completed";
            },
            240000, vxtest::Poll::Events, 100))
        fail("the engine's search did not complete: " + last);
    return ms(t);
}

// The same rows as an RFQ save (the document and its lines) and a quote save, by plain SQL.
double sql_rows(const QString& db, int lines) {
    pqxx::connection c(vxtest::pg_conninfo(db));
    QElapsedTimer t;
    t.start();
    {
        pqxx::work w(c);
        const std::string contact = w.exec1("SELECT id FROM contact LIMIT 1")[0].c_str();
        const std::string rfq =
            w.exec1("INSERT INTO rfq (date, customer_ref, contact_id) VALUES (now(), 'floor', " + contact +
                    ") RETURNING id")[0]
                .c_str();
        for (int i = 0; i < lines; ++i) {
            const std::string item =
                w.exec1("INSERT INTO item (pn) VALUES ('FLOOR-" + std::to_string(i) + "') RETURNING id")[0]
                    .c_str();
            w.exec0("INSERT INTO rfq_item_rel (item_ptr_id, rfq_id, qty, cond, target_price) VALUES (" +
                    item + ", " + rfq + ", '1', 'NE', 0)");
        }
        w.commit();
    }
    {
        pqxx::work w(c);
        const std::string contact = w.exec1("SELECT id FROM contact LIMIT 1")[0].c_str();
        const std::string rfq = w.exec1("SELECT max(id) FROM rfq")[0].c_str();
        const std::string commit = w.exec1("INSERT INTO commit (date, contact_id, prepared_by, fob, "
                                           "terms_of_payment, misc_charge, tax, "
                                           "freight, currency, minimum_order) VALUES (now(), " +
                                           contact + ", 'x', 'x', 'x', 0, 0, 0, 'USD', '0') RETURNING id")[0]
                                       .c_str();
        const std::string quote =
            w.exec1("INSERT INTO quote (commit_ptr_id, rfq_id, expiry, our_ref) VALUES (" + commit + ", " +
                    rfq + ", '30 days', 'FLOOR') RETURNING id")[0]
                .c_str();
        for (int i = 0; i < lines; ++i) {
            const std::string item =
                w.exec1("INSERT INTO item (pn) VALUES ('FLOOR-Q" + std::to_string(i) + "') RETURNING id")[0]
                    .c_str();
            w.exec0("INSERT INTO commit_item_rel (item_ptr_id, delivery, cond, qty, cert_source, quote_id, "
                    "quote_price) VALUES (" +
                    item + ", 'x', 'NE', '1', 'x', " + quote + ", 0)");
        }
        w.commit();
    }
    return ms(t);
}

// LibreOffice converting `workbook` alone, with the desktop's own profile.
double soffice_alone(const QString& workbook, const QString& home) {
    QTemporaryDir out;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("libreoffice"),
            {QStringLiteral("-env:UserInstallation=file://") + home +
                 QStringLiteral("/.cache/vandrelix/libreoffice"),
             QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
             QStringLiteral("--outdir"), out.path(), workbook});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        fail("LibreOffice did not convert " + workbook.toStdString());
    return ms(t);
}

} // namespace

int run(int argc, char** argv);

int main(int argc, char** argv) {
    const auto display = vxtest::display_for_tests();
    QApplication app(argc, argv);
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "e2e_bench: %s\n", e.what());
        return 1;
    }
}

int run(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (!vxtest::pg_available() || !vxtest::browser_available())
        fail("needs the cluster of run_bench.sh and chromium with its driver");
    vxtest::TestDatabase db;
    vxtest::sites::FixtureSite partsbase(QStringLiteral("partsbase")), lasaero(QStringLiteral("lasaero"));
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("Downloads"));
    vxtest::FakeCommands mail;
    mail.add(QStringLiteral("xdg-email"));
    vxtest::XvfbDisplay engineDisplay;
    const int port = vxtest::free_port();
    e2e::Engine engine(partsbase, lasaero.root(), port, engineDisplay.display());
    if (!engine.serving(90000))
        fail("the engine does not serve");
    e2e::Desktop desktop(db.name(), port, home.path());
    if (!desktop.shown(60000))
        fail("the desktop does not show");
    e2e::Control& ui = desktop.control();
    if (!wait_until([&] { return ui.context("backend", "morvane_health") == true; }, 15000))
        fail("the desktop does not reach the engine");

    std::map<std::string, std::vector<double>> step, floor;
    for (int r = 0; r <= rounds; ++r) {
        const QString tag = QStringLiteral("R%1").arg(r);
        const QStringList pns = {QStringLiteral("BENCH-%1-A").arg(tag),
                                 QStringLiteral("BENCH-%1-B").arg(tag)};
        // 1: the page posted until its RFQ tab holds the lines.
        // The new tab is the current one: its controls are the only visible ones of their name.
        const int tabs = ui.get("rootTabBar", "count").get<int>();
        const QString html =
            e2e::marketplace_page(QStringLiteral("bench") + tag.toLower(), tag, {{pns[0], 2}, {pns[1], 1}});
        QElapsedTimer t;
        t.start();
        if (e2e::post_rfq_page(desktop.intake_port(), html) != 200)
            fail("the intake refused the page");
        const double request = ms(t);
        if (!wait_until(
                [&] {
                    return ui.get("rootTabBar", "count") == tabs + 1 &&
                           ui.get("rfqTab", "transViewObject.trans.items_count") == 2;
                },
                20000))
            fail("round " + std::to_string(r) + ": " + ui.get("rootTabBar", "count").dump() + " tabs, " +
                 std::to_string(tabs) + " before; no RFQ tab with the lines: " +
                 ui.get("rfqTab", "transViewObject.trans.items_count").dump() + " " +
                 ui.boxes().join(" / ").toStdString());
        const double intake = ms(t);
        // 4 (first half): the RFQ saved.
        const double rfqSave = timed_save(ui);
        // 2: Search prices until no row is still searching.
        t.restart();
        ui.click("searchButton");
        if (!wait_until(
                [&] {
                    const Json rows = ui.get("rfqTab", "transViewObject.morvaneResults");
                    if (!rows.is_array() || rows.empty() ||
                        ui.get("rfqTab", "transViewObject.loadingMorvane") == true)
                        return false;
                    for (const Json& row : rows)
                        if (row.value("status", std::string()).rfind("Searching", 0) == 0)
                            return false;
                    return true;
                },
                240000))
            fail("the search did not end");
        const double search = ms(t);
        const double searchFloor =
            api_search(port, {QStringLiteral("BENCH-%1-F").arg(tag), QStringLiteral("BENCH-%1-G").arg(tag)});
        // 3: the quote replying to it, saved, issued as PDF.
        const int open = ui.get("rootTabBar", "count").get<int>();
        ui.click("replyButton");
        if (wait_until([&] { return ui.get("confirmSaveDialog", "visible") == true; }, 3000))
            ui.invoke("confirmSaveDialog", "accepted");
        if (!wait_until(
                [&] { return ui.get("rootTabBar", "count") == open + 1 && ui.count("quoteTab") == 1; },
                20000))
            fail("no quote tab");
        const double quoteSave = timed_save(ui);
        const long issuedBefore =
            e2e::sql_count(db.name(), "SELECT 1 FROM issued_file WHERE path LIKE '%.pdf'");
        t.restart();
        ui.click("createPdfButton");
        if (!wait_until(
                [&] {
                    return e2e::sql_count(db.name(), "SELECT 1 FROM issued_file WHERE path LIKE '%.pdf'") >
                           issuedBefore;
                },
                120000))
            fail("no PDF issued: " + ui.boxes().join(" / ").toStdString());
        const double pdf = ms(t);
        QString workbook = QString::fromStdString(e2e::sql_value(
            db.name(),
            "SELECT path FROM issued_file WHERE path LIKE '%.pdf' ORDER BY issued_at DESC LIMIT 1"));
        workbook.replace(QRegularExpression(QStringLiteral("\\.pdf$")), QStringLiteral(".xlsx"));
        if (!QFile::exists(workbook))
            fail("the issued workbook " + workbook.toStdString() + " is not kept");
        const double pdfFloor = soffice_alone(workbook, home.path());
        const double rows = sql_rows(db.name(), 2);
        if (r == 0)
            continue; // warm-up
        step["1 intake"].push_back(intake);
        floor["1 intake"].push_back(request);
        step["2 search"].push_back(search);
        floor["2 search"].push_back(searchFloor);
        step["3 pdf"].push_back(pdf);
        floor["3 pdf"].push_back(pdfFloor);
        step["4 saves"].push_back(rfqSave + quoteSave);
        floor["4 saves"].push_back(rows);
        std::fprintf(stderr, "round %d done\n", r);
    }
    std::printf("%-10s %12s %12s %8s  %s\n", "step", "median ms", "floor ms", "ratio",
                "within 1.2x floor + 300 ms");
    bool all = true;
    for (const auto& [name, values] : step) {
        const double s = median(values), f = median(floor[name]);
        const bool ok = s <= 1.2 * f + 300;
        all = all && ok;
        std::printf("%-10s %12.1f %12.1f %8.2f  %s\n", name.c_str(), s, f, f > 0 ? s / f : 0.0,
                    ok ? "yes" : "no");
    }
    desktop.end();
    engine.end();
    return all ? 0 : 2;
}
