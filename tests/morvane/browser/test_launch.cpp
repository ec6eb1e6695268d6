// The browser launch with Debian's chromium: the launch way and its argument list, seeding once,
// downloads, loopback-only chromedriver, restart, clean and cookies, the attach way, the profile
// check, the process search by marker, and the fake driver.
#include "BrowserTestEnv.h"

#include "morvane/chrome_driver/ChromeDriver.h"
#include "morvane/chrome_driver/FakeDriver.h"
#include "morvane/chrome_driver/Processes.h"

#include "lib/http/HttpClient.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

using morvane::ChromeDriver;
using morvane::DriverPtr;
namespace wd = vx::webdriver;
namespace processes = morvane::processes;

namespace {

// Gives null if the driver is of another kind, so check the result where that is possible. The
// returned pointer shares ownership with the one passed in.
std::shared_ptr<ChromeDriver> chrome(const DriverPtr& d) {
    return std::dynamic_pointer_cast<ChromeDriver>(d);
}

bool wait_until(const std::function<bool()>& f, double seconds) {
    return vxtest::wait_until(f, int(seconds * 1000), vxtest::Poll::Sleep, 50);
}

TEST_F(BrowserTest, TheLaunchWayStartsChromeWithThePartsArgumentsInOrder) {
    // A wrapper of our own records the argument list it is started with, then becomes chromium.
    const QString wrapper = work.path() + "/record-chrome";
    {
        // The block closes the file before the launch. The text has to be flushed by then, and
        // Linux can refuse to execute a file that is still open for writing.
        QFile f(wrapper);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Writes one argument per line, which is how they are read back below. The exec keeps the
        // process id, so the process the launch started is the one that goes on as chromium.
        f.write(
            ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + work.path() + "/args'\nexec /usr/bin/chromium \"$@\"\n")
                .toUtf8());
    }
    QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    morvane::DeployArgs deploy;
    deploy.profile_id = "order";
    deploy.headless = true;
    deploy.start_page = site.url("/");
    deploy.chrome_dir = wrapper.toStdString();
    auto d = morvane::deploy_driver(deploy);
    auto c = chrome(d);
    ASSERT_TRUE(c);
    std::vector<std::string> args;
    {
        std::ifstream f((work.path() + "/args").toStdString());
        for (std::string line; std::getline(f, line);)
            args.push_back(line);
    }
    const std::string marker = c->browser_marker();
    // The front part is taken from launch_arguments itself. What the test pins down is that this
    // list is passed on unchanged and that exactly these three follow it, in this order.
    auto expected = morvane::launch_arguments(marker, site.url("/"), true);
    expected.push_back("--user-data-dir=" + profile("order"));
    expected.push_back("--remote-debugging-port=0");
    expected.push_back(ChromeDriver::COVERED_WINDOW_STAYS_LIVE);
    EXPECT_EQ(args, expected);
    // Chrome rewrites its own command line, so the marker is looked for as a whole element only.
    const long pid = c->browser_pid().value_or(-1);
    EXPECT_TRUE(processes::has_marker(pid, marker)) << "the browser process carries the marker";
    EXPECT_FALSE(processes::has_marker(pid, marker.substr(0, marker.size() - 1))) << "not a part of it";
    EXPECT_EQ(morvane::find_browser_proc_id(marker), pid);
    EXPECT_EQ(morvane::find_browser_proc_id("--app=" + marker, 0.3), std::nullopt)
        << "not inside a longer argument";
    EXPECT_EQ(d->user_data_dir(), profile("order"));
    for (const char* line : {"Initiating driver, version of morvane: 1.0.0", "Allocating browser process",
                             "Please don't forget to set the values in file constants", "Creating driver",
                             "Finished deploying driver"})
        EXPECT_TRUE(logged(line)) << line;
    d->get(site.url("/form"));
    EXPECT_EQ(d->title(), "form");
    d->quit();
    // The id was noted while the browser ran; after quit the process may need a moment to go away,
    // hence the wait.
    EXPECT_TRUE(processes::wait_gone(pid, 15)) << "quit ended the browser";
}

