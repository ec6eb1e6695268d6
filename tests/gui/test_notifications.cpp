// The notification service as workers use it: boxes and the progress display shown on the GUI
// thread in the order asked for, cancel stopping the worker, the notification wait, and the
// message and progress dialogs themselves.
#include "BackendFixture.h"
#include "gui/DialogScript.h"
#include "gui/backend/Dialogs.h"
#include "gui/backend/Status.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace gui::backend;
using gui::DialogScript;
using Clock = std::chrono::steady_clock;

namespace {

// Installs the scripted answers for as long as the object lives. The destructor uninstalls them
// even when an ASSERT returns early from a test, so one test's answers cannot leak into the next.
struct Script {
    explicit Script(const QStringList& answers = {}) { DialogScript::install(answers); }
    ~Script() { DialogScript::uninstall(); }
    // Reads through the active script, so it may be called only while one is installed. Each entry
    // has the form "title | text", in the order the boxes were shown.
    QStringList shown() const { return DialogScript::active()->transcript(); }
};

// The order in which the service's signals were emitted, whatever the thread.
struct SignalLog {
    // Guards names: the slots below run on whichever thread emits, while get() is called from the
    // test's own thread.
    std::mutex mx;
    QStringList names;
    // The slots capture this, but their connections belong to the backend and are not cut when the
    // log is destroyed. No signal may therefore be emitted once the log is gone.
    explicit SignalLog(Backend& b) {
        // Makes a slot that logs one fixed name. It takes no parameters, which Qt accepts for a
        // signal with any arguments, so the same maker serves signals of different signatures. The
        // pointer is kept, not the text, hence string literals only.
        auto add = [this](const char* n) {
            return [this, n] {
                std::lock_guard<std::mutex> g(mx);
                names << QString::fromLatin1(n);
            };
        };
        // The direct connection is what makes the order meaningful: the slot runs inside the emit,
        // before the emitting thread goes on. A queued one would log the time of delivery instead.
        QObject::connect(&b, &Backend::show_progress_signal, &b, add("show_progress"), Qt::DirectConnection);
        QObject::connect(
            &b, &Backend::inc_progress_signal, &b,
            [this](int steps) {
                std::lock_guard<std::mutex> g(mx);
                // One signal may carry several steps. Writing one "inc" for each makes three steps
                // read the same whether they came as 1+1+1 or as a single 3.
                for (int i = 0; i < steps; ++i)
                    names << QStringLiteral("inc");
            },
            Qt::DirectConnection);
        QObject::connect(&b, &Backend::set_progress_signal, &b, add("set"), Qt::DirectConnection);
        QObject::connect(&b, &Backend::finish_progress_signal, &b, add("finish"), Qt::DirectConnection);
        QObject::connect(&b, &Backend::show_success_signal, &b, add("success"), Qt::DirectConnection);
        QObject::connect(&b, &Backend::show_error_signal, &b, add("error"), Qt::DirectConnection);
    }
    // Hands out a copy taken under the lock, so the caller can compare it while other threads
    // still log.
    QStringList get() {
        std::lock_guard<std::mutex> g(mx);
        return names;
    }
};

// Runs work on a thread of its own and answers whether it ended in time. The caller is the GUI
// thread and waits by polling rather than by joining at once, because a worker may itself be
// waiting for a box that only the GUI thread can show and close.
bool run_worker(const std::function<void()>& work, int timeoutMs = 10000) {
    std::atomic<bool> done{false};
    // An exception that leaves a thread's function ends the whole process, so work has to catch
    // what it provokes, as the tests do with UserAborted.
    std::thread t([&] {
        work();
        done = true;
    });
    const bool ok = guitest::wait_until([&] { return done.load(); }, timeoutMs);
    // A std::thread destroyed while still joinable terminates the process. A worker that ran out
    // of time is therefore detached, and the false result lets the caller's ASSERT report it.
    if (ok)
        t.join();
    else
        t.detach();
    return ok;
}

} // namespace

