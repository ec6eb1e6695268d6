/*
 * A single thread polls the listening socket and the waiting connections, gathers the bytes of
 * each request in memory, and passes only requests ready to be served to a pool of workers, so a
 * slow sender holds no worker. A worker runs cpp-httplib on the buffered request, sends the
 * answer, and gives the connection back through m_returned and an eventfd that wakes the poll. A
 * connection belongs to one side at a time: while it is Busy the loop leaves its buffers and
 * descriptor alone until shutdown. m_mx guards the two queues that carry connections across.
 * bind() must succeed before run(), and stop() ends the loop, which then ends the workers.
 */
#include "morvane/api/RequestFront.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace morvane::api {

// Held by RequestFront::Connection: named, not file-local.
namespace front_detail {

// A connection's two addresses, read once when it is accepted (cpp-httplib asks for them with
// every request).
struct Endpoints {
    // These stay empty, and the ports -1, when the address can't be read; accepting the connection
    // goes on regardless.
    std::string peerIp, localIp;
    int peerPort = -1, localPort = -1;

    explicit Endpoints(int fd) {
        address(fd, true, peerIp, peerPort);
        address(fd, false, localIp, localPort);
    }

private:
    static void address(int fd, bool peer, std::string& ip, int& port) {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        const int r = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len)
                           : ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        char host[NI_MAXHOST] = {}, serv[NI_MAXSERV] = {};
        // The numeric flags keep this to formatting: without them a reverse name lookup could
        // stall the loop thread, which constructs this object.
        if (r == 0 && ::getnameinfo(reinterpret_cast<sockaddr*>(&a), len, host, sizeof host, serv,
                                    sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
            ip = host;
            port = std::atoi(serv);
        }
    }
};

} // namespace front_detail

using front_detail::Endpoints;

// One accepted socket with its buffers. It lives behind a unique_ptr in m_open, so the raw
// pointers in the queues stay valid while that vector grows or shifts.
struct RequestFront::Connection {
    // Idle waits for a first byte, Reading holds part of a request, Busy is with a worker or on
    // its way to or from one. The loop thread alone changes the state.
    enum class State { Idle, Reading, Busy };
    explicit Connection(int socket) : fd(socket), endpoints(socket) {}
    int fd = -1;
    Endpoints endpoints;
    State state = State::Idle;
    // Start of the current wait: the accept, the first byte of a request, or the return from a
    // worker. Later bytes don't move it, so trickling data can't extend a request's time limit.
    Clock::time_point since;
    std::string buf;     // bytes read and not yet handed over
    std::string request; // the complete request a worker serves
    // Requests served on this connection, compared with keepAliveRequests.
    size_t served = 0;
    bool closeAfter = false; // the request was handed over unfinished (over a bound)
    // Keeps "100 Continue" to one sending while a body arrives in several pieces and
    // complete_request runs again for each.
    bool continueSent = false;
    bool dead = false; // set by the worker: close when it comes back
};

namespace {

// One complete request, read from memory. The answer is gathered and sent in one piece when it
// is complete (or whenever kOutChunk bytes are waiting), so that a small answer leaves in one
// segment rather than its head and its body apart.
class RequestStream : public httplib::Stream {
public:
    static constexpr size_t kOutChunk = 64 * 1024;
    // Both references are kept, not copied, so the request text and endpoints must outlive the
    // stream.
    RequestStream(int fd, const std::string& request, const Endpoints& endpoints)
        : m_fd(fd), m_request(request), m_endpoints(endpoints) {}
    bool is_readable() const override { return m_pos < m_request.size(); }
    bool is_writable() const override { return !m_failed; }
    // Returns 0 at the end of the stored request and never waits on the socket.
    ssize_t read(char* ptr, size_t size) override {
        const size_t n = std::min(size, m_request.size() - m_pos);
        std::memcpy(ptr, m_request.data() + m_pos, n);
        m_pos += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (m_failed)
            return -1;
        // Success here may mean only that the bytes were gathered. A send error can show up in a
        // later write or in the final flush, which the caller must make or the tail of the answer
        // is lost.
        m_out.append(ptr, size);
        if (m_out.size() >= kOutChunk && !flush())
            return -1;
        return static_cast<ssize_t>(size);
    }
    // Sends what is gathered; false once a send has failed.
    bool flush() {
        size_t done = 0;
        while (!m_failed && done < m_out.size()) {
            // The socket is blocking with a send timeout, so a timeout also lands in the failure
            // branch below. MSG_NOSIGNAL turns a vanished client into an error instead of a
            // SIGPIPE, which by default would end the process.
            const ssize_t n = ::send(m_fd, m_out.data() + done, m_out.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                m_failed = true;
            else
                done += static_cast<size_t>(n);
        }
        // Unsent bytes are dropped after a failure too; m_failed stays set, so nothing more is
        // sent on this stream.
        m_out.clear();
        return !m_failed;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = m_endpoints.peerIp;
        port = m_endpoints.peerPort;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = m_endpoints.localIp;
        port = m_endpoints.localPort;
    }
    socket_t socket() const override { return m_fd; }

private:
    int m_fd;
    const std::string& m_request;
    const Endpoints& m_endpoints;
    size_t m_pos = 0;
    std::string m_out;
    bool m_failed = false;
};

// cpp-httplib's handling of one request read from a stream (a protected member).
struct ServerAccess : httplib::Server {
    static bool serve(httplib::Server& server, httplib::Stream& strm, bool close, bool& closed) {
        const std::function<void(httplib::Request&)> setup = [](httplib::Request&) {};
        // Naming the protected member through the derived class is what makes it accessible; the
        // resulting pointer still applies to a plain httplib::Server.
        return (server.*(&ServerAccess::process_request))(strm, close, closed, setup);
    }
};

// Only s is folded to lower case, so lowerName must already be lower case. With the colon included
// in the name, "Expect:" matches but "Expected:" does not.
bool iequals_prefix(const std::string& s, size_t at, const char* lowerName) {
    const size_t n = std::strlen(lowerName);
    if (s.size() < at + n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[at + i])) != lowerName[i])
            return false;
    return true;
}

