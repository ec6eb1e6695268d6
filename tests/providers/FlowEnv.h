#pragma once
// The browser flows of the adapters: the adapter's fixture site, a bot_config.json whose site
// roots point at it, a record store of the test's own, a headless chromium with a throw-away
// profile, and the bot the registry builds for the label. A pass is the runtime's own
// (Bot::perform_tasks) on the test's thread; the bot's own waits take no time, the adapters'
// fixed waits are scaled to nothing and the scraper's pause around page steps is shortened.
#include "ProviderTestEnv.h"

#include "morvane/bot/Bot.h"
#include "morvane/chrome_driver/DeployDriver.h"
#include "morvane/chrome_driver/LaunchRegistry.h"
#include "morvane/state.h"
#include "plugin/init_bot.h"
#include "support/BrowserFixture.h"
#include "support/FixtureSite.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <thread>

namespace vxtest {

class FlowTest : public ::testing::Test {
protected:
    using Json = nlohmann::ordered_json;
    // The scraper's pause around page steps (a second in the program): enough for the fixture
    // pages' scripts, which answer at once.
    static constexpr double kSafeWait = 0.2;
    // The adapters' waits for an element (12 s or 30 s in the program) a fifth as long.
    static constexpr double kElementWaitScale = 0.2;

    void SetUp() override {
        VX_REQUIRE_BROWSER();
        make_chromium_links(work.path());
        profiles =
            std::make_unique<ScopedEnv>("MORVANE_BROWSER_PROF", env.dir.path() + QStringLiteral("/prof/"));
        store = std::make_shared<morvane::State>(env.dir.path() + QStringLiteral("/ads.sqlite"));
        morvane::install_state(store);
    }
    void TearDown() override {
        if (HasFailure()) {
            // The last lines of the runtime and the adapter, for the failure's reader.
            const QStringList lines = env.all_log_text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            std::cerr
                << "---- last log lines ----\n"
                << lines.mid(std::max<qsizetype>(0, lines.size() - 80)).join(QLatin1Char('\n')).toStdString()
                << "\n";
        }
        if (theBot)
            theBot->stop_loop();
        theBot.reset();
        morvane::LaunchRegistry::instance().end_all(5);
    }

    // Starts the site of label and the bot of botLabel on it. roots: the site_roots member with
    // "{root}" standing for the site's address; args: the host's args (the site's credentials
    // and the part-number list are added).
    void start(const QString& label, const QStringList& pns, const Json& roots, Json args = Json::object(),
               const QString& botLabel = QString()) {
        site = std::make_unique<sites::FixtureSite>(label);
        const QString bl = botLabel.isEmpty() ? label : botLabel;
        if (!args.contains("username"))
            args["username"] = site->user().toStdString();
        if (!args.contains("password"))
            args["password"] = site->password().toStdString();
        Json list = Json::array();
        for (const QString& p : pns)
            list.push_back(p.toStdString());
        args["pn_list"] = list;
        Json hosts = Json::object();
        hosts[bl.toStdString()] = {{"enabled", true}, {"args", args}};
        env.write_config(hosts, with_root(roots));
        morvane::DeployArgs d;
        d.profile_id = plugin::find_bot(bl) ? plugin::make_provider(bl)->browser_profile_id.toStdString()
                                            : bl.toStdString();
        d.headless = true;
        driver = morvane::deploy_driver(d);
        morvane::BotOptions o;
        o.sleeper = [](double) {};
        o.safe_wait = kSafeWait;
        o.element_wait_scale = kElementWaitScale;
        plugin::init_bots(plugin::DriverArr{{bl, driver}}, false, o);
        theBot = plugin::bot(bl);
        ASSERT_TRUE(theBot);
        theBot->start_bot();
        // As the bot's loop does before its first pass.
        theBot->scraper().navigate(theBot->provider().host);
    }

    Json with_root(const Json& v) const {
        if (v.is_string()) {
            QString s = QString::fromStdString(v.get<std::string>());
            return s.replace(QStringLiteral("{root}"), site->root()).toStdString();
        }
        if (v.is_object()) {
            Json out = Json::object();
            for (auto it = v.begin(); it != v.end(); ++it)
                out[it.key()] = with_root(it.value());
            return out;
        }
        return v;
    }

    // What the passes handed over, pass by pass.
    struct Handed : morvane::Receiver {
        std::vector<std::vector<morvane::RecordPtr>> pages;
        void emit_value(const std::vector<morvane::RecordPtr>& records) override { pages.push_back(records); }
    };
    std::shared_ptr<Handed> handed = std::make_shared<Handed>();

    // One pass of the runtime.
    void pass() { theBot->perform_tasks({handed}); }
    // Passes until done() holds (the runtime may retry a page that failed), at most max; answers
    // whether it held.
    bool pass_until(const std::function<bool()>& done, int max = 6) {
        for (int i = 0; i < max && !done(); ++i)
            pass();
        return done();
    }
    // The requests to path once there are n of them (a click's navigation reaches the site after
    // the pass that clicked has ended); what there is after 10 seconds otherwise.
    std::vector<sites::FixtureSite::Request> wait_for_requests(const std::string& path, size_t n) const {
        for (int i = 0; i < 200 && site->requests_to(path).size() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return site->requests_to(path);
    }
    std::function<bool()> stored_key(const QString& key) const {
        return [this, key] { return stored_keys().contains(key); };
    }

    // The stored records of the bot's space, as dictionaries.
    std::vector<Json> stored() const {
        std::vector<Json> out;
        if (auto space = store->get_space(theBot->name()))
            for (const auto& r : *space)
                out.push_back(r->convert_to_dict());
        return out;
    }
    QStringList stored_keys() const {
        QStringList out;
        for (const Json& d : stored())
            out << QString::fromStdString(d.value("pk", ""));
        return out;
    }
    std::string page_value(const std::string& script) const {
        const auto v = driver->execute_script(script);
        return v.is_string() ? v.get<std::string>() : v.dump();
    }
    // True when no log line, trace or captured output holds the site's password.
    bool password_kept_secret(const std::string& output) const {
        const QString pw = site->password();
        return !env.all_log_text().contains(pw) && output.find(pw.toStdString()) == std::string::npos;
    }

    ScopedWorkDir work;
    ProviderEnv env;
    std::unique_ptr<ScopedEnv> profiles;
    std::shared_ptr<morvane::State> store;
    std::unique_ptr<sites::FixtureSite> site;
    morvane::DriverPtr driver;
    std::shared_ptr<morvane::Bot> theBot;
};

} // namespace vxtest
