// What a user waits for in the editor, the record windows and the paged table: from the user's
// open of a stored 50-line quote (its read included) to the first frame of its editor tab showing
// the lines, against an empty window of the same size; the first frame of each record window (the
// history window with the first page of 10 000 quotes shown) against an empty window of its size;
// and a page flip of a table of 10 000 quotes against the raw page statement. Figures, not a test.
//
// Each open is timed twice over:
//  - first open, a fresh process per sample: what a user meets the first time after a start (the
//    engine compiles the components then). The process readies the scene graph and the QtQuick
//    modules with an empty tab and window first, as the main window has after a start; it has
//    not made the main window's own components, which the desktop's engine has (a little less to
//    compile there): the worst case. Medians and the worst of N processes. As the desktop does
//    once its main window has drawn, the process first readies the editor tabs and record windows
//    on the engine's loader thread (gui::ComponentWarmup) and waits until they are; the editor is
//    timed in fresh processes without that too (`--cold`: an open at once after a start).
//  - on one engine in this process, after a first run that is not counted: what every later open
//    meets. Medians of N runs.
// Beside the wall-clock time of the editor's first frame, the GUI thread's processor time for it
// (it builds and, with the software renderer, draws the frame) gives a figure that a busy machine
// disturbs less. The QML objects of the tab are counted too (through the object and the visual
// tree), in all and in the rows of its item table.
//
//   qml_bench [N, default 7]      (run_bench.sh starts a cluster)
//   qml_bench --first CASE [--cold]  one fresh process's first open: editor, history, customer,
//                                    inventory, KPI or settings; --cold: nothing readied first
#include "BackendFixture.h"
#include "LoadAverage.h"
#include "gui/ComponentWarmup.h"
#include "gui/Gui.h"
#include "gui/models/SortProxyModel.h"
#include "support/QuickItems.h"
#include "support/SeededQuotes.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <pqxx/pqxx>

namespace {

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Frame {
    double wall = -1;
    double cpu = -1;
};

// The QML objects of a shown tab: all of them, and those of its item table's rows (the header
// left out) with the number of rows made and how many of the rows' objects are items.
struct Objects {
    int tab = 0;
    int rows = 0;
    int inRows = 0;
    int itemsInRows = 0;
};

Objects count_objects(QObject* tab) {
    Objects n;
    n.tab = vxtest::count_objects(tab);
    QObject* table = tab->property("itemsTable").value<QObject*>();
    auto* list = table ? table->property("__listView").value<QQuickItem*>() : nullptr;
    auto* content = list ? list->property("contentItem").value<QQuickItem*>() : nullptr;
    if (!content)
        return n;
    const auto* header = list->property("headerItem").value<QQuickItem*>();
    for (QQuickItem* row : content->childItems()) {
        if (row == header || !row->isVisible())
            continue;
        ++n.rows;
        n.inRows += vxtest::count_objects(row, &n.itemsInRows);
    }
    return n;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// From `open` (the user's action; it answers the record view the tab shows, or null) to the first
// frame of the tab made over it, its component had at the open as the desktop has it (compiled
// then, on a first open of a file not readied); with `ready`, until it holds and a frame has
// followed.
Frame first_frame(QQmlEngine& engine, const QByteArray& qml, const std::function<QObject*()>& open,
                  const std::function<bool(QObject*)>& ready = {}, Objects* objects = nullptr) {
    QQuickWindow window;
    window.resize(1600, 900);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        std::fprintf(stderr, "the window was not exposed\n");
    bool framed = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { framed = true; });
    QElapsedTimer t;
    t.start();
    const double cpu0 = thread_cpu_ms();
    QObject* view = open ? open() : nullptr;
    // The tab's component is had as the desktop has it at the open (compiled then on a first open).
    QQmlComponent component(&engine);
    component.setData(qml, QUrl());
    QObject* o = component.beginCreate(engine.rootContext());
    if (!o) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return {};
    }
    if (view)
        o->setProperty("transViewObject", QVariant::fromValue(view));
    component.completeCreate();
    qobject_cast<QQuickItem*>(o)->setParentItem(window.contentItem());
    framed = false;
    window.update();
    if (!QTest::qWaitFor([&] { return framed && (!ready || ready(view)); }, 20000))
        std::fprintf(stderr, "no frame within 20 s\n");
    if (ready) {
        framed = false;
        window.update();
        if (!QTest::qWaitFor([&] { return framed; }, 20000))
            std::fprintf(stderr, "no frame after the tab was ready\n");
    }
    const Frame frame{t.nsecsElapsed() / 1e6, thread_cpu_ms() - cpu0};
    if (objects)
        *objects = count_objects(o);
    delete o;
    if (view)
        QMetaObject::invokeMethod(view, "clean");
    return frame;
}

