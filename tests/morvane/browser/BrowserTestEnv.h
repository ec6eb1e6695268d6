/*
 * Gives every browser test its own folders to launch from and ends what it launched. SetUp
 * prepares the working folder, points the profile root into a temporary one and starts recording
 * the launch log. Tests then launch through headless or deploy_driver and look for log lines with
 * logged and count_logged. TearDown ends the registered browsers while the folders still exist,
 * since the members are destroyed only after it.
 */
#pragma once
// What the real-browser tests of the launch share: a working folder with the chromium/... links,
// a profile root of their own (MORVANE_BROWSER_PROF), the fixture site, and the end of every
// browser a test started.
#include "morvane/chrome_driver/DeployDriver.h"
#include "morvane/chrome_driver/LaunchRegistry.h"

#include "logger/Logger.h"
#include "support/BrowserFixture.h"

#include <gtest/gtest.h>

#include <memory>

class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        VX_REQUIRE_BROWSER();
        vxtest::make_chromium_links(work.path());
        profiles = std::make_unique<vxtest::ScopedEnv>("MORVANE_BROWSER_PROF", root.path() + "/prof/");
        launchLog.setLevel(vx::log::Level::DEBUG);
        launchLog.addHandler(logs);
    }
    void TearDown() override {
        launchLog.removeHandler(logs);
        morvane::LaunchRegistry::instance().end_all(5);
    }
    // Has to match the root set in SetUp; the path ends without a slash.
    std::string profile(const std::string& id) const { return root.path().toStdString() + "/prof/" + id; }
    // Compares whole messages, so a partial text never matches.
    bool logged(const std::string& message) const {
        for (const auto& r : logs->records())
            if (r.message.toStdString() == message)
                return true;
        return false;
    }
    int count_logged(const std::string& message) const {
        int n = 0;
        for (const auto& r : logs->records())
            n += r.message.toStdString() == message;
        return n;
    }
    morvane::DriverPtr headless(const std::string& id) {
        morvane::DeployArgs args;
        args.profile_id = id;
        args.headless = true;
        return morvane::deploy_driver(args);
    }

    vxtest::ScopedWorkDir work;
    QTemporaryDir root;
    std::unique_ptr<vxtest::ScopedEnv> profiles;
    vxtest::FixtureSite site;
    vx::log::Logger& launchLog = vx::log::get_logger("undetected_chromedriver");
    std::shared_ptr<vx::log::MemoryHandler> logs = std::make_shared<vx::log::MemoryHandler>();
};
