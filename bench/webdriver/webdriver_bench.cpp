// What a bot waits for when it reads pages through the WebDriver client, on one launched headless
// chromium in one run:
//  1. a 1 000-row result table read cell by cell (find + text per cell) against one page script
//     that answers every cell's text (the way to read large tables);
//  2. the client's own cost: current_url x2000 through the client against the same request sent
//     2000 times with one reused bare libcurl handle, in alternating rounds of 100 (target: within
//     1.2x).
// Needs /usr/bin/chromium and /usr/bin/chromedriver; works in a temp folder of its own.
#include "LoadAverage.h"
#include "morvane/chrome_driver/ChromeDriver.h"
#include "morvane/chrome_driver/DeployDriver.h"
#include "morvane/chrome_driver/LaunchRegistry.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr int ROWS = 1000;
constexpr int COLS = 3;
constexpr int URL_CALLS = 2000;

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

size_t sink(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

} // namespace

int main() {
    const vxbench::LoadAverage loadAverage;
    QTemporaryDir work;
    QDir(work.path()).mkpath("chromium/linux");
    QDir(work.path()).mkpath("chromium/driver/linux");
    QFile::link("/usr/bin/chromium", work.path() + "/chromium/linux/chrome-wrapper");
    QFile::link("/usr/bin/chromedriver", work.path() + "/chromium/driver/linux/chromedriver");
    if (::chdir(work.path().toLocal8Bit().constData()) != 0)
        return 1;
    ::setenv("MORVANE_BROWSER_PROF", (work.path() + "/prof/").toLocal8Bit().constData(), 1);

    httplib::Server site;
    site.Get("/table", [](const httplib::Request&, httplib::Response& res) {
        std::string t = "<!doctype html><html><body><table id=\"results\">";
        for (int r = 0; r < ROWS; ++r) {
            t += "<tr>";
            for (int c = 0; c < COLS; ++c)
                t += "<td>r" + std::to_string(r) + "c" + std::to_string(c) + "</td>";
            t += "</tr>";
        }
        res.set_content(t + "</table></body></html>", "text/html");
    });
    const int port = site.bind_to_any_port("127.0.0.1");
    std::thread serve([&] { site.listen_after_bind(); });

    int status = 0;
    try {
        morvane::DeployArgs args;
        args.profile_id = "bench";
        args.headless = true;
        auto driver = morvane::deploy_driver(args);
        auto chrome = std::dynamic_pointer_cast<morvane::ChromeDriver>(driver);
        driver->get("http://127.0.0.1:" + std::to_string(port) + "/table");

        // 1. Cell by cell against one script.
        auto t0 = std::chrono::steady_clock::now();
        size_t chars = 0;
        const auto cells = driver->find_elements(morvane::By::CSS_SELECTOR, "#results td");
        for (const auto& cell : cells)
            chars += cell->text().size();
        const double perCell = seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        const auto all = driver->execute_script("return Array.from(document.querySelectorAll('#results tr'), "
                                                "tr => Array.from(tr.cells, td => td.textContent));");
        size_t chars2 = 0;
        for (const auto& row : all)
            for (const auto& cell : row)
                chars2 += cell.get<std::string>().size();
        const double oneScript = seconds_since(t0);
        std::printf("table %d rows x %d cells: find + text per cell %.3f s (%zu cells), one execute_script "
                    "%.3f s; ratio %.1fx%s\n",
                    ROWS, COLS, perCell, cells.size(), oneScript, perCell / oneScript,
                    chars == chars2 ? "" : " (texts differ!)");

        // 2. The client's cost per request against a bare reused libcurl handle.
        const std::string url =
            chrome->session().server_url() + "/session/" + chrome->session().session_id() + "/url";
        CURL* c = curl_easy_init();
        std::string body;
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &sink);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
        for (int i = 0; i < 100; ++i) { // warm both paths
            driver->current_url();
            curl_easy_perform(c);
        }
        // Rounds of the two alternate, so that a change in the machine's load falls on both.
        constexpr int ROUNDS = 20;
        double client = 0, bare = 0;
        for (int round = 0; round < ROUNDS; ++round) {
            t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < URL_CALLS / ROUNDS; ++i)
                driver->current_url();
            client += seconds_since(t0);
            t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < URL_CALLS / ROUNDS; ++i) {
                body.clear();
                if (curl_easy_perform(c) != CURLE_OK)
                    throw std::runtime_error("bare request failed");
            }
            bare += seconds_since(t0);
        }
        curl_easy_cleanup(c);
        const double ratio = client / bare;
        std::printf("current_url x%d: client %.1f us/call, bare libcurl %.1f us/call; ratio %.2fx (target <= "
                    "1.20x) %s\n",
                    URL_CALLS, client / URL_CALLS * 1e6, bare / URL_CALLS * 1e6, ratio,
                    ratio <= 1.2 ? "ok" : "OVER");
        driver->quit();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "webdriver_bench: %s\n", e.what());
        status = 1;
    }
    morvane::LaunchRegistry::instance().end_all(5);
    site.stop();
    serve.join();
    return status;
}
