// What a user waits for when the browser extension posts a heavy mail page: a 5 MB Gmail thread
// with a 1 000-line item table POSTed to the intake server and read into a new RFQ (not saved),
// from the POST until the RFQ's editor tab (drawn in a window, as the desktop shows it) holds the
// lines and a frame has followed, against vx::html::Document::parse of the page alone,
// measured alternately in the same run: the first run (the editor's components made on a fresh
// engine, as for the first page posted after a start) and the median of the later ones; and the
// GUI thread's longest stall (the longest gap between the ticks of a 1 ms timer) while the intake
// ran: the worst of all runs, which the goal is for, beside their median, with the GUI thread's
// processor time in that gap (a figure a busy machine disturbs less). Figures, not a test.
// Before the runs, as the desktop does once its main window has drawn, the editor tabs and record
// windows are readied on the engine's loader thread (gui::ComponentWarmup), timed with the GUI
// thread's longest stall meanwhile; `--cold` leaves that out (a page posted at once after a start).
//
//   intake_bench [N, default 7] [--cold]
#include "BackendFixture.h"
#include "LoadAverage.h"
#include "gui/ComponentWarmup.h"
#include "gui/DialogScript.h"
#include "gui/Gui.h"
#include "gui/backend/Extension.h"
#include "lib/html/HtmlDocument.h"
#include "object/view/av_trans/AVTransView.h"
#include "object/view/model_list/ModelList.h"
#include "support/RawHttp.h"
#include "utils/BackendCommands.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

namespace {

constexpr int kLines = 1000;
constexpr int kPageBytes = 5 * 1024 * 1024;

// The calling thread's processor time: a figure that a busy machine disturbs less than the clock.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A Gmail thread: the heading, the sender's card, the first message with its item table, and the
// older quoted messages of a long thread filling the page up to its size.
QString mail_page() {
    QString html = QStringLiteral(
        "<!DOCTYPE html><html><head><title>Inbox</title><style>.a3s{color:#222}</style></head><body>"
        "<h2 data-thread-perm-id=\"thread-f:1\">RFQ 9001 bench lines</h2>"
        "<img data-hovercard-id=\"buyer@example.com\" src=\"a.png\">"
        "<div data-message-id=\"#msg-f:1\"><p>Dear sales, please quote:</p><table>"
        "<tr><td style=\"font-weight:bold\">Part Number</td><td style=\"font-weight:bold\">Qty</td>"
        "<td>Description</td></tr>");
    for (int i = 0; i < kLines; ++i)
        html += QStringLiteral("<tr><td>BN-%1</td><td>%2</td><td>Valve&nbsp; assembly %1</td></tr>")
                    .arg(i, 5, 10, QLatin1Char('0'))
                    .arg(1 + i % 9);
    html += QStringLiteral("</table></div><div data-message-id=\"#msg-f:2\">");
    for (int i = 0; html.size() < kPageBytes; ++i)
        html +=
            QStringLiteral("<div class=\"a3s aiL\"><span style=\"color:#500050\">&gt; quoted line %1 of an "
                           "older message in this thread, kept by the mail client</span></div>")
                .arg(i);
    html += QStringLiteral("</div></body></html>");
    return html;
}

// The GUI thread's ticks: the longest gap between two is its longest stall, with the thread's
// processor time in that gap.
struct StallMeter {
    QElapsedTimer tick;
    double longest = 0, longest_cpu = 0, tick_cpu = 0;
    QTimer ticker;
    StallMeter() {
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [this] {
            const double gap = tick.nsecsElapsed() / 1e6, cpu = thread_cpu_ms();
            if (gap > longest) {
                longest = gap;
                longest_cpu = cpu - tick_cpu;
            }
            tick.restart();
            tick_cpu = cpu;
        });
        tick.start();
        tick_cpu = thread_cpu_ms();
        ticker.start();
    }
};

} // namespace

