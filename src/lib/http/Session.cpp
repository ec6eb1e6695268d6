#include "lib/http/Session.h"

#include "lib/http/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>

namespace vx::http {

namespace {

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
    std::string body;
    std::size_t limit = 0;
    bool overflow = false;
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* sink = static_cast<Sink*>(user);
    if (sink->body.size() + size * n > sink->limit) {
        sink->overflow = true;
        return 0; // aborts the transfer
    }
    sink->body.append(data, size * n);
    return size * n;
}

// Milliseconds for curl: never 0 (no limit at all for curl) and never past what a long holds.
long wait_ms(double seconds) {
    const double ms = std::clamp(std::ceil(seconds * 1000), 1.0, 7.0 * 24 * 3600 * 1000);
    return static_cast<long>(std::isnan(ms) ? 1.0 : ms);
}

bool breaks_line(const std::string& h) {
    return h.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

} // namespace

Session::Session() : Session(Options{}) {}

Session::Session(Options options) : m_options(std::move(options)) {
    global_init();
}

Session::~Session() {
    for (void* h : m_idle)
        curl_easy_cleanup(static_cast<CURL*>(h));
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
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    if (m_options.noProxy)
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, m_options.protocols.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    return c;
}

void Session::give_back(void* handle) const {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_idle.size() < m_options.maxIdle) {
            m_idle.push_back(handle);
            return;
        }
    }
    curl_easy_cleanup(static_cast<CURL*>(handle));
}

Session::Reply Session::request(std::string_view method, const std::string& url,
                                const std::vector<std::string>& headers, const std::string* body,
                                double timeoutSec) const {
    for (const std::string& h : headers)
        if (breaks_line(h))
            throw Error("A header line holds a line break or NUL");
    CURL* c = static_cast<CURL*>(take());
    curl_slist* list = nullptr;
    struct Return {
        const Session* self;
        CURL* c;
        curl_slist** list;
        ~Return() {
            curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
            curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
            curl_slist_free_all(*list);
            self->give_back(c);
        }
    } back{this, c, &list};

    list = curl_slist_append(list, "Expect:");
    for (const std::string& h : headers)
        list = curl_slist_append(list, h.c_str());
    const std::string verb(method);
    Sink sink;
    sink.limit = m_options.maxReplyBytes;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    if (m_options.connectTimeoutSec > 0) {
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, wait_ms(m_options.connectTimeoutSec));
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, wait_ms(timeoutSec));
    } else {
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, wait_ms(timeoutSec));
        // The whole exchange too, so a peer trickling a byte under each wait still ends it.
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, wait_ms(kDefaultCallFactor * timeoutSec));
        // Each wait for reply data, not the whole exchange: below 1 byte/s for that long aborts.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, (wait_ms(timeoutSec) + 999) / 1000));
    }
    static const std::string empty;
    const std::string* sent = body ? body : (verb == "POST" ? &empty : nullptr);
    if (sent) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, sent->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(sent->size()));
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb == "POST" ? nullptr : verb.c_str());
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb == "GET" ? nullptr : verb.c_str());
    }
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
