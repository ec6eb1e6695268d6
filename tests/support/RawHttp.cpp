/*
 * Sends HTTP/1.1 requests over a plain loopback socket and parses the replies, for tests that need
 * control of the connection itself. request() writes the request text and exchange() sends it and
 * reads one reply, with fill() adding received bytes to m_buf. The connection is kept between
 * requests, and bytes beyond a reply stay in m_buf for the next one. When a reply announces a
 * close, the next request() connects anew.
 */
#include "support/RawHttp.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace vxtest {

namespace {

std::string lower(std::string s) {
    // tolower() is undefined for negative values other than EOF, hence the unsigned char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return {};
    // For "  close " the first kept index is 2 and the last 6, so 6 - 2 + 1 = 5 characters remain.
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

} // namespace

std::string HttpReply::header(const std::string& lowerName) const {
    // exchange() stores names in lower case, so the argument must be too. A missing header and an
    // empty one both give an empty string.
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

RawHttp::RawHttp(int port) : m_port(port) {
    connect_now();
}

void RawHttp::connect_now() {
    if (m_fd >= 0)
        ::close(m_fd);
    // Leftover bytes belong to the old connection and would be read as the start of the next
    // reply.
    m_buf.clear();
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(m_port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(m_fd);
        // Keeps the destructor from closing the descriptor again when a reconnect throws.
        m_fd = -1;
        throw std::runtime_error("RawHttp: cannot connect to port " + std::to_string(m_port));
    }
    int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

RawHttp::~RawHttp() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RawHttp::fill(int timeoutMs) {
    pollfd p{m_fd, POLLIN, 0};
    // Timeout, error and end of stream all give false; callers cannot tell them apart.
    if (::poll(&p, 1, timeoutMs) <= 0)
        return false;
    char buf[65536];
    const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
    if (n <= 0)
        return false;
    m_buf.append(buf, size_t(n));
    return true;
}

HttpReply RawHttp::exchange(const std::string& bytes, bool head) {
    size_t off = 0;
    while (off < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
            break; // the server may answer before it has read everything
        off += size_t(n);
    }
    HttpReply r;
    size_t end;
    // The ten seconds start again with each piece received. If the header never completes, the
    // reply goes back without a status having been read.
    while ((end = m_buf.find("\r\n\r\n")) == std::string::npos)
        if (!fill(10000))
            return r;
    const std::string head_text = m_buf.substr(0, end);
    m_buf.erase(0, end + 4);
    size_t lineEnd = head_text.find("\r\n");
    const std::string statusLine = head_text.substr(0, lineEnd);
    const size_t sp = statusLine.find(' ');
    // In "HTTP/1.1 404 Not Found" the blank is at 8, and atoi() reads 404 up to the next blank.
    r.status = sp == std::string::npos ? 0 : std::atoi(statusLine.c_str() + sp + 1);
    while (lineEnd != std::string::npos) {
        // lineEnd is the line end before the current header, so the header starts two characters
        // later; the last one has no line end after it.
        const size_t next = head_text.find("\r\n", lineEnd + 2);
        const std::string line =
            head_text.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            const std::string name = lower(line.substr(0, colon));
            const std::string value = trim(line.substr(colon + 1));
            // Repeated headers become one value joined by ", ", in the order received.
            if (r.headers.count(name))
                r.headers[name] += ", " + value;
            else
                r.headers[name] = value;
        }
        lineEnd = next;
    }
    // A HEAD reply may state a length but carries no body, so reading on would only wait for the
    // timeout.
    if (head)
        return r;
    if (lower(r.header("transfer-encoding")) == "chunked") {
        for (;;) {
            size_t le;
            while ((le = m_buf.find("\r\n")) == std::string::npos)
                if (!fill(10000))
                    return r;
            // Chunk sizes are hexadecimal: "1a" means 26 bytes, so 2 + 2 + 26 + 2 = 32 must be
            // buffered, both line ends included. The chunk of size 0 ends the body.
            const size_t len = std::stoul(m_buf.substr(0, le), nullptr, 16);
            while (m_buf.size() < le + 2 + len + 2)
                if (!fill(10000))
                    return r;
            r.body += m_buf.substr(le + 2, len);
            m_buf.erase(0, le + 2 + len + 2);
            if (len == 0)
                break;
        }
    } else if (r.has("content-length")) {
        const size_t len = std::stoul(r.header("content-length"));
        // A body cut short is returned as far as it came.
        while (m_buf.size() < len)
            if (!fill(10000))
                break;
        r.body = m_buf.substr(0, len);
        m_buf.erase(0, std::min(len, m_buf.size()));
    } else {
        // With no length given, the body runs until the server closes or stays silent for ten
        // seconds.
        while (fill(10000)) {
        }
        r.body = m_buf;
        m_buf.clear();
    }
    return r;
}

HttpReply RawHttp::request(const std::string& method, const std::string& target, const std::string& body,
                           const Headers& headers) {
    std::string req = method + " " + target + " HTTP/1.1\r\n";
    bool host = false;
    for (const auto& [k, v] : headers)
        host = host || lower(k) == "host";
    // A Host passed by the caller replaces the default one.
    if (!host)
        req += "Host: 127.0.0.1:" + std::to_string(m_port) + "\r\n";
    for (const auto& [k, v] : headers)
        req += k + ": " + v + "\r\n";
    // An empty POST, PUT or PATCH still states length 0, which tells the server that no body
    // follows.
    if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH")
        req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n" + body;
    if (m_closed)
        connect_now(); // the server ended the last keep-alive connection
    HttpReply r = exchange(req, method == "HEAD");
    // A reply without this header counts as keep-alive.
    m_closed = lower(r.header("connection")) == "close";
    return r;
}

bool RawHttp::closed_by_server(int ms) {
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0)
        return false;
    char c;
    // Zero means the server closed its side. MSG_PEEK leaves a waiting byte in place for the next
    // fill(), and such a byte gives false.
    return ::recv(m_fd, &c, 1, MSG_PEEK) == 0;
}

HttpReply RawHttp::once(int port, const std::string& method, const std::string& target,
                        const std::string& body, const Headers& headers) {
    RawHttp c(port);
    return c.request(method, target, body, headers);
}

HttpReply RawHttp::json(int port, const std::string& method, const std::string& target,
                        const std::string& body, Headers headers) {
    headers.emplace_back("Content-Type", "application/json");
    return once(port, method, target, body, headers);
}

} // namespace vxtest