std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

} // namespace

RequestFront::RequestFront(httplib::Server& server, Settings settings)
    : m_server(server), m_settings(settings) {}

RequestFront::~RequestFront() {
    stop();
    if (m_loopThread.joinable())
        m_loopThread.join();
    if (m_listen >= 0)
        ::close(m_listen);
    // Closed after the loop has ended, since both the loop and the workers use it.
    if (m_wake >= 0)
        ::close(m_wake);
}

// Takes a numeric address, not a host name. On failure it returns false with the reason in errno.
bool RequestFront::bind(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
        // getaddrinfo reports through its return value, so errno is set here for the caller.
        errno = EADDRNOTAVAIL;
        return false;
    }
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    bool ok = fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0 &&
              ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0;
    // Saved because the clean-up calls below may overwrite errno.
    const int err = errno;
    ::freeaddrinfo(found);
    if (!ok) {
        if (fd >= 0)
            ::close(fd);
        errno = err;
        return false;
    }
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    // Read back from the socket, so that with port 0 m_port holds the port the system picked.
    m_port = a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port)
                                     : ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_listen = fd;
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return true;
}

// With threaded set it returns once the threads are started; otherwise the caller's thread runs
// the loop and returns after shutdown. A worker setting of 0 or less still gives one worker.
void RequestFront::run(bool threaded) {
    m_running = true;
    for (int i = 0; i < std::max(m_settings.workers, 1); ++i)
        m_workers.emplace_back([this] { work(); });
    if (threaded)
        m_loopThread = std::thread([this] { loop(); });
    else
        loop();
}

// Raises the flag and interrupts the poll. With a loop thread it also waits for shutdown to
// finish; when run() holds the caller's thread, it returns before that.
void RequestFront::stop() {
    m_stopping = true;
    wake();
    if (m_loopThread.joinable() && m_loopThread.get_id() != std::this_thread::get_id())
        m_loopThread.join();
}

void RequestFront::wake() {
    if (m_wake >= 0) {
        const uint64_t one = 1;
        // The result can be ignored: wakes add up in the eventfd's counter, and one pending count
        // is enough to end the poll.
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    }
}

void RequestFront::work() {
    for (;;) {
        Connection* c = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_mx);
            m_cv.wait(lock, [this] { return m_stopping || !m_ready.empty(); });
            // An empty queue after the wait means the front is stopping.
            if (m_ready.empty())
                return;
            c = m_ready.front();
            m_ready.pop_front();
        }
        for (;;) {
            // Decided before serving, so that cpp-httplib knows whether this answer is the last.
            // With keepAliveRequests at 100, the hundredth request closes the connection.
            const bool close = c->closeAfter || ++c->served >= m_settings.keepAliveRequests || m_stopping;
            bool closed = false;
            RequestStream strm(c->fd, c->request, c->endpoints);
            const bool ok = ServerAccess::serve(m_server, strm, close, closed);
            // Must follow serve(), as an answer shorter than kOutChunk is still entirely in the
            // stream's buffer.
            const bool sent = strm.flush();
            c->dead = close || closed || !ok || !sent;
            c->request.clear();
            if (c->dead || !next_request_soon(*c))
                break;
        }
        {
            std::lock_guard<std::mutex> lock(m_mx);
            // From here the loop owns the connection again, dead or not; the worker must not touch
            // it after this.
            m_returned.push_back(c);
        }
        wake();
    }
}

