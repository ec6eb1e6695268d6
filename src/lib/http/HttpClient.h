#pragma once
// A small blocking HTTP client over libcurl: one request, one response. Only http and https URLs
// are accepted (a URL without a scheme is refused, never guessed), also on redirects. TLS
// certificates are verified against the system trust store. Each call is independent; calls on
// several threads at once are fine.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>

namespace vx::http {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// A transfer failure: invalid URL, name resolution, refused or reset connection, time-out, TLS,
// too many redirects, an answer over the size cap, an answer cut short (CURLE_PARTIAL_FILE: it
// ended inside its header block or before its body was whole) or framed past reading
// (CURLE_WEIRD_SERVER_REPLY: a Content-Length that is no length, or two that differ).
class Error : public std::runtime_error {
public:
    Error(const std::string& what, int curlCode = 0) : std::runtime_error(what), m_code(curlCode) {}
    int curlCode() const { return m_code; }

private:
    int m_code;
};

// Whether the failure is an answer that came but not whole, or framed past reading (the codes
// above), rather than a peer that cannot be reached.
bool is_broken_answer(const Error& e);

// Receives a streamed reply's bytes as they arrive. Answering false stops the transfer at once
// (perform then throws Error with curlCode CURLE_WRITE_ERROR); an exception thrown here stops it
// too and reaches perform's caller unchanged (a cancelled progress display, for instance). It is
// not called once the whole-call limit has passed (the call then times out), so a callback that
// takes its time carries the call past that limit by one call's time at most.
using DataCallback = std::function<bool(const char* data, std::size_t size)>;

// Told how far the reply under way has come: its body bytes received so far and the length its
// header announced (0 while unknown or when it names none). Called after each read and about once
// a second while the peer is silent, so a check made here (a cancelled progress display) is heard
// even then. An exception thrown here stops the transfer and reaches perform's caller unchanged.
using ProgressCallback = std::function<void(long long received, long long expected)>;

// The whole-call limit of a request that sets none, in multiples of its per-read time-out.
inline constexpr double kDefaultCallFactor = 4;

struct Request {
    QByteArray method = "GET"; // sent in upper case
    QString url;
    Headers headers;                // sent as given, in order
    std::optional<QByteArray> body; // no value: no body
    double timeoutSec = 30;         // connect limit, and the longest wait for reply data
    // Redirects: 303 and 302 continue as GET (HEAD stays HEAD), 301 turns POST into GET, 307 and
    // 308 keep method and body; every other hop drops the body and its Content-Type, and an
    // Authorization header is dropped when the host changes or https falls back to http.
    bool followRedirects = true;
    long maxRedirects = 30;
    // Longest time for the whole call, redirects included; 0: kDefaultCallFactor times
    // timeoutSec. There is always such a limit.
    double totalTimeoutSec = 0;
    // Set: the body of a 2xx reply goes to this callback as it arrives and Response::body stays
    // empty; the body of any other status is collected as usual (an error text is small).
    DataCallback onData;
    // The most a collected body may hold (also the body of a non-2xx streamed reply); a larger
    // answer ends the transfer with Error (curlCode CURLE_FILESIZE_EXCEEDED) before it is stored.
    // Streamed 2xx data is the callback's to bound. Headers are capped at 256 KiB a call alike.
    std::size_t maxReplyBytes = std::size_t(64) << 20;
    // Set: told the progress of each exchange (redirect hops each start again from 0).
    ProgressCallback onProgress;
    // Every encoding curl can decode is offered and the body is handed over decoded; false: none is
    // offered and the body comes byte for byte as sent (a file checked against its checksum).
    bool decodeBody = true;
};

struct Response {
    long status = 0;
    Headers headers; // of the final response
    QByteArray body;
    QString effectiveUrl; // after redirects
    // First value of a header (name compared without case), empty when absent.
    QByteArray header(const QByteArray& name) const;
};

// Throws Error when the URL has no http(s) scheme, before anything is sent.
void check_url(const QString& url);

// Sends the request and waits for the whole response. Any status code is a response, provided it
// came whole: its header block ended, and its body by its own framing (its Content-Length, its
// last chunk, or the close when it names neither); anything less throws Error. A header
// whose name or value would break the header line (line break, NUL; colon or blank in the name)
// throws Error; a method that is not one plain word throws std::invalid_argument. Neither sends
// anything.
Response perform(const Request& request);

} // namespace vx::http
