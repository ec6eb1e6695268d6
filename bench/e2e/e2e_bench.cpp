// The trader's day, steps 1-4, timed as a user waits for them in the real desktop and bot engine
// (the programs and fixture sites of the end-to-end test), each beside its floor in the same run.
// A step's time is the sum of the waits for the program's answers to the user's actions (what
// the user types in between is not counted):
//   1 intake  the posted marketplace page until its RFQ tab holds the lines, the save until its
//             confirmation | the intake request alone
//   2 search  Search prices until no row is still searching | the engine's own search of as many
//             fresh part numbers through the control API alone (polled every 100 ms); the
//             desktop's share above it (its 1 s pass cadence) is printed beside the table
//   3 quote   the reply until the quote's tab, Autofill, each line's offer picked from its
//             suggestions, the save, Create PDF until its confirmation, the mail reply until the
//             mail program is called | LibreOffice converting a copy of the issued workbook alone
//   4 chain   the customer's order and the invoice, each a reply until its tab and a save until
//             its confirmation | the same rows written by plain SQL, one transaction a document,
//             plus an empty order tab and an empty invoice tab, each opened as File > New opens
//             it until it is the current tab (then closed, not timed)
// The chain's floor: a reply's tab is most of the step, and what any tab of that kind costs to
// make and draw (the editor, its tool bar, its empty line table) is no part of the reply; what
// the reply adds to it is: reading the document it answers, making the new document from it,
// the lines in its table. So the floor is the rows by SQL (the saves' least work) and an empty
// tab of each kind, made and drawn by the same program the same way: the step above it is the
// replies' and the saves' own work.
// Every round uses part numbers of its own (no stored offer answers the search). One warm-up
// round, then N rounds (argument, default 3), each step paired with the floor measured in its
// own round: the medians of the steps, of the floors, and of the per-round differences and
// ratios, with the target "within 1.2x the floor plus 300 ms" on the median round. Both
// programs' logs are kept in bench-logs/e2e/ of the build folder.
#include "LoadAverage.h"
#include "adapter/PDF.h"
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
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <pqxx/pqxx>
#include <stdexcept>
#include <vector>

using e2e::Json;