TEST(MessageBoxes, EachKindHasItsTitleIconAndButtons) {
    guitest::BackendFixture f;
    Status& s = f.backend->status();
    struct Case {
        QMessageBox* box;
        const char* title;
        QMessageBox::Icon icon;
        bool onTop;
        bool openClose;
    };
    // The last two columns split the boxes into two groups: plain messages stay on top and have
    // neither Open nor Close, while the saved-file boxes offer both buttons and do not stay on
    // top.
    const std::vector<Case> cases = {
        {s.error_message().box(), "Error", QMessageBox::Critical, true, false},
        {s.success_message().box(), "Success", QMessageBox::NoIcon, true, false},
        {s.user_aborted_message().box(), "Aborted by user", QMessageBox::Information, true, false},
        {s.notification().box(), "Help vandrelix", QMessageBox::Question, true, false},
        {s.confirm_save_message().box(), "File saved successfully", QMessageBox::NoIcon, false, true},
        {s.confirm_save_pdf_error_message().box(), "PDF Error - Excel Saved", QMessageBox::Warning, false,
         true},
        {s.confirm_save_no_excel_message().box(), "Excel Not Installed - Excel Saved",
         QMessageBox::Information, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.box->windowTitle(), c.title);
        EXPECT_EQ(c.box->icon(), c.icon) << c.title;
        EXPECT_EQ(c.box->windowFlags().testFlag(Qt::WindowStaysOnTopHint), c.onTop) << c.title;
        // button() gives null for a standard button the box lacks, so comparing its presence with
        // the flag checks both directions: there when expected, absent when not.
        EXPECT_EQ(c.box->button(QMessageBox::Open) != nullptr, c.openClose) << c.title;
        EXPECT_EQ(c.box->button(QMessageBox::Close) != nullptr, c.openClose) << c.title;
    }
}

TEST(MessageBoxes, ADetailIsOfferedOnlyWhenGivenAndNeverLeftFromAnEarlierMessage) {
    guitest::BackendFixture f;
    Script script({"OK", "OK", "OK"});
    // The same box object serves all three messages, which is why a detail could survive from one
    // to the next. After "the trace", both a missing detail and an empty one must clear it.
    _ErrorDialog& box = f.backend->status().error_message();
    box.show("first", "the trace");
    EXPECT_EQ(box.box()->detailedText(), "the trace");
    box.show("second");
    EXPECT_EQ(box.box()->text(), "second");
    EXPECT_TRUE(box.box()->detailedText().isEmpty()) << "a box without detail clears an earlier one";
    box.show("third", "");
    EXPECT_TRUE(box.box()->detailedText().isEmpty());
    EXPECT_EQ(script.shown(), (QStringList{"Error | first", "Error | second", "Error | third"}));
}

