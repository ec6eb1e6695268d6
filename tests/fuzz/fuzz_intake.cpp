// The intake server over a real socket on 127.0.0.1, with the desktop's receivers behind it: the
// back end on a database of the test cluster (its own intake server and gate), and the home tab's
// handlers as far as they run without a window (a posted document page opens a new document that
// holds one of the intake's places and reads the page; a batch or basket makes a new batch held by
// a stand-in for its pop-up and reads the page into it; a price import asks the engine). The AI
// service is a stand-in that answers one offer.
//
// A case is the bytes a client sends (in up to three pieces), with trickling clients kept open
// alongside. Checks: every request ends in an HTTP reply or a closed connection; a post opens at
// most one tab, only when answered 200, and one answered 503 opens nothing; while the gate is
// full the status says so; the tabs held never exceed the gate's bound; every page a receiver
// reads is read to its end within the case. Every 160 cases (about 40 tabs opened) the tabs are closed, the
// gate must be empty again, and a posted RFQ mail must open a document that gets the mail's two lines.
#include "fuzz/FuzzHarness.h"
#include "gui/BackendFixture.h"
#include "gui/DialogScript.h"
#include "gui/backend/Backend.h"
#include "gui/backend/Extension.h"
#include "gui/backend/intake/IntakePlaces.h"
#include "support/TestSupport.h"
#include "utils/BackendCommands.h"
#include "utils/HttpServer.h"
#include "utils/IntakeGate.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>

#include <memory>
#include <nlohmann/json.hpp>

namespace {

// What the receivers opened and are still open, and the reads they started.
struct Desk {
    guitest::BackendFixture* fixture = nullptr;   // kept to the end of the process
    std::vector<QPointer<QObject>> views;         // document tabs (their TransView)
    std::vector<std::unique_ptr<QObject>> popups; // stand-ins for batch pop-ups
    int opened = 0;                               // tabs and batches opened in this case
    int started = 0, ended = 0;                   // page reads and price imports
    int busy = 0;                                 // refusals reported
    int openedInAll = 0;                          // tabs and batches opened in the run
    int answeredBusy = 0;                         // posts answered 503 in the run
};
Desk* g_desk = nullptr;
std::unique_ptr<vxfuzz::SlowClients> g_slow;
std::vector<QByteArray> g_pages;

gui::backend::Backend& backend() {
    return *g_desk->fixture->backend;
}
utils::IntakeGate& gate() {
    return *backend().extension().intake_places().gate();
}
int port() {
    return int(backend().extension().httpd_server()->port());
}

// The home tab's handlers, without the window: what Home.qml does with each signal.
void connect_receivers() {
    utils::BackendCommands* commands = backend().extension().backend_commands();
    QObject::connect(commands, &utils::BackendCommands::createNewRfq, commands, [](const QVariantList& res) {
        QObject* view = backend().newTrans(res.value(3).toString());
        if (!view)
            return;
        ++g_desk->opened;
        g_desk->views.emplace_back(view);
        QObject* document = view->property("trans").value<QObject*>();
        backend().intakeOpened(view, document);
        ++g_desk->started;
        backend().parseWorkFlow(document, res.value(0).toString(), res.value(1).toString(),
                                res.value(2).toString());
    });
    QObject::connect(commands, &utils::BackendCommands::createNewInboundQuote, commands,
                     [](const QVariantList& res) {
                         QObject* batch = backend().createNewBatch();
                         if (!batch)
                             return;
                         ++g_desk->opened;
                         g_desk->popups.push_back(std::make_unique<QObject>());
                         backend().intakeOpened(g_desk->popups.back().get(), batch);
                         ++g_desk->started;
                         backend().parseWorkFlow(batch, res.value(0).toString(), res.value(1).toString(),
                                                 res.value(2).toString(), true);
                     });
    QObject::connect(commands, &utils::BackendCommands::importPricesFromVelmora, commands, [] {
        ++g_desk->started;
        backend().importMorvaneAds();
    });
    QObject::connect(commands, &utils::BackendCommands::desktopBusy, commands, [] { ++g_desk->busy; });
    QObject::connect(&backend(), &gui::backend::Backend::finished, &backend(), [](const QString& name) {
        if (name == QLatin1String("parseWorkFlow") || name == QLatin1String("importMorvaneAds"))
            ++g_desk->ended;
    });
}

// Processes events until the posts handed over have reached the receivers and every read they
// started has ended (deleted objects go too).
void settle(const char* what) {
    QElapsedTimer t;
    t.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (gate().queued() == 0 && g_desk->started == g_desk->ended)
            return;
        if (t.elapsed() > 20000)
            throw vxfuzz::Failure(std::string(what) + ": " + std::to_string(g_desk->started - g_desk->ended) +
                                  " reads never ended, " + std::to_string(gate().queued()) +
                                  " posts never reached the receivers");
    }
}

