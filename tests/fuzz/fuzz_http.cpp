// The HTTP client's framing (src/lib/http: perform, collected and streamed, and a kept-alive
// Session): a stand-in on 127.0.0.1 answers every request with the case's input as the raw answer,
// delivered whole, in odd pieces, trickled, cut, flooded past the caps or held open (FuzzRawPeer.h).
// Each call ends in an answer or vx::http::Error within its whole-call limit, and an answer is
// taken only when what was delivered holds its whole header block and its whole body by its
// framing: its Content-Length, its last chunk, or the close. The check reads the delivered bytes
// as curl does where that is plain, and leaves the rest (an encoded body, an answer whose status
// line it cannot read) to the header-block check alone.
#include "fuzz/FuzzHarness.h"
#include "fuzz/FuzzRawPeer.h"
#include "lib/http/HttpClient.h"
#include "lib/http/Session.h"

#include <QHash>

#include <charconv>
#include <memory>
#include <mutex>
#include <optional>

namespace {

constexpr double kWaitSec = 0.25;                       // each wait; the whole call 4x that
constexpr std::size_t kMaxBody = std::size_t(64) << 10; // the clients' cap on a body
constexpr int kHoldMs = 3000;                           // past every whole-call limit

struct Peer {
    std::mutex mx;
    QByteArray answer;
    vxfuzz::Delivery delivery;
    std::unique_ptr<vxfuzz::RawPeer> raw;
    std::unique_ptr<vx::http::Session> session;
};
std::unique_ptr<Peer> g_peer;

// What was sent for the input: the bytes the client could read, and whether the close followed.
struct Delivered {
    QByteArray bytes;
    bool closed = true;
};

Delivered delivered(const QByteArray& input, const vxfuzz::Delivery& d) {
    Delivered out{input, d.kind != vxfuzz::Delivery::Hold};
    if (d.kind == vxfuzz::Delivery::Cut)
        out.bytes = input.left(d.at);
    if (d.kind == vxfuzz::Delivery::Flood)
        out.bytes += QByteArray(d.floodBytes, d.filler);
    return out;
}

// One line of the delivered bytes from `at` (without its LF); end: where the next line starts, -1
// when no LF follows (the line is not whole).
QByteArray line_at(const QByteArray& b, int at, int* end) {
    const int lf = b.indexOf('\n', at);
    *end = lf < 0 ? -1 : lf + 1;
    return lf < 0 ? b.mid(at) : b.mid(at, lf - at);
}

// curl ends a header block at a line that starts with CR or LF.
bool ends_block(const QByteArray& line) {
    return line.isEmpty() || line.front() == '\r';
}

struct Block {
    int status = 0;  // 0: a status line the check does not read
    int bodyAt = -1; // where the body starts; -1: the block did not end in what was delivered
    QList<QByteArray> lines;
};

// The header block starting at `at`.
Block block_at(const QByteArray& b, int at) {
    Block out;
    int end = 0;
    const QByteArray status = line_at(b, at, &end);
    if (end < 0)
        return out;
    const QList<QByteArray> words = status.trimmed().split(' ');
    if (status.startsWith("HTTP/1.") && words.size() >= 2 && words[1].size() == 3) {
        bool ok = false;
        const int code = words[1].toInt(&ok);
        out.status = ok && code >= 100 ? code : 0;
    }
    for (int p = end; p >= 0 && p <= b.size();) {
        const QByteArray line = line_at(b, p, &end);
        if (end < 0)
            return out; // cut inside the block
        if (ends_block(line)) {
            out.bodyAt = end;
            return out;
        }
        out.lines << line;
        p = end;
    }
    return out;
}

// The value of the one header curl reads by this exact prefix (case aside), or nothing; `many`
// is set when there is more than one.
std::optional<QByteArray> header(const Block& blk, const QByteArray& name, bool* many = nullptr) {
    std::optional<QByteArray> out;
    for (const QByteArray& l : blk.lines)
        if (l.size() > name.size() && l.left(name.size()).toLower() == name && l[name.size()] == ':') {
            if (out && many)
                *many = true;
            out = l.mid(name.size() + 1).trimmed();
        }
    return out;
}

bool mentions(const Block& blk, const QByteArray& lowerName) {
    for (const QByteArray& l : blk.lines)
        if (l.toLower().contains(lowerName))
            return true;
    return false;
}

// A length as the client accepts it: digits, or the same digits repeated in a list.
std::optional<long long> plain_length(const QByteArray& v) {
    std::optional<long long> out;
    for (const QByteArray& part : v.split(',')) {
        const QByteArray d = part.trimmed();
        long long n = 0;
        const auto [p, ec] = std::from_chars(d.constData(), d.constData() + d.size(), n);
        if (d.isEmpty() || ec != std::errc() || p != d.constData() + d.size() || d.front() == '-' ||
            (out && *out != n))
            return std::nullopt;
        out = n;
    }
    return out;
}

// Whether the chunks from `at` reach their last one (a size line of 0) in what was delivered;
// nothing when they break the chunk syntax before (curl refuses those itself).
std::optional<bool> reaches_last_chunk(const QByteArray& b, int at) {
    for (int p = at;;) {
        int end = 0;
        const QByteArray sizeLine = line_at(b, p, &end);
        int digits = 0;
        while (digits < sizeLine.size() && std::isxdigit(static_cast<unsigned char>(sizeLine[digits])))
            ++digits;
        if (digits == 0 || digits > 15)
            return end < 0 ? std::optional<bool>(false) : std::nullopt;
        if (end < 0)
            return false;
        const long long size = sizeLine.left(digits).toLongLong(nullptr, 16);
        if (size == 0)
            return true;
        if (end + size > b.size())
            return false;
        p = end + int(size);
        while (p < b.size() && b[p] == '\r')
            ++p;
        if (p >= b.size())
            return false;
        if (b[p] != '\n')
            return std::nullopt;
        ++p;
    }
}

// The check of one successful call: `body` as the client gave it, `status` its status.
void check_taken(const Delivered& d, long status, const QByteArray& body, const char* way) {
    const auto fail = [&](const std::string& why) {
        throw vxfuzz::Failure(std::string(way) + ": " + why + " (status " + std::to_string(status) + ", " +
                              std::to_string(body.size()) + " body bytes, " + std::to_string(d.bytes.size()) +
                              " delivered" + (d.closed ? "" : ", held open") + ")");
    };
    // The final answer's block: past any interim (1xx) blocks.
    int at = 0;
    Block blk = block_at(d.bytes, at);
    while (blk.bodyAt >= 0 && blk.status >= 100 && blk.status < 200 && blk.status != 101) {
        at = blk.bodyAt;
        blk = block_at(d.bytes, at);
    }
    if (blk.status == 0 || blk.status != status) {
        // A status line the check does not read as curl does: at least one block must have ended.
        if (block_at(d.bytes, 0).bodyAt < 0)
            fail("an answer was taken although no header block ended");
        return;
    }
    if (blk.bodyAt < 0)
        fail("an answer was taken although its header block did not end");
    if (status < 200 || status == 204 || status == 304 || mentions(blk, "content-encoding") ||
        mentions(blk, "transfer-encoding:") != header(blk, "transfer-encoding").has_value())
        return;
    const QByteArray rest = d.bytes.mid(blk.bodyAt);
    bool manyTe = false;
    if (const auto te = header(blk, "transfer-encoding", &manyTe)) {
        if (te->toLower() != "chunked" || manyTe)
            return;
        const std::optional<bool> last = reaches_last_chunk(d.bytes, blk.bodyAt);
        if (last && !*last)
            fail("a chunked answer was taken without its last chunk");
        if (body.size() > rest.size())
            fail("the body is longer than what was delivered");
        return;
    }
    bool many = false;
    if (const auto cl = header(blk, "content-length", &many)) {
        const std::optional<long long> n = plain_length(*cl);
        if (!n || many)
            return; // two header lines or a length of its own kind: the client refuses or reads the first
        if (rest.size() < *n)
            fail("an answer was taken although fewer bytes came than its Content-Length");
        if (body != rest.left(int(*n)))
            fail("the body is not the " + std::to_string(*n) + " bytes its Content-Length names");
        return;
    }
    if (mentions(blk, "content-length"))
        return; // a line curl may read as a length
    if (!d.closed)
        fail("an answer without a length was taken before the close");
    if (body != rest)
        fail("the body of an answer without a length is not all that came before the close");
}

QByteArray collected(const Delivered& d, const QString& url) {
    vx::http::Request r;
    r.url = url;
    r.timeoutSec = kWaitSec;
    r.followRedirects = false;
    r.maxReplyBytes = kMaxBody;
    const vx::http::Response resp = vx::http::perform(r);
    check_taken(d, resp.status, resp.body, "perform");
    return resp.body;
}

void streamed(const Delivered& d, const QString& url) {
    vx::http::Request r;
    r.url = url;
    r.timeoutSec = kWaitSec;
    r.followRedirects = false;
    r.maxReplyBytes = kMaxBody;
    QByteArray got;
    r.onData = [&](const char* data, std::size_t size) {
        if (got.size() + qint64(size) > qint64(kMaxBody))
            return false;
        got.append(data, int(size));
        return true;
    };
    const vx::http::Response resp = vx::http::perform(r);
    check_taken(d, resp.status, resp.status / 100 == 2 ? got : resp.body, "perform (streamed)");
}

void kept_alive(const Delivered& d, const QString& url) {
    const vx::http::Session::Reply r =
        g_peer->session->request("GET", url.toStdString(), {}, nullptr, kWaitSec);
    check_taken(d, r.status, QByteArray::fromStdString(r.body), "session");
}

void run(const QByteArray& input) {
    const std::uint64_t h = qHash(input) * 0x9E3779B97F4A7C15ULL;
    const vxfuzz::Delivery how = vxfuzz::Delivery::chosen(h, input.size(), kHoldMs);
    {
        std::lock_guard<std::mutex> g(g_peer->mx);
        g_peer->answer = input;
        g_peer->delivery = how;
    }
    const Delivered d = delivered(input, how);
    const QString url = QStringLiteral("http://127.0.0.1:%1/x").arg(g_peer->raw->port);
    const std::vector<std::pair<const char*, std::function<void()>>> ways{
        {"perform", [&] { collected(d, url); }},
        {"perform (streamed)", [&] { streamed(d, url); }},
        {"session", [&] { kept_alive(d, url); }},
    };
    // A held connection costs a whole-call limit per way: one way is enough there.
    const std::size_t count = how.kind == vxfuzz::Delivery::Hold ? 1 : ways.size();
    for (std::size_t i = 0; i < count; ++i) {
        const auto& [way, call] = ways[(i + h) % ways.size()];
        const auto start = std::chrono::steady_clock::now();
        try {
            call();
        } catch (const vx::http::Error&) {
        }
        const auto took = std::chrono::steady_clock::now() - start;
        if (took > std::chrono::seconds(8))
            throw vxfuzz::Failure(std::string(way) + ": the call outlasted its whole-call limit");
    }
}

QByteArray answer(const QByteArray& head, const QByteArray& body) {
    return head + "\r\n" + body;
}

} // namespace

