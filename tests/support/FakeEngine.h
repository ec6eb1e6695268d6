#pragma once
// A stand-in for the bot engine's control API on 127.0.0.1 (cpp-httplib, a free port): each route
// (method + exact path) answers what the test scripted (status, body, delay); an unscripted one
// answers 404 {"error": "Not found"}. Every request is kept in a journal (method, path, headers,
// body and the body parsed as JSON), and the most requests in flight at once is counted. A route
// scripted as held keeps its requests in flight until release() (or the stand-in's end).
#include <QString>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vxtest {

class FakeEngine {
public:
    FakeEngine();
    ~FakeEngine();
    FakeEngine(const FakeEngine&) = delete;
    FakeEngine& operator=(const FakeEngine&) = delete;

    struct Reply {
        int status = 200;
        std::string body = "{}";
        double delaySec = 0;
        bool held = false; // answered only once release() is called
    };
    void set(const std::string& method, const std::string& path, Reply reply);
    void set_json(const std::string& method, const std::string& path, const nlohmann::ordered_json& body,
                  int status = 200, double delaySec = 0);

    struct Request {
        std::string method;
        std::string path;                           // as sent (percent-encoded)
        std::map<std::string, std::string> headers; // names in lower case
        std::string body;
        nlohmann::ordered_json json; // null when the body is empty or not JSON
        std::string header(const std::string& lowerName) const;
    };
    std::vector<Request> journal() const;
    void clear_journal();
    int max_in_flight() const;
    int in_flight() const;
    // Waits until n requests are in flight (at most ms); false otherwise.
    bool wait_in_flight(int n, int ms) const;
    // Lets the held requests (and those to come) be answered.
    void release();

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    QString root() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
    int m_port = 0;
};

} // namespace vxtest