TEST_F(BrowserTest, AProfileIsSeededOnceAndDownloadsLandInItsFolder) {
    auto d = headless("seed");
    EXPECT_EQ(count_logged("Saving cookies preferences are written to file"), 1);
    d->get(site.url("/download?name=report.txt"));
    const QString file = QString::fromStdString(profile("seed") + "/downloads/report.txt");
    EXPECT_TRUE(wait_until([&] { return QFileInfo::exists(file); }, 15))
        << "the download reached the profile";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "fixture download");
    d->quit();
    // Drops the seeding line of the first launch, which would otherwise be counted again below.
    logs->clear();
    auto again = headless("seed");
    EXPECT_EQ(count_logged("Saving cookies preferences are written to file"), 0) << "seeded once";
    EXPECT_TRUE(logged("Profile already initiated, if login isn't being saved, please delete dir: " +
                       profile("seed")));
    again->quit();
}

TEST_F(BrowserTest, ChromedriverServesLoopbackOnly) {
    auto c = chrome(headless("loop"));
    std::string other;
    ifaddrs* ifs = nullptr;
    if (getifaddrs(&ifs) == 0) {
        for (ifaddrs* i = ifs; i; i = i->ifa_next)
            if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET) {
                char buf[INET_ADDRSTRLEN];
                inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, buf, sizeof buf);
                if (std::string(buf).rfind("127.", 0) != 0)
                    other = buf;
            }
        freeifaddrs(ifs);
    }
    // Shows first that the service is up on loopback. Only then does a failed connection to the
    // other address mean that it does not listen there, and not that it is down.
    EXPECT_NO_THROW(wd::WebDriver::status("http://127.0.0.1:" + std::to_string(c->service_port())));
    // The skip returns before quit is reached; TearDown ends the browser in that case.
    if (other.empty())
        GTEST_SKIP() << "this machine has no address besides loopback";
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(c->service_port()));
    inet_pton(AF_INET, other.c_str(), &a.sin_addr);
    const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::close(fd);
    // connect gives 0 only when something accepted the connection, so any other value is the
    // wanted outcome.
    EXPECT_NE(rc, 0) << "chromedriver answered on " << other;
    c->quit();
}

TEST_F(BrowserTest, RestartGivesANewBrowserUnderTheSameProfile) {
    auto d = headless("again");
    auto c = chrome(d);
    // The old ids and the marker are noted before the restart, because the checks below ask about
    // the processes that are meant to be gone.
    const long oldPid = c->browser_pid().value_or(-1);
    const long oldService = c->service_pid();
    const std::string oldMarker = c->browser_marker();
    auto fresh = chrome(d->restart_driver());
    ASSERT_TRUE(fresh);
    // Asked without any waiting: the old browser must have ended by the time restart_driver
    // returns. It could not be otherwise, as a profile still held by a running browser makes a
    // launch fail.
    EXPECT_FALSE(processes::alive(oldPid)) << "the old browser was quit";
    EXPECT_FALSE(processes::alive(oldService));
    EXPECT_NE(fresh->browser_pid().value_or(-1), oldPid);
    EXPECT_NE(fresh->browser_marker(), oldMarker) << "a restart makes a new marker";
    EXPECT_EQ(fresh->user_data_dir(), profile("again"));
    fresh->get(site.url("/"));
    EXPECT_EQ(fresh->title(), "Fixture");
    // Restarts from the driver that itself came out of a restart, so the second one must know the
    // profile just as the first did.
    auto third = fresh->restart_driver();
    third->get(site.url("/form"));
    EXPECT_EQ(third->title(), "form") << "any number of restarts";
    third->quit();
}

TEST_F(BrowserTest, AQuitThatFailsStillGivesANewDriver) {
    auto d = headless("dead");
    auto c = chrome(d);
    // The browser and its chromedriver die behind the driver's back.
    ::kill(static_cast<pid_t>(c->browser_pid().value_or(-1)), SIGKILL);
    c->kill_service_process();
    // The quit inside the restart has neither a chromedriver to talk to nor a browser to close.
    // That failure must not escape, and the profile must be usable again although the killed
    // browser had no chance to tidy up.
    auto fresh = d->restart_driver();
    fresh->get(site.url("/"));
    EXPECT_EQ(fresh->title(), "Fixture");
    fresh->quit();
}

