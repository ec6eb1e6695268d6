#pragma once
// The control API's connections, in front of cpp-httplib. cpp-httplib gives every connection a
// worker thread for as long as it is open, and its read time-out starts again with every byte: a
// few clients that trickle bytes or keep idle connections open hold every worker, and stopping
// waits for them. Here one thread (poll) accepts and reads every connection; a request goes to a
// worker only once it is complete (head and body, chunked bodies included), the worker hands it to
// cpp-httplib's own request handling from memory (routing, CORS, 404/405, 413 and the replies stay
// what the server makes of them) and writes the answer, and the connection comes back to the
// reading thread. So:
//   - a request has kRequestSeconds from its first byte for its whole head and body, then the
//     connection is closed;
//   - an idle keep-alive connection holds no worker (after kServeOnMs), and is closed after
//     kKeepAliveSeconds;
//   - with kMaxConnections open, a new connection closes the one whose request has waited
//     longest (or else the longest idle one);
//   - stop() closes everything and joins the threads within a fraction of a second, whatever the
//     clients do (a worker's writes then fail at once).
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace morvane::api {

inline constexpr int kRequestSeconds = 10;
inline constexpr int kMaxConnections = 512;
inline constexpr size_t kMaxHeadBytes = 64 * 1024;
// How long a worker waits after an answer for the next request on the same connection before it
// hands the connection back to the reading thread.
inline constexpr int kServeOnMs = 2;

class RequestFront {
public:
    struct Settings {
        int workers = 32;
        int keepAliveSeconds = 5;
        size_t keepAliveRequests = 1000;
        int writeSeconds = 5;
        size_t bodyCap = 4 * 1024 * 1024;
    };
    // `server` is configured (handlers, limits) and never listens itself.
    RequestFront(httplib::Server& server, Settings settings);
    ~RequestFront();
    RequestFront(const RequestFront&) = delete;
    RequestFront& operator=(const RequestFront&) = delete;

    // Binds host:port (port 0: a free one). False with errno set when it cannot.
    bool bind(const std::string& host, int port);
    int port() const { return m_port; }
    // Serves until stop(): on a thread of its own (threaded) or on the caller's.
    void run(bool threaded);
    void stop();
    bool running() const { return m_running.load(); }

private:
    struct Connection;
    using Clock = std::chrono::steady_clock;
    void loop();
    void work();
    void read_from(Connection& c);
    // The length of the complete request at the start of c's buffer; 0 while incomplete.
    size_t complete_request(Connection& c);
    // On a worker: whether the next complete request came within kServeOnMs (then in c.request).
    bool next_request_soon(Connection& c);
    void accept_new();
    void close_connection(size_t index);
    void make_room();
    void wake();

    httplib::Server& m_server;
    Settings m_settings;
    int m_listen = -1;
    int m_wake = -1; // eventfd: stop, or a connection back from a worker
    int m_port = 0;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopping{false};
    std::thread m_loopThread;
    std::vector<std::thread> m_workers;

    std::vector<std::unique_ptr<Connection>> m_open; // reading thread only
    std::mutex m_mx;                                 // guards the two queues and m_busy
    std::condition_variable m_cv;
    std::deque<Connection*> m_ready;    // complete requests for the workers
    std::deque<Connection*> m_returned; // served, back to the reading thread
    std::vector<Connection*> m_busy;    // with a worker now (shut down on stop)
};

} // namespace morvane::api
