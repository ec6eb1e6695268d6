#include "lib/http/Session.h"

#include "lib/http/Curl.h"
#include "lib/http/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>

namespace vx::http {

namespace {

struct Sink {
    std::string body;
    std::size_t limit = 0;
    bool overflow = false;
};

size_t on_sink_body(char* data, size_t size, size_t n, void* user) {
    auto* sink = static_cast<Sink*>(user);
    if (sink->body.size() + size * n > sink->limit) {
        sink->overflow = true;
        return 0; // aborts the transfer
    }
    sink->body.append(data, size * n);
    return size * n;
}

bool breaks_line(const std::string& h) {
    return h.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

// One kept-alive handle and what it was last set up with: a request that repeats the previous
// one's header lines, time-outs and method sets none of them again (a poll sends the same request
// each time).
struct Handle {
    CURL* c = nullptr;
    std::vector<std::string> headers;
    curl_slist* list = nullptr;
    bool headersSet = false;
    long connectMs = -1, totalMs = -1, lowSpeedSec = -1;
    std::string verb;
    bool posting = false;

    ~Handle() {
        curl_slist_free_all(list);
        if (c)
            curl_easy_cleanup(c);
    }
    void set_headers(const std::vector<std::string>& lines) {
        if (headersSet && lines == headers)
            return;
        curl_slist* fresh = curl_slist_append(nullptr, "Expect:");
        for (const std::string& h : lines)
            fresh = curl_slist_append(fresh, h.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, fresh);
        curl_slist_free_all(list);
        list = fresh;
        headers = lines;
        headersSet = true;
    }
    void set_option(CURLoption option, long value, long& last) {
        if (value != last) {
            curl_easy_setopt(c, option, value);
            last = value;
        }
    }
};

} // namespace

Session::Session() : Session(Options{}) {}

Session::Session(Options options) : m_options(std::move(options)) {
    detail::global_init();
}

Session::~Session() {
    for (void* h : m_idle)
        delete static_cast<Handle*>(h);
}

std::size_t Session::idle() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_idle.size();
}

void* Session::take() const {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_idle.empty()) {
            void* h = m_idle.back();
            m_idle.pop_back();
            return h;
        }
    }
    CURL* c = curl_easy_init();
    if (!c)
        throw Error("Cannot create an HTTP handle");
    auto* h = new Handle;
    h->c = c;
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    if (m_options.noProxy)
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, m_options.protocols.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_sink_body);
    return h;
}

void Session::give_back(void* handle) const {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_idle.size() < m_options.maxIdle) {
            m_idle.push_back(handle);
            return;
        }
    }
    delete static_cast<Handle*>(handle);
}

Session::Reply Session::request(std::string_view method, const std::string& url,
                                const std::vector<std::string>& headers, const std::string* body,
                                double timeoutSec) const {
    for (const std::string& h : headers)
        if (breaks_line(h))
            throw Error("A header line holds a line break or NUL");
    Handle* h = static_cast<Handle*>(take());
    CURL* c = h->c;
    // The sink is this call's. The body's place stays set (setting it, even to null, makes the
    // handle post), and every post sets its own.
    struct Return {
        const Session* self;
        Handle* h;
        ~Return() {
            curl_easy_setopt(h->c, CURLOPT_WRITEDATA, nullptr);
            self->give_back(h);
        }
    } back{this, h};

    const std::string verb(method);
    Sink sink;
    sink.limit = m_options.maxReplyBytes;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    h->set_headers(headers);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    if (m_options.connectTimeoutSec > 0) {
        h->set_option(CURLOPT_CONNECTTIMEOUT_MS, detail::wait_ms(m_options.connectTimeoutSec), h->connectMs);
        h->set_option(CURLOPT_TIMEOUT_MS, detail::wait_ms(timeoutSec), h->totalMs);
    } else {
        h->set_option(CURLOPT_CONNECTTIMEOUT_MS, detail::wait_ms(timeoutSec), h->connectMs);
        // The whole exchange too, so a peer trickling a byte under each wait still ends it.
        h->set_option(CURLOPT_TIMEOUT_MS, detail::wait_ms(kDefaultCallFactor * timeoutSec), h->totalMs);
        // Each wait for reply data, not the whole exchange: below 1 byte/s for that long aborts.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        h->set_option(CURLOPT_LOW_SPEED_TIME, std::max(1L, (detail::wait_ms(timeoutSec) + 999) / 1000),
                      h->lowSpeedSec);
    }
    static const std::string empty;
    const std::string* sent = body ? body : (verb == "POST" ? &empty : nullptr);
    if (sent) {
        // The body's place and size are this call's; the verb only when it changes.
        if (!h->posting)
            curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, sent->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(sent->size()));
        if (!h->posting || h->verb != verb)
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb == "POST" ? nullptr : verb.c_str());
        h->posting = true;
    } else if (h->posting || h->verb != verb) {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb == "GET" ? nullptr : verb.c_str());
        h->posting = false;
    }
    h->verb = verb;
    const CURLcode rc = curl_easy_perform(c);
    if (sink.overflow)
        throw Error("Answer of " + url + " exceeds " + std::to_string(m_options.maxReplyBytes) + " bytes",
                    CURLE_WRITE_ERROR);
    if (rc != CURLE_OK)
        throw Error(curl_easy_strerror(rc), rc);
    Reply r;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    r.body = std::move(sink.body);
    return r;
}

} // namespace vx::http