TEST(MessageBoxes, SavedFileBoxesShowThePathAndOpenShowsItInTheFileManager) {
    vxtest::FakeCommands fakes;
    // The fake command takes the file manager's place and records its arguments, so the test can
    // check what would have been opened without starting a real one.
    fakes.add("nautilus");
    guitest::BackendFixture f;
    Status& s = f.backend->status();
    // Answers are used up in the order the boxes appear: Q-1 Open, Q-2 Close, Q-3 Open, Q-4 Open.
    // That makes three calls of the file manager, with Q-2 missing.
    Script script({"Open", "Close", "Open", "Open"});
    s.confirm_save_message().show("/srv/out/Q-1.xlsx");
    EXPECT_EQ(s.confirm_save_message().box()->text(),
              "/srv/out/Q-1.xlsx  saved successfully!. Click to open the file");
    s.confirm_save_message().show("/srv/out/Q-2.xlsx");
    s.confirm_save_pdf_error_message().show("/srv/out/Q-3.xlsx", "   ");
    EXPECT_TRUE(s.confirm_save_pdf_error_message().box()->detailedText().isEmpty())
        << "blanks only: no detail";
    EXPECT_EQ(s.confirm_save_pdf_error_message().box()->text(),
              "Due to an unknown error, the PDF couldn't be saved, but Excel file was saved successfully!\n\n"
              "/srv/out/Q-3.xlsx\n\nClick to open the Excel file");
    // Blanks decide only whether there is a detail at all; a text with something in it is kept as
    // given, its outer blanks included.
    s.confirm_save_pdf_error_message().show("/srv/out/Q-4.xlsx", "  soffice died  ");
    EXPECT_EQ(s.confirm_save_pdf_error_message().box()->detailedText(), "  soffice died  ");
    QStringList calls;
    // The file manager is a separate process, so its record can appear after show() has returned.
    // The wait's result is not checked because the comparison below fails with the calls that did
    // arrive.
    guitest::wait_until([&] { return (calls = fakes.calls("nautilus")).size() == 3; });
    EXPECT_EQ(calls, (QStringList{QStringLiteral("--select\x1f/srv/out/Q-1.xlsx"),
                                  QStringLiteral("--select\x1f/srv/out/Q-3.xlsx"),
                                  QStringLiteral("--select\x1f/srv/out/Q-4.xlsx")}))
        << "Close opens nothing";
}

TEST(Notifications, AWorkersStepsReachTheGuiInOrderAndTheSuccessBoxFollows) {
    guitest::BackendFixture f;
    Script script({"OK"});
    Backend& b = *f.backend;
    SignalLog log(b);
    std::vector<bool> incResults;
    ASSERT_TRUE(run_worker([&] {
        b.show_progress(10, "Importing rows");
        for (int i = 0; i < 3; ++i)
            incResults.push_back(b.inc_progress());
        // Sets the value outright, so the three steps counted before no longer matter. Completing
        // then moves the display from 7 to its maximum, the 10 checked below.
        b.set_progress(7);
        b.complete_progress("Imported 7 rows");
    }));
    // The worker's end does not mean the GUI thread has already shown the box, so the test waits
    // for the transcript before it looks at the display.
    ASSERT_TRUE(guitest::wait_until([&] { return script.shown().size() == 1; }));
    EXPECT_EQ(log.get(), (QStringList{"show_progress", "inc", "inc", "inc", "set", "finish", "success"}));
    EXPECT_EQ(incResults, (std::vector<bool>{true, true, true}));
    auto display = b.status().progress();
    ASSERT_TRUE(display);
    EXPECT_EQ(display->progress()->labelText(), "Importing rows");
    EXPECT_EQ(display->value(), 10) << "completed at its maximum";
    EXPECT_TRUE(display->closed());
    EXPECT_EQ(script.shown(), QStringList{"Success | Imported 7 rows"});
}