// From having the component of a top-level window and creating it (`prepare` runs on it as a
// caller would) to its first frame (and, when `ready` is given, until it holds and a frame has
// followed).
double window_frame_ms(QQmlEngine& engine, const QByteArray& qml, const std::function<bool()>& ready = {},
                       const std::function<void(QObject*)>& prepare = {}) {
    QElapsedTimer t;
    t.start();
    QQmlComponent component(&engine);
    component.setData(qml, QUrl());
    std::unique_ptr<QObject> o(component.create(engine.rootContext()));
    auto* window = qobject_cast<QQuickWindow*>(o.get());
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return -1;
    }
    if (prepare)
        prepare(window);
    bool framed = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] { framed = true; });
    window->show();
    window->update();
    // `ready` is asked on every turn: it may watch for a state that passes.
    if (!QTest::qWaitFor(
            [&] {
                const bool done = !ready || ready();
                return framed && done;
            },
            20000))
        std::fprintf(stderr, "no frame within 20 s\n");
    if (ready) {
        framed = false;
        window->update();
        if (!QTest::qWaitFor([&] { return framed; }, 20000))
            std::fprintf(stderr, "no frame after the window was ready\n");
    }
    const double ms = t.nsecsElapsed() / 1e6;
    window->close();
    return ms;
}

// One process's engine with the back end's context properties, and the table of quotes it reads.
struct Engine {
    QQmlEngine& engine;
    gui::backend::Backend& backend;
    gui::SortProxyModel* quotes;
};

// The record windows, each against an empty window of its size; the history window until the
// first page of the quotes is read and shown.
struct WindowCase {
    const char* name;
    const char* qml;
    int width;
    int height;
    bool quotesPage;
};
const std::vector<WindowCase> kWindows{
    {"history", "HistoryWindow { visible: false }", 1137, 900, true},
    {"customer", "CustomerWindow { visible: false }", 1030, 580, false},
    {"inventory", "InventoryWindow { visible: false }", 1230, 700, false},
    {"KPI", "KPIWindow { visible: false }", 1137, 900, false},
    {"settings", "ConfigWindow { visible: false }", 1137, 700, false},
};

const QByteArray kBlankTab = "import QtQuick 2.15; Rectangle { width: 1600; height: 900; color: 'white' }";

QByteArray blank_window(const WindowCase& w) {
    return QStringLiteral("import QtQuick.Window 2.15; Window { width: %1; height: %2; visible: false }")
        .arg(w.width)
        .arg(w.height)
        .toUtf8();
}

// The stored quote with 50 lines, listed as the history window lists it.
void list_stored_quote(Engine& e) {
    e.quotes->readAll(0, 100, QVariantMap{{"_our_ref__icontains", "PQ00001"}}, {}, "-_date");
    if (!QTest::qWaitFor([&] { return !e.quotes->loading(); }, 20000))
        std::fprintf(stderr, "the quote did not load\n");
}

// Timed from the user's open (the quote and its lines read, the view made) until the tab shows
// its 50 lines and a frame has followed.
Frame editor_tab(Engine& e, Objects* objects = nullptr) {
    const auto open = [&]() -> QObject* {
        e.backend.setSelectedTrans(e.quotes, 0);
        return e.backend.editSelectedTrans();
    };
    const auto fifty = [](QObject* view) {
        QObject* trans = view ? view->property("trans").value<QObject*>() : nullptr;
        return trans && trans->property("items_count").toInt() == 50;
    };
    return first_frame(e.engine, "import \"qrc:/qml/tabs\"; Quote { width: 1600; height: 900 }", open, fifty,
                       objects);
}

