#pragma once
// Browser test support: the fixture web site (cpp-httplib on 127.0.0.1) that stands for supplier
// sites, a chromedriver of the Debian package run for a test, and the chromium/... links the
// bot framework starts its browser through.
//
// Pages of FixtureSite:
//   /                  a plain page titled "Fixture"
//   /table?rows=&cols= a result table: <table id="results">, cells <td class="cell">r<i>c<j></td>
//   /slow?sec=S        answers after S seconds (a page that loads slowly)
//   /never             a page that never completes: its picture /hang is held open
//   /hang              held open until the site stops (at most 10 minutes)
//   /popup             buttons that open a window (#open) and an alert (#alert); /popup-child
//   /iframe            an <iframe id="frame"> holding /frame-content (<p id="inside">)
//   /shadow            open shadow roots two deep, a closed one, a host without shadow root,
//                      a lightning-style element (see the page's source in the .cpp)
//   /form              text input #name ("old"), <select id="sel"> (a, b, c), button #btn that
//                      writes "clicked" into #out, input #keys that logs keys into #log
//   /echo?status=N     answers status N (200) with JSON {method, target, body, content_type}
//   /cookies/set?name=&value=&persist=1   sets a cookie (persist: Max-Age one day)
//   /cookies/show      the request's Cookie header as text
//   /download?name=F   an attachment named F with the text "fixture download"
// Every request is recorded (method, raw target, body) before it is answered.
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vxtest {

class FixtureSite {
public:
    FixtureSite();
    ~FixtureSite();
    FixtureSite(const FixtureSite&) = delete;
    FixtureSite& operator=(const FixtureSite&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" + path
    std::string url(const std::string& path = "/") const;

    struct Request {
        std::string method;
        std::string target; // path and query as received, not decoded
        std::string body;
        std::string cookie;
    };
    std::vector<Request> requests() const;
    // The recorded requests whose path (before "?") equals path.
    std::vector<Request> requests_to(const std::string& path) const;
    void clear_requests();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
    int m_port = 0;
};

// A chromedriver (/usr/bin/chromedriver) on a loopback port of its own for one test; ended with it.
class ChromeDriverService {
public:
    ChromeDriverService();
    ~ChromeDriverService();
    ChromeDriverService(const ChromeDriverService&) = delete;
    ChromeDriverService& operator=(const ChromeDriverService&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int port() const { return m_port; }
    long pid() const { return m_pid; }
    // Kills it at once (a driver that dies mid-session).
    void kill();
    // Capabilities for a headless chromium with a fresh profile of its own (sandbox off as root).
    std::string profile_dir() const { return m_profile.path().toStdString(); }
    std::string headless_capabilities_json() const;

private:
    QTemporaryDir m_profile;
    long m_pid = -1;
    int m_port = 0;
};

// Whether chromium and chromedriver are installed (tests skip otherwise).
bool browser_available();

// Makes <dir>/chromium/linux/chrome-wrapper -> /usr/bin/chromium and
// <dir>/chromium/driver/linux/chromedriver -> /usr/bin/chromedriver.
void make_chromium_links(const QString& dir);

// Sets an environment variable for the life of the object, restoring the old value after.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QString& value);
    ~ScopedEnv();

private:
    std::string m_name;
    bool m_had = false;
    std::string m_old;
};

// Makes a temp folder the working directory for the life of the object (tests that start the
// browser through the relative chromium/... paths).
class ScopedWorkDir {
public:
    ScopedWorkDir();
    ~ScopedWorkDir();
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    std::string m_old;
};

// Pids of the processes whose command line holds an argument containing text.
std::vector<long> pids_with_argument(const std::string& text);

} // namespace vxtest

#define VX_REQUIRE_BROWSER()                                                                                 \
    do {                                                                                                     \
        if (!::vxtest::browser_available())                                                                  \
            GTEST_SKIP() << "chromium and chromium-driver are not installed";                                \
    } while (0)
