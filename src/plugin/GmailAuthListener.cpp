/*
 * Runs a small single-threaded HTTP responder on a loopback socket until a browser request brings
 * the OAuth answer. The constructor binds the socket and records the port; wait() then loops: it
 * expires old peers, polls, reads from the peers and accepts new ones. Bytes gather in a peer's
 * buffer until a line end, judge_request_line() classifies that first line, and the verdict picks
 * the reply and whether wait() returns. The object owns the listening socket and the peer sockets,
 * which drop() and the destructor close.
 */
#include "plugin/GmailAuthListener.h"

#include "plugin/GmailAuth.h"

#include <QUrl>
#include <QUrlQuery>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace plugin::gmail {

namespace {

using Clock = std::chrono::steady_clock;

// Sends the reply in one call and ignores how much was taken; wait() drops the peer right after,
// as the Connection: close header announces. MSG_NOSIGNAL keeps a peer that has gone from raising
// SIGPIPE in the whole process.
void answer(int fd, const char* status, const QByteArray& text) {
    const QByteArray out =
        QByteArray("HTTP/1.1 ") + status +
        "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
        QByteArray::number(text.size()) + "\r\n\r\n" + text;
    // Non-blocking: a peer that reads nothing only loses its answer.
    (void)::send(fd, out.constData(), static_cast<size_t>(out.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
}

long long ms_until(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
}

} // namespace

ConsentAnswer judge_request_line(const QByteArray& line, const QString& state) {
    const QList<QByteArray> parts = line.trimmed().split(' ');
    if (parts.size() < 2 || parts[0] != "GET")
        return {};
    // For "GET /?code=4%2F0A&state=xyz HTTP/1.1", parts[1] is "/?code=4%2F0A&state=xyz", and
    // FullyDecoded below turns the code into "4/0A".
    const QUrlQuery got(QUrl(QString::fromLatin1(parts[1])).query());
    if (!got.hasQueryItem(QStringLiteral("code")) && !got.hasQueryItem(QStringLiteral("error")))
        return {};
    // The state is compared before the error or code value is used, so a request with another
    // state cannot supply either. An empty expected state matches nothing.
    if (state.isEmpty() || got.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != state)
        return {ConsentAnswer::Foreign, {}};
    if (got.hasQueryItem(QStringLiteral("error")))
        return {ConsentAnswer::Refused, got.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded)};
    return {ConsentAnswer::Code, got.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded)};
}

ConsentListener::ConsentListener() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0)
        throw GmailError("The sign-in cannot open its local listener");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    // Port 0 lets the kernel choose, so getsockname has to read the number back after bind. A
    // throwing constructor does not run the destructor, hence the close by hand.
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, SOMAXCONN) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(m_fd);
        throw GmailError("The sign-in cannot open its local listener");
    }
    m_port = ntohs(a.sin_port);
}

ConsentListener::~ConsentListener() {
    for (const Peer& p : m_peers)
        ::close(p.fd);
    ::close(m_fd);
}

// Erasing keeps the order of arrival, so index 0 stays the oldest peer; references into m_peers
// from i onwards are invalid afterwards.
void ConsentListener::drop(std::size_t i) {
    ::close(m_peers[i].fd);
    m_peers.erase(m_peers.begin() + static_cast<std::ptrdiff_t>(i));
}

void ConsentListener::accept_all() {
    for (int n = 0; n < 256; ++n) { // bounded: the wait's other work gets its turn
        // The listener is non-blocking, so an empty queue ends the pass with -1 instead of
        // stalling wait().
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        if (m_peers.size() >= kMaxPeers)
            drop(0); // the oldest, most likely idle
        m_peers.push_back({fd, {}, Clock::now() + std::chrono::seconds(kRequestSec)});
    }
}

ConsentAnswer ConsentListener::wait(const QString& state, Clock::time_point deadline) {
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline)
            return {};
        // Walking from the end means an erase shifts only peers already looked at; the reading
        // loop below relies on the same.
        for (std::size_t i = m_peers.size(); i-- > 0;)
            if (m_peers[i].until <= now)
                drop(i);
        auto next = deadline;
        for (const Peer& p : m_peers)
            next = std::min(next, p.until);
        std::vector<pollfd> fds{{m_fd, POLLIN, 0}};
        for (const Peer& p : m_peers)
            fds.push_back({p.fd, POLLIN, 0});
        // Sleeps until the nearest deadline, but at most 500 ms: with 3200 ms left it polls for
        // 500, with 120 ms left for 120, and for 0 once the time is past.
        const int ready =
            ::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(ms_until(next), 0, 500)));
        if (ready < 0 && errno != EINTR)
            throw GmailError("The sign-in's local listener failed");
        if (ready <= 0)
            continue;
        // The peers first (their indexes match fds), then new connections.
        for (std::size_t i = m_peers.size(); i-- > 0;) {
            if (!(fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Peer& p = m_peers[i];
            char chunk[1024];
            const ssize_t n = ::recv(p.fd, chunk, sizeof chunk, 0);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0) {
                drop(i);
                continue;
            }
            p.buf.append(chunk, static_cast<int>(n));
            const int eol = p.buf.indexOf('\n');
            if (eol < 0) {
                if (p.buf.size() >= kMaxRequestBytes) {
                    answer(p.fd, "400 Bad Request", "Not a sign-in answer.");
                    drop(i);
                }
                continue;
            }
            const ConsentAnswer got = judge_request_line(p.buf.left(eol), state);
            switch (got.kind) {
            case ConsentAnswer::NotAnAnswer:
                answer(p.fd, "404 Not Found", "Not a sign-in answer.");
                break;
            case ConsentAnswer::Foreign:
                answer(p.fd, "400 Bad Request", "The sign-in answer does not belong to this sign-in.");
                break;
            case ConsentAnswer::Refused:
                answer(p.fd, "200 OK", "The sign-in was not completed. You may close this window.");
                break;
            case ConsentAnswer::Code:
                answer(p.fd, "200 OK", "The authentication flow has completed. You may close this window.");
                break;
            }
            // got holds its own copy of the text, so the peer can go before the return; p must not
            // be used after this.
            drop(i);
            if (got.kind == ConsentAnswer::Refused || got.kind == ConsentAnswer::Code)
                return got;
        }
        if (fds[0].revents & POLLIN)
            accept_all();
    }
}

} // namespace plugin::gmail
