/*
 * Runs a small web site on the loopback address and a chromedriver process, and holds scoped
 * helpers that put the environment and the working folder back. FixtureSite registers its routes,
 * binds a free port and serves from its own thread; its handlers share the Impl, where a mutex
 * guards the request log and an atomic flag ends held answers early. ChromeDriverService forks the
 * driver and learns its port from the log file. Both constructors wait until the service is up or
 * throw, and both destructors end it.
 */
#include "support/BrowserFixture.h"

#include <httplib.h>

#include <QDir>
#include <QFile>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vxtest {

namespace {

// Covers several ways an element can sit in shadow trees: an open root inside an open root
// (host1), a closed root, which scripts see as a null shadowRoot, plain light content, and a host
// nested in an ordinary div. The roots are attached by script, so they exist only after it has
// run.
const char* SHADOW_PAGE = R"HTML(<!doctype html><html><head><title>shadow</title></head><body>
<div class="parent-element" id="host1"></div>
<div id="closedhost"></div>
<div id="light"><span class="lightchild">light</span></div>
<div id="outer"><div id="innerhost"></div></div>
<lightning-input id="lwc" lwc-3abc></lightning-input>
<script>
  const r1 = document.getElementById('host1').attachShadow({mode: 'open'});
  r1.innerHTML = '<shadow-child id="child"></shadow-child><span class="in-shadow">in shadow</span>';
  const r2 = r1.getElementById('child').attachShadow({mode: 'open'});
  r2.innerHTML = '<input class="nested-child" value="deep"><span class="leaf">leaf</span>';
  document.getElementById('closedhost').attachShadow({mode: 'closed'}).innerHTML = '<span class="hidden">closed</span>';
  document.getElementById('innerhost').attachShadow({mode: 'open'}).innerHTML = '<b class="below">below</b>';
  document.getElementById('lwc').attachShadow({mode: 'open'}).innerHTML = '<input class="lwc-input" value="lwc">';
</script></body></html>)HTML";

const char* FORM_PAGE = R"HTML(<!doctype html><html><head><title>form</title></head><body>
<input id="name" value="old">
<select id="sel"><option value="a">Alpha</option><option value="b">Beta</option><option value="c">Gamma</option></select>
<button id="btn" onclick="document.getElementById('out').textContent='clicked'">Press</button>
<p id="out"></p>
<input id="keys"><pre id="log"></pre>
<script>
  document.getElementById('keys').addEventListener('keydown', e => {
    document.getElementById('log').textContent += e.key + (e.ctrlKey ? '+ctrl' : '') + ' ';
  });
</script></body></html>)HTML";

// The HTML delimiter is needed here: the onclick text contains a closing parenthesis followed by a
// quote, which would end a plain raw string.
const char* POPUP_PAGE = R"HTML(<!doctype html><html><head><title>popup</title></head><body>
<button id="open" onclick="window.open('/popup-child', 'child', 'width=400,height=300')">Open</button>
<button id="alert" onclick="alert('fixture alert')">Alert</button>
</body></html>)HTML";

std::string page(const std::string& title, const std::string& body) {
    return "<!doctype html><html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

// std::stoi reads leading digits, so 12abc gives 12; text without a number, or one too large for
// int, throws and gives def. Callers clamp the result.
int query_int(const httplib::Request& req, const char* name, int def) {
    if (!req.has_param(name))
        return def;
    try {
        return std::stoi(req.get_param_value(name));
    } catch (const std::exception&) {
        return def;
    }
}

} // namespace

struct FixtureSite::Impl {
    httplib::Server svr;
    std::thread thread;
    std::atomic<bool> stopping{false};
    mutable std::mutex lock;
    std::vector<Request> requests;