// A worker stepping about 3 000 times a second (an AI stream's events) reaches the GUI thread in
// hand-overs at least the interval apart, each carrying the steps counted since the last; the last
// steps arrive although the worker calls nothing after them.
TEST(Notifications, AWorkersStreamOfStepsReachesTheGuiInFewHandOversTheLastIncluded) {
    guitest::BackendFixture f;
    Backend& b = *f.backend;
    b.show_progress(1000000, "Reading the answer");
    // Waits until the display exists before the worker starts, so the measured hand-overs do not
    // include the time taken to build it.
    ASSERT_TRUE(guitest::wait_until([&] { return b.status().progress() != nullptr; }));
    const auto display = b.status().progress();
    std::vector<Clock::time_point> handOvers; // GUI thread only: the signal is emitted there
    int arrived = 0;
    QObject::connect(
        &b, &Backend::inc_progress_signal, &b,
        [&](int steps) {
            handOvers.push_back(Clock::now());
            arrived += steps;
        },
        Qt::DirectConnection);
    constexpr int kSteps = 3000;
    // 3000 steps with a sleep of at least 300 microseconds each take 0.9 s or more, and much
    // longer on a busy machine, hence the generous limit.
    ASSERT_TRUE(run_worker(
        [&] {
            for (int i = 0; i < kSteps; ++i) {
                b.inc_progress();
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        },
        120000));
    // Steps still held back when the worker ends must arrive by themselves. The sum has to be
    // exactly 3000, so a lost or doubled step fails here.
    ASSERT_TRUE(guitest::wait_until([&] { return arrived == kSteps; })) << arrived;
    EXPECT_EQ(display->value(), kSteps);
    ASSERT_FALSE(handOvers.empty());
    const auto span = handOvers.back() - handOvers.front();
    // Hand-overs at least one interval apart number at most 1 + span / interval; one more is
    // allowed for. If the interval were 100 ms, a span of 950 ms would give 2 + 9 = 11 at most,
    // since the division drops the remainder.
    const auto bound = 2 + span / std::chrono::milliseconds(Status::kStepIntervalMs);
    EXPECT_LE(static_cast<long long>(handOvers.size()), static_cast<long long>(bound))
        << handOvers.size() << " hand-overs in "
        << std::chrono::duration_cast<std::chrono::milliseconds>(span).count() << " ms";
}

TEST(Notifications, CancelStopsTheWorkerRunningTheHookOnceOnItsThread) {
    guitest::BackendFixture f;
    Script script;
    Backend& b = *f.backend;
    std::atomic<bool> shown{false}, cancelled{false};
    std::atomic<int> hookRuns{0};
    // These ids and the two strings below are plain variables: the worker writes them and the test
    // reads them only after join(), which puts the writes before the reads.
    std::thread::id hookThread, workerThread;
    QString first, second;
    std::thread worker([&] {
        workerThread = std::this_thread::get_id();
        b.show_progress(10, "Downloading");
        b.status().set_clean_progress_func([&] {
            ++hookRuns;
            hookThread = std::this_thread::get_id();
        });
        shown = true;
        // Holds the worker back until the GUI thread has cancelled, so its next step is certain to
        // meet the cancelled display.
        while (!cancelled)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        try {
            b.inc_progress();
        } catch (const UserAborted& e) {
            first = QString::fromUtf8(e.what());
        }
        // A second step after the first abort must throw again, although the hook has been used up
        // by then: it is cleared once it has run.
        try {
            b.set_progress(5);
        } catch (const UserAborted& e) {
            second = QString::fromUtf8(e.what());
        }
    });
    // Both conditions are needed: shown tells that the hook is set, and progress() that the GUI
    // thread has built the display to cancel.
    ASSERT_TRUE(guitest::wait_until([&] { return shown && b.status().progress(); }));
    auto display = b.status().progress();
    display->progress()->cancel(); // what the Cancel button does
    // QProgressDialog::cancel() does not emit canceled() itself, so the signal that a real click
    // sends is emitted by hand.
    emit display->progress()->canceled();
    EXPECT_TRUE(display->is_canceled());
    EXPECT_FALSE(display->closed());
    cancelled = true;
    // A plain join() blocks the GUI thread, so this also shows that an aborted step does not wait
    // for the GUI thread before it throws.
    worker.join();
    EXPECT_EQ(first, "Operation aborted by user");
    EXPECT_EQ(second, "Operation aborted by user") << "a cancelled display stays cancelled";
    EXPECT_EQ(hookRuns.load(), 1) << "the hook runs once";
    EXPECT_EQ(hookThread, workerThread) << "on the worker's thread";
    EXPECT_FALSE(b.status().has_clean_progress_func());
    guitest::wait_until([&] { return display->closed(); });
    EXPECT_TRUE(display->closed()) << "the check completes the display on the GUI thread";
}

TEST(Notifications, ANewDisplayIsNotStoppedByTheCancelOfTheOneBefore) {
    guitest::BackendFixture f;
    Backend& b = *f.backend;
    b.show_progress(10);
    guitest::wait_until([&] { return b.status().progress() != nullptr; });
    b.status().progress()->abort();
    ASSERT_TRUE(b.status().progress()->is_canceled());
    bool threw = false;
    ASSERT_TRUE(run_worker([&] {
        b.show_progress(5, "Next");
        try {
            b.inc_progress(); // before the GUI thread has built the new display
        } catch (const UserAborted&) {
            threw = true;
        }
    }));
    EXPECT_FALSE(threw) << "the display is marked replaced as soon as a new one is asked for";
    guitest::wait_until([&] { return b.status().progress()->progress()->labelText() == "Next"; });
    // The step was counted before the new display existed, and it must land on that one: its value
    // is 1, neither lost nor added to the cancelled display.
    guitest::wait_until([&] { return b.status().progress()->value() == 1; });
    EXPECT_EQ(b.status().progress()->value(), 1);
}

TEST(Notifications, ProgressHookSetsTheDownloadedShareInWholePercent) {
    guitest::BackendFixture f;
    Backend& b = *f.backend;
    QSignalSpy spy(&b, &Backend::set_progress_signal);
    struct Case {
        double done, expected;
        int percent;
    };
    // The percentage is cut off, not rounded. 29/100 is slightly below 0.29 as a double, so times
    // 100 it gives 28.999... and hence 28; 1/3 gives 33.
    for (const Case& c :
         std::vector<Case>{{512, 1024, 50}, {29, 100, 28}, {1, 3, 33}, {1024, 1024, 100}, {0, 7, 0}}) {
        spy.clear();
        b.progress_hook(c.done, c.expected);
        ASSERT_EQ(spy.size(), 1);
        EXPECT_EQ(spy.at(0).at(0).toInt(), c.percent) << c.done << "/" << c.expected;
    }
    spy.clear();
    // An expected size of zero is reported as an exception and not divided by, so a caller that
    // does not know the size has to be ready for it.
    EXPECT_THROW(b.progress_hook(1, 0), std::domain_error);
    EXPECT_EQ(spy.size(), 0) << "nothing is emitted before the failure";
}

TEST(Notifications, AWorkerWaitsForItsNotificationBoxButNeverLessThanASecond) {
    guitest::BackendFixture f;
    Backend& b = *f.backend;
    // Answered at once: the worker still waits a second.
    {
        // The script lives only in this block. Once it is uninstalled, the boxes of the second
        // half really open and stay open until the closer clicks them.
        Script script({"OK"});
        const auto t0 = Clock::now();
        ASSERT_TRUE(run_worker([&] { b.show_notification("Log in on the site"); }));
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        EXPECT_GE(ms, 1000);
        EXPECT_LT(ms, 2000);
        EXPECT_EQ(script.shown(), QStringList{"Help vandrelix | Log in on the site"});
    }
    // A box the user closes after 1.5 s, and a second message that joins it: both workers return
    // when it closes, not before.
    Clock::time_point closedAt;
    QTimer closer;
    closer.setSingleShot(true);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QMessageBox* box = guitest::visible_box()) {
            EXPECT_EQ(box->text(), "second") << "the open box takes the new text";
            closedAt = Clock::now();
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->accept();
        }
    });
    // The times are chosen to separate the causes. The second message comes at about 300 ms and
    // the box closes at 1500 ms, so both workers have then waited longer than their one-second
    // minimum, and only the closing can be what releases them.
    closer.start(1500);
    std::atomic<int> done{0};
    Clock::time_point end1, end2;
    std::thread w1([&] {
        b.show_notification("first");
        end1 = Clock::now();
        ++done;
    });
    // The second message arrives while the first box is open (in its own modal loop).
    std::thread w2;
    QTimer starter;
    starter.setSingleShot(true);
    // The timer fires inside the first box's modal loop, so the second worker is started while
    // that box is certainly being served by the GUI thread.
    QObject::connect(&starter, &QTimer::timeout, [&] {
        w2 = std::thread([&] {
            b.show_notification("second");
            end2 = Clock::now();
            ++done;
        });
    });
    starter.start(300);
    // A count of 2 also proves that w2 was started, so both threads can be joined below.
    ASSERT_TRUE(guitest::wait_until([&] { return done == 2; }, 8000));
    w1.join();
    w2.join();
    for (auto end : {end1, end2}) {
        EXPECT_GE(end, closedAt);
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(end - closedAt).count(), 500);
    }
}

