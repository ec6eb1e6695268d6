// What a price search costs besides the browser: 50 part numbers (or the count given) searched
// through the Zerar adapter by the runtime's passes, in headless chromium against the fixture
// shop (8 result rows per part number, each offer's detail page visited), the adapters' waits
// scaled to nothing. Per part number: the wall time of its pass, the time spent inside WebDriver
// calls (the browser), and the rest (ours: parsing pages, reading them, storing the offers, the
// runtime's bookkeeping) with its share. Target: ours under 5%.
#include "LoadAverage.h"
#include "morvane/bot/Bot.h"
#include "morvane/chrome_driver/DeployDriver.h"
#include "morvane/chrome_driver/LaunchRegistry.h"
#include "morvane/config/BotConfig.h"
#include "morvane/state.h"
#include "plugin/init_bot.h"
#include "plugin/providers/Waits.h"
#include "support/BrowserFixture.h"
#include "support/FixtureSite.h"

#include "logger/Logger.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <numeric>
#include <sstream>

namespace {

using Clock = std::chrono::steady_clock;
using morvane::DriverPtr;
using morvane::ElementPtr;
using morvane::Json;
using vx::webdriver::By;

// A driver that times every call it passes on.
class TimedDriver : public morvane::Driver {
public:
    // Takes over the driver to be wrapped; the calls below go to it and not back through this
    // object, so calls the inner driver makes on itself are not counted a second time.
    explicit TimedDriver(DriverPtr inner) : m(std::move(inner)) {}
    // Gives the running total in seconds. It is never reset, so the cost of one stretch of work is
    // the difference between two readings.
    double seconds() const { return static_cast<double>(m_ns.load()) / 1e9; }

    // Runs the call, adding its time (also when it throws).
    template <typename F> auto timed(F&& f) {
        // The clock starts before the call, and the result type follows from the callable.
        // Returning a void expression is allowed in a void function, so one template serves both
        // kinds of call.
        const auto t0 = Clock::now();
        struct Add {
            std::atomic<long long>& ns;
            Clock::time_point t0;
            // Runs when timed() is left, after the result has been made or while an exception
            // passes through. The atomic addition loses nothing if calls come from several
            // threads, but overlapping calls each add their full length, so the sum can then
            // exceed the wall time.
            ~Add() { ns += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count(); }
        } add{m_ns, t0};
        return f();
    }