vxfuzz::Driver vxfuzz::makeDriver() {
    vxfuzz::Driver d;
    d.name = "fuzz_http";
    d.defaultCases = 3000;
    d.maxInputBytes = 8 * 1024;
    d.caseSeconds = 40;
    d.dictionary = {"HTTP/1.1 ",
                    "HTTP/1.0 ",
                    "HTTP/2 ",
                    "200 OK",
                    "100 Continue\r\n\r\n",
                    "101 ",
                    "204 ",
                    "304 ",
                    "302 Found\r\nLocation: /x\r\n",
                    "503 ",
                    "\r\n",
                    "\n",
                    "\r",
                    "\r\n\r\n",
                    "\n\n",
                    "Content-Length: ",
                    "content-length:",
                    "Content-Length : ",
                    "Transfer-Encoding: chunked\r\n",
                    "Transfer-Encoding: gzip, chunked\r\n",
                    "Content-Encoding: gzip\r\n",
                    "Connection: close\r\n",
                    "Connection: keep-alive\r\n",
                    "0\r\n\r\n",
                    "0\r\nX-Trailer: 1\r\n\r\n",
                    ";ext=1",
                    "ffffffffffffffff",
                    "99999999999999999999",
                    "9223372036854775807",
                    "9223372036854775808",
                    "-1",
                    ", ",
                    " \t",
                    QByteArray(1, '\0'),
                    "\xff"};
    d.builtinSeeds = [] {
        return std::vector<QByteArray>{
            answer("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: text/plain\r\n", "hello"),
            answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n",
                   "5;ext=1\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: yes\r\n\r\n"),
            answer("HTTP/1.1 200 OK\r\nConnection: close\r\n", "until the close"),
            answer("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n", "{}"),
            answer("HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n", ""),
            answer("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n", "Not Found"),
            answer("HTTP/1.1 200 OK\r\nContent-Length: 3, 3\r\n", "abc"),
            answer("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n", "abcd"),
            "HTTP/1.1 200 OK\nContent-Length: 2\n\nok",
            "HTTP/1.0 200 OK\r\n\r\nold",
            "HTTP/1.1 200 OK\r\nContent-Le",
        };
    };
    d.setUp = [] {
        g_peer = std::make_unique<Peer>();
        Peer* p = g_peer.get();
        g_peer->raw = std::make_unique<vxfuzz::RawPeer>([p](const QByteArray&) {
            std::lock_guard<std::mutex> g(p->mx);
            return std::make_pair(p->answer, p->delivery);
        });
        vx::http::Session::Options o;
        o.maxReplyBytes = kMaxBody;
        g_peer->session = std::make_unique<vx::http::Session>(o);
    };
    d.run = run;
    d.tearDown = [] {
        if (g_peer)
            g_peer->raw->stop();
        g_peer.reset();
    };
    return d;
}
