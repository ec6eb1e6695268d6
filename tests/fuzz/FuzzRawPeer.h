#pragma once
// A stand-in peer on 127.0.0.1 for the drivers of HTTP clients that must see answers no HTTP
// server library would send: each request (its header block and a Content-Length body) goes to
// the driver's `answer`, which gives the bytes to send back and how to send them (Delivery): whole,
// in odd-sized pieces, trickled, cut after some bytes, followed by a flood past the client's caps,
// or held open without a word afterwards. Connections are served one at a time on its own thread
// and closed after their answer, until stop().
#include "fuzz/FuzzHarness.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace vxfuzz {

struct Delivery {
    enum Kind { Whole, Pieces, Trickle, Cut, Flood, Hold };
    Kind kind = Whole;
    int at = 0;         // Cut: the bytes sent before the close
    int piece = 1;      // Pieces, Trickle: the size of each piece (1..)
    int gapMs = 1;      // Trickle: the pause between pieces
    int floodBytes = 0; // Flood: filler sent after the answer
    char filler = 'f';  // Flood: the filler's byte
    int holdMs = 0;     // Hold: how long the connection stays open, silent, after the answer

    // A delivery chosen by h (a case's hash): mostly whole or in pieces, now and then cut, trickled
    // or flooded, rarely held open. `size` is the answer's size (for the cut).
    static Delivery chosen(std::uint64_t h, int size, int holdMs) {
        Delivery d;
        const unsigned pick = unsigned(h % 256);
        if (pick < 80) {
            d.kind = Whole;
        } else if (pick < 144) {
            d.kind = Pieces;
            d.piece = 1 + int((h >> 8) % 7);
        } else if (pick < 208) {
            d.kind = Cut;
            d.at = size > 0 ? int((h >> 8) % std::uint64_t(size)) : 0;
        } else if (pick < 232) {
            d.kind = Trickle;
            d.piece = std::max(1, size / 8);
            d.gapMs = 1;
        } else if (pick < 255 || holdMs <= 0) {
            d.kind = Flood;
            d.floodBytes = (300 << 10) + int((h >> 8) % 4096);
            d.filler = "f\n\r0:"[(h >> 24) % 5];
        } else {
            d.kind = Hold;
            d.holdMs = holdMs;
        }
        return d;
    }
    // Whether the client received all of the answer and then the close.
    bool whole() const { return kind == Whole || kind == Pieces || kind == Trickle; }
};

// A 200 carrying `body` framed one of three ways (chosen by h): by its length, in chunks of a size
// of h's choice, or by the close; and which of its bytes are the body's, so that a driver knows
// what of the body came when only the first n bytes did.
struct Framed {
    QByteArray bytes;
    int headerBytes = 0;
    enum Kind { Length, Chunks, Close } kind = Length;
    std::vector<std::pair<int, int>> bodyParts; // (offset in bytes, length) of each piece of body
    QByteArray body_within(int n) const {
        QByteArray out;
        for (const auto& [at, len] : bodyParts)
            if (at < n)
                out += bytes.mid(at, std::min(len, n - at));
        return out;
    }
};

inline Framed framed_200(const QByteArray& body, const QByteArray& contentType, std::uint64_t h) {
    Framed f;
    f.bytes = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\n";
    f.kind = Framed::Kind(h % 3);
    switch (f.kind) {
    case Framed::Length:
        f.bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
        f.headerBytes = int(f.bytes.size());
        f.bodyParts.push_back({int(f.bytes.size()), int(body.size())});
        f.bytes += body;
        break;
    case Framed::Chunks: {
        f.bytes += "Transfer-Encoding: chunked\r\n\r\n";
        f.headerBytes = int(f.bytes.size());
        const int size = 1 + int((h >> 4) % 97);
        for (int at = 0; at < body.size(); at += size) {
            const QByteArray piece = body.mid(at, size);
            f.bytes += QByteArray::number(piece.size(), 16) + "\r\n";
            f.bodyParts.push_back({int(f.bytes.size()), int(piece.size())});
            f.bytes += piece + "\r\n";
        }
        f.bytes += "0\r\n\r\n";
        break;
    }
    case Framed::Close:
        f.bytes += "Connection: close\r\n\r\n";
        f.headerBytes = int(f.bytes.size());
        f.bodyParts.push_back({int(f.bytes.size()), 1 << 30});
        f.bytes += body;
    }
    return f;
}

