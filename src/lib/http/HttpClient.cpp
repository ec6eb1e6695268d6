#include "lib/http/HttpClient.h"

#include "lib/http/Curl.h"

#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <regex>

namespace vx::http {

namespace {

// Where a reply's body goes: 2xx data to the caller's callback when there is one, anything else
// collected up to the cap.
struct StreamSink {
    CURL* curl = nullptr;
    const DataCallback* onData = nullptr;
    const ProgressCallback* onProgress = nullptr;
    QByteArray* body = nullptr;
    std::size_t limit = 0;
    // The whole call's end. curl looks at its own limit only between its rounds of reads, and a
    // round may hand over a hundred pieces, so a callback that takes its time would carry the call
    // far past it: every piece is held against the deadline before it is handed over.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    std::exception_ptr error; // thrown by a callback, rethrown after the transfer
    bool stopped = false;
    bool overflow = false;
    bool late = false; // a piece came after the deadline
};

bool past_deadline(StreamSink* sink) {
    if (std::chrono::steady_clock::now() < sink->deadline)
        return false;
    sink->late = true;
    return true;
}

// Appends to the collected body; false (and overflow set) when that would pass the cap.
bool collect(StreamSink* sink, const char* data, size_t len) {
    const auto held = static_cast<std::size_t>(sink->body->size());
    if (len > sink->limit || held > sink->limit - len) {
        sink->overflow = true;
        return false;
    }
    sink->body->append(data, static_cast<int>(len));
    return true;
}

size_t on_collected_body(char* data, size_t size, size_t n, void* user) {
    auto* sink = static_cast<StreamSink*>(user);
    if (past_deadline(sink))
        return 0;
    return collect(sink, data, size * n) ? size * n : 0;
}

size_t on_stream(char* data, size_t size, size_t n, void* user) {
    auto* sink = static_cast<StreamSink*>(user);
    const size_t len = size * n;
    if (past_deadline(sink))
        return 0;
    long status = 0;
    curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300)
        return collect(sink, data, len) ? len : 0;
    try {
        if ((*sink->onData)(data, len))
            return len;
        sink->stopped = true;
    } catch (...) {
        sink->error = std::current_exception();
    }
    return 0; // anything but len ends the transfer with CURLE_WRITE_ERROR
}

int on_progress(void* user, curl_off_t expected, curl_off_t received, curl_off_t, curl_off_t) {
    auto* sink = static_cast<StreamSink*>(user);
    try {
        (*sink->onProgress)(static_cast<long long>(received), static_cast<long long>(expected));
        return 0;
    } catch (...) {
        // No exception may cross libcurl: kept, and the transfer stops (CURLE_ABORTED_BY_CALLBACK).
        sink->error = std::current_exception();
        return 1;
    }
}

// An HTTP method must be a token: letters, digits and a few marks, no blank or control character
// that could end the request line early.
bool is_token(const QByteArray& s) {
    if (s.isEmpty())
        return false;
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) || std::strchr("!#$%&'*+-.^_`|~", c)) || u >= 0x80)
            return false;
    }
    return true;
}

// A header line must stay one line: no line break or NUL anywhere, no colon or blank in the name.
void check_header(const QByteArray& name, const QByteArray& value) {
    bool ok = !name.isEmpty();
    for (const char c : name)
        ok = ok && c != ':' && !std::isspace(static_cast<unsigned char>(c)) && c != '\0';
    if (!ok)
        throw Error("Invalid header name '" + name.toStdString() + "'", CURLE_BAD_FUNCTION_ARGUMENT);
    for (const char c : value)
        if (c == '\r' || c == '\n' || c == '\0')
            throw Error("Invalid return character or leading space in header: " + name.toStdString(),
                        CURLE_BAD_FUNCTION_ARGUMENT);
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

} // namespace

bool is_broken_answer(const Error& e) {
    return e.curlCode() == CURLE_PARTIAL_FILE || e.curlCode() == CURLE_WEIRD_SERVER_REPLY;
}

QByteArray Response::header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

void check_url(const QString& url) {
    static const std::regex scheme("^([A-Za-z][A-Za-z0-9+.-]*)://");
    const std::string u = url.toStdString();
    std::smatch m;
    if (!std::regex_search(u, m, scheme))
        throw Error("Invalid URL '" + u + "': No scheme supplied. Perhaps you meant https://" + u + "?",
                    CURLE_URL_MALFORMAT);
    const QString s = QString::fromStdString(m[1].str()).toLower();
    if (s != QLatin1String("http") && s != QLatin1String("https"))
        throw Error("No connection adapters were found for '" + u + "'", CURLE_UNSUPPORTED_PROTOCOL);
}

