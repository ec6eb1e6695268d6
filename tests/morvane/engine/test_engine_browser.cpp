// The real main bot with a real site adapter: partsbase in chromium (on an X server of the
// test's own) against its fixture site. A part number handed over through the control API is
// searched, its offer stored and priced; SIGTERM ends the engine with 0 and no browser or driver
// of the engine is left running.
#include "support/BrowserFixture.h"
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

void write(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(text);
    f.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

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