// Runs on the worker while the connection is Busy. True means c.request holds the next request;
// false gives the connection back, with any partial bytes kept in c.buf for the loop.
bool RequestFront::next_request_soon(Connection& c) {
    // A client that sends its next request right after the answer (most keep-alive clients) is
    // served on, without the round trip through the reading thread; anything else goes back there.
    for (;;) {
        // A client may have sent several requests at once, so the buffer is tried before waiting
        // on the socket.
        if (const size_t len = c.buf.empty() ? 0 : complete_request(c)) {
            c.request = c.buf.substr(0, len);
            c.buf.erase(0, len);
            return true;
        }
        pollfd p{c.fd, POLLIN, 0};
        if (m_stopping || ::poll(&p, 1, kServeOnMs) <= 0)
            return false;
        char chunk[16 * 1024];
        const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n <= 0) {
            // A closed or broken connection is marked dead; "nothing there yet" only sends it back
            // to the loop.
            c.dead = n == 0 || (errno != EAGAIN && errno != EINTR);
            return false;
        }
        c.buf.append(chunk, static_cast<size_t>(n));
    }
}

// Returns how many bytes at the front of c.buf to hand over, or 0 when more must arrive. It parses
// from the start on each call. When the end can't be determined or a bound is passed, it sets
// closeAfter and hands over what there is, so cpp-httplib can answer and the leftover bytes are
// never taken for another request.
size_t RequestFront::complete_request(Connection& c) {
    const std::string& b = c.buf;
    const size_t headEnd = b.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        if (b.size() <= kMaxHeadBytes)
            return 0;
        c.closeAfter = true; // cpp-httplib answers the over-long head
        return b.size();
    }
    const size_t bodyStart = headEnd + 4;
    bool chunked = false, expect = false, badLength = false;
    std::optional<unsigned long long> length;
    size_t expectAt = 0, expectLen = 0;
    // Starts after the request line and stops at the blank line. For "GET / HTTP/1.1" without
    // headers, line is 16 and bodyStart - 2 is also 16, so the loop doesn't run.
    for (size_t line = b.find("\r\n") + 2; line < bodyStart - 2;) {
        const size_t end = b.find("\r\n", line);
        const std::string text = b.substr(line, end - line);
        const size_t colon = text.find(':');
        const std::string value =
            colon == std::string::npos ? std::string() : trimmed(text.substr(colon + 1));
        if (iequals_prefix(b, line, "content-length:")) {
            char* stop = nullptr;
            errno = 0;
            const unsigned long long n = std::strtoull(value.c_str(), &stop, 10);
            // strtoull accepts "-5" and wraps it to a huge number, hence the sign test. A repeated
            // header is accepted only with the same value, as two lengths would leave the body's
            // end ambiguous.
            if (value.empty() || *stop || errno || (length && *length != n) || value[0] == '-')
                badLength = true;
            length = n;
        } else if (iequals_prefix(b, line, "transfer-encoding:")) {
            std::string v = value;
            std::transform(v.begin(), v.end(), v.begin(), [](unsigned char ch) { return std::tolower(ch); });
            chunked = chunked || v.find("chunked") != std::string::npos;
        } else if (iequals_prefix(b, line, "expect:")) {
            expect = true;
            expectAt = line;
            // Includes the line's CRLF, so that cutting it out leaves the head well formed.
            expectLen = end + 2 - line;
        }
        line = end + 2;
    }
    // bodyBytes counts raw bytes received, which for a chunked body includes the size lines.
    auto bodyIncomplete = [&](size_t bodyBytes) -> size_t {
        if (bodyBytes > m_settings.bodyCap + 64 * 1024) { // cpp-httplib answers 413 on what it has
            c.closeAfter = true;
            return b.size();
        }
        if (expect && !c.continueSent) {
            c.continueSent = true;
            static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            [[maybe_unused]] const ssize_t n = ::send(c.fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL);
        }
        return 0;
    };
    // With neither chunked coding nor a length, the request ends with its head.
    size_t total = bodyStart;
    // Chunks carry their own sizes, so a bad Content-Length matters only without them.
    if (badLength && !chunked) {
        c.closeAfter = true;
        return b.size();
    }
    if (chunked) {
        // Hops from size line to size line. For "5\r\nhello\r\n0\r\n\r\n", counted from the body's
        // start, the first line ends at 1, so pos becomes 1 + 2 + 5 + 2 = 10; the 0 there ends at
        // 11, and the body ends at 11 + 4 = 15.
        size_t pos = bodyStart;
        for (;;) {
            const size_t eol = b.find("\r\n", pos);
            if (eol == std::string::npos)
                return bodyIncomplete(b.size() - bodyStart);
            char* stop = nullptr;
            const std::string sizeText = b.substr(pos, eol - pos);
            errno = 0;
            const unsigned long long n = std::strtoull(sizeText.c_str(), &stop, 16);
            // A size may be followed by a space or a ";" extension; anything else, or a value that
            // overflows, is malformed.
            if (sizeText.empty() || (*stop && *stop != ';' && *stop != ' ') || errno) {
                c.closeAfter = true;
                return b.size();
            }
            if (n == 0) {
                // Without trailers a CRLF follows the last chunk directly; otherwise the trailers
                // run to the next blank line.
                if (b.compare(eol + 2, 2, "\r\n") == 0) {
                    total = eol + 4;
                    break;
                }
                const size_t trailersEnd = b.find("\r\n\r\n", eol + 2);
                if (trailersEnd == std::string::npos)
                    return bodyIncomplete(b.size() - bodyStart);
                total = trailersEnd + 4;
                break;
            }
            // Checked before n enters the position sum, which a huge value could wrap around.
            if (n > m_settings.bodyCap + 64 * 1024) {
                c.closeAfter = true;
                return b.size();
            }
            pos = eol + 2 + static_cast<size_t>(n) + 2;
            if (pos > b.size())
                return bodyIncomplete(b.size() - bodyStart);
        }
    } else if (length) {
        if (*length > m_settings.bodyCap) { // 413 without waiting for the body
            c.closeAfter = true;
            // Only the head is handed over; a length equal to bodyCap is still accepted.
            return bodyStart;
        }
        total = bodyStart + static_cast<size_t>(*length);
        if (b.size() < total)
            return bodyIncomplete(b.size() - bodyStart);
    }
    // The front has answered "100 Continue" (or the body is here): cpp-httplib must not again.
    if (expect) {
        // Comes last because it shifts every offset found above. "Expect: 100-continue" with its
        // CRLF is 22 bytes, so a total of 200 becomes 178.
        c.buf.erase(expectAt, expectLen);
        total -= expectLen;
    }
    return total;
}