double record_window(Engine& e, const WindowCase& w) {
    e.quotes->readAll(0, 1, QVariantMap{{"_our_ref__icontains", "no such quote"}}, {}, "-_date");
    if (!QTest::qWaitFor([&] { return !e.quotes->loading(); }, 20000))
        std::fprintf(stderr, "the quotes did not load\n");
    // The page read started by the window, and finished.
    bool started = false;
    const auto ready = [&] {
        started = started || e.quotes->loading();
        return started && !e.quotes->loading();
    };
    // The quotes' page, chosen as the main window's menus choose it.
    const auto quotesPage = [](QObject* window) {
        QObject* selector = window->property("tableSelector").value<QObject*>();
        if (selector) {
            selector->setProperty("outerListSelectedIndex", 1);
            QMetaObject::invokeMethod(selector, "emitFilters", Q_ARG(QVariant, 1), Q_ARG(QVariant, 0));
        }
    };
    return window_frame_ms(e.engine, QByteArray("import \"qrc:/qml/windows\"; ") + w.qml,
                           w.quotesPage ? std::function<bool()>(ready) : std::function<bool()>(),
                           w.quotesPage ? std::function<void(QObject*)>(quotesPage)
                                        : std::function<void(QObject*)>());
}

// A fresh process's first open of one case (what a user meets the first time after a start):
// "first <shown ms> <empty ms>" on standard output. The scene graph and the QtQuick modules are
// readied first by an empty tab and an empty window, as the main window has readied them after
// a start; then the empty window of the case's size is timed, then the case.
int first_open(Engine& e, const QString& name, bool cold) {
    first_frame(e.engine, kBlankTab, {});
    window_frame_ms(e.engine, blank_window(kWindows.front()));
    gui::ComponentWarmup warmup(&e.engine);
    if (!cold) {
        warmup.start();
        if (!QTest::qWaitFor([&] { return warmup.done(); }, 60000))
            std::fprintf(stderr, "the components were not readied\n");
    }
    double shown = -1, blank = -1;
    if (name == QLatin1String("editor")) {
        list_stored_quote(e);
        blank = first_frame(e.engine, kBlankTab, {}).wall;
        shown = editor_tab(e).wall;
    }
    for (const WindowCase& w : kWindows)
        if (name == QLatin1String(w.name)) {
            blank = window_frame_ms(e.engine, blank_window(w));
            shown = record_window(e, w);
        }
    if (shown < 0) {
        std::fprintf(stderr, "no such case: %s\n", qPrintable(name));
        return 2;
    }
    std::printf("first %.3f %.3f\n", shown, blank);
    return 0;
}

// The figures of a fresh process per sample: `name`'s first open and its empty window.
struct FirstOpens {
    std::vector<double> shown, blank, beyond;
};

bool run_first_open(const QString& name, FirstOpens& out, bool cold = false) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{QStringLiteral("--first"), name};
    if (cold)
        args << QStringLiteral("--cold");
    p.start(QCoreApplication::applicationFilePath(), args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        std::fprintf(stderr, "the fresh process for %s failed\n", qPrintable(name));
        return false;
    }
    const QStringList f =
        QString::fromUtf8(p.readAllStandardOutput()).trimmed().split('\n').last().split(' ');
    if (f.size() != 3 || f[0] != QLatin1String("first"))
        return false;
    out.shown.push_back(f[1].toDouble());
    out.blank.push_back(f[2].toDouble());
    out.beyond.push_back(f[1].toDouble() - f[2].toDouble());
    return true;
}

