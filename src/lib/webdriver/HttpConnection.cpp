/*
 * Sends requests to one driver server through a reusable HTTP session and reports a failed
 * transfer as DriverUnreachableException. An HTTP error status is not judged here: the reply goes
 * back to the caller, who reads status and body.
 */
#include "lib/webdriver/HttpConnection.h"

#include "lib/http/HttpClient.h"
#include "lib/webdriver/Exceptions.h"

#include <vector>

namespace vx::webdriver::detail {

namespace {

vx::http::Session::Options driver_options() {
    vx::http::Session::Options o;
    o.protocols = "http";
    o.noProxy = true;                         // the driver is local
    o.maxReplyBytes = std::size_t(512) << 20; // a page source or a screenshot stays far below it
    o.connectTimeoutSec = 10;
    return o;
}

const std::vector<std::string>& json_headers() {
    static const std::vector<std::string> headers{"Content-Type: application/json;charset=UTF-8",
                                                  "Accept: application/json"};
    return headers;
}

} // namespace

HttpConnection::HttpConnection(std::string baseUrl)
    : m_baseUrl(std::move(baseUrl)), m_session(driver_options()) {
    while (!m_baseUrl.empty() && m_baseUrl.back() == '/')
        m_baseUrl.pop_back();
}

HttpConnection::Reply HttpConnection::request(const char* method, const std::string& path,
                                              const std::string* body, double timeoutSec) {
    try {
        return m_session.request(method, m_baseUrl + path, json_headers(), body, timeoutSec);
    } catch (const vx::http::Error& e) {
        // An oversized answer means the driver did reply, so the message must not say "did not
        // answer" as the general one below does.
        if (e.curlCode() == 23 /* CURLE_WRITE_ERROR: the answer was too large */)
            throw DriverUnreachableException(e.what());
        throw DriverUnreachableException(std::string("Driver at ") + m_baseUrl + " did not answer " + method +
                                         " " + path + ": " + e.what());
    }
}

} // namespace vx::webdriver::detail
