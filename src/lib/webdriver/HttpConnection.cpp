#include "lib/webdriver/HttpConnection.h"

#include "lib/webdriver/Exceptions.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace vx::webdriver::detail {

namespace {

// An answer larger than this is refused (a page source or a screenshot stays far below it).
constexpr size_t MAX_REPLY_BYTES = size_t(512) << 20;
constexpr size_t MAX_IDLE_HANDLES = 16;
constexpr long CONNECT_TIMEOUT_MS = 10000;

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
    std::string body;
    bool overflow = false;
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* sink = static_cast<Sink*>(user);
    if (sink->body.size() + size * n > MAX_REPLY_BYTES) {
        sink->overflow = true;
        return 0; // aborts the transfer
    }
    sink->body.append(data, size * n);
    return size * n;
}

curl_slist* json_headers() {
    static curl_slist* headers = [] {
        curl_slist* h = nullptr;
        h = curl_slist_append(h, "Content-Type: application/json;charset=UTF-8");
        h = curl_slist_append(h, "Accept: application/json");
        h = curl_slist_append(h, "Expect:");
        return h;
    }();
    return headers;
}

} // namespace

HttpConnection::HttpConnection(std::string baseUrl) : m_baseUrl(std::move(baseUrl)) {
    global_init();
    while (!m_baseUrl.empty() && m_baseUrl.back() == '/')
        m_baseUrl.pop_back();
}

HttpConnection::~HttpConnection() {
    for (void* h : m_idle)
        curl_easy_cleanup(static_cast<CURL*>(h));
}

void* HttpConnection::take() {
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
        throw DriverUnreachableException("Cannot create an HTTP handle for " + m_baseUrl);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*"); // the driver is local: never through a proxy
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, CONNECT_TIMEOUT_MS);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, json_headers());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    return c;
}

void HttpConnection::give_back(void* handle) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_idle.size() < MAX_IDLE_HANDLES) {
            m_idle.push_back(handle);
            return;
        }
    }
    curl_easy_cleanup(static_cast<CURL*>(handle));
}

HttpConnection::Reply HttpConnection::request(const char* method, const std::string& path,
                                              const std::string* body, double timeoutSec) {
    CURL* c = static_cast<CURL*>(take());
    struct Return {
        HttpConnection* self;
        CURL* c;
        ~Return() { self->give_back(c); }
    } back{this, c};

    const std::string url = m_baseUrl + path;
    Sink sink;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    // Never 0 (no time-out at all for curl) and never past what a long fits.
    const double waitMs = std::clamp(std::ceil(timeoutSec * 1000), 1.0, 7.0 * 24 * 3600 * 1000);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::isnan(waitMs) ? 1.0 : waitMs));
    if (body) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, std::string_view(method) == "GET" ? nullptr : method);
    }
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
    if (sink.overflow)
        throw DriverUnreachableException("Answer of " + url + " exceeds " + std::to_string(MAX_REPLY_BYTES) +
                                         " bytes");
    if (rc != CURLE_OK)
        throw DriverUnreachableException(std::string("Driver at ") + m_baseUrl + " did not answer " + method +
                                         " " + path + ": " + curl_easy_strerror(rc));
    Reply r;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    r.body = std::move(sink.body);
    return r;
}

} // namespace vx::webdriver::detail
