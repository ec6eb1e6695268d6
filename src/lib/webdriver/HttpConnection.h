#pragma once
// Keep-alive HTTP to one WebDriver server, over the pooled handles of vx::http::Session: calls on
// several threads run side by side, each on its own connection. Private to the WebDriver client.
#include "lib/http/Session.h"

#include <string>

namespace vx::webdriver::detail {

class HttpConnection {
public:
    explicit HttpConnection(std::string baseUrl);
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    using Reply = vx::http::Session::Reply;
    // method GET, POST or DELETE; path from the server root ("/session/.../url"); body: the JSON text,
    // or null for none. timeoutSec bounds the whole exchange. A transfer failure (refused, reset,
    // time-out, oversized answer) throws DriverUnreachableException.
    Reply request(const char* method, const std::string& path, const std::string* body, double timeoutSec);

    const std::string& base_url() const { return m_baseUrl; }

private:
    std::string m_baseUrl;
    vx::http::Session m_session;
};

} // namespace vx::webdriver::detail
