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
// the refresh is refused as `invalid_grant`, consent runs: a listener on 127.0.0.1 (a port
// the system assigns; GmailAuthListener.h), PKCE (S256) and a random `state` that the answer must carry, the
// consent page opened with `xdg-open` (an argument vector), the wait limited (120 s). A network
// failure of the refresh keeps the file and fails the sign-in. No token appears in any message.
// Scopes: gmail.readonly and gmail.send (the connector lists, reads and sends only).
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstddef>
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

// Caps on what the services may send: a token answer is a few hundred bytes; a REST answer holds
// at most one raw mail (Gmail takes mails up to 25 MB, 34 MB as base64).
inline constexpr std::size_t kMaxTokenAnswerBytes = std::size_t(64) << 10;
inline constexpr std::size_t kMaxRestAnswerBytes = std::size_t(64) << 20;
inline constexpr int kMaxCredentialsBytes = 1 << 20;

struct AuthOptions {
    QString folder;              // of credentials.json and token.pickle; empty: the working folder
    int consentTimeoutSec = 120; // the longest wait for the browser's answer
    double waitSec = 30;         // connect and each wait of a request (the whole call: a few times it)
    std::size_t maxTokenAnswerBytes = kMaxTokenAnswerBytes; // larger answers fail the request
    std::size_t maxRestAnswerBytes = kMaxRestAnswerBytes;
};

// Reads token.pickle; throws GmailError when it is missing or unreadable, or when it is readable
// by others and cannot be made owner-only (it is made so otherwise). An `expiry` that is present
// but unreadable reads as expired.
Credentials load_credentials(const QString& path);
// The same from the file's bytes; throws GmailError.
Credentials read_credentials(const QByteArray& bytes);
void save_credentials(const QString& path, const Credentials& c);

// An authorised client of the REST interface at `api_url` ("https://gmail.googleapis.com").
// Requests refresh the token first once it has expired, and once more after a 401.
class Service {
public:
    Service(Credentials creds, QString token_path, QString api_url, double wait_sec = 30,
            std::size_t max_answer_bytes = kMaxRestAnswerBytes,
            std::size_t max_token_answer_bytes = kMaxTokenAnswerBytes);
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
    std::size_t m_maxAnswerBytes;
    std::size_t m_maxTokenAnswerBytes;
};

// A REST answer's JSON (an empty body: an empty object); throws GmailError.
nlohmann::ordered_json read_rest_answer(const QByteArray& body);
// Takes the access token, refresh token and expiry of a token answer into c; throws GmailError
// (not JSON, no access token). An `expires_in` out of range is bounded: below zero expires at
// once, past a year counts as a year.
void take_token_answer(Credentials& c, const QByteArray& body);

// Refreshes the access token; throws GmailError ("invalid_grant" in its text when refused so).
void refresh(Credentials& c, double wait_sec, std::size_t max_answer_bytes = kMaxTokenAnswerBytes);
bool is_invalid_grant(const GmailError& e);

// Signs in as described above; throws GmailError (or the transfer's error) when it fails.
Credentials gmail_sign_in(const AuthOptions& options = {});

} // namespace plugin::gmail
