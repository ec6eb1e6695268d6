#pragma once
// make_http_request: the front end's one generic HTTP call. It sends one request and returns the
// reply body as text whatever the status code, or the empty text after any failure (logged on the
// root logger at error level, with secrets in the URL masked); it never throws. Blocking: callers run it off
// the GUI thread (fire_and_forget).
//  - method in any case, sent in upper case
//  - data: the body, sent unchanged as UTF-8 when present and not empty
//  - headers: merged over the default "Content-Type: application/json" (names without case)
//  - timeout: seconds for connecting and for each wait for reply data
//  - total_timeout: seconds for the whole call when above 0 (a peer that trickles its reply ends too)
//  - redirects are followed; TLS is verified; a URL without http(s) scheme is refused
#include <QString>
#include <QVariantMap>

#include <optional>

namespace utils {

// The URL as it may appear in a log: a password in the user part and the values of query
// parameters named like secrets (password, token, key, secret, auth, signature) become "***".
QString mask_url(const QString& url);

QString make_http_request(const QString& method, const QString& url,
                          const std::optional<QString>& data = std::nullopt, const QVariantMap& headers = {},
                          double timeout = 30, double total_timeout = 0);

} // namespace utils
