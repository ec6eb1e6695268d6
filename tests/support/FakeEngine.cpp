/*
 * Runs an HTTP server on its own thread that records each request, looks up a scripted reply and
 * sends it. Handlers run on the server's worker threads while the test calls in from its own, so
 * one mutex guards the routes, the journal and the counters. A condition variable serves both
 * directions: it wakes a test waiting for a number of requests in flight, and handlers parked on a
 * held route.
 */
#include "support/FakeEngine.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vxtest {

struct FakeEngine::Impl {
    httplib::Server svr;
    std::thread thread;
    mutable std::mutex mx;
    mutable std::condition_variable cv; // in flight changed, or the held requests were released
    bool released = false;
    std::map<std::string, Reply> routes; // "METHOD path"
    std::vector<Request> journal;
    int inFlight = 0;
    int maxInFlight = 0;

    void handle(const httplib::Request& req, httplib::Response& res) {
        Request r;
        r.method = req.method;
        // As sent, still percent-encoded (req.path is decoded); the query is not part of it.
        r.path = req.target.substr(0, req.target.find('?'));
        for (const auto& [k, v] : req.headers) {
            std::string name = k;
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            r.headers[name] = v;
        }
        r.body = req.body;
        // With exceptions turned off, bad or empty input yields a discarded value, which is then
        // stored as null.
        r.json = nlohmann::ordered_json::parse(req.body, nullptr, false);
        if (r.json.is_discarded())
            r.json = nullptr;
        Reply reply{404, R"({"error": "Not found"})", 0};
        {
            // Journal entry, count and route lookup happen under one lock, so a test that sees a
            // request in flight also finds it in the journal.
            std::unique_lock<std::mutex> l(mx);
            journal.push_back(r);
            maxInFlight = std::max(maxInFlight, ++inFlight);
            const auto it = routes.find(req.method + " " + r.path);
            if (it != routes.end())
                reply = it->second;
            cv.notify_all();
            // The wait gives up the mutex, so other requests and the test go on meanwhile.
            // released is never reset, so later held requests pass straight through.
            if (reply.held)
                cv.wait(l, [&] { return released; });
        }
        if (reply.delaySec > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(reply.delaySec));
        res.status = reply.status;
        res.set_content(reply.body, "application/json");
        // The count drops before the server sends the response, so in_flight() may reach 0 while
        // the client is still waiting for its reply.
        std::lock_guard<std::mutex> g(mx);
        --inFlight;
        cv.notify_all();
    }
};

FakeEngine::FakeEngine() : m(std::make_unique<Impl>()) {
    Impl* impl = m.get();
    // A held or delayed request occupies a worker thread, so at most 32 can be in flight together.
    m->svr.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // A reply's header and body go out at once (no 40 ms wait for the client's delayed ACK).
    m->svr.set_tcp_nodelay(true);
    auto h = [impl](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
    m->svr.Get(".*", h);
    m->svr.Post(".*", h);
    m->svr.Delete(".*", h);
    m->svr.Put(".*", h);
    m_port = m->svr.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("fake engine: cannot bind 127.0.0.1");
    m->thread = std::thread([impl] { impl->svr.listen_after_bind(); });
    // Returning only once the server runs lets a test connect at once and lets the destructor's
    // stop() take effect.
    while (!m->svr.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

FakeEngine::~FakeEngine() {
    release(); // the server's end waits for its handlers
    m->svr.stop();
    if (m->thread.joinable())
        m->thread.join();
}

void FakeEngine::set(const std::string& method, const std::string& path, Reply reply) {
    std::lock_guard<std::mutex> g(m->mx);
    m->routes[method + " " + path] = std::move(reply);
}

void FakeEngine::set_json(const std::string& method, const std::string& path,
                          const nlohmann::ordered_json& body, int status, double delaySec) {
    set(method, path, Reply{status, body.dump(), delaySec, false});
}

std::string FakeEngine::Request::header(const std::string& lowerName) const {
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

std::vector<FakeEngine::Request> FakeEngine::journal() const {
    std::lock_guard<std::mutex> g(m->mx);
    return m->journal;
}

// Requests still in flight stay counted in inFlight; only the maximum restarts from 0, and it
// rises again with the next arrival.
void FakeEngine::clear_journal() {
    std::lock_guard<std::mutex> g(m->mx);
    m->journal.clear();
    m->maxInFlight = 0;
}

int FakeEngine::max_in_flight() const {
    std::lock_guard<std::mutex> g(m->mx);
    return m->maxInFlight;
}

int FakeEngine::in_flight() const {
    std::lock_guard<std::mutex> g(m->mx);
    return m->inFlight;
}

// Waits for exactly n, not at least n: with three in flight, waiting for 2 succeeds only once one
// of them ends.
bool FakeEngine::wait_in_flight(int n, int ms) const {
    std::unique_lock<std::mutex> l(m->mx);
    return m->cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return m->inFlight == n; });
}

void FakeEngine::release() {
    {
        std::lock_guard<std::mutex> g(m->mx);
        m->released = true;
    }
    m->cv.notify_all();
}

QString FakeEngine::root() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

} // namespace vxtest