TEST(Notifications, StepsWithoutADisplayChangeNothingAndTheBoxStillShows) {
    guitest::BackendFixture f;
    Script script({"OK", "OK"});
    Backend& b = *f.backend;
    b.set_progress(3);
    // Without a display a step is simply dropped: it neither creates one nor throws. Completing
    // still shows its box, here with an empty text, which gives the entry "Success | ".
    b.inc_progress();
    b.complete_progress();
    EXPECT_FALSE(b.status().progress());
    b.abort_progress("Cannot import due to error", "line 3: bad number");
    EXPECT_EQ(script.shown(), (QStringList{"Success | ", "Error | Cannot import due to error"}));
    EXPECT_EQ(b.status().error_message().box()->detailedText(), "line 3: bad number");
    // The false argument suppresses the box, so the transcript stays at two entries and no third
    // answer is needed.
    b.complete_progress("not shown", false);
    EXPECT_EQ(script.shown().size(), 2);
}

TEST(Notifications, ResultsReachQmlThroughFinished) {
    guitest::BackendFixture f;
    Backend& b = *f.backend;
    QSignalSpy spy(&b, &Backend::finished);
    const QVariantList rows = {QVariantMap{{"pn", "A1"}}};
    ASSERT_TRUE(run_worker([&] {
        b.finish_progress("read_rows_from_excel_db", rows);
        // Called without arguments, it still emits finished, with the name "None" and an empty
        // list, so QML receives the same two arguments either way.
        b.finish_progress();
    }));
    ASSERT_TRUE(guitest::wait_until([&] { return spy.size() == 2; }));
    EXPECT_EQ(spy.at(0).at(0).toString(), "read_rows_from_excel_db");
    EXPECT_EQ(spy.at(0).at(1).toList(), rows);
    EXPECT_EQ(spy.at(1).at(0).toString(), "None");
    EXPECT_EQ(spy.at(1).at(1).toList(), QVariantList());
}

