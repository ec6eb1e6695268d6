#pragma once
// An engine stand-in on 127.0.0.1 (a free port) that answers every request in one hostile way:
//   Trickle  200 with no length, then one blank every 100 ms for as long as the client stays
//   Flood    200 with no length, then blanks as fast as the client takes them, without end
//   Body     200 with the given body and its length (a reply nested deep, say)
// It serves one connection at a time on its own thread; a connection ends when the client closes
// it or the stand-in goes. connections() counts the requests taken so far.
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <thread>

namespace vxtest {

class StreamingEngine {
public:
    enum class Mode { Trickle, Flood, Body };

    explicit StreamingEngine(Mode mode, std::string body = {}) : m_mode(mode), m_body(std::move(body)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_listen < 0)
            throw std::runtime_error("socket");
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        socklen_t len = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 16) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            ::close(m_listen);
            throw std::runtime_error("bind");
        }
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~StreamingEngine() {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
    }
    StreamingEngine(const StreamingEngine&) = delete;
    StreamingEngine& operator=(const StreamingEngine&) = delete;

    QString root() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    int connections() const { return m_connections; }

private:
    // Waits up to ms for the client to send or close; false when it has closed (or failed).
    static bool client_stays(int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, ms);
        if (r <= 0)
            return r == 0;
        char buf[4096];
        return ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0;
    }

    static bool send_all(int fd, const std::string& s) {
        size_t done = 0;
        while (done < s.size()) {
            const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    void serve() {
        while (!m_stop) {
            const int c = ::accept(m_listen, nullptr, nullptr);
            if (c < 0)
                return; // shut down
            ++m_connections;
            char buf[65536];
            (void)::recv(c, buf, sizeof buf, 0);
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
            if (m_mode == Mode::Body) {
                send_all(c, head + "Content-Length: " + std::to_string(m_body.size()) + "\r\n\r\n" + m_body);
                while (!m_stop && client_stays(c, 100)) {
                }
            } else if (m_mode == Mode::Trickle) {
                if (send_all(c, head + "Connection: close\r\n\r\n{"))
                    while (!m_stop && client_stays(c, 100) && send_all(c, " ")) {
                    }
            } else {
                const std::string chunk(65536, ' ');
                if (send_all(c, head + "Connection: close\r\n\r\n["))
                    while (!m_stop) {
                        pollfd p{c, POLLOUT, 0};
                        if (::poll(&p, 1, 100) <= 0)
                            continue;
                        if (p.revents & (POLLERR | POLLHUP))
                            break;
                        const ssize_t n = ::send(c, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                            break;
                    }
            }
            ::close(c);
        }
    }

    Mode m_mode;
    std::string m_body;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

} // namespace vxtest
