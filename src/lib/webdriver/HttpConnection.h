#pragma once
// Keep-alive HTTP to one WebDriver server. Idle libcurl handles are pooled; a call takes one
// (creating it when none is idle) under the pool's lock, runs its request without any lock, and
// gives it back, so calls on several threads run side by side. Private to the WebDriver client.
#include <mutex>
#include <string>
#include <vector>

namespace vx::webdriver::detail {

class HttpConnection {
public:
    explicit HttpConnection(std::string baseUrl);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    struct Reply {
        long status = 0;
        std::string body;
    };
    // method GET, POST or DELETE; path from the server root ("/session/.../url"); body: the JSON text,
    // or null for none. timeoutSec bounds the whole exchange. A transfer failure (refused, reset,
    // time-out, oversized answer) throws DriverUnreachableException.
    Reply request(const char* method, const std::string& path, const std::string* body, double timeoutSec);

    const std::string& base_url() const { return m_baseUrl; }

private:
    void* take();
    void give_back(void* handle);

    std::string m_baseUrl;
    std::mutex m_lock; // guards m_idle only
    std::vector<void*> m_idle;
};

} // namespace vx::webdriver::detail