TEST(Notifications, AnErrorBeingHandledIsShownWithItsReport) {
    guitest::BackendFixture f;
    Script script({"OK"});
    try {
        throw std::out_of_range("no such row");
    } catch (...) {
        // The call passes only the heading. The type and text of the exception can be found only
        // while it is being handled, so this has to be called inside the catch block.
        f.backend->show_exception("Cannot import due to error");
    }
    EXPECT_EQ(script.shown(), QStringList{"Error | Cannot import due to error"});
    const QString detail = f.backend->status().error_message().box()->detailedText();
    EXPECT_TRUE(detail.contains("std::out_of_range: no such row")) << detail.toStdString();
}

TEST(Notifications, AFailureInsideASlotStaysThere) {
    vxtest::FakeCommands fakes; // an empty PATH entry: no file manager to start
    const QByteArray path = qgetenv("PATH");
    // PATH now holds nothing but the empty directory, so answering Open finds no program to start.
    // The old value is put back right after the call under test, before anything else depends on
    // it.
    qputenv("PATH", fakes.dir().toLocal8Bit());
    guitest::BackendFixture f;
    Script script({"Open", "OK"});
    f.backend->complete_progress_save_msg("/srv/out/Q-1.xlsx");
    qputenv("PATH", path);
    // A second box that appears as usual shows that the failed start neither escaped to the caller
    // nor left the service unusable.
    f.backend->show_success("still working");
    EXPECT_EQ(script.shown().size(), 2);
}

