// The real main bot with real site adapters in chromium (on an X server of the test's own)
// against their fixture sites: a configuration with problems names them all and starts nothing, a
// browser that fails to start has the ones started before it ended, a part number handed to
// partsbase through the control API is searched (lasaero's browser window over partsbase's: the
// first log-in goes through), its offer stored and priced, and a result page
// the HTML reader refuses is kept as not understood while the engine goes on; SIGTERM ends the
// engine with 0 and no browser or driver of the engine is left running.
#include "support/BrowserFixture.h"
#include "support/FixtureSite.h"
#include "support/RawHttp.h"
#include "support/RunningProgram.h"
#include "support/SiteEngineConfig.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>

using vxtest::RawHttp;
using vxtest::RunningProgram;
using Json = nlohmann::json;

namespace {

// The application's events run between checks, so the engine's output is read while the test
// waits: a full pipe would stop its log and everything that logs, and err() shows what it said.
bool wait_until(const std::function<bool()>& pred, int ms) {
    return vxtest::wait_until(pred, ms, vxtest::Poll::Events, 100);
}

bool answers(int port) {
    try {
        return RawHttp::once(port, "GET", "/health").status == 200;
    } catch (const std::exception&) {
        return false;
    }
}

bool listening_on(int port) {
    try {
        RawHttp c(port);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void write(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(text);
    f.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

Json partsbase_only(const vxtest::sites::FixtureSite& partsbase, int port) {
    return vxtest::partsbase_engine_config(partsbase, port);
}

Json two_hosts(const vxtest::sites::FixtureSite& partsbase, int port, const QString& lasaeroRoot,
               const Json& lasaeroArgs = Json::object()) {
    return vxtest::two_host_engine_config(partsbase, port, lasaeroRoot, lasaeroArgs);
}

// Processes whose command line names the folder (browsers by their profile folder, drivers by
// the program folder they were started from).
std::vector<long> left_running(const QString& profiles, const QString& programDir) {
    std::vector<long> out = vxtest::pids_with_argument(profiles.toStdString());
    for (long p : vxtest::pids_with_argument((programDir + "/chromium/").toStdString()))
        out.push_back(p);
    return out;
}

// How long a start may take to serve: the engine starts each bot's browser before it serves, and
// allows a browser 30 s to come up and its driver 20 s, so two bots may take 100 s on a loaded
// machine; the wait is longer than that.
constexpr int kServeWithinMs = 150000;

// Each test's engine: a copy of the build with the chromium links and an empty bot log, browser
// profiles in a folder of the test's own, and a free port for the control API.
class EngineBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        VX_REQUIRE_BROWSER();
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X display for the engine's browser";
        RunningProgram::copy_build(dir.path());
        vxtest::make_chromium_links(dir.path());
        write(dir.filePath("bot_log.json"), R"({"bots": {}})");
    }

    void configure(const Json& cfg) const {
        write(dir.filePath("bot_config.json"), QByteArray::fromStdString(cfg.dump(4)));
    }

    std::unique_ptr<RunningProgram> start() const {
        return std::make_unique<RunningProgram>(
            dir.filePath("main"), QStringList{"bot"}, dir.path(),
            QStringList{"QT_QPA_PLATFORM=offscreen", "MORVANE_BROWSER_PROF=" + profiles.path() + "/"});
    }

    std::vector<long> still_running() const { return left_running(profiles.path(), dir.path()); }

    // SIGTERM ends the engine with 0; no browser of its profiles and none of the processes it
    // had started are left.
    void ends_clean(RunningProgram& engine) const {
        const auto children = RunningProgram::descendants(engine.pid());
        engine.signal(SIGTERM);
        EXPECT_EQ(engine.wait(60000), 0) << engine.err().toStdString();
        // Chromium's own children may take a moment to go once their parent has ended.
        EXPECT_TRUE(wait_until([&] { return still_running().empty(); }, 15000))
            << "a browser or driver of the engine is left running";
        for (qint64 c : children)
            EXPECT_FALSE(RunningProgram::alive(c)) << "process " << c << " left running";
    }

    // A start that serves /health, then ends clean.
    void serves_then_ends_clean() const {
        const auto engine = start();
        ASSERT_TRUE(wait_until([&] { return answers(port); }, kServeWithinMs)) << engine->err().toStdString();
        EXPECT_FALSE(engine->err().contains("is in use by a running browser"));
        ends_clean(*engine);
    }

    // Starts the engine with partsbase at its fixture site (alone, or with lasaero's bot and its
    // browser beside it) and hands the bot a part number through the control API.
    void search(const vxtest::sites::FixtureSite& site, const std::string& pn,
                const QString& lasaeroRoot = {}) {
        configure(lasaeroRoot.isEmpty() ? partsbase_only(site, port) : two_hosts(site, port, lasaeroRoot));
        searching = start();
        ASSERT_TRUE(wait_until([&] { return answers(port); }, kServeWithinMs))
            << searching->err().toStdString();
        const vxtest::HttpReply handed =
            RawHttp::json(port, "POST", "/bots/partsbase/pn_list", Json{{"pn_list", {pn}}}.dump());
        ASSERT_EQ(handed.status, 200) << handed.body;
    }

    QTemporaryDir dir, profiles;
    const int port = vxtest::free_port();
    std::unique_ptr<RunningProgram> searching; // the engine search() started
};

} // namespace

TEST_F(EngineBrowser, AConfigurationWithProblemsNamesThemAllAndStartsNothing) {
    vxtest::sites::FixtureSite partsbase(QStringLiteral("partsbase")), lasaero(QStringLiteral("lasaero"));
    configure(two_hosts(partsbase, port, {}, {{"colour", "red"}}));
    {
        const auto engine = start();
        EXPECT_EQ(engine->wait(60000), 1) << engine->err().toStdString();
        const QString err = engine->err();
        EXPECT_TRUE(err.contains("host lasaero: site_roots.lasaero is missing\n")) << err.toStdString();
        EXPECT_TRUE(err.contains("host lasaero: ") && err.contains("'colour'")) << err.toStdString();
        EXPECT_FALSE(err.contains("web driver initiated")) << "no bot was built";
        EXPECT_TRUE(still_running().empty()) << "a browser or driver was started";
    }
    // Mended, the next start serves.
    configure(two_hosts(partsbase, port, lasaero.root()));
    serves_then_ends_clean();
}

TEST_F(EngineBrowser, ABrowserThatFailsToStartEndsTheOnesStartedAndTheNextStartServes) {
    // The driver of the first launch is the real one; every later one ends at once.
    const QString driver = dir.filePath("chromium/driver/linux/chromedriver");
    QFile::remove(driver);
    write(driver, "#!/bin/sh\n"
                  "count=\"$0.count\"\n"
                  "n=$(cat \"$count\" 2>/dev/null || echo 0)\n"
                  "echo $((n + 1)) > \"$count\"\n"
                  "[ \"$n\" -eq 0 ] && exec /usr/bin/chromedriver \"$@\"\n"
                  "exit 1\n");
    QFile::setPermissions(driver, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    vxtest::sites::FixtureSite partsbase(QStringLiteral("partsbase")), lasaero(QStringLiteral("lasaero"));
    configure(two_hosts(partsbase, port, lasaero.root()));
    {
        const auto engine = start();
        EXPECT_EQ(engine->wait(120000), 1) << engine->err().toStdString();
        EXPECT_TRUE(engine->err().contains("partsbase web driver initiated")) << "the first browser came up\n"
                                                                              << engine->err().toStdString();
        EXPECT_TRUE(engine->err().contains("The bot engine cannot start: ")) << engine->err().toStdString();
        EXPECT_FALSE(listening_on(port)) << "the API does not serve";
        EXPECT_TRUE(wait_until([&] { return still_running().empty(); }, 15000))
            << "the first bot's browser and driver are ended";
    }
    // With a working driver again, the next start is not stopped by a profile left in use.
    QFile::remove(driver);
    QFile::link("/usr/bin/chromedriver", driver);
    serves_then_ends_clean();
}

TEST_F(EngineBrowser, MainBotSearchesARealAdapterSiteAndLeavesNoBrowser) {
    // Two bots, so two browser windows on one screen, partsbase's opened first and covered.
    vxtest::sites::FixtureSite site(QStringLiteral("partsbase")), lasaero(QStringLiteral("lasaero"));
    ASSERT_NO_FATAL_FAILURE(search(site, "285W0024-1B", lasaero.root()));
    RunningProgram& engine = *searching;
    Json done;
    const bool completed = wait_until(
        [&] {
            done = Json::parse(RawHttp::json(port, "POST", "/pn_price", R"({"pns": ["285W0024-1B"]})").body);
            return done["status"] == "completed";
        },
        180000);
    EXPECT_FALSE(vxtest::pids_with_argument(profiles.path().toStdString()).empty())
        << "the bot's chromium runs under the test's profile folder";
    ASSERT_TRUE(completed) << done.dump() << "\n" << engine.err().toStdString();
    const Json& items = done["results"]["285W0024-1B"]["items"];
    ASSERT_EQ(items.size(), 1u) << done.dump();
    EXPECT_EQ(items[0]["pk"], "285W0024-1B partsbase 950.00");
    EXPECT_EQ(items[0]["cond"], "OH");
    EXPECT_FALSE(site.requests_to("/search/results").empty());
    EXPECT_EQ(site.logins(), 1);
    for (const auto& r : site.requests_to("/search"))
        EXPECT_FALSE(r.cookie.empty()) << "the first log-in went through before the search page was asked";
    EXPECT_FALSE(engine.err().contains(site.password())) << "the password stays out of the console";
    ends_clean(engine);
}

TEST_F(EngineBrowser, AResultPageTheHtmlReaderRefusesIsKeptAsNotUnderstoodAndTheEngineGoesOn) {
    // The price panel of GUMBO-1 leaves markup on which the HTML parser fails its own check.
    vxtest::sites::FixtureSite site(QStringLiteral("partsbase"));
    ASSERT_NO_FATAL_FAILURE(search(site, "GUMBO-1"));
    RunningProgram& engine = *searching;
    // The page and the browser's picture of it, both written before the page is reported.
    const QDir pages(dir.filePath("log/pages"));
    QStringList kept;
    const bool saved = wait_until(
        [&] {
            kept = pages.entryList({"*-partsbase-GUMBO-1.png"}, QDir::Files, QDir::Name);
            return !kept.isEmpty();
        },
        180000);
    ASSERT_TRUE(saved) << engine.err().toStdString();
    QFile page(pages.filePath(kept.front().chopped(4) + ".html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << page.fileName().toStdString();
    EXPECT_TRUE(page.readAll().contains("<template></template><th><tr></tr></th><select></select>"))
        << "the page is kept as the browser wrote it out";
    EXPECT_GT(QFileInfo(pages.filePath(kept.front())).size(), 0);
    EXPECT_TRUE(answers(port)) << "the engine still serves";
    ends_clean(engine);
    // The bot's log names the page as not understood, with the reader's reason.
    const QString err = engine.err();
    EXPECT_TRUE(err.contains("Page not understood: partsbase GUMBO-1: the page cannot be read: "))
        << err.toStdString();
    EXPECT_FALSE(err.contains(site.password())) << "the password stays out of the console";
}
