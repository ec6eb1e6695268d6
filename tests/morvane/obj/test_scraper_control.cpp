// Pause, play, abort and the interruptible waits of the scraper.
#include "ScraperFixture.h"
#include "morvane/constants/Constants.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <future>
#include <thread>
#include <time.h>

using namespace morvane;
using namespace vxtest;

namespace {
// Gives the CPU time used by the calling thread, in milliseconds. Time spent asleep isn't counted,
// and both readings of a measurement must be taken on the thread being measured.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // For example 1 s and 500,000,000 ns give 1000 + 500 = 1500 ms.
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}
} // namespace

TEST(ScraperControl, ConstructionAndBruteMode) {
    ScraperFixture f;
    EXPECT_TRUE(f.logged(QStringLiteral("Setting browser driver to scraper")));
    EXPECT_EQ(f.scraper->driver(), f.drv) << "a given driver is used unwrapped";
    EXPECT_EQ(f.scraper->safe_wait(), 1.0);
    EXPECT_EQ(f.scraper->user_signal(), constants::NO_SIGNAL);
    ScraperFixture brute(true, QStringLiteral("brute"));
    EXPECT_EQ(brute.scraper->safe_wait(), 0.0);
    QElapsedTimer t;
    t.start();
    // The result of _wait has three values: false when the time ran out, true when a user event
    // cut it short, and none for a wait without a limit. A wait of 0 s counts as run out.
    EXPECT_EQ(brute.scraper->_wait(brute.scraper->safe_wait()), std::optional<bool>(false));
    EXPECT_LT(t.elapsed(), 100);

    // A profile without a driver launches one with the home page.
    QString launchedProfile, launchedPage;
    // No driver is set here, just a profile, which is what makes the constructor call the
    // launcher.
    ScraperOptions o;
    o.name = QStringLiteral("launch");
    o.user_browser_profile = QStringLiteral("42");
    o.home_page = QStringLiteral("http://127.0.0.1/home");
    o.launcher = [&](const QString& p, const QString& page) {
        launchedProfile = p;
        launchedPage = page;
        return std::make_shared<ScriptedDriver>();
    };
    Scraper launched(o);
    EXPECT_EQ(launchedProfile, QStringLiteral("42"));
    EXPECT_EQ(launchedPage, QStringLiteral("http://127.0.0.1/home"));
    EXPECT_TRUE(launched.driver());
    // Having neither a driver nor a profile isn't an error at construction; the error comes at the
    // first call that needs the driver.
    Scraper none(ScraperOptions{});
    EXPECT_FALSE(none.driver());
    EXPECT_THROW(none.get_cookies(), std::runtime_error) << "no driver is a clear error";
}

// Follows one scraper through a full wait, a wait ended by pause, and an unlimited wait ended by
// play. The steps depend on each other: the pause of the second is still in force when the third
// begins.
TEST(ScraperControl, WaitsAreCutShortByPauseAndAbort) {
    ScraperFixture f;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(f.scraper->_wait(0.3), std::optional<bool>(false));
    EXPECT_GE(t.elapsed(), 290);
    EXPECT_TRUE(f.logged(QStringLiteral("Waiting by _wait for: 0.3 seconds")));

    auto later = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        f.scraper->pause();
    });
    t.restart();
    // True means that the event flag was set before the 5 s were over. The pause comes after about
    // 300 ms, so the 2 s bound leaves room for a slow machine and still excludes a full wait.
    EXPECT_EQ(f.scraper->_wait(5), std::optional<bool>(true));
    EXPECT_LT(t.elapsed(), 2000);
    later.get();

    // _wait(None) on a paused scraper returns after play().
    auto play = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        f.scraper->play();
    });
    // The pause notice goes to standard output and not to the log, so the capture has to be in
    // place before the wait begins.
    CaptureStdout out;
    t.restart();
    EXPECT_EQ(f.scraper->_wait(std::nullopt), std::nullopt);
    EXPECT_LT(t.elapsed(), 3500);
    play.get();
    EXPECT_NE(out.text().find("Pausing thread"), std::string::npos);
    EXPECT_TRUE(f.logged(QStringLiteral("Waiting by _wait for: None seconds")));
}

