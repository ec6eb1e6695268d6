#pragma once
// A supplier site for the adapter tests: cpp-httplib on 127.0.0.1 (a free port) serving the
// pages of tests/fixtures/sites/<label>/ as its site.json describes them, with what the tests
// need of a real site: a log-in that sets a session cookie ("fixture_session", a name that the
// runtime's cookie test does not take for a log-in), pages that need the session, per-part-number
// result pages, a no-result page, a captcha page the test can switch on and off, session
// expiry, delayed answers, and a record of every request (path, decoded query, form fields).
//
// site.json:
//   {"user": "...", "password": "...",            credentials the log-in accepts
//    "logged_out": "file" | "login_redirect": "/path",   what a session page answers without one
//    "captcha": "file",                            answered for session and search routes while on
//    "routes": [{"path": "/p", "prefix": false, "method": "GET"|"POST"|"ANY",
//                "page": "file", "status": 200, "session": false, "content_type": "text/html",
//                "download": "name",               answered as an attachment of that name
//                "login": {"user": "field", "password": "field", "then": "/path"},
//                "pn": {"query": "key"} | {"form": "key"} | {"path": "/prefix/"},
//                "results": {"<part number>": "file", "*": "file for any other"}, "none": "file",
//                "none_status": 404}]}
// Pages are read at each request; "{{pn}}" becomes the request's part number (HTML-escaped)
// and "{{root}}" the site's address.
#include <QString>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vxtest::sites {

class FixtureSite {
public:
    explicit FixtureSite(const QString& label);
    ~FixtureSite();
    FixtureSite(const FixtureSite&) = delete;
    FixtureSite& operator=(const FixtureSite&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" + path
    QString root(const QString& path = QString()) const;
    QString user() const;
    QString password() const;

    // While on, session and search routes answer the captcha page.
    void set_captcha(bool on);
    // Every session ends: the next page that needs one answers the logged-out page.
    void expire_sessions();
    // Answers for that part number (and, with an empty part number, every answer) wait first.
    void set_delay(const QString& pn, double seconds);
    // From now on the page file `file` is answered with the file `other` (a variant of a page).
    void serve_instead(const QString& file, const QString& other);
    int logins() const;
    int failed_logins() const;

    struct Request {
        std::string method;
        std::string path;
        std::vector<std::pair<std::string, std::string>> query; // decoded
        std::vector<std::pair<std::string, std::string>> form;  // decoded, url-encoded bodies
        std::string cookie;
        std::string pn;                                  // the part number the route read, if any
        std::string value(const std::string& key) const; // first query or form value
    };
    std::vector<Request> requests() const;
    std::vector<Request> requests_to(const std::string& path) const;
    void clear_requests();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
    int m_port = 0;
};

// Percent-decoding with "+" as a blank, as form bodies and queries are written.
std::string form_decode(const std::string& text);

} // namespace vxtest::sites