    // Sleeps up to seconds, ending early when the site stops.
    void hold(double seconds) {
        // Waiting in slices of 20 ms lets the handler notice the stopping flag; a single long
        // sleep would keep the destructor waiting for it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!stopping && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
};

FixtureSite::FixtureSite() : m(std::make_unique<Impl>()) {
    auto& s = m->svr;
    Impl* impl = m.get();
    // /slow and /hang occupy a worker for as long as they wait, so the pool needs spare threads
    // for the other requests a browser makes meanwhile.
    s.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // Runs before routing, so a request is logged even if no route matches or its handler is still
    // waiting; Unhandled lets the normal routes go on.
    s.set_pre_routing_handler([impl](const httplib::Request& req, httplib::Response&) {
        std::lock_guard<std::mutex> g(impl->lock);
        impl->requests.push_back({req.method, req.target, req.body, req.get_header_value("Cookie")});
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(page("Fixture", "<p id=\"hello\">Hello</p>"), "text/html");
    });
    s.Get("/table", [](const httplib::Request& req, httplib::Response& res) {
        // Out-of-range sizes are pulled in: rows=-5 gives an empty table, cols=0 one column.
        // rows=1&cols=2 yields the cells r0c0 and r0c1.
        const int rows = std::clamp(query_int(req, "rows", 10), 0, 100000);
        const int cols = std::clamp(query_int(req, "cols", 3), 1, 50);
        std::string t = "<table id=\"results\">";
        for (int r = 0; r < rows; ++r) {
            t += "<tr>";
            for (int c = 0; c < cols; ++c)
                t += "<td class=\"cell\">r" + std::to_string(r) + "c" + std::to_string(c) + "</td>";
            t += "</tr>";
        }
        res.set_content(page("table", t + "</table>"), "text/html");
    });
    s.Get("/slow", [impl](const httplib::Request& req, httplib::Response& res) {
        impl->hold(std::clamp(query_int(req, "sec", 5), 0, 600));
        res.set_content(page("slow", "<p id=\"done\">done</p>"), "text/html");
    });
    // The image keeps the page's load event from firing until /hang answers, although #here is
    // already in the document.
    s.Get("/never", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(page("never", "<p id=\"here\">here</p><img src=\"/hang\">"), "text/html");
    });
    s.Get("/hang", [impl](const httplib::Request&, httplib::Response& res) {
        impl->hold(600);
        res.status = 404;
    });
    s.Get("/popup",
          [](const httplib::Request&, httplib::Response& res) { res.set_content(POPUP_PAGE, "text/html"); });
    s.Get("/popup-child", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(page("child", "<p id=\"child\">child window</p>"), "text/html");
    });
    s.Get("/iframe", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(page("iframe", "<iframe id=\"frame\" src=\"/frame-content\"></iframe>"), "text/html");
    });
    s.Get("/frame-content", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(page("frame", "<p id=\"inside\">inside frame</p>"), "text/html");
    });
    s.Get("/shadow",
          [](const httplib::Request&, httplib::Response& res) { res.set_content(SHADOW_PAGE, "text/html"); });
    s.Get("/form",
          [](const httplib::Request&, httplib::Response& res) { res.set_content(FORM_PAGE, "text/html"); });
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
        auto esc = [](const std::string& v) {
            std::string o;
            // Quotes and backslashes get a backslash, control characters become spaces. Without
            // the cast, bytes of 0x80 and up would be negative where char is signed, and would be
            // blanked too.
            for (const char c : v) {
                if (c == '"' || c == '\\')
                    o += '\\', o += c;
                else if (static_cast<unsigned char>(c) < 0x20)
                    o += ' ';
                else
                    o += c;
            }
            return o;
        };
        res.status = std::clamp(query_int(req, "status", 200), 100, 599);
        res.set_header("Access-Control-Allow-Origin", "*");
        res.set_content("{\"method\": \"" + esc(req.method) + "\", \"target\": \"" + esc(req.target) +
                            "\", \"body\": \"" + esc(req.body) + "\", \"content_type\": \"" +
                            esc(req.get_header_value("Content-Type")) + "\"}",
                        "application/json");
    };
    s.Get("/echo", echo);
    s.Post("/echo", echo);
    s.Put("/echo", echo);
    s.Delete("/echo", echo);
    s.Patch("/echo", echo);
    s.Get("/cookies/set", [](const httplib::Request& req, httplib::Response& res) {
        // Path=/ sends the cookie to the whole site; the default would be /cookies, taken from
        // this request's path. Without `persist` it is a session cookie; with it, it lasts 86400
        // seconds, one day.
        std::string c = req.get_param_value("name") + "=" + req.get_param_value("value") + "; Path=/";
        if (req.has_param("persist"))
            c += "; Max-Age=86400";
        res.set_header("Set-Cookie", c);
        res.set_content(page("cookie set", "<p id=\"set\">set</p>"), "text/html");
    });
    s.Get("/cookies/show", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("Cookie"), "text/plain");
    });
    s.Get("/download", [](const httplib::Request& req, httplib::Response& res) {
        std::string name = req.has_param("name") ? req.get_param_value("name") : "fixture.txt";
        res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
        res.set_content("fixture download", "application/octet-stream");
    });

    // Binding here, not in the thread, makes the port known, and lets a failure throw, before the
    // server thread exists.
    m_port = s.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("fixture site: cannot bind 127.0.0.1");
    m->thread = std::thread([impl] { impl->svr.listen_after_bind(); });
    while (!s.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

FixtureSite::~FixtureSite() {
    // The flag comes first: the join waits for running handlers, and a /hang request could
    // otherwise hold it for up to 600 seconds.
    m->stopping = true;
    m->svr.stop();
    if (m->thread.joinable())
        m->thread.join();
}

std::string FixtureSite::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<FixtureSite::Request> FixtureSite::requests() const {
    std::lock_guard<std::mutex> g(m->lock);
    return m->requests;
}

std::vector<FixtureSite::Request> FixtureSite::requests_to(const std::string& path) const {
    std::vector<Request> out;
    // The query is cut off before comparing, so /table?rows=2 counts for /table; a target without
    // ? is compared whole.
    for (const auto& r : requests())
        if (r.target.substr(0, r.target.find('?')) == path)
            out.push_back(r);
    return out;
}

void FixtureSite::clear_requests() {
    std::lock_guard<std::mutex> g(m->lock);
    m->requests.clear();
}

// --- chromedriver ---

ChromeDriverService::ChromeDriverService() {
    const std::string log = m_profile.path().toStdString() + "/chromedriver.log";
    const pid_t pid = fork();
    // The child sends both output streams to the log, enters its own process group so that a
    // Ctrl-C at the terminal passes it by, and asks for any free port. _exit is reached only if
    // execl fails, and ends the child without running the test program's exit handlers.
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::setpgid(0, 0);
        ::execl("/usr/bin/chromedriver", "chromedriver", "--port=0", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    m_pid = pid;
    static const std::regex started(R"(started successfully on port (\d+))");
    // A loaded machine (a parallel build beside the tests) can take seconds to start it.
    std::string text;
    // 3000 tries 10 ms apart make the 30 s. The file is read afresh each time, as the driver is
    // still writing it, and the last text serves the error message.
    for (int i = 0; i < 3000 && m_port == 0; ++i) {
        std::ifstream f(log);
        text.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        std::smatch mm;
        if (std::regex_search(text, mm, started))
            m_port = std::stoi(mm[1].str());
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (m_port == 0)
        throw std::runtime_error("chromedriver did not start within 30 s; its output: " + text);
}

ChromeDriverService::~ChromeDriverService() {
    kill();
}

void ChromeDriverService::kill() {
    if (m_pid > 0) {
        ::kill(static_cast<pid_t>(m_pid), SIGKILL);
        ::waitpid(static_cast<pid_t>(m_pid), nullptr, 0);
        // After waitpid the number may be given to another process; -1 makes a second kill(), such
        // as the destructor's, do nothing.
        m_pid = -1;
    }
}

std::string ChromeDriverService::headless_capabilities_json() const {
    std::string args =
        "\"--headless\", \"--disable-dev-shm-usage\", \"--user-data-dir=" + profile_dir() + "/chrome\"";
    // Chromium refuses to start as root with its sandbox on.
    if (::geteuid() == 0)
        args += ", \"--no-sandbox\"";
    return "{\"goog:chromeOptions\": {\"binary\": \"/usr/bin/chromium\", \"args\": [" + args + "]}}";
}

bool browser_available() {
    return ::access("/usr/bin/chromium", X_OK) == 0 && ::access("/usr/bin/chromedriver", X_OK) == 0;
}

void make_chromium_links(const QString& dir) {
    QDir(dir).mkpath("chromium/linux");
    QDir(dir).mkpath("chromium/driver/linux");
    QFile::link("/usr/bin/chromium", dir + "/chromium/linux/chrome-wrapper");
    QFile::link("/usr/bin/chromedriver", dir + "/chromium/driver/linux/chromedriver");
}

ScopedEnv::ScopedEnv(const char* name, const QString& value) : m_name(name) {
    if (const char* old = std::getenv(name)) {
        // Separates an unset variable from an empty one, so the destructor knows whether to
        // restore or to unset.
        m_had = true;
        m_old = old;
    }
    ::setenv(name, value.toLocal8Bit().constData(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (m_had)
        ::setenv(m_name.c_str(), m_old.c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

ScopedWorkDir::ScopedWorkDir() {
    char buf[4096];
    if (::getcwd(buf, sizeof buf))
        m_old = buf;
    if (::chdir(m_dir.path().toLocal8Bit().constData()) != 0)
        throw std::runtime_error("cannot enter the test folder");
}

ScopedWorkDir::~ScopedWorkDir() {
    // Reported, not thrown: an exception leaving a destructor would end the program.
    if (!m_old.empty() && ::chdir(m_old.c_str()) != 0)
        std::perror("chdir");
}

std::vector<long> pids_with_argument(const std::string& text) {
    std::vector<long> out;
    DIR* d = ::opendir("/proc");
    if (!d)
        return out;
    while (const dirent* e = ::readdir(d)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end)
            continue;
        // The process may end while it is read: its entry then fails to open or a read fails
        // (ESRCH), and what was read so far is all there is. A stream would throw there.
        const std::string path = "/proc/" + std::to_string(pid) + "/cmdline";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        std::string raw;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0)
            raw.append(buf, static_cast<size_t>(n));
        ::close(fd);
        // Arguments in cmdline are separated by null bytes, so `text` has to lie within one
        // argument; a search for two arguments joined by a space finds nothing. The calling
        // process is listed too if its own arguments match.
        if (raw.find(text) != std::string::npos)
            out.push_back(pid);
    }
    ::closedir(d);
    return out;
}

} // namespace vxtest