void print_first(const FirstOpens& f, const char* when = "after the start's readying") {
    std::printf(
        "  first open in a fresh process %s: median %.1f ms (empty window %.1f ms, beyond: %.1f ms, worst "
        "beyond: %.1f ms over %zu processes)\n",
        when, median(f.shown), median(f.blank), median(f.beyond),
        f.beyond.empty() ? 0.0 : *std::max_element(f.beyond.begin(), f.beyond.end()), f.beyond.size());
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool child = argc > 2 && std::string(argv[1]) == "--first";
    std::optional<vxbench::LoadAverage> loadAverage;
    if (!child)
        loadAverage.emplace();
    const int runs = child ? 1 : argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    // The seeded database the parent and every fresh process copy: 10 000 quotes, the newest
    // with 50 lines.
    std::unique_ptr<vxtest::TestDatabase> seeded;
    if (!child && vxtest::pg_available()) {
        seeded = std::make_unique<vxtest::TestDatabase>();
        vxtest::seed_quotes(seeded->name(), 10000, 50);
        qputenv("VX_TEST_PGTEMPLATE", seeded->name().toUtf8());
    }
    QString db;
    if (!guitest::use_database(&db)) {
        std::fprintf(stderr, "no database (run bench/qml/run_bench.sh)\n");
        return 2;
    }
    guitest::InstallFolder install;
    gui::init_resources();
    guitest::BackendFixture f;
    QQmlEngine engine;
    QQmlContext* c = engine.rootContext();
    f.backend->publish_context_properties(
        [c](const QString& name, const QVariant& value) { c->setContextProperty(name, value); });
    Engine e{engine, *f.backend, c->contextProperty("quoteTableModel").value<gui::SortProxyModel*>()};
    if (child)
        return first_open(e, QString::fromLocal8Bit(argv[2]), argc > 3 && std::string(argv[3]) == "--cold");

    // The first open of each case, a fresh process per sample.
    std::map<std::string, FirstOpens> first;
    for (int i = 0; i < runs; ++i) {
        run_first_open(QStringLiteral("editor"), first["editor"]);
        run_first_open(QStringLiteral("editor"), first["editor cold"], true);
        for (const WindowCase& w : kWindows)
            run_first_open(QString::fromLatin1(w.name), first[w.name]);
    }

    // The same in this process, on one engine: its first run makes the components, the others
    // (whose medians are printed) meet them made.
    list_stored_quote(e);
    std::vector<double> editor, empty, editorCpu, emptyCpu, flip, raw;
    Objects objects;
    for (int i = 0; i <= runs; ++i) {
        const Frame tab = editor_tab(e, &objects);
        const Frame blank = first_frame(engine, kBlankTab, {});
        if (i == 0)
            continue;
        editor.push_back(tab.wall);
        editorCpu.push_back(tab.cpu);
        empty.push_back(blank.wall);
        emptyCpu.push_back(blank.cpu);
    }
    for (const WindowCase& w : kWindows) {
        std::vector<double> shown, blank;
        for (int i = 0; i <= runs; ++i) {
            const double s = record_window(e, w), b = window_frame_ms(engine, blank_window(w));
            if (i == 0)
                continue;
            shown.push_back(s);
            blank.push_back(b);
        }
        std::printf("%s window, first frame, the engine's components made: median %.1f ms (empty window %.1f "
                    "ms, beyond: %.1f ms; target 400)\n",
                    w.name, median(shown), median(blank), median(shown) - median(blank));
        print_first(first[w.name]);
    }

    // Page flips of the 10 000-quote table, and the page statements alone.
    pqxx::connection pc(vxtest::pg_conninfo(db));
    for (int i = 0; i < runs; ++i) {
        const int page = 1 + i % 50;
        QElapsedTimer t;
        t.start();
        e.quotes->readAll(page, 100, QVariantMap(), {}, "-_date");
        if (!QTest::qWaitFor([&] { return !e.quotes->loading(); }, 20000))
            std::fprintf(stderr, "page %d did not load\n", page);
        flip.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        pqxx::work w(pc);
        w.exec("SELECT q.*, c.* FROM quote q JOIN commit c ON c.id = q.commit_ptr_id ORDER BY c.date DESC "
               "LIMIT 100 OFFSET " +
               std::to_string(page * 100));
        w.exec("SELECT count(*) FROM quote");
        raw.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("editor tab of a 50-line quote, open to first frame with its lines, the engine's components "
                "made: median %.1f ms (empty window %.1f ms, beyond: %.1f ms; target 400)\n",
                median(editor), median(empty), median(editor) - median(empty));
    std::printf(
        "  GUI thread processor time for it: median %.1f ms (empty window %.1f ms, beyond: %.1f ms)\n",
        median(editorCpu), median(emptyCpu), median(editorCpu) - median(emptyCpu));
    std::printf("  QML objects of the tab: %d; its %d rows made hold %d (%.1f a line, %.1f of them items)\n",
                objects.tab, objects.rows, objects.inRows,
                objects.rows ? double(objects.inRows) / objects.rows : 0.0,
                objects.rows ? double(objects.itemsInRows) / objects.rows : 0.0);
    print_first(first["editor"]);
    print_first(first["editor cold"], "at once after the start (nothing readied)");
    std::printf("page flip of 10 000 quotes: median %.1f ms (raw page statements %.1f ms, beyond: %.1f ms; "
                "target 150)\n",
                median(flip), median(raw), median(flip) - median(raw));
    return 0;
}