namespace {

bool wait_until(const std::function<bool()>& pred, int ms) {
    return vxtest::wait_until(pred, ms, vxtest::Poll::Events, 5);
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

// The milliseconds from `act` until `done` holds (`what` names the answer in the failure).
double timed(const std::function<void()>& act, const std::function<bool()>& done, int limitMs,
             const std::function<std::string()>& what) {
    QElapsedTimer t;
    t.start();
    act();
    if (!wait_until(done, limitMs))
        fail(what());
    return ms(t);
}

// Clicks the visible save button; the milliseconds until its confirmation shows.
double timed_save(e2e::Control& ui) {
    const double took =
        timed([&] { ui.click("saveButton"); }, [&] { return ui.get("confirmSaveDialog", "visible") == true; },
              20000, [&] { return "no save confirmation: " + ui.boxes().join(" / ").toStdString(); });
    const std::string text = ui.get("confirmSaveDialog", "text").get<std::string>();
    ui.invoke("confirmSaveDialog", "accepted");
    if (text.find("successfully") == std::string::npos)
        fail("the save confirmation says " + text);
    return took;
}

// Clicks the visible reply button; the milliseconds until the reply's tab `tab` is the current
// one (a question to save first is answered on the way).
double timed_reply(e2e::Control& ui, const std::string& tab) {
    const int open = ui.get("rootTabBar", "count").get<int>();
    return timed([&] { ui.click("replyButton"); },
                 [&] {
                     if (ui.get("confirmSaveDialog", "visible") == true)
                         ui.invoke("confirmSaveDialog", "accepted");
                     return ui.get("rootTabBar", "count") == open + 1 && ui.count(tab) == 1;
                 },
                 20000, [&] { return "no " + tab + ": " + ui.boxes().join(" / ").toStdString(); });
}

// The current tab, a document never saved, closed with its close button (a question to save it
// first answered Discard).
void close_unsaved_tab(e2e::Control& ui) {
    const int open = ui.get("rootTabBar", "count").get<int>();
    ui.click("closeButton");
    if (!wait_until(
            [&] {
                if (ui.get("confirmCloseDialog", "visible") == true)
                    ui.invoke("confirmCloseDialog", "discarded");
                return ui.get("rootTabBar", "count") == open - 1;
            },
            10000))
        fail("the tab did not close: " + ui.boxes().join(" / ").toStdString());
}

// An empty editor tab of the reply's kind, opened as File > New opens it (`method` of the home
// tab), until it is the current one as the reply's tab is waited for; then closed again (not
// timed). The making and drawing of an editor tab that every open of a document pays.
double timed_empty_tab(e2e::Control& ui, const std::string& method, const std::string& tab) {
    const int open = ui.get("rootTabBar", "count").get<int>();
    const double took =
        timed([&] { ui.invoke("homeTab", method); },
              [&] { return ui.get("rootTabBar", "count") == open + 1 && ui.count(tab) == 1; }, 20000,
              [&] { return "no empty " + tab + ": " + ui.boxes().join(" / ").toStdString(); });
    close_unsaved_tab(ui);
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
    Json answer;
    // Polled with the event loop running: the engine's output pipes are read only there, and an
    // engine whose pipe is full stops in its next console or log write (inside /pn_price too).
    if (!vxtest::wait_until(
            [&] {
                const vxtest::HttpReply reply = vxtest::RawHttp::json(port, "POST", "/pn_price", ask);
                last = std::to_string(reply.status) + " " + reply.body;
                answer = Json::parse(reply.body, nullptr, false);
                return answer.is_object() && answer.value("status", Json()) == "completed";
            },
            240000, vxtest::Poll::Events, 100))
        fail("the engine's search did not complete: " + last);
    const double took = ms(t);
    for (const QString& pn : pns)
        if (answer.value("results", Json::object())
                .value(pn.toStdString(), Json::object())
                .value("items", Json::array())
                .empty())
            fail("the engine found no offer for " + pn.toStdString() + ": " + last);
    return took;
}

// The rows of a customer's order and of its invoice with `lines` lines each (the document's
// common row, its own row, an item and a line row per line), by plain SQL, one transaction each.
double sql_rows(const QString& db, int lines) {
    pqxx::connection c(vxtest::pg_conninfo(db));
    QElapsedTimer t;
    t.start();
    std::string po;
    for (const std::string kind : {"po", "invoice"}) {
        pqxx::work w(c);
        const std::string contact = w.exec1("SELECT id FROM contact ORDER BY id LIMIT 1")[0].c_str();
        const std::string commit =
            w.exec_params1(
                 "INSERT INTO commit (date, contact_id, prepared_by, fob, terms_of_payment, misc_charge, "
                 "tax, freight, currency, minimum_order) VALUES (now(), $1, 'bench', 'bench', "
                 "'bench', 0, 0, 0, 'USD', '0') RETURNING id",
                 contact)[0]
                .c_str();
        const std::string doc =
            kind == "po"
                ? w.exec_params1("INSERT INTO po (commit_ptr_id, quote_id, customer_ref) VALUES ($1, "
                                 "(SELECT max(id) FROM quote), 'FLOOR') RETURNING id",
                                 commit)[0]
                      .c_str()
                : w.exec_params1("INSERT INTO invoice (commit_ptr_id, po_id, paid, our_ref, is_shipped, "
                                 "shipping) VALUES ($1, $2, false, 'FLOOR', false, 'bench') RETURNING id",
                                 commit, po)[0]
                      .c_str();
        if (kind == "po")
            po = doc;
        for (int i = 0; i < lines; ++i) {
            const std::string item = w.exec_params1("INSERT INTO item (pn) VALUES ($1) RETURNING id",
                                                    "FLOOR-" + kind + "-" + std::to_string(i))[0]
                                         .c_str();
            w.exec_params("INSERT INTO commit_item_rel (item_ptr_id, delivery, cond, qty, cert_source, " +
                              kind + "_id, " + kind +
                              "_price) VALUES ($1, 'bench', 'NE', '1', 'bench', $2, 0)",
                          item, doc);
        }
        w.commit();
    }
    return ms(t);
}

// The rows of the tables a customer's order and an invoice are written to.
long document_rows(const QString& db) {
    return std::stol(e2e::sql_value(db, "SELECT (SELECT count(*) FROM commit) + (SELECT count(*) FROM po) + "
                                        "(SELECT count(*) FROM invoice) + (SELECT count(*) FROM item) + "
                                        "(SELECT count(*) FROM commit_item_rel)"));
}

// LibreOffice converting a copy of `workbook` alone (a folder of its own), with the desktop's
// own profile, started as the desktop starts it (a session of its own).
double soffice_alone(const QString& workbook, const QString& home) {
    QTemporaryDir out;
    const QString copy = out.filePath(QFileInfo(workbook).fileName());
    if (!QFile::copy(workbook, copy))
        fail("the issued workbook " + workbook.toStdString() + " cannot be copied");
    adapter::SessionProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("libreoffice"),
            {QStringLiteral("-env:UserInstallation=file://") + home +
                 QStringLiteral("/.cache/vandrelix/libreoffice"),
             QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
             QStringLiteral("--outdir"), out.path(), copy});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        fail("LibreOffice did not convert " + copy.toStdString());
    const double took = ms(t);
    if (QFileInfo(out.filePath(QFileInfo(copy).completeBaseName() + QStringLiteral(".pdf"))).size() == 0)
        fail("LibreOffice wrote no PDF of " + copy.toStdString());
    return took;
}

// The programs' logs kept in the build folder's bench-logs/e2e/.
void keep_logs(e2e::Desktop& desktop, e2e::Engine& engine) {
    const QString dir = vxtest::bin_dir() + QStringLiteral("/../bench-logs/e2e");
    QDir().mkpath(dir);
    const auto keep = [&](const QString& name, const QString& text) {
        QFile f(dir + QLatin1Char('/') + name);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(text.toUtf8());
    };
    keep(QStringLiteral("desktop.log"), desktop.process().out() + desktop.process().err());
    keep(QStringLiteral("engine.log"), engine.process().err());
}

// One round's waits and floors, by step.
struct Round {
    std::map<std::string, double> step, floor;
    std::map<std::string, std::vector<std::pair<std::string, double>>> floorParts; // where it has parts
    std::map<std::string, std::vector<std::pair<std::string, double>>> waits;      // by step
    void add(const std::string& name, const std::string& wait, double took) {
        step[name] += took;
        waits[name].push_back({wait, took});
    }
};

Round day_round(e2e::Control& ui, const QString& db, int enginePort, int intakePort, const QString& home,
                const vxtest::FakeCommands& mail, const QString& tag) {
    Round r;
    const QStringList pns = {QStringLiteral("BENCH-%1-A").arg(tag), QStringLiteral("BENCH-%1-B").arg(tag)};

    // 1: the page posted until its RFQ tab holds the lines (the new tab is the current one: its
    // controls are the only visible ones of their name); the RFQ saved.
    const int tabs = ui.get("rootTabBar", "count").get<int>();
    const QString html =
        e2e::marketplace_page(QStringLiteral("bench") + tag.toLower(), tag, {{pns[0], 2}, {pns[1], 1}});
    QElapsedTimer request;
    r.add("1 intake", "tab",
          timed(
              [&] {
                  request.start();
                  if (e2e::post_rfq_page(intakePort, html) != 200)
                      fail("the intake refused the page");
                  r.floor["1 intake"] = ms(request);
              },
              [&] {
                  return ui.get("rootTabBar", "count") == tabs + 1 &&
                         ui.get("rfqTab", "transViewObject.trans.items_count") == 2;
              },
              20000,
              [&] {
                  return ui.get("rootTabBar", "count").dump() + " tabs, " + std::to_string(tabs) +
                         " before; no RFQ tab with the lines: " +
                         ui.get("rfqTab", "transViewObject.trans.items_count").dump() + " " +
                         ui.boxes().join(" / ").toStdString();
              }));
    r.add("1 intake", "save", timed_save(ui));

    // 2: Search prices until no row is still searching; each part number shows an offer.
    Json rows;
    r.add("2 search", "rows",
          timed([&] { ui.click("searchButton"); },
                [&] {
                    rows = ui.get("rfqTab", "transViewObject.morvaneResults");
                    if (!rows.is_array() || rows.empty() ||
                        ui.get("rfqTab", "transViewObject.loadingMorvane") == true)
                        return false;
                    for (const Json& row : rows)
                        if (row.value("status", std::string()).rfind("Searching", 0) == 0)
                            return false;
                    return true;
                },
                240000, [] { return std::string("the search did not end"); }));
    for (const QString& pn : pns)
        if (std::none_of(rows.begin(), rows.end(), [&](const Json& row) {
                return row.value("pn", std::string()) == pn.toStdString() &&
                       !row.value("price", Json()).is_null() && row.value("price", Json()) != "";
            }))
            fail("no offer shown for " + pn.toStdString() + ": " + rows.dump());
    r.floor["2 search"] = api_search(
        enginePort, {QStringLiteral("BENCH-%1-F").arg(tag), QStringLiteral("BENCH-%1-G").arg(tag)});

    // 3: the quote replying to it, Autofill, its lines priced from the offers, saved, issued as
    // PDF, replied by mail.
    r.add("3 quote", "tab", timed_reply(ui, "quoteTab"));
    r.add("3 quote", "autofill",
          timed([&] { ui.click("autofillButton"); }, [&] { return ui.count("priceField") == 2; }, 20000,
                [] { return std::string("Autofill priced no line"); }));
    // Each line's offer picked from its part-number cell's suggestions: the part number typed
    // until the suggestions show, the first one chosen with the arrow key and Return.
    for (int line = 0; line < 2; ++line) {
        const std::string pn = ui.get("pnField", "text", line).get<std::string>();
        r.add("3 quote", "offer",
              timed([&] { ui.keys("pnField", pn, line); },
                    [&] { return ui.get("pnField", "menu.visible", line) == true; }, 20000,
                    [&] { return "no suggestions for " + pn; }));
        r.add("3 quote", "pick",
              timed(
                  [&] {
                      ui.ask({{"op", "key"}, {"name", "pnField"}, {"index", line}, {"key", "Down"}});
                      ui.ask({{"op", "key"}, {"name", "pnField"}, {"index", line}, {"key", "Return"}});
                  },
                  [&] { return ui.get("pnField", "menu.visible", line) == false; }, 20000,
                  [&] { return "the suggestions for " + pn + " stay open"; }));
    }
    r.add("3 quote", "save", timed_save(ui));
    if (e2e::sql_count(db, "SELECT 1 FROM commit_item_rel WHERE quote_id = (SELECT max(id) FROM quote) AND "
                           "quote_price > 0") != 2)
        fail("the quote's lines are not both priced from the offers");
    const int boxes = ui.boxes().size();
    QString pdf;
    r.add("3 quote", "pdf",
          timed([&] { ui.click("createPdfButton"); },
                [&] {
                    const QStringList shown = ui.boxes();
                    for (int i = boxes; i < shown.size(); ++i)
                        if (shown[i].contains(QLatin1String("saved successfully")) ||
                            shown[i].contains(QLatin1String("PDF Error")))
                            pdf = shown[i];
                    return !pdf.isEmpty();
                },
                120000, [&] { return "no PDF confirmation: " + ui.boxes().join(" / ").toStdString(); }));
    // "Quote | <path>.pdf  saved successfully!. Click to open the file"
    const int from = pdf.indexOf(QLatin1String(" | ")) + 3,
              to = pdf.indexOf(QLatin1String("  saved successfully"));
    if (from < 3 || to < from || !pdf.mid(from, to - from).endsWith(QLatin1String(".pdf")))
        fail("the PDF was not issued: " + pdf.toStdString());
    pdf = pdf.mid(from, to - from);
    const int mailed = mail.calls(QStringLiteral("xdg-email")).size();
    r.add("3 quote", "mail",
          timed([&] { ui.click("gmailReplyButton"); },
                [&] { return mail.calls(QStringLiteral("xdg-email")).size() > mailed; }, 20000,
                [&] { return "no reply mail: " + ui.boxes().join(" / ").toStdString(); }));
    r.floor["3 quote"] = soffice_alone(pdf.left(pdf.size() - 4) + QStringLiteral(".xlsx"), home);

    // 4: the customer's order and its invoice, each a reply saved.
    const long before = document_rows(db);
    r.add("4 chain", "order tab", timed_reply(ui, "poTab"));
    ui.keys("customer_refField", ("PO-" + tag).toStdString());
    r.add("4 chain", "order save", timed_save(ui));
    r.add("4 chain", "invoice tab", timed_reply(ui, "invoiceTab"));
    ui.keys("shippingField", "DHL 1234567890");
    r.add("4 chain", "invoice save", timed_save(ui));
    const long saved = document_rows(db);
    const double sql = sql_rows(db, 2);
    // The floor writes as many rows as the two saves did.
    if (const long written = document_rows(db) - saved; written != saved - before)
        fail("the saves wrote " + std::to_string(saved - before) + " rows, the SQL floor " +
             std::to_string(written));
    // The two tabs' share of the floor: an empty order tab and an empty invoice tab, opened from
    // the invoice's tab as the replies were opened from their documents' tabs.
    const double order = timed_empty_tab(ui, "openNewPo", "poTab");
    const double invoice = timed_empty_tab(ui, "openNewInvoice", "invoiceTab");
    r.floor["4 chain"] = sql + order + invoice;
    r.floorParts["4 chain"] = {{"SQL", sql}, {"empty order tab", order}, {"empty invoice tab", invoice}};

    // The round's tabs closed (the current tab's close button), so every round starts alike.
    while (ui.get("rootTabBar", "count").get<int>() > tabs) {
        const int open = ui.get("rootTabBar", "count").get<int>();
        ui.click("closeButton");
        if (!wait_until([&] { return ui.get("rootTabBar", "count") == open - 1; }, 10000))
            fail("the tab did not close: " + ui.boxes().join(" / ").toStdString());
    }
    return r;
}

} // namespace