class RawPeer {
public:
    using Answer = std::function<std::pair<QByteArray, Delivery>(const QByteArray& request)>;

    explicit RawPeer(Answer answer) : m_answer(std::move(answer)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(m_listen, 16) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw Failure("the stand-in peer cannot listen on 127.0.0.1");
        port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~RawPeer() { stop(); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    void stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
        m_listen = -1;
    }

    int port = 0;

private:
    bool send_all(int fd, const char* data, std::size_t size) const {
        while (size > 0 && !m_stop) {
            pollfd pf{fd, POLLOUT, 0};
            if (::poll(&pf, 1, 50) != 1)
                continue;
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EAGAIN)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= std::size_t(n);
        }
        return size == 0;
    }

    // The request's header block and as much body as its Content-Length names (up to 1 MiB).
    QByteArray read_request(int fd) const {
        QByteArray got;
        qint64 want = -1;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!m_stop && std::chrono::steady_clock::now() < end) {
            if (want < 0) {
                const int blockEnd = got.indexOf("\r\n\r\n");
                if (blockEnd >= 0) {
                    qint64 length = 0;
                    const QByteArray head = got.left(blockEnd).toLower();
                    const int at = head.indexOf("\r\ncontent-length:");
                    if (at >= 0) {
                        const int eol = head.indexOf("\r\n", at + 2);
                        length = head.mid(at + 17, eol < 0 ? -1 : eol - at - 17).trimmed().toLongLong();
                    }
                    want = blockEnd + 4 + std::clamp<qint64>(length, 0, 1 << 20);
                }
            }
            if (want >= 0 && got.size() >= want)
                return got;
            pollfd pf{fd, POLLIN, 0};
            if (::poll(&pf, 1, 50) != 1)
                continue;
            char buf[16384];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got.append(buf, int(n));
        }
        return want >= 0 && got.size() >= want ? got : QByteArray();
    }

    void deliver(int fd, const QByteArray& bytes, const Delivery& d) const {
        const char* p = bytes.constData();
        const std::size_t n = std::size_t(bytes.size());
        switch (d.kind) {
        case Delivery::Whole:
            send_all(fd, p, n);
            break;
        case Delivery::Pieces:
        case Delivery::Trickle:
            for (std::size_t at = 0; at < n && !m_stop; at += std::size_t(d.piece)) {
                if (!send_all(fd, p + at, std::min(std::size_t(d.piece), n - at)))
                    return;
                if (d.kind == Delivery::Trickle)
                    std::this_thread::sleep_for(std::chrono::milliseconds(d.gapMs));
            }
            break;
        case Delivery::Cut:
            send_all(fd, p, std::min(n, std::size_t(std::max(0, d.at))));
            break;
        case Delivery::Flood: {
            if (!send_all(fd, p, n))
                return;
            const QByteArray filler(16384, d.filler);
            for (int sent = 0; sent < d.floodBytes && !m_stop; sent += filler.size())
                if (!send_all(fd, filler.constData(), std::size_t(filler.size())))
                    return;
            break;
        }
        case Delivery::Hold: {
            if (!send_all(fd, p, n))
                return;
            // Silent until the client goes or the time is up.
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(d.holdMs);
            while (!m_stop && std::chrono::steady_clock::now() < end) {
                pollfd pf{fd, POLLIN, 0};
                if (::poll(&pf, 1, 20) == 1) {
                    char buf[4096];
                    if (::recv(fd, buf, sizeof buf, 0) <= 0)
                        return;
                }
            }
            break;
        }
        }
    }

    void serve() {
        while (!m_stop) {
            pollfd pf{m_listen, POLLIN, 0};
            if (::poll(&pf, 1, 50) != 1)
                continue;
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                continue;
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            const QByteArray request = read_request(fd);
            if (!request.isEmpty()) {
                const auto [bytes, delivery] = m_answer(request);
                deliver(fd, bytes, delivery);
            }
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    }

    Answer m_answer;
    int m_listen = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace vxfuzz