    void get(const std::string& url) override {
        timed([&] { m->get(url); });
    }
    void refresh() override {
        timed([&] { m->refresh(); });
    }
    void back() override {
        timed([&] { m->back(); });
    }
    void forward() override {
        timed([&] { m->forward(); });
    }
    std::string current_url() override {
        return timed([&] { return m->current_url(); });
    }
    std::string title() override {
        return timed([&] { return m->title(); });
    }
    std::string page_source() override {
        return timed([&] { return m->page_source(); });
    }
    void set_page_load_timeout(double s) override {
        timed([&] { m->set_page_load_timeout(s); });
    }
    void set_script_timeout(double s) override {
        timed([&] { m->set_script_timeout(s); });
    }
    void implicitly_wait(double s) override {
        timed([&] { m->implicitly_wait(s); });
    }
    // Default arguments are chosen by the static type of the caller's pointer, so they are
    // repeated here for calls made directly on this class.
    Json execute_script(const std::string& s, const Json& a = Json::array()) override {
        return timed([&] { return m->execute_script(s, a); });
    }
    Json execute_async_script(const std::string& s, const Json& a = Json::array()) override {
        return timed([&] { return m->execute_async_script(s, a); });
    }
    // Forwarded without timing, so what it takes stays in the part printed as ours.
    ElementPtr to_element(const Json& r) override { return m->to_element(r); }
    // A lookup that ends in an exception still adds the time spent on it.
    ElementPtr find_element(By by, const std::string& v) override {
        return timed([&] { return m->find_element(by, v); });
    }
    std::vector<ElementPtr> find_elements(By by, const std::string& v) override {
        return timed([&] { return m->find_elements(by, v); });
    }
    Json get_cookies() override {
        return timed([&] { return m->get_cookies(); });
    }
    void add_cookie(const Json& c) override {
        timed([&] { m->add_cookie(c); });
    }
    void delete_all_cookies() override {
        timed([&] { m->delete_all_cookies(); });
    }
    std::vector<std::string> window_handles() override {
        return timed([&] { return m->window_handles(); });
    }
    std::string current_window_handle() override {
        return timed([&] { return m->current_window_handle(); });
    }
    void switch_to_window(const std::string& h) override {
        timed([&] { m->switch_to_window(h); });
    }
    std::string switch_to_new_window(const std::string& t = "tab") override {
        return timed([&] { return m->switch_to_new_window(t); });
    }
    void switch_to_frame(const ElementPtr& f) override {
        timed([&] { m->switch_to_frame(f); });
    }
    void switch_to_parent_frame() override {
        timed([&] { m->switch_to_parent_frame(); });
    }
    void switch_to_default_content() override {
        timed([&] { m->switch_to_default_content(); });
    }
    void close() override {
        timed([&] { m->close(); });
    }
    void perform_actions(const Json& a) override {
        timed([&] { m->perform_actions(a); });
    }
    void release_actions() override {
        timed([&] { m->release_actions(); });
    }
    std::string get_screenshot_as_png() override {
        return timed([&] { return m->get_screenshot_as_png(); });
    }
    Json execute_cdp_cmd(const std::string& c, const Json& p = Json::object()) override {
        return timed([&] { return m->execute_cdp_cmd(c, p); });
    }
    // This and the three calls after it are passed on untimed; they add nothing to the browser's
    // share.
    void quit() override { m->quit(); }
    DriverPtr restart_driver() override { return m->restart_driver(); }
    std::string user_data_dir() const override { return m->user_data_dir(); }
    std::optional<long> browser_pid() const override { return m->browser_pid(); }

private:
    DriverPtr m;
    // Nanoseconds spent in timed calls since construction.
    std::atomic<long long> m_ns{0};
};

double since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv) {
    const vxbench::LoadAverage loadAverage;
    QCoreApplication app(argc, argv);
    // Text that is no number gives 0 from atoi and is raised to 1. The first part number is not
    // measured, so the default of 50 prints 49 rows.
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    if (!vxtest::browser_available()) {
        std::fprintf(stderr, "chromium and chromium-driver are not installed\n");
        return 1;
    }
    vxtest::ScopedWorkDir work;
    vxtest::make_chromium_links(work.path());
    QTemporaryDir dir;
    // Set before the driver is deployed and held until main ends. Being declared after the
    // temporary folder, it is undone before that folder is removed.
    vxtest::ScopedEnv profiles("MORVANE_BROWSER_PROF", dir.path() + QStringLiteral("/prof/"));
    vx::log::root_logger().setLevel(vx::log::Level::ERROR);
    // A wait outside a driver call would count as ours, because ours is whatever the browser's
    // time leaves of the total.
    plugin::providers::waits::set_scale(0);

    vxtest::sites::FixtureSite site(QStringLiteral("zerar-bench"));
    Json pns = Json::array();
    for (int i = 0; i < count; ++i)
        pns.push_back("BENCH-" + std::to_string(1000 + i));
    const Json cfg = {{"silent", true},
                      {"account", Json::object()},
                      {"hosts",
                       {{"custom_enabled", Json::array()},
                        {"zerar",
                         {{"enabled", true},
                          {"args",
                           {{"pn_list", pns},
                            {"username", site.user().toStdString()},
                            {"password", site.password().toStdString()}}}}}}},
                      {"site_roots", {{"zerar", site.root().toStdString()}}}};
    const QString cfgPath = dir.path() + QStringLiteral("/bot_config.json");
    {
        // The inner block destroys the QFile, which flushes and closes it before load_config opens
        // the same path.
        QFile f(cfgPath);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray::fromStdString(cfg.dump(4)));
    }
    QFile::setPermissions(cfgPath, QFile::ReadOwner | QFile::WriteOwner);
    morvane::config::load_config(cfgPath);
    morvane::install_state(std::make_shared<morvane::State>(dir.path() + QStringLiteral("/ads.sqlite")));

    morvane::DeployArgs d;
    d.profile_id = "zerar-bot";
    d.headless = true;
    // Kept here as well as handed to the bot, so that main can read the total between passes.
    auto timed = std::make_shared<TimedDriver>(morvane::deploy_driver(d));
    morvane::BotOptions o;
    // Returns at once, for the same reason as the scaled waits: sleeping would be booked as our
    // time.
    o.sleeper = [](double) {};
    plugin::init_bots(plugin::DriverArr{{QStringLiteral("zerar"), timed}}, false, o);
    const auto bot = plugin::bot(QStringLiteral("zerar"));
    bot->start_bot();
    bot->scraper().navigate(bot->provider().host);
    // The adapters' and the records' progress lines stay out of the figures.
    std::ostringstream sink;
    // Only std::cout is diverted; the table goes through printf, which does not use this buffer
    // and still reaches the terminal.
    std::streambuf* const out = std::cout.rdbuf(sink.rdbuf());
    bot->perform_tasks({}); // log-in and the first part number, not counted
    std::printf("part number      total s  browser s    ours s  ours %%\n");
    std::vector<double> totals, browsers, ours;
    // Starts at 1 because the pass above took the first entry. The printed label relies on each
    // pass taking the next part number in list order.
    for (int i = 1; i < count; ++i) {
        // Example: if the driver's total goes from 2.000 to 2.480 s during a pass of 0.500 s,
        // browser is 0.480, ours 0.020 and the share 4.00%.
        const double b0 = timed->seconds();
        const auto t0 = Clock::now();
        bot->perform_tasks({});
        const double total = since(t0);
        // Emptied after the total is taken, so the captured text does not pile up and clearing it
        // is not timed.
        sink.str(std::string());
        const double browser = timed->seconds() - b0;
        totals.push_back(total);
        browsers.push_back(browser);
        ours.push_back(total - browser);
        std::printf("%-14s %9.3f %10.3f %9.4f %6.2f\n", pns[i].get<std::string>().c_str(), total, browser,
                    total - browser, 100.0 * (total - browser) / total);
    }
    // Must happen before sink is destroyed, since std::cout outlives main and would be left with a
    // dangling buffer.
    std::cout.rdbuf(out);
    // The final share comes from the sums, so long passes weigh more. With passes of 1 s and 9 s,
    // each with 0.1 s ours, it is 0.2 / 10 = 2%, not the mean of 10% and 1.1%.
    const double T = std::accumulate(totals.begin(), totals.end(), 0.0);
    const double B = std::accumulate(browsers.begin(), browsers.end(), 0.0);
    // Read once at the end, so the size also covers what the uncounted first pass stored; a null
    // space prints as 0.
    const auto space = morvane::state().get_space(QStringLiteral("zerar"));
    std::printf("\n%zu part numbers, %zu offers stored: total %.2f s, browser %.2f s, ours %.3f s = %.2f%% "
                "(target: under 5%%)\n",
                totals.size(), space ? space->size() : 0u, T, B, T - B, 100.0 * (T - B) / T);
    bot->stop_loop();
    morvane::LaunchRegistry::instance().end_all(5);
    // The target is only printed: a share above 5% does not change the exit code.
    return 0;
}
