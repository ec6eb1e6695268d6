// init_bots without a browser (every bot gets a fake driver): the order of the drivers given or
// of the enabled hosts, a failure midway, a missing root, a second call, and the browser handed
// to the part-number adapters. The registry's table lives for the process: each case builds the
// bots it looks at itself, so it holds alone and after the others.
#include "ProviderTestEnv.h"

#include "morvane/KeyError.h"
#include "morvane/chrome_driver/FakeDriver.h"
#include "morvane/state.h"
#include "plugin/init_bot.h"
#include "plugin/providers/AviationMarket.h"
#include "plugin/providers/Satair.h"

using namespace plugin;
using Json = nlohmann::ordered_json;
using vxtest::ProviderEnv;

namespace {

// There is no root for lasaero here; the refusal test at the end of this fixture depends on that
// gap.
const Json kRoots = Json::parse(R"({"zerar": "https://z.example", "satair": "https://s.example",
    "dasi": "https://d.example/storeDasi/"})");

// Each call makes a new driver, so two bots built in one test do not share one.
morvane::DriverPtr fake() {
    return std::make_shared<morvane::FakeDriver>();
}

QStringList labels() {
    QStringList out;
    for (const auto& [l, b] : bots())
        out << l;
    return out;
}

// The sleeper returns at once, so waits cost no time. The launcher notes the profile it is asked
// for and then hands out a fake driver. It keeps the bare pointer, so the list must outlive the
// bots' use of these options; with null, launches still work but are not noted.
morvane::BotOptions options(QStringList* launched = nullptr) {
    morvane::BotOptions o;
    o.sleeper = [](double) {};
    o.launcher = [launched](const QString& profile, const QString&) -> morvane::DriverPtr {
        if (launched)
            *launched << profile;
        return fake();
    };
    return o;
}

class InitBots : public ::testing::Test {
protected:
    // The fixture's members are built before SetUp runs, so env.dir already exists here and each
    // test gets its own database file.
    void SetUp() override {
        morvane::install_state(
            std::make_shared<morvane::State>(env.dir.path() + QStringLiteral("/ads.sqlite")));
    }
    // Two of the three hosts are enabled and only zerar has args, so one configuration shows the
    // filter on enabled hosts, the passing on of args and the class defaults.
    ProviderEnv env{Json::parse(R"({"satair": {"enabled": true}, "dasi": {"enabled": false},
        "zerar": {"enabled": true, "args": {"pn_list": ["A1"]}}})"),
                    kRoots};
    vxtest::CaptureStdout quiet;
};

} // namespace

TEST_F(InitBots, TheDriversOrderIsTheBotsOrder) {
    // bot_map has zerar before satair, so giving satair first tells the two orders apart.
    init_bots(DriverArr{{QStringLiteral("satair"), fake()}, {QStringLiteral("zerar"), fake()}}, false,
              options());
    EXPECT_EQ(labels(), (QStringList{"satair", "zerar"})) << "the order of the drivers, not of bot_map";
    QStringList lines;
    // Other loggers may write while the bots are built; only the records of "main" are compared.
    for (const auto& r : env.logs->records())
        if (r.name == QLatin1String("main"))
            lines << r.message;
    EXPECT_EQ(lines, (QStringList{"satair web driver initiated", "zerar web driver initiated"}));
    const auto z = bot(QStringLiteral("zerar"));
    ASSERT_TRUE(z);
    EXPECT_EQ(z->provider().label, QStringLiteral("zerar"));
    EXPECT_TRUE(z->pusher()) << "assembled";
    auto* market = dynamic_cast<providers::AviationMarket*>(&z->provider());
    ASSERT_TRUE(market);
    // The addresses are compared: the adapter must hold its own bot's scraper, not merely some
    // scraper.
    EXPECT_EQ(market->attached_browser(), &z->scraper()) << "the reader can take screenshots of unread pages";
    EXPECT_EQ(market->pn_list(), QStringList{"A1"}) << "the host's args";
    EXPECT_EQ(bot(QStringLiteral("satair"))->provider_ptr()->max_look_back_page_count, 1)
        << "a host without args: the class's defaults";
}

TEST_F(InitBots, WithoutDriversTheEnabledHostsStartTheirOwnBrowsers) {
    QStringList launched;
    // nullopt means "start the browsers yourself" and goes through the launcher. It is not the
    // same as an empty DriverArr, which builds nothing.
    init_bots(std::nullopt, false, options(&launched));
    EXPECT_EQ(launched, (QStringList{"satair-bot", "zerar-bot"}))
        << "enabled hosts in file order, own profiles";
    EXPECT_EQ(labels(), (QStringList{"satair", "zerar"}));
}

TEST_F(InitBots, ASecondCallReplacesButNeverFreesTheBots) {
    init_bots(DriverArr{{QStringLiteral("satair"), fake()}, {QStringLiteral("zerar"), fake()}}, false,
              options());
    // A weak pointer does not keep the bot alive, so if it has not expired after the second call,
    // someone other than the test still owns it.
    std::weak_ptr<morvane::Bot> old = bot(QStringLiteral("zerar"));
    ASSERT_FALSE(old.expired());
    init_bots(DriverArr{{QStringLiteral("zerar"), fake()}}, false, options());
    // If the old bot had been freed, lock() would give null and this comparison would hold anyway,
    // so the check on the next line is needed as well.
    EXPECT_NE(bot(QStringLiteral("zerar")), old.lock()) << "replaced";
    EXPECT_FALSE(old.expired()) << "the replaced bot is kept: its thread may still run";
    EXPECT_EQ(labels(), (QStringList{"satair", "zerar"})) << "in its place";
    init_bots(DriverArr{}, false, options());
    EXPECT_EQ(labels(), (QStringList{"satair", "zerar"})) << "no drivers: nothing built";
}

TEST_F(InitBots, AFailureMidwayKeepsTheBotsBuiltBeforeIt) {
    // This gives satair a bot before the failing call, so that there is one to compare with
    // afterwards.
    init_bots(DriverArr{{QStringLiteral("satair"), fake()}}, false, options());
    env.write_config(Json::parse(R"({"dasi": {"enabled": true}, "satair": {"enabled": true}})"), kRoots);
    const auto before = bot(QStringLiteral("satair"));
    try {
        // The unknown label stands in the middle: dasi shows what happens before the error, satair
        // what happens after it.
        init_bots(DriverArr{{QStringLiteral("dasi"), fake()},
                            {QStringLiteral("foo"), fake()},
                            {QStringLiteral("satair"), fake()}},
                  false, options());
        ADD_FAILURE() << "foo was accepted";
    } catch (const morvane::KeyError& e) {
        EXPECT_EQ(e.key(), QStringLiteral("foo"));
    }
    EXPECT_TRUE(bot(QStringLiteral("dasi"))) << "built before the failure";
    EXPECT_EQ(bot(QStringLiteral("satair")), before) << "not rebuilt after it";
}

TEST_F(InitBots, AHostWithoutItsRootIsRefused) {
    // The host has its entry, so the missing root is the only reason left to refuse it.
    env.write_config(Json::parse(R"({"lasaero": {"enabled": true}})"), kRoots);
    try {
        init_bots(DriverArr{{QStringLiteral("lasaero"), fake()}}, false, options());
        ADD_FAILURE() << "built without a root";
    } catch (const providers::SiteRootError& e) {
        EXPECT_NE(std::string(e.what()).find("lasaero: site_roots.lasaero"), std::string::npos) << e.what();
    }
    // The error comes before the bot is registered, so the label finds nothing.
    EXPECT_FALSE(bot(QStringLiteral("lasaero")));
}