namespace {

// One exchange, redirects not followed; *location receives the target of a redirect reply. The
// exchange ends by `deadline` (the whole call's), totalMs from now.
Response perform_once(const Request& request, QString* location, long totalMs,
                      std::chrono::steady_clock::time_point deadline) {
    detail::global_init();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        throw Error("could not create a transfer handle");
    CURL* c = curl.get();
    Response resp;
    char errbuf[CURL_ERROR_SIZE] = {0};
    const QByteArray url = request.url.toUtf8();
    const QByteArray method = request.method.toUpper();

    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L); // followed by perform(), hop by hop
    if (request.decodeBody)
        curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, ""); // every encoding curl can decode
    const long timeoutMs = detail::wait_ms(request.timeoutSec);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    // No byte for `timeout` seconds while waiting for the reply ends the transfer.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, (timeoutMs + 999) / 1000));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, std::max(1L, totalMs));
    StreamSink sink;
    sink.deadline = deadline;
    sink.curl = c;
    sink.onData = &request.onData;
    sink.body = &resp.body;
    sink.limit = std::min<std::size_t>(request.maxReplyBytes, INT_MAX / 2); // what a QByteArray holds
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, request.onData ? on_stream : on_collected_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    if (request.onProgress) {
        sink.onProgress = &request.onProgress;
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &sink);
    }
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, detail::on_frame_header);
    detail::HeaderFrame frame;
    frame.headers = &resp.headers;
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &frame);

    const bool hasBody = request.body.has_value();
    if (method == "GET" && !hasBody) {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L); // 301/302/303 then continue as GET, as browsers do
    } else {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.constData());
    }
    if (hasBody) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, request.body->constData());
    } else if (method == "POST") {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, 0L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, "");
    }

    curl_slist* list = nullptr;
    for (const auto& h : request.headers)
        list = curl_slist_append(list, (h.first + ": " + h.second).constData());
    list = curl_slist_append(list, "Expect:"); // no 100-continue round trip
    if (!hasBody && method != "GET" && method != "HEAD" && method != "POST")
        list = curl_slist_append(list, "Content-Length: 0"); // a body-less PUT/DELETE/... says so
    std::unique_ptr<curl_slist, SlistDeleter> headerList(list);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);

    const CURLcode rc = curl_easy_perform(c);
    if (sink.error)
        std::rethrow_exception(sink.error);
    if (sink.stopped)
        throw Error("Transfer stopped by the receiver", CURLE_WRITE_ERROR);
    if (sink.late)
        throw Error("Request timed out (whole call)", CURLE_OPERATION_TIMEDOUT);
    if (sink.overflow)
        throw Error("The answer is longer than " + std::to_string(sink.limit) + " bytes",
                    CURLE_FILESIZE_EXCEEDED);
    detail::throw_if_refused(frame);
    if (rc == CURLE_OK || rc == CURLE_PARTIAL_FILE)
        detail::throw_if_cut(frame); // cut in the headers: said so, whatever curl made of it
    if (rc != CURLE_OK) {
        std::string text = detail::failure_text(rc, errbuf);
        if (rc == CURLE_OPERATION_TIMEDOUT && text.find("timed out") == std::string::npos)
            text = "Request timed out (whole call): " + text;
        throw Error(text, rc);
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &resp.status);
    char* effective = nullptr;
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective)
        resp.effectiveUrl = QString::fromUtf8(effective);
    char* target = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &target);
    *location = target ? QString::fromUtf8(target) : QString();
    return resp;
}

bool same_header(const QByteArray& a, const char* b) {
    return a.compare(QByteArray(b), Qt::CaseInsensitive) == 0;
}

void drop_header(Headers& headers, const char* name) {
    for (int i = headers.size() - 1; i >= 0; --i)
        if (same_header(headers[i].first, name))
            headers.removeAt(i);
}

} // namespace

Response perform(const Request& request) {
    check_url(request.url);
    if (!is_token(request.method.toUpper()))
        throw std::invalid_argument("method must be a single word without blanks or control characters: '" +
                                    request.method.toStdString() + "'");
    for (const auto& h : request.headers)
        check_header(h.first, h.second);

    Request hop = request;
    hop.method = request.method.toUpper();
    using Clock = std::chrono::steady_clock;
    // Every call has a whole-call deadline: a peer that trickles a byte under each per-read
    // time-out must still end it.
    const double totalSec =
        request.totalTimeoutSec > 0 ? request.totalTimeoutSec : kDefaultCallFactor * request.timeoutSec;
    const auto deadline = Clock::now() + std::chrono::milliseconds(detail::wait_ms(totalSec));
    for (long hops = 0;; ++hops) {
        const long totalMs = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (totalMs <= 0)
            throw Error("Request timed out (whole call)", CURLE_OPERATION_TIMEDOUT);
        QString location;
        Response resp = perform_once(hop, &location, totalMs, deadline);
        const long st = resp.status;
        const bool redirect = st == 301 || st == 302 || st == 303 || st == 307 || st == 308;
        if (!request.followRedirects || !redirect || location.isEmpty())
            return resp;
        if (hops >= request.maxRedirects)
            throw Error("Exceeded " + std::to_string(request.maxRedirects) + " redirects.",
                        CURLE_TOO_MANY_REDIRECTS);
        check_url(location);
        // The method and body for the next hop, as browsers and the usual HTTP libraries do it:
        // 303 (and 302) continue as GET, 301 turns a POST into a GET; only 307 and 308 resend the body.
        if ((st == 303 || st == 302) && hop.method != "HEAD")
            hop.method = "GET";
        if (st == 301 && hop.method == "POST")
            hop.method = "GET";
        if (st != 307 && st != 308) {
            hop.body.reset();
            drop_header(hop.headers, "Content-Type");
            drop_header(hop.headers, "Content-Length");
            drop_header(hop.headers, "Transfer-Encoding");
        }
        // Credentials stay with their host: dropped when the host changes or https falls to http.
        const QUrl from(hop.url), to(location);
        if (from.host().compare(to.host(), Qt::CaseInsensitive) != 0 ||
            (from.scheme().toLower() == QLatin1String("https") &&
             to.scheme().toLower() == QLatin1String("http")))
            drop_header(hop.headers, "Authorization");
        hop.url = location;
    }
}

} // namespace vx::http