int run(int argc, char** argv);

int main(int argc, char** argv) {
    const vxbench::LoadAverage loadAverage;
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
    // Every part number of the run is listed on both sites, as the day's first part number is.
    partsbase.serve_instead(QStringLiteral("no-result.html"), QStringLiteral("results-285W0024-1B.html"));
    lasaero.serve_instead(QStringLiteral("no-result.html"), QStringLiteral("results-285W0024-1B.html"));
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
    struct Logs {
        e2e::Desktop& d;
        e2e::Engine& e;
        ~Logs() { keep_logs(d, e); }
    } logs{desktop, engine};
    if (!desktop.shown(60000))
        fail("the desktop does not show");
    e2e::Control& ui = desktop.control();
    if (!wait_until([&] { return ui.context("backend", "morvane_health") == true; }, 15000))
        fail("the desktop does not reach the engine");

    // Each round's step beside its own floor, measured in the same round (the machine's load
    // meets both alike): the medians of the per-round differences and ratios.
    std::map<std::string, std::vector<double>> step, floor, beyond, ratio;
    std::map<std::string, std::map<std::string, std::vector<double>>> parts;
    std::vector<double> chainTabs, chainSaves;
    std::map<std::string, int> met;
    for (int n = 0; n <= rounds; ++n) {
        const Round r = day_round(ui, db.name(), port, desktop.intake_port(), home.path(), mail,
                                  QStringLiteral("R%1").arg(n));
        std::fprintf(stderr, "round %d%s\n", n, n == 0 ? " (warm-up)" : "");
        for (const auto& [name, value] : r.step) {
            std::fprintf(stderr, "  %-10s %9.1f ms (", name.c_str(), value);
            for (const auto& [wait, took] : r.waits.at(name))
                std::fprintf(stderr, " %s %.1f", wait.c_str(), took);
            std::fprintf(stderr, " ), floor %.1f ms", r.floor.at(name));
            if (r.floorParts.count(name)) {
                std::fprintf(stderr, " (");
                for (const auto& [part, took] : r.floorParts.at(name))
                    std::fprintf(stderr, " %s %.1f", part.c_str(), took);
                std::fprintf(stderr, " )");
            }
            std::fprintf(stderr, "\n");
        }
        if (n == 0)
            continue;
        for (const auto& [name, value] : r.step) {
            const double f = r.floor.at(name);
            step[name].push_back(value);
            floor[name].push_back(f);
            beyond[name].push_back(value - f);
            ratio[name].push_back(f > 0 ? value / f : 0.0);
            met[name] += value <= 1.2 * f + 300;
            if (r.floorParts.count(name))
                for (const auto& [part, took] : r.floorParts.at(name))
                    parts[name][part].push_back(took);
        }
        // The chain's waits by kind: the reply tabs and the saves.
        double tabs = 0, saves = 0;
        for (const auto& [wait, took] : r.waits.at("4 chain"))
            (wait.find("tab") != std::string::npos ? tabs : saves) += took;
        chainTabs.push_back(tabs);
        chainSaves.push_back(saves);
    }
    std::printf("medians of %d rounds, each round's step paired with its own floor\n", rounds);
    std::printf("%-10s %10s %10s %10s %8s  %s\n", "step", "step ms", "floor ms", "beyond ms", "ratio",
                "within 1.2x floor + 300 ms (median; rounds)");
    bool all = true;
    for (const auto& [name, values] : step) {
        // The goal on the median round: the median of step - 1.2 floor.
        std::vector<double> over;
        for (size_t k = 0; k < values.size(); ++k)
            over.push_back(values[k] - 1.2 * floor[name][k]);
        const bool ok = median(over) <= 300;
        all = all && ok;
        std::printf("%-10s %10.1f %10.1f %10.1f %8.2f  %s; %d of %zu\n", name.c_str(), median(values),
                    median(floor[name]), median(beyond[name]), median(ratio[name]), ok ? "yes" : "no",
                    met[name], values.size());
    }
    // The search's floor is the engine's own search: what is above it is the desktop's share,
    // which follows the engine at its pass cadence (1 s) where the floor polls every 100 ms.
    if (step.count("2 search")) {
        const double s = median(step["2 search"]);
        std::printf("2 search: the floor is the engine's own search (control API, polled every 100 ms); "
                    "the desktop's share %.1f ms of %.1f ms (%.0f%%), followed at its 1 s pass cadence\n",
                    median(beyond["2 search"]), s, s > 0 ? 100.0 * median(beyond["2 search"]) / s : 0.0);
    }
    if (!chainTabs.empty()) {
        std::printf("4 chain: the two reply tabs %.1f ms, the two saves %.1f ms; its floor:",
                    median(chainTabs), median(chainSaves));
        for (const auto& [part, values] : parts["4 chain"])
            std::printf(" %s %.1f ms,", part.c_str(), median(values));
        std::printf(" medians\n");
    }
    desktop.end();
    engine.end();
    return all ? 0 : 2;
}
