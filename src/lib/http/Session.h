#pragma once
// Kept-alive HTTP: idle connection pools (libcurl multi handles), each holding the connection its
// last request left open. A request takes an idle pool (or makes one) under the session's lock,
// runs without any lock on an easy handle made for it alone, and gives the pool back, so a pool is
// never on two threads and requests on several threads run side by side, each on its own
// connection. A Session is safe to share between threads; it lives as long as its users (there is
// no close operation).
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vx::http {

class Session {
public:
    struct Options {
        // "http" or "http,https": schemes the handles accept (redirects are never followed).
        std::string protocols = "http,https";
        bool noProxy = true;                               // local peers: never through a proxy
        std::size_t maxReplyBytes = std::size_t(64) << 20; // a larger answer fails the request
        std::size_t maxIdle = 16;                          // idle pools beyond this are closed
        // Set: the request's time-out bounds the whole exchange and connecting gets this long
        // (a WebDriver call); unset (0): the time-out bounds connecting and each wait for data,
        // and kDefaultCallFactor times it the whole exchange.
        double connectTimeoutSec = 0;
    };
    Session();
    explicit Session(Options options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    struct Reply {
        long status = 0;
        std::string body;
    };
    // method: GET, POST, DELETE...; headers: whole header lines ("Name: value"); body: null for
    // none (a POST then goes out with an empty body). timeoutSec as Options::connectTimeoutSec
    // says. Any status is a reply that came whole (as perform() judges it); a transfer failure
    // (refused, reset, time-out, oversized answer or headers, an answer cut short or with a length
    // that is no length, a URL curl cannot use) throws vx::http::Error carrying curl's code.
    Reply request(std::string_view method, const std::string& url, const std::vector<std::string>& headers,
                  const std::string* body, double timeoutSec) const;

    // Idle pools at the moment (tests).
    std::size_t idle() const;

private:
    void* take() const;
    void give_back(void* handle) const;

    Options m_options;
    mutable std::mutex m_lock; // guards m_idle only
    mutable std::vector<void*> m_idle;
};

} // namespace vx::http
