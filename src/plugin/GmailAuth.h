#pragma once
// Gmail sign-in: the OAuth 2.0 installed-application flow (loopback redirect) with a cached
// credentials file, and an authorised client of the Gmail REST interface.
//
// Files, in the working folder: `credentials.json` (the OAuth client as the Google console
// issues it; read only when consent is needed) and `token.pickle` (the cached credentials, as
// JSON: token, refresh_token, token_uri, client_id, client_secret, scopes, expiry), written with
// mode 0600 through a temporary file and a rename, so a crash never leaves half a file.
//
// Sign-in: cached credentials that are valid are used as they are (the file is not rewritten);
// expired ones with a refresh token are refreshed; otherwise, and when the file is unreadable or
// the refresh is refused as `invalid_grant`, consent runs: a one-shot listener on 127.0.0.1 (a
// port the system assigns), PKCE (S256) and a random `state` that the answer must carry, the
// consent page opened with `xdg-open` (an argument vector), the wait limited (120 s). A network
// failure of the refresh keeps the file and fails the sign-in. No token appears in any message.
// Scopes: gmail.readonly and gmail.send (the connector lists, reads and sends only).
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <mutex>
#include <stdexcept>

namespace plugin::gmail {

class GmailError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

const QStringList& scopes();

struct Credentials {
    QString token;
    QString refresh_token;
    QString token_uri;
    QString client_id;
    QString client_secret;
    QStringList scopes;
    QDateTime expiry; // UTC; invalid: unknown
    bool valid() const;
    bool expired() const;
};

struct AuthOptions {
    QString folder;              // of credentials.json and token.pickle; empty: the working folder
    int consentTimeoutSec = 120; // the longest wait for the browser's answer
    double waitSec = 30;         // connect and each wait of a token request
};

// Reads token.pickle; throws GmailError when it is missing or unreadable.
Credentials load_credentials(const QString& path);
void save_credentials(const QString& path, const Credentials& c);

// An authorised client of the REST interface at `api_url` ("https://gmail.googleapis.com").
// Requests refresh the token first once it has expired, and once more after a 401.
class Service {
public:
    Service(Credentials creds, QString token_path, QString api_url, double wait_sec = 30);
    // GET/POST `path` under /gmail/v1/users/; answers the JSON reply. Throws GmailError with the
    // HTTP status and the service's message on a refusal, or the transfer's error.
    nlohmann::ordered_json get(const QString& path, const QList<QPair<QString, QString>>& query = {});
    nlohmann::ordered_json post(const QString& path, const nlohmann::ordered_json& body);
    Credentials credentials() const;

private:
    nlohmann::ordered_json request(const QByteArray& method, const QString& path,
                                   const QList<QPair<QString, QString>>& query, const QByteArray* body);
    void refresh_locked();
    mutable std::mutex m_mx;
    Credentials m_creds;
    QString m_tokenPath;
    QString m_apiUrl;
    double m_waitSec;
};

// Refreshes the access token; throws GmailError ("invalid_grant" in its text when refused so).
void refresh(Credentials& c, double wait_sec);
bool is_invalid_grant(const GmailError& e);

// Signs in as described above; throws GmailError (or the transfer's error) when it fails.
Credentials gmail_sign_in(const AuthOptions& options = {});

} // namespace plugin::gmail