TEST_F(BrowserTest, CleanEndsEveryBrowserAndAPersistentCookieSurvives) {
    auto c = chrome(headless("cookies"));
    // Set as a persistent cookie: a session cookie would normally be dropped with the browser and
    // prove nothing about a proper shutdown.
    c->get(site.url("/cookies/set?name=kept&value=yes&persist=1"));
    const long pid = c->browser_pid().value_or(-1);
    const long service = c->service_pid();
    // No quit comes before this. The registry alone has to end both the browser and its
    // chromedriver, and both are checked right after the call.
    morvane::LaunchRegistry::instance().end_all();
    EXPECT_FALSE(processes::alive(pid));
    EXPECT_FALSE(processes::alive(service));
    // Chrome runs helper processes besides the main one, and they may outlive it briefly. The
    // search goes by the profile argument and is repeated for up to ten seconds.
    EXPECT_TRUE(wait_until(
        [&] { return vxtest::pids_with_argument("--user-data-dir=" + profile("cookies")).empty(); }, 10))
        << "no process of that profile is left";
    EXPECT_TRUE(morvane::LaunchRegistry::instance().launches().empty());

    auto again = headless("cookies");
    site.clear_requests();
    again->get(site.url("/cookies/show"));
    // The cookie is read from the request that reached the site, so it shows what the new browser
    // really sent after loading the profile from disk.
    const auto shown = site.requests_to("/cookies/show");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].cookie, "kept=yes") << "the hang-up let Chrome save its cookies";
    again->quit();
}

TEST_F(BrowserTest, AProfileHeldByARunningBrowserFailsTheLaunchNamingIt) {
    auto d = headless("busy");
    try {
        // The first browser still runs, so this launch has to throw. The error must contain the
        // profile path, which tells the user which folder is in use.
        headless("busy");
        FAIL() << "a second browser on one profile";
    } catch (const wd::SessionNotCreatedException& e) {
        EXPECT_NE(std::string(e.what()).find(profile("busy")), std::string::npos) << e.what();
    }
    d->get(site.url("/"));
    EXPECT_EQ(d->title(), "Fixture") << "the first browser is untouched";
    d->quit();
}

TEST_F(BrowserTest, AMissingChromiumLinkIsNamed) {
    // Removes just the link in the working folder of this test; the installed chromium stays as it
    // is.
    QFile::remove(work.path() + "/chromium/linux/chrome-wrapper");
    try {
        headless("nolink");
        FAIL() << "launched without a browser";
    } catch (const wd::WebDriverException& e) {
        EXPECT_NE(std::string(e.what()).find("./chromium/linux/chrome-wrapper"), std::string::npos)
            << e.what();
    }
    // A launch that failed must not leave an entry behind, or a later end_all would deal with a
    // browser that never existed.
    EXPECT_TRUE(morvane::LaunchRegistry::instance().launches().empty());
}

TEST_F(BrowserTest, TheAttachWayOpensOneTabInARunningBrowser) {
    // A browser someone else started with a debugging port.
    const QString own = root.path() + "/own";
    QDir().mkpath(own);
    const int port = vxtest::free_port();
    std::vector<std::string> argv = {"/usr/bin/chromium", "--headless",
                                     "--remote-debugging-port=" + std::to_string(port),
                                     "--user-data-dir=" + own.toStdString(), "about:blank"};
    // Chromium refuses to start as root with its sandbox on. The switch goes to index 1, right
    // behind the program name.
    if (::geteuid() == 0)
        argv.insert(argv.begin() + 1, "--no-sandbox");
    const long pid = processes::spawn(argv, (own + "/log").toStdString());
    // Counts the targets of type "page" and ignores other kinds. While the browser is not
    // answering yet the result is -1, so the wait for at least one tab simply goes on.
    auto targets = [&]() -> int {
        // The DevTools page list of the browser counts its tabs.
        try {
            vx::http::Request r;
            r.url = QString("http://127.0.0.1:%1/json/list").arg(port);
            r.timeoutSec = 5;
            int n = 0;
            for (const auto& t : wd::Json::parse(vx::http::perform(r).body.toStdString()))
                n += t.value("type", std::string()) == "page";
            return n;
        } catch (const std::exception&) {
            return -1;
        }
    };
    ASSERT_TRUE(wait_until([&] { return targets() >= 1; }, 20));
    // Taken after the browser is up, so that the one extra tab can be put down to the attaching
    // driver.
    const int before = targets();
    morvane::DeployArgs args;
    args.profile_id = "attached";
    args.port = port;
    auto d = morvane::deploy_driver(args);
    EXPECT_EQ(targets(), before + 1) << "one new tab";
    EXPECT_EQ(d->current_url(), "about:blank") << "the driver works in the new tab";
    EXPECT_EQ(d->user_data_dir(), profile("attached"));
    // The driver did not start this browser, so it reports no process id for it.
    EXPECT_EQ(d->browser_pid(), std::nullopt);
    d->get(site.url("/"));
    d->quit();
    EXPECT_TRUE(processes::alive(pid)) << "the attached browser belongs to whoever started it";
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    // The profile of this browser lies under root. Waiting for its end keeps the folder from being
    // deleted while the browser still writes to it.
    processes::wait_gone(pid, 10);
}