void RequestFront::read_from(Connection& c) {
    char chunk[64 * 1024];
    // Accepted sockets are blocking, so MSG_DONTWAIT is what keeps the loop from hanging here.
    const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (n <= 0) {
        c.dead = true;
        return;
    }
    if (c.state == Connection::State::Idle) {
        c.state = Connection::State::Reading;
        c.since = Clock::now();
    }
    c.buf.append(chunk, static_cast<size_t>(n));
}

void RequestFront::accept_new() {
    for (;;) {
        // The listener is non-blocking, so this fails once the queue of new connections is empty,
        // which ends the loop.
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (m_open.size() >= static_cast<size_t>(kMaxConnections))
            make_room();
        // Checked again because make_room frees nothing when every connection is Busy; the new one
        // is then refused.
        if (m_open.size() >= static_cast<size_t>(kMaxConnections)) {
            ::close(fd);
            continue;
        }
        // Bounds how long a blocking send can hold a worker when the client stops reading.
        timeval tv{m_settings.writeSeconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        // Sends small answers at once instead of letting them wait for earlier data to be
        // acknowledged.
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        auto c = std::make_unique<Connection>(fd);
        c->since = Clock::now();
        m_open.push_back(std::move(c));
    }
}

// Busy connections are never chosen, as a worker holds a pointer to them.
void RequestFront::make_room() {
    // The request that has waited longest, else the connection idle for longest.
    for (const auto state : {Connection::State::Reading, Connection::State::Idle}) {
        // The value m_open.size() means none found yet.
        size_t oldest = m_open.size();
        for (size_t i = 0; i < m_open.size(); ++i)
            if (m_open[i]->state == state &&
                (oldest == m_open.size() || m_open[i]->since < m_open[oldest]->since))
                oldest = i;
        if (oldest < m_open.size()) {
            close_connection(oldest);
            return;
        }
    }
}

void RequestFront::close_connection(size_t index) {
    ::close(m_open[index]->fd);
    m_open.erase(m_open.begin() + static_cast<std::ptrdiff_t>(index));
}

void RequestFront::loop() {
    std::vector<pollfd> fds;
    std::vector<Connection*> polled;
    while (!m_stopping) {
        fds.clear();
        polled.clear();
        fds.push_back({m_listen, POLLIN, 0});
        fds.push_back({m_wake, POLLIN, 0});
        const Clock::time_point now = Clock::now();
        // Wakes at least once a second, sooner if a connection's time limit ends earlier.
        Clock::time_point next = now + std::chrono::seconds(1);
        for (const auto& c : m_open) {
            if (c->state == Connection::State::Busy)
                continue;
            fds.push_back({c->fd, POLLIN, 0});
            polled.push_back(c.get());
            const auto limit = c->state == Connection::State::Reading
                                   ? std::chrono::seconds(kRequestSeconds)
                                   : std::chrono::seconds(m_settings.keepAliveSeconds);
            next = std::min(next, c->since + limit);
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
        // The division drops part of a millisecond, so 1 is added to avoid waking just before the
        // limit: 250.7 ms gives 250, then 251. The lower clamp matters because a negative timeout
        // would make poll wait without end.
        if (::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(wait + 1, 0, 1000))) < 0 &&
            errno != EINTR)
            break;
        if (fds[1].revents) {
            uint64_t count;
            // Reading resets the counter; left unread, it would make every later poll return at
            // once.
            [[maybe_unused]] const ssize_t n = ::read(m_wake, &count, sizeof count);
            std::deque<Connection*> back;
            {
                std::lock_guard<std::mutex> lock(m_mx);
                back.swap(m_returned);
            }
            for (Connection* c : back) {
                // Bytes of a next request may have come back with the connection. Marked Reading,
                // they are examined in the pass below without waiting for the socket to become
                // readable again.
                c->state = c->buf.empty() ? Connection::State::Idle : Connection::State::Reading;
                c->since = Clock::now();
                c->continueSent = false;
            }
        }
        for (size_t i = 0; i < polled.size(); ++i)
            if (fds[i + 2].revents)
                read_from(*polled[i]);
        // Hand over what is complete; close what is dead or past its time.
        const Clock::time_point after = Clock::now();
        for (size_t i = 0; i < m_open.size();) {
            Connection& c = *m_open[i];
            if (c.state != Connection::State::Busy && !c.dead && !c.buf.empty()) {
                // Called before the cut below, since it may itself shorten c.buf.
                const size_t len = complete_request(c);
                if (len) {
                    c.request = c.buf.substr(0, len);
                    c.buf.erase(0, len);
                    // Set before the pointer is queued, because a worker can take the connection
                    // as soon as it is there.
                    c.state = Connection::State::Busy;
                    {
                        std::lock_guard<std::mutex> lock(m_mx);
                        m_ready.push_back(&c);
                    }
                    m_cv.notify_one();
                }
            }
            // Tested after the hand-over, so a request completed in this pass is already Busy and
            // can't expire.
            const bool expired = (c.state == Connection::State::Reading &&
                                  after - c.since > std::chrono::seconds(kRequestSeconds)) ||
                                 (c.state == Connection::State::Idle &&
                                  after - c.since > std::chrono::seconds(m_settings.keepAliveSeconds));
            // Closing moves the next connection into slot i, so i advances only when nothing was
            // removed.
            if (c.state != Connection::State::Busy && (c.dead || expired))
                close_connection(i);
            else
                ++i;
        }
        if (fds[0].revents)
            accept_new();
    }
    // Ending: nothing new is accepted or read, a worker's writes fail at once, the workers end.
    ::close(m_listen);
    // Keeps the destructor from closing the descriptor a second time.
    m_listen = -1;
    {
        std::lock_guard<std::mutex> lock(m_mx);
        // Set again under the lock so that a worker between testing the flag and going to sleep
        // can't miss the notification.
        m_stopping = true;
        for (const auto& c : m_open)
            ::shutdown(c->fd, SHUT_RDWR);
        // Requests still queued are dropped unanswered; the empty queue is what lets the workers
        // return.
        m_ready.clear();
    }
    m_cv.notify_all();
    // Joined without holding m_mx, which a worker needs to give back its connection.
    for (std::thread& t : m_workers)
        t.join();
    m_workers.clear();
    // Closed only after the join: until then a worker may still use a descriptor, and a closed
    // number could be reused for something else.
    for (const auto& c : m_open)
        ::close(c->fd);
    m_open.clear();
    m_returned.clear();
    m_running = false;
}

} // namespace morvane::api
