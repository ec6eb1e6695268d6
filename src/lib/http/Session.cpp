#include "lib/http/Session.h"

#include "lib/http/Curl.h"
#include "lib/http/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <memory>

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

// One kept-alive connection pool: a multi handle, whose connection cache keeps the connections
// its requests opened. Each request runs on an easy handle of its own, made for it and cleaned up
// after it. (An easy handle used for a second request keeps, in libcurl 7.88, a pointer into the
// header store of the first, freed when the second starts; a folded header line in the second
// answer then makes libcurl read and write through it.)
struct Pool {
    CURLM* m = nullptr;
    ~Pool() {
        if (m)
            curl_multi_cleanup(m);
    }
};

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Runs one transfer of `c` on the pool, as curl_easy_perform runs one on its own.
CURLcode run_on(CURLM* m, CURL* c) {
    if (curl_multi_add_handle(m, c) != CURLM_OK)
        return CURLE_FAILED_INIT;
    int running = 1;
    CURLcode rc = CURLE_OK;
    while (running) {
        if (curl_multi_perform(m, &running) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        if (running && curl_multi_poll(m, nullptr, 0, 1000, nullptr) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m, &left))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == c)
            rc = msg->data.result;
    curl_multi_remove_handle(m, c);
    return rc;
}

} // namespace

Session::Session() : Session(Options{}) {}

Session::Session(Options options) : m_options(std::move(options)) {
    detail::global_init();
}

Session::~Session() {
    for (void* p : m_idle)
        delete static_cast<Pool*>(p);
}

std::size_t Session::idle() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_idle.size();
}

void* Session::take() const {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_idle.empty()) {
            void* p = m_idle.back();
            m_idle.pop_back();
            return p;
        }
    }
    auto* p = new Pool;
    p->m = curl_multi_init();
    if (!p->m) {
        delete p;
        throw Error("Cannot create an HTTP handle");
    }
    return p;
}

void Session::give_back(void* pool) const {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_idle.size() < m_options.maxIdle) {
            m_idle.push_back(pool);
            return;
        }
    }
    delete static_cast<Pool*>(pool);
}

Session::Reply Session::request(std::string_view method, const std::string& url,
                                const std::vector<std::string>& headers, const std::string* body,
                                double timeoutSec) const {
    for (const std::string& h : headers)
        if (breaks_line(h))
            throw Error("A header line holds a line break or NUL");
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy)
        throw Error("Cannot create an HTTP handle");
    CURL* c = easy.get();
    std::unique_ptr<curl_slist, ListDeleter> list(curl_slist_append(nullptr, "Expect:"));
    for (const std::string& h : headers)
        list.reset(curl_slist_append(list.release(), h.c_str()));

    const std::string verb(method);
    Sink sink;
    sink.limit = m_options.maxReplyBytes;
    detail::HeaderFrame frame;
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    if (m_options.noProxy)
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, m_options.protocols.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_sink_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &detail::on_frame_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &frame);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    if (m_options.connectTimeoutSec > 0) {
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, detail::wait_ms(m_options.connectTimeoutSec));
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, detail::wait_ms(timeoutSec));
    } else {
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, detail::wait_ms(timeoutSec));
        // The whole exchange too, so a peer trickling a byte under each wait still ends it.
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, detail::wait_ms(kDefaultCallFactor * timeoutSec));
        // Each wait for reply data, not the whole exchange: below 1 byte/s for that long aborts.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, std::max(1L, (detail::wait_ms(timeoutSec) + 999) / 1000));
    }
    static const std::string empty;
    const std::string* sent = body ? body : (verb == "POST" ? &empty : nullptr);
    if (sent) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, sent->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(sent->size()));
        if (verb != "POST")
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb.c_str());
    } else if (verb != "GET") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }

    Pool* pool = static_cast<Pool*>(take());
    const CURLcode rc = run_on(pool->m, c);
    give_back(pool);
    if (sink.overflow)
        throw Error("Answer of " + url + " exceeds " + std::to_string(m_options.maxReplyBytes) + " bytes",
                    CURLE_WRITE_ERROR);
    detail::throw_if_refused(frame);
    if (rc == CURLE_OK || rc == CURLE_PARTIAL_FILE)
        detail::throw_if_cut(frame);
    if (rc != CURLE_OK)
        throw Error(detail::failure_text(rc, nullptr), rc);
    Reply r;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    r.body = std::move(sink.body);
    return r;
}

} // namespace vx::http
