// The real main bot with real site adapters in chromium (on an X server of the test's own)
// against their fixture sites: a configuration with problems names them all and starts nothing, a
// browser that fails to start has the ones started before it ended, and a part number handed to
// partsbase through the control API is searched, its offer stored and priced; SIGTERM ends the engine with 0
// and no browser or driver of the engine is left running.
#include "support/BrowserFixture.h"
#include "support/EngineConfig.h"
#include "support/FixtureSite.h"
#include "support/RawHttp.h"
#include "support/RunningProgram.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

using vxtest::RawHttp;
using vxtest::RunningProgram;
using Json = nlohmann::json;

namespace {

bool wait_until(const std::function<bool()>& pred, int ms) {
    return vxtest::wait_until(pred, ms, vxtest::Poll::Sleep, 100);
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

// A start that serves /health, then ends with 0 on SIGTERM and leaves nothing running.
void serves_then_ends_clean(const QString& dir, const QStringList& env, int port, const QString& profiles) {
    RunningProgram engine(dir + "/main", {"bot"}, dir, env);
    ASSERT_TRUE(wait_until([&] { return answers(port); }, 60000)) << engine.err().toStdString();
    EXPECT_FALSE(engine.err().contains("is in use by a running browser"));
    engine.signal(SIGTERM);
    EXPECT_EQ(engine.wait(60000), 0) << engine.err().toStdString();
    EXPECT_TRUE(wait_until([&] { return left_running(profiles, dir).empty(); }, 15000));
}

} // namespace

TEST(EngineBrowser, AConfigurationWithProblemsNamesThemAllAndStartsNothing) {
    VX_REQUIRE_BROWSER();
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display for the engine's browser";
    QTemporaryDir dir, profiles;
    RunningProgram::copy_build(dir.path());
    vxtest::make_chromium_links(dir.path());
    vxtest::sites::FixtureSite partsbase(QStringLiteral("partsbase")), lasaero(QStringLiteral("lasaero"));
    const QStringList env = {"QT_QPA_PLATFORM=offscreen", "MORVANE_BROWSER_PROF=" + profiles.path() + "/"};
    const int port = vxtest::free_port();
    write(dir.filePath("bot_config.json"),
          QByteArray::fromStdString(two_hosts(partsbase, port, {}, {{"colour", "red"}}).dump(4)));
    write(dir.filePath("bot_log.json"), R"({"bots": {}})");
    {
        RunningProgram engine(dir.filePath("main"), {"bot"}, dir.path(), env);
        EXPECT_EQ(engine.wait(60000), 1) << engine.err().toStdString();
        const QString err = engine.err();
        EXPECT_TRUE(err.contains("host lasaero: site_roots.lasaero is missing\n")) << err.toStdString();
        EXPECT_TRUE(err.contains("host lasaero: ") && err.contains("'colour'")) << err.toStdString();
        EXPECT_FALSE(err.contains("web driver initiated")) << "no bot was built";
        EXPECT_TRUE(left_running(profiles.path(), dir.path()).empty()) << "a browser or driver was started";
    }
    // Mended, the next start serves.
    write(dir.filePath("bot_config.json"),
          QByteArray::fromStdString(two_hosts(partsbase, port, lasaero.root()).dump(4)));
    serves_then_ends_clean(dir.path(), env, port, profiles.path());
}

TEST(EngineBrowser, ABrowserThatFailsToStartEndsTheOnesStartedAndTheNextStartServes) {
    VX_REQUIRE_BROWSER();
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display for the engine's browser";
    QTemporaryDir dir, profiles;
    RunningProgram::copy_build(dir.path());
    vxtest::make_chromium_links(dir.path());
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
    const QStringList env = {"QT_QPA_PLATFORM=offscreen", "MORVANE_BROWSER_PROF=" + profiles.path() + "/"};
    const int port = vxtest::free_port();
    write(dir.filePath("bot_config.json"),
          QByteArray::fromStdString(two_hosts(partsbase, port, lasaero.root()).dump(4)));
    write(dir.filePath("bot_log.json"), R"({"bots": {}})");
    {
        RunningProgram engine(dir.filePath("main"), {"bot"}, dir.path(), env);
        EXPECT_EQ(engine.wait(120000), 1) << engine.err().toStdString();
        EXPECT_TRUE(engine.err().contains("partsbase web driver initiated")) << "the first browser came up";
        EXPECT_TRUE(engine.err().contains("The bot engine cannot start: ")) << engine.err().toStdString();
        EXPECT_FALSE(listening_on(port)) << "the API does not serve";
        EXPECT_TRUE(wait_until([&] { return left_running(profiles.path(), dir.path()).empty(); }, 15000))
            << "the first bot's browser and driver are ended";
    }
    // With a working driver again, the next start is not stopped by a profile left in use.
    QFile::remove(driver);
    QFile::link("/usr/bin/chromedriver", driver);
    serves_then_ends_clean(dir.path(), env, port, profiles.path());
}

TEST(EngineBrowser, MainBotSearchesARealAdapterSiteAndLeavesNoBrowser) {
    VX_REQUIRE_BROWSER();
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display for the engine's browser";
    QTemporaryDir dir, profiles;
    RunningProgram::copy_build(dir.path());
    vxtest::make_chromium_links(dir.path());
    vxtest::sites::FixtureSite site(QStringLiteral("partsbase"));

    const int port = vxtest::free_port();
    const Json cfg = {{"silent", true},
                      {"account", Json::object()},
                      {"hosts",
                       {{"custom_enabled", {"partsbase"}},
                        {"partsbase",
                         {{"enabled", true},
                          {"args",
                           {{"username", site.user().toStdString()},
                            {"password", site.password().toStdString()},
                            {"pn_list", Json::array()}}}}}}},
                      {"site_roots", {{"partsbase", site.root().toStdString()}}},
                      {"api", {{"host", "127.0.0.1"}, {"port", port}}}};
    write(dir.filePath("bot_config.json"), QByteArray::fromStdString(cfg.dump(4)));
    write(dir.filePath("bot_log.json"), R"({"bots": {}})");

    RunningProgram engine(dir.filePath("main"), {"bot"}, dir.path(),
                          {"QT_QPA_PLATFORM=offscreen", "MORVANE_BROWSER_PROF=" + profiles.path() + "/"});
    ASSERT_TRUE(wait_until([&] { return answers(port); }, 60000)) << engine.err().toStdString();

    const vxtest::HttpReply handed =
        RawHttp::json(port, "POST", "/bots/partsbase/pn_list", R"({"pn_list": ["285W0024-1B"]})");
    ASSERT_EQ(handed.status, 200) << handed.body;
    Json done;
    const bool completed = wait_until(
        [&] {
            done = Json::parse(RawHttp::json(port, "POST", "/pn_price", R"({"pns": ["285W0024-1B"]})").body);
            return done["status"] == "completed";
        },
        180000);
    const auto browsers = vxtest::pids_with_argument(profiles.path().toStdString());
    EXPECT_FALSE(browsers.empty()) << "the bot's chromium runs under the test's profile folder";
    const auto children = RunningProgram::descendants(engine.pid());
    ASSERT_TRUE(completed) << done.dump() << "\n" << engine.err().toStdString();
    const Json& items = done["results"]["285W0024-1B"]["items"];
    ASSERT_EQ(items.size(), 1u) << done.dump();
    EXPECT_EQ(items[0]["pk"], "285W0024-1B partsbase 950.00");
    EXPECT_EQ(items[0]["cond"], "OH");
    EXPECT_FALSE(site.requests_to("/search/results").empty());
    EXPECT_FALSE(engine.err().contains(site.password())) << "the password stays out of the console";

    engine.signal(SIGTERM);
    EXPECT_EQ(engine.wait(60000), 0) << engine.err().toStdString();
    // Chromium's own children may take a moment to go once their parent has ended.
    EXPECT_TRUE(
        wait_until([&] { return vxtest::pids_with_argument(profiles.path().toStdString()).empty(); }, 15000))
        << "a browser of the engine's profiles is left running";
    for (qint64 c : children)
        EXPECT_FALSE(RunningProgram::alive(c)) << "process " << c << " left running";
}