// What picks the attach way is that a port was given, not its value: 0 must not be read as "no
// port" and lead to an ordinary launch.
TEST_F(BrowserTest, APortOfZeroTakesTheAttachWay) {
    morvane::DeployArgs args;
    args.profile_id = "zero";
    args.port = 0;
    EXPECT_THROW(morvane::deploy_driver(args), wd::InvalidArgumentException) << "chromedriver refuses port 0";
    EXPECT_TRUE(logged("Initiating driver, version of morvane: 1.0.0"));
    EXPECT_FALSE(logged("Allocating browser process")) << "no browser was launched";
    EXPECT_TRUE(morvane::LaunchRegistry::instance().launches().empty()) << "its chromedriver was ended";
}

// The system can give a process id to a new process once the old one is gone, so an id alone is
// not enough to send a signal. Here "30", the argument of sleep, serves as the marker, while
// "1234.5" is not on its command line.
TEST_F(BrowserTest, EndingAProcessNeedsItsMarker) {
    const long pid = processes::spawn({"/bin/sleep", "30"}, (root.path() + "/sleep.log").toStdString());
    EXPECT_FALSE(processes::end(pid, "1234.5", SIGTERM, 1)) << "no marker, no signal";
    EXPECT_TRUE(processes::alive(pid));
    EXPECT_TRUE(processes::end(pid, "30", SIGTERM, 5));
    EXPECT_FALSE(processes::alive(pid));
}

TEST_F(BrowserTest, TheFakeDriverOnlyLogsTheOperationsCalled) {
    // Browsers of other tests may come and go meanwhile: look only for one on this test's profiles.
    const std::string ourProfiles = root.path().toStdString();
    auto f = morvane::fake_driver("hello");
    EXPECT_TRUE(logged("Creating fake web driver"));
    logs->clear();
    // Gives an empty text and adds no log line, as the exact list below shows.
    EXPECT_EQ(f->page_source(), "");
    f->get("http://example.invalid/?secret=1");
    f->quit();
    // The fake has no session to lose, so calls after quit still work; a search finds nothing and
    // a script yields null.
    EXPECT_EQ(f->find_element(wd::By::CSS_SELECTOR, "a"), nullptr);
    EXPECT_TRUE(f->execute_script("return 1", wd::Json::array()).is_null());
    std::vector<std::string> lines;
    for (const auto& r : logs->records())
        lines.push_back(r.message.toStdString());
    // The whole log is compared, so it may hold the names of the operations but not their
    // arguments: the address with its query must not show up.
    const std::vector<std::string> expected = {"Function called: get", "Function called: quit",
                                               "Function called: find_element",
                                               "Function called: execute_script"};
    EXPECT_EQ(lines, expected);
    // These two cannot give a harmless empty answer and throw instead. The lines were collected
    // before, so nothing is said about whether they log.
    EXPECT_THROW(f->current_url(), wd::WebDriverException);
    EXPECT_THROW(f->restart_driver(), wd::WebDriverException);
    EXPECT_TRUE(vxtest::pids_with_argument(ourProfiles).empty()) << "no browser started";
}

} // namespace