// Closes every tab and batch the receivers opened, as the user closing them does; the gate must
// then hold nothing.
void close_all() {
    for (const QPointer<QObject>& v : g_desk->views)
        if (v)
            QMetaObject::invokeMethod(v.data(), "clean");
    g_desk->views.clear();
    g_desk->popups.clear();
    QElapsedTimer t;
    t.start();
    while (gate().open() != 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (t.elapsed() > 10000)
            throw vxfuzz::Failure("closed tabs still hold " + std::to_string(gate().open()) +
                                  " of the intake's places");
    }
}

// The reply to the request sent in up to three pieces; five seconds for an answer or a close.
QByteArray exchange(const QByteArray& request, std::uint64_t split) {
    return vxfuzz::exchangeLocal(port(), request, split, 5000);
}

QByteArray post(const QByteArray& body) {
    return "POST / HTTP/1.0\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A well-formed post of a page, its fields chosen by rng (and the page mutated now and then), so
// that posts reach the receivers and their readers often.
QByteArray page_post(vxfuzz::Rng& rng, const vxfuzz::Mutator& mutator) {
    static const char* kinds[] = {"rfq",   "quote",           "po",  "opo",  "invoice",
                                  "batch", "partsbaseBasket", "RFQ", nullptr};
    static const char* hosts[] = {"google", "proton", "partsbaseBasket", "h", nullptr};
    static const char* files[] = {"", "x.pdf", "../../etc/passwd", nullptr};
    nlohmann::json body = nlohmann::json::object();
    if (const char* k = kinds[rng() % 9])
        body["trans"] = k;
    if (const char* h = hosts[rng() % 5])
        body["host"] = h;
    const char* file = files[rng() % 4];
    body["download_file"] = file ? nlohmann::json(file) : nlohmann::json();
    QByteArray page = g_pages.empty() ? QByteArray("<p>x</p>") : g_pages[std::size_t(rng() % g_pages.size())];
    if (rng() % 3 == 0)
        page = mutator.mutate(page, page, rng);
    nlohmann::json pages = nlohmann::json::array({page.toStdString()});
    if (rng() % 4 == 0)
        pages.push_back(page.left(200).toStdString());
    body["html_body"] = rng() % 8 == 0 ? page.toStdString()
                                       : pages.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return post(
        QByteArray::fromStdString(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

void checkAlive() {
    settle("before the check");
    close_all();
    const int before = g_desk->ended;
    QSignalSpy finished(&backend(), &gui::backend::Backend::finished);
    QFile mail(vxtest::fixture(QStringLiteral("intake/gmail_table.html")));
    if (!mail.open(QIODevice::ReadOnly))
        throw vxfuzz::Failure("missing fixture intake/gmail_table.html");
    const nlohmann::json body = {{"trans", "rfq"},
                                 {"host", "google"},
                                 {"download_file", ""},
                                 {"html_body", nlohmann::json::array({mail.readAll().toStdString()}).dump()}};
    const QByteArray reply = exchange(post(QByteArray::fromStdString(body.dump())), 0);
    if (!reply.startsWith("HTTP/1.0 200 "))
        throw vxfuzz::Failure("an RFQ mail posted to an empty desk was not taken: " +
                              reply.left(80).toStdString());
    settle("the check's RFQ mail");
    if (g_desk->ended != before + 1)
        throw vxfuzz::Failure("the check's RFQ mail opened no document");
    for (const QList<QVariant>& args : finished)
        if (args[0].toString() == QLatin1String("parseWorkFlow") &&
            args[1].toMap().value("lines").toInt() != 2)
            throw vxfuzz::Failure(
                "the check's RFQ mail gave " + args[1].toMap().value("lines").toString().toStdString() +
                " lines, not 2: " + args[1].toMap().value("error").toString().toStdString());
    close_all();
}

void run(const QByteArray& input) {
    // Clients kept open across cases: half in the header block, half in a body.
    const std::uint64_t h = qHash(input);
    if (h % 8 == 0)
        g_slow->add(port(), h % 16 == 0 ? "POST / HTTP/1.0\r\nContent-Length: 1000\r\n\r\n{\"trans\":"
                                        : "POST / HTTP/1.0\r\nConte");
    g_slow->tick();
    g_desk->opened = 0;
    const int busyBefore = g_desk->busy;
    const QByteArray reply = exchange(input, h);
    if (!reply.isEmpty() && !reply.startsWith("HTTP/1.0 "))
        throw vxfuzz::Failure("a reply that is not HTTP: " + reply.left(200).toStdString());
    settle("the case's posts");
    const bool taken = reply.startsWith("HTTP/1.0 200 ");
    const bool refused = reply.startsWith("HTTP/1.0 503 ");
    g_desk->openedInAll += g_desk->opened;
    g_desk->answeredBusy += refused;
    if (g_desk->opened > 1)
        throw vxfuzz::Failure("one post opened " + std::to_string(g_desk->opened) + " tabs");
    if (g_desk->opened == 1 && !taken)
        throw vxfuzz::Failure("a tab opened for a post answered " + reply.left(40).toStdString());
    if (refused && g_desk->opened != 0)
        throw vxfuzz::Failure("a post answered busy opened a tab");
    if (g_desk->busy > busyBefore + 1)
        throw vxfuzz::Failure("one refusal was reported more than once");
    // While every place stays taken, the status says so (reported at the first refusal).
    if (refused && gate().full() && backend().intakeStatus() != utils::IntakeGate::busy_text(gate().limit()))
        throw vxfuzz::Failure("a post answered busy while the status says nothing");
    if (refused && !reply.contains(utils::IntakeGate::busy_text(gate().limit()).toUtf8()))
        throw vxfuzz::Failure("a busy answer without its reason: " + reply.toStdString());
    if (gate().open() > gate().limit())
        throw vxfuzz::Failure("the intake holds " + std::to_string(gate().open()) + " tabs, past its bound");
}

} // namespace

vxfuzz::Driver vxfuzz::makeDriver() {
    vxfuzz::Driver d;
    d.name = "fuzz_intake";
    d.defaultCases = 20000;
    d.maxInputBytes = 64 * 1024;
    d.caseSeconds = 60;
    d.dictionary = {"\r\n",
                    "\r\n\r\n",
                    "\n\n",
                    "POST / HTTP/1.1\r\n",
                    "OPTIONS / HTTP/1.0\r\n",
                    "GET /prices\r\n",
                    "HEAD / HTTP/1.0\r\n",
                    " HTTP/1.0",
                    " HTTP/2.0",
                    "HTTP/",
                    "Content-Length: ",
                    "content-length:0",
                    "Content-Length: 18446744073709551616",
                    "Origin: https://parts.example.com\r\n",
                    "Content-Type: text/plain;charset=UTF-8\r\n",
                    "{\"trans\":\"rfq\",\"html_body\":",
                    "{\"trans\":\"batch\",\"download_file\":\"../../etc/passwd\"}",
                    "\"partsbaseBasket\"",
                    "\"google\"",
                    "\"proton\"",
                    "<table><tr><td>",
                    "</td></tr></table>",
                    "[[[[[[[[",
                    "]]]]",
                    "{\"a\":",
                    "\\u0000",
                    "\\ud800",
                    "\"\\\"",
                    "\xef\xbb\xbf",
                    "\xff\xfe",
                    "1e99999",
                    "-0.0e-0",
                    "null",
                    "true"};
    d.application = [](int& argc, char** argv) -> std::unique_ptr<QCoreApplication> {
        return std::make_unique<QApplication>(argc, argv);
    };
    d.mutate = [](const QByteArray& seed, const QByteArray& other, vxfuzz::Rng& rng,
                  const vxfuzz::Mutator& m) {
        if (rng() % 4 == 0)
            return page_post(rng, m);
        return m.mutate(seed, other, rng);
    };
    d.setUp = [] {
        if (!vxtest::pg_available())
            throw vxfuzz::Failure(
                "no test PostgreSQL: the receivers need the back end's database (run through "
                "scripts/test)");
        for (const char* name : {"gmail_table.html", "gmail_list.html", "proton_page.html", "basket.html",
                                 "marketplace_rfq.html"}) {
            QFile f(vxtest::fixture(QStringLiteral("intake/") + QLatin1String(name)));
            if (f.open(QIODevice::ReadOnly))
                g_pages.push_back(f.readAll());
        }
        gui::DialogScript::install({}); // every box closed as Escape closes it
        g_desk = new Desk;
        g_desk->fixture = new guitest::BackendFixture();
        backend().extension().set_ai_extractor([](const QString&, const QString&, utils::Progress*) {
            return std::optional<nlohmann::ordered_json>(nlohmann::ordered_json::array(
                {{{"pn", "AB-1001"}, {"price", "12.50 (MOQ 5)"}, {"qty", "2"}, {"supplier", "Stand-in"}}}));
        });
        connect_receivers();
        g_slow = std::make_unique<vxfuzz::SlowClients>();
    };
    d.run = run;
    d.check = checkAlive;
    // Seldom enough that the tabs opened in between fill the gate now and then.
    d.checkEvery = 160;
    d.tearDown = [] {
        std::fprintf(stderr,
                     "fuzz_intake: the receivers opened %d tabs and batches and read %d pages; %d posts "
                     "answered busy (%d reports)\n",
                     g_desk->openedInAll, g_desk->ended, g_desk->answeredBusy, g_desk->busy);
        g_slow.reset();
        close_all();
        delete g_desk->fixture;
        delete g_desk;
        g_desk = nullptr;
    };
    return d;
}