// The scraper keeps an event flag and a requested signal. Abort, pause and user_wait set them, and
// the check point acts on them; the cases here run in sequence on one scraper, so each has to
// leave both cleared for the next.
TEST(ScraperControl, CheckPointStates) {
    ScraperFixture f;
    f.scraper->_check_user_event();
    EXPECT_TRUE(f.logged(QStringLiteral("Checking user event")));
    EXPECT_TRUE(f.logged(QStringLiteral("False")));

    f.scraper->abort();
    EXPECT_TRUE(f.logged(QStringLiteral("Aborting ")));
    // Meeting the abort consumes it: the exception is raised once, and the check point called
    // after it returns normally.
    EXPECT_THROW(f.scraper->_check_user_event(), UserAbortError);
    EXPECT_FALSE(f.scraper->_event_set()) << "the abort branch clears the flag";
    EXPECT_EQ(f.scraper->user_signal(), constants::NO_SIGNAL) << "and the request";
    EXPECT_NO_THROW(f.scraper->_check_user_event());

    // A pause after a met abort holds the thread until play, it does not abort again.
    f.scraper->pause();
    auto checker = std::async(std::launch::async, [&] { f.scraper->_check_user_event(); });
    // A time-out is the wanted result here: the checking thread must still be held after 400 ms,
    // and only play may release it.
    EXPECT_EQ(checker.wait_for(std::chrono::milliseconds(400)), std::future_status::timeout);
    f.scraper->play();
    EXPECT_EQ(checker.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    checker.get();

    // user_wait blocks like a pause.
    f.scraper->user_wait();
    auto waiter = std::async(std::launch::async, [&] { f.scraper->_check_user_event(); });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    f.scraper->play();
    waiter.get();

    // An abort while the thread is held by a pause ends the task at once.
    f.scraper->pause();
    auto held = std::async(std::launch::async, [&] { f.scraper->_check_user_event(); });
    EXPECT_EQ(held.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    f.scraper->abort();
    ASSERT_EQ(held.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    // The exception was raised on the other thread; the future stores it and get() raises it again
    // here.
    EXPECT_THROW(held.get(), UserAbortError);
    EXPECT_FALSE(f.scraper->_event_set());

    // play after abort, before the check point, cancels the abort.
    f.scraper->abort();
    // play withdraws a request that no check point has met yet, so the following check finds
    // nothing to act on.
    f.scraper->play();
    EXPECT_EQ(f.scraper->user_signal(), constants::NO_SIGNAL);
    EXPECT_NO_THROW(f.scraper->_check_user_event());
    // An abort with no play in between meets a pause: still an abort.
    f.scraper->abort();
    // A pause doesn't replace an abort that is still pending. If it did, the check point below
    // would hold this thread with nobody to call play.
    f.scraper->pause();
    EXPECT_THROW(f.scraper->_check_user_event(), UserAbortError);
}

TEST(ScraperControl, WaitForBoolFunc) {
    ScraperFixture f(true, QStringLiteral("wfb"));
    int calls = 0;
    // The predicate gives false, false, true: three calls with a wait after each false, hence two
    // waits. They last 0 s because the fixture is in brute mode.
    f.scraper->wait_for_bool_func([&]() -> std::optional<bool> { return ++calls >= 3; });
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(f.lines_with(QStringLiteral("Waiting by _wait for: 0 seconds")), 2);
    calls = 0;
    // Only false keeps the loop going, so a predicate without an answer ends it after one call and
    // without an error.
    f.scraper->wait_for_bool_func([&]() -> std::optional<bool> {
        ++calls;
        return std::nullopt;
    });
    EXPECT_EQ(calls, 1) << "none is not false";

    // An abort during the wait: the next pass raises when the predicate is still false.
    ScraperFixture slow(false, QStringLiteral("wfb2"));
    // This fixture has the normal wait of 1 s, and the abort arrives 300 ms into it.
    auto ab = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        slow.scraper->abort();
    });
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(slow.scraper->wait_for_bool_func([]() -> std::optional<bool> { return false; }),
                 UserAbortError);
    EXPECT_LT(t.elapsed(), 1500);
    ab.get();
}

// Distinguishes a thread that blocks from one that polls: a busy loop would use close to 4000 ms
// of CPU during the pause, while a blocked thread uses next to none.
TEST(ScraperControl, APausedThreadSleeps) {
    ScraperFixture f;
    f.scraper->pause();
    // Carries the reading out of the bot's thread. It is set after the check point returns, which
    // can't happen before play.
    std::promise<double> cpu;
    std::thread bot([&] {
        const double before = thread_cpu_ms();
        f.scraper->_check_user_event();
        cpu.set_value(thread_cpu_ms() - before);
    });
    std::this_thread::sleep_for(std::chrono::seconds(4));
    f.scraper->play();
    bot.join();
    EXPECT_LT(cpu.get_future().get(), 50.0) << "ms of CPU used while paused for 4 s";
}

TEST(ScraperControl, RestartPlaysOnlyOnceTheAbortWasMet) {
    // The bot's thread is busy (not at a check point): the abort stays pending.
    ScraperFixture f;
    auto fresh = std::make_shared<ScriptedDriver>();
    f.drv->on_restart = [&] { return fresh; };
    int proxies = 0;
    ScraperOptions o;
    o.name = QStringLiteral("restart");
    o.driver = f.drv;
    // The count of one below shows that the driver given to the constructor isn't wrapped, while
    // the one from the restart is. The factory returns its argument unchanged, so the scraper's
    // driver can be compared with the fresh one directly.
    o.proxy_factory = [&](DriverHolder& holder, DriverPtr d) {
        ++proxies;
        EXPECT_EQ(&holder.logger(), &vx::log::get_logger(QStringLiteral("restart.scraper")));
        return d;
    };
    Scraper s(o);
    s.restart_driver();
    EXPECT_EQ(proxies, 1);
    EXPECT_EQ(s.driver(), fresh);
    EXPECT_TRUE(s._event_set()) << "pending until the bot's thread meets it";
    // The test's own thread plays the bot here. The restart is over, yet the abort it requested
    // still takes effect at the next check point.
    EXPECT_THROW(s._check_user_event(), UserAbortError);
    EXPECT_FALSE(s._event_set());

    // The bot's thread waiting at a check point meets the abort during the restart: then play.
    ScraperFixture g;
    g.drv->on_restart = [&] {
        // The slow restart gives the bot's thread time to wake and meet the abort before the
        // restart decides whether to play.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return std::make_shared<ScriptedDriver>();
    };
    // Paused before the thread starts, so that the thread is certain to be held at its check
    // point.
    g.scraper->pause();
    std::atomic<bool> aborted{false};
    std::thread bot([&] {
        try {
            g.scraper->_check_user_event();
        } catch (const UserAbortError&) {
            aborted = true;
        }
    });
    // Time for the bot's thread to reach the check point before the restart asks for the abort.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    g.scraper->restart_driver();
    bot.join();
    EXPECT_TRUE(aborted);
    EXPECT_FALSE(g.scraper->_event_set());
    EXPECT_EQ(g.scraper->user_signal(), constants::NO_SIGNAL);

    // A failed restart keeps the driver and leaves the abort pending.
    ScraperFixture h;
    // The return type has to be written out: a body that only throws would otherwise be deduced as
    // returning void.
    h.drv->on_restart = []() -> DriverPtr { throw vx::webdriver::SessionNotCreatedException("no browser"); };
    EXPECT_THROW(h.scraper->restart_driver(), vx::webdriver::SessionNotCreatedException);
    EXPECT_EQ(h.scraper->driver(), h.drv);
    // The abort is requested before the driver is restarted, so it stays set when the restart
    // fails.
    EXPECT_TRUE(h.scraper->_event_set());
}

// One thread keeps calling through the driver while another replaces it 2000 times. Each
// replacement may drop a driver that is in use by a call, so a call must hold its own reference
// until it ends. There is no value to compare: a crash or a hang is what would show a failure.
TEST(ScraperControl, SwappingTheDriverDuringCallsIsSafe) {
    ScraperFixture f;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop)
            f.scraper->get_cookies();
    });
    for (int i = 0; i < 2000; ++i)
        f.scraper->set_driver(std::make_shared<ScriptedDriver>());
    // Must come before the join, as the reader's loop has no other end.
    stop = true;
    reader.join();
    SUCCEED();
}
