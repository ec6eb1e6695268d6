#pragma once
// A plain HTTP/1.1 client on one TCP connection to 127.0.0.1, for tests that need exact control
// over what is sent (Host, Origin, methods, bodies, several requests on one connection) and see
// exactly what comes back (status, headers, body). Blocking, with a 10 s time-out per read.
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vxtest {

struct HttpReply {
    int status = 0;                             // 0: no answer (connection closed or time-out)
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
    std::string header(const std::string& lowerName) const;
    bool has(const std::string& lowerName) const { return headers.count(lowerName) > 0; }
};

using Headers = std::vector<std::pair<std::string, std::string>>;

class RawHttp {
public:
    explicit RawHttp(int port);
    ~RawHttp();
    RawHttp(const RawHttp&) = delete;
    RawHttp& operator=(const RawHttp&) = delete;

    // Sends bytes as they are and reads one answer (HEAD: headers only).
    HttpReply exchange(const std::string& bytes, bool head = false);
    // A request with Host 127.0.0.1:<port> (unless headers give one), Content-Length for a body,
    // and the extra headers in order; on a new connection when the server closed the last one
    // ("Connection: close", as after its keep-alive limit).
    HttpReply request(const std::string& method, const std::string& target, const std::string& body = {},
                      const Headers& headers = {});
    // Whether the server has closed the connection (reads nothing within ms).
    bool closed_by_server(int ms = 2000);

    // One request on a connection of its own.
    static HttpReply once(int port, const std::string& method, const std::string& target,
                          const std::string& body = {}, const Headers& headers = {});
    // A JSON request (Content-Type application/json).
    static HttpReply json(int port, const std::string& method, const std::string& target,
                          const std::string& body = {}, Headers headers = {});

private:
    bool fill(int timeoutMs);
    void connect_now();
    int m_fd = -1;
    bool m_closed = false;
    int m_port;
    std::string m_buf;
};

} // namespace vxtest