TEST(ProgressDisplay, TheTransitionTable) {
    // Built as the service builds it, without a main window.
    {
        _Progress p(10, "Importing", false, nullptr);
        EXPECT_EQ(p.progress()->windowTitle(), "Please wait...");
        EXPECT_EQ(p.progress()->labelText(), "Importing");
        EXPECT_TRUE(p.progress()->findChildren<QPushButton*>().isEmpty()) << "no cancel button";
        EXPECT_TRUE(p.progress()->isVisible());
        EXPECT_EQ(p.progress()->windowModality(), Qt::ApplicationModal);
        // Setting the value to the maximum closes the display for good: going back to 3 afterwards
        // changes the value but does not reopen it.
        p.set_progress(10);
        EXPECT_TRUE(p.closed());
        p.set_progress(3);
        EXPECT_EQ(p.value(), 3);
        EXPECT_TRUE(p.closed());
        EXPECT_FALSE(p.is_canceled());
    }
    // A maximum of 1 or -1 gives a display that is never put on screen, whereas 0, tested next, is
    // shown; Qt draws a range of 0 to 0 as a busy indicator.
    for (int max : {1, -1}) {
        _Progress p(max, "t", true, nullptr);
        EXPECT_FALSE(p.progress()->isVisible()) << max;
    }
    {
        _Progress p(0, "busy", true, nullptr);
        EXPECT_TRUE(p.progress()->isVisible());
        EXPECT_EQ(p.progress()->maximum(), 0);
    }
    {
        _Progress p(10, "t", true, nullptr);
        // Ten single steps reach the same value as set_progress(10) above, yet leave the display
        // open; a worker that only counts must still complete it.
        for (int i = 0; i < 10; ++i)
            p.inc_progress();
        EXPECT_EQ(p.value(), 10);
        EXPECT_FALSE(p.closed()) << "counting up does not complete the display";
    }
    // More steps than the maximum, one at a time or handed over together: the dialog is hidden at
    // the maximum either way.
    for (int batch : {1, 2, 6}) {
        // Six steps against a maximum of 4. Single steps and pairs land on 4 exactly, while a
        // batch of 6 jumps from 0 straight past it, and must still hide the dialog and end at 6.
        _Progress p(4, "t", true, nullptr);
        ASSERT_TRUE(p.progress()->isVisible()) << batch;
        for (int done = 0; done < 6; done += batch)
            p.inc_progress(std::min(batch, 6 - done));
        EXPECT_EQ(p.value(), 6) << batch;
        EXPECT_FALSE(p.progress()->isVisible()) << batch;
    }
    {
        _Progress p(10, "t", true, nullptr);
        p.set_progress(4);
        // The dialog's only push button is Cancel, so the first one found is the right one; the
        // display above that was built without it has none.
        p.progress()->findChildren<QPushButton*>().front()->click();
        EXPECT_TRUE(p.is_canceled());
        EXPECT_FALSE(p.closed());
        EXPECT_FALSE(p.progress()->isVisible());
        // Cancelling only hides and marks the display. The next value set is what closes it, even
        // though 5 is below the maximum of 10.
        p.set_progress(5);
        EXPECT_TRUE(p.closed());
    }
    {
        _Progress p(10, "t", true, nullptr);
        p.complete();
        EXPECT_TRUE(p.closed());
        EXPECT_FALSE(p.is_canceled()) << "closing a completed display is no cancel";
        EXPECT_EQ(p.value(), 10);
        // Once completed, the display ignores whatever follows: completing or closing again
        // changes nothing, and a late abort() does not turn a finished job into a cancelled one.
        p.complete();
        p.close();
        p.abort();
        EXPECT_TRUE(p.closed());
        EXPECT_FALSE(p.is_canceled());
    }
}