int main(int argc, char** argv) {
    const vxbench::LoadAverage loadAverage;
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    const bool cold = argc > 2 && std::string(argv[2]) == "--cold";
    if (!guitest::use_database()) {
        std::fprintf(stderr, "no database (run bench/intake/run_bench.sh)\n");
        return 2;
    }
    gui::DialogScript::install({});
    guitest::InstallFolder install;
    gui::init_resources();
    guitest::BackendFixture f;
    QQmlEngine engine;
    f.backend->publish_context_properties(
        [c = engine.rootContext()](const QString& name, const QVariant& value) {
            c->setContextProperty(name, value);
        });
    QQuickWindow window;
    window.resize(1600, 900);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        std::fprintf(stderr, "the window was not exposed\n");
    bool framed = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { framed = true; });
    // Kept, as the desktop keeps it, for every run.
    std::unique_ptr<gui::ComponentWarmup> warmup;
    if (!cold) {
        warmup = std::make_unique<gui::ComponentWarmup>(&engine);
        QElapsedTimer t;
        t.start();
        const StallMeter stall;
        warmup->start();
        if (!QTest::qWaitFor([&] { return warmup->done(); }, 60000))
            std::fprintf(stderr, "the components were not readied\n");
        std::printf(
            "the start's readying of %d of %d components: %.1f ms, the GUI thread's longest stall in it "
            "%.1f ms (%.1f ms processor time)\n",
            warmup->ready_count(), int(gui::ComponentWarmup::bundle_files().size()), t.nsecsElapsed() / 1e6,
            stall.longest, stall.longest_cpu);
    }
    const int port = int(f.backend->extension().httpd_server()->port());
    const QString page = mail_page();
    const std::string body =
        nlohmann::json({{"html_body", nlohmann::json::array({page.toStdString()}).dump()},
                        {"download_file", ""},
                        {"host", "google"},
                        {"trans", "rfq"}})
            .dump();

    std::vector<double> intake, parse, stalls, stall_cpus;
    int lines = -1;
    for (int i = 0; i < runs; ++i) {
        QSignalSpy posted(f.backend->backend_commands(), &utils::BackendCommands::createNewRfq);
        QSignalSpy finished(f.backend.get(), &gui::backend::Backend::finished);
        QElapsedTimer t;
        t.start();
        StallMeter stall;
        // The browser is another program: the POST comes from a thread of its own.
        int status = 0;
        std::thread browser([&] { status = vxtest::RawHttp::json(port, "POST", "/", body).status; });
        if (!QTest::qWaitFor([&] { return !posted.isEmpty(); }, 60000))
            std::fprintf(stderr, "the POST was not handed on\n");
        QObject* view = nullptr;
        std::unique_ptr<QObject> tab;
        if (!posted.isEmpty()) {
            // The home tab's part: a new RFQ tab, whose editor reads the page into its document.
            const QVariantList payload = posted.first().first().toList();
            view = f.backend->newTrans(QStringLiteral("rfq"));
            QObject* doc = view->property("trans").value<QObject*>();
            QQmlComponent component(&engine);
            component.setData("import \"qrc:/qml/tabs\"; Rfq { width: 1600; height: 900 }", QUrl());
            tab.reset(component.beginCreate(engine.rootContext()));
            if (!tab)
                std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            else {
                tab->setProperty("transViewObject", QVariant::fromValue(view));
                component.completeCreate();
                qobject_cast<QQuickItem*>(tab.get())->setParentItem(window.contentItem());
            }
            f.backend->parseWorkFlow(doc, payload[0].toString(), payload[1].toString(),
                                     payload[2].toString());
            if (!QTest::qWaitFor([&] { return !finished.isEmpty(); }, 60000))
                std::fprintf(stderr, "parseWorkFlow did not finish\n");
            // The tab shows what was read: the next frame after the document holds its lines and
            // the table has made every row that shows (it may make them over more than one frame).
            QObject* table = tab ? tab->property("itemsTable").value<QObject*>() : nullptr;
            if (table && !QTest::qWaitFor([&] { return table->property("rowsShown").toBool(); }, 60000))
                std::fprintf(stderr, "the table did not show its rows\n");
            framed = false;
            window.update();
            if (!QTest::qWaitFor([&] { return framed; }, 60000))
                std::fprintf(stderr, "no frame of the filled tab\n");
            intake.push_back(t.nsecsElapsed() / 1e6);
            stall.ticker.stop();
            stalls.push_back(stall.longest);
            stall_cpus.push_back(stall.longest_cpu);
            if (auto* rfq = dynamic_cast<object::AVTransView*>(doc))
                lines = int(rfq->items()->records().size());
            if (!finished.isEmpty() && !finished.first()[1].toMap().value("error").toString().isEmpty())
                std::fprintf(stderr, "error: %s\n",
                             qPrintable(finished.first()[1].toMap().value("error").toString()));
        }
        browser.join();
        if (status != 200)
            std::fprintf(stderr, "the POST was answered %d\n", status);
        tab.reset();
        if (view)
            QMetaObject::invokeMethod(view, "clean");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        t.restart();
        const vx::html::Document doc = vx::html::Document::parse(page);
        parse.push_back(t.nsecsElapsed() / 1e6);
    }
    // The first run makes the editor's components on a fresh engine, as the first page posted
    // after a start does; the later runs meet them made.
    const std::vector<double> later(intake.begin() + std::min<size_t>(1, intake.size()), intake.end());
    const double laterMedian = later.empty() ? median(intake) : median(later);
    const double ratio = median(parse) > 0 ? laterMedian / median(parse) : 0;
    std::printf(
        "mail page of %.1f MB with a %d-line table read into an RFQ (%d lines), from the POST to the filled "
        "RFQ tab's frame:\n",
        page.toUtf8().size() / 1048576.0, kLines, lines);
    std::printf("  the first run (a fresh engine): %.1f ms, %.2fx the parse\n",
                intake.empty() ? 0.0 : intake[0],
                median(parse) > 0 && !intake.empty() ? intake[0] / median(parse) : 0.0);
    std::printf("  the later runs: median %.1f ms over %zu runs\n", laterMedian, later.size());
    std::printf(
        "the page's HTML parse alone: median %.1f ms; ratio of the later runs %.2f (target under 3)\n",
        median(parse), ratio);
    const auto worst = std::max_element(stalls.begin(), stalls.end());
    const double worstStall = worst == stalls.end() ? 0.0 : *worst;
    std::printf(
        "the GUI thread's longest stall: worst %.1f ms (run %d of %zu; the first run's %.1f ms), median "
        "over runs %.1f ms; target under 100 for the worst: %s\n",
        worstStall, worst == stalls.end() ? 0 : int(worst - stalls.begin()) + 1, stalls.size(),
        stalls.empty() ? 0.0 : stalls[0], median(stalls), worstStall < 100 ? "met" : "not met");
    std::printf(
        "the GUI thread's processor time in its longest stall: median %.1f ms, in the worst %.1f ms\n",
        median(stall_cpus), worst == stalls.end() ? 0.0 : stall_cpus[size_t(worst - stalls.begin())]);
    gui::DialogScript::uninstall();
    return lines == kLines ? 0 : 1;
}
