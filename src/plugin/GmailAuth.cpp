/*
 * Gets, keeps and renews the OAuth credentials for Gmail and makes the authorised REST calls.
 * gmail_sign_in tries the cached file, then a refresh, then the consent in the browser, and saves
 * what it newly obtained. Refresh and consent both go through token_request and take_token_answer.
 * A Service then owns the credentials: under its mutex it renews them when they run out or Gmail
 * answers 401, and writes them back to the same file. Failures are reported as GmailError.
 */
#include "plugin/GmailAuth.h"

#include "plugin/GmailAuthListener.h"
#include "plugin/PrivateFile.h"

#include "lib/http/HttpClient.h"
#include "lib/text/PyJson.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>

namespace plugin::gmail {

namespace {

using Json = nlohmann::ordered_json;

QString folder_of(const AuthOptions& o) {
    return o.folder.isEmpty() ? QDir::currentPath() : o.folder;
}

// Three bytes become four characters and the padding is dropped: 48 bytes give 64 characters, 24
// give 32. The system generator is used because these values must not be guessable.
QByteArray random_b64url(int bytes) {
    QByteArray b(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        b[i] = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// A value of another type counts as missing, so callers test for empty text and need not handle a
// type error.
QString str(const Json& j, const char* key) {
    return j.is_object() && j.contains(key) && j[key].is_string()
               ? QString::fromStdString(j[key].get<std::string>())
               : QString();
}

QByteArray form(const QList<QPair<QString, QString>>& fields) {
    QByteArray out;
    for (const auto& f : fields) {
        if (!out.isEmpty())
            out += '&';
        // Names and values are encoded one by one, so that a "&" or "=" inside a value cannot
        // split the form: "a b&c" becomes "a%20b%26c".
        out += QUrl::toPercentEncoding(f.first) + '=' + QUrl::toPercentEncoding(f.second);
    }
    return out;
}

// The service's message of an error reply ("error_description", "error.message" or "error").
QString service_message(const QByteArray& body) {
    try {
        const Json j = vx::text::json_loads(body.toStdString(), 16);
        // An object under "error" is the form of the REST answers; the token service sends plain
        // texts.
        if (j.contains("error") && j["error"].is_object())
            return str(j["error"], "message");
        const QString desc = str(j, "error_description");
        const QString err = str(j, "error");
        // The error code has to stay in this text, since is_invalid_grant looks for it in the
        // finished message.
        return desc.isEmpty() ? err : err + QStringLiteral(": ") + desc;
    } catch (const std::exception&) {
        // A body that is not JSON, such as a proxy's HTML page, is quoted up to 300 bytes.
        return QString::fromUtf8(body.left(300)).trimmed();
    }
}

// A token request; answers the reply's body or throws GmailError.
QByteArray token_request(const QString& token_uri, const QList<QPair<QString, QString>>& fields,
                         double wait_sec, std::size_t max_bytes) {
    vx::http::Request req;
    req.method = "POST";
    req.url = token_uri;
    req.timeoutSec = wait_sec;
    // wait_sec goes in as the request's timeout and twice that as its total: 30 gives 60.
    req.totalTimeoutSec = wait_sec * 2;
    req.maxReplyBytes = max_bytes;
    req.headers.append({QByteArray("content-type"), QByteArray("application/x-www-form-urlencoded")});
    req.body = form(fields);
    vx::http::Response r;
    try {
        r = vx::http::perform(req);
    } catch (const vx::http::Error& e) {
        throw GmailError(
            std::string(e.curlCode() == CURLE_FILESIZE_EXCEEDED ? "The token service's answer is too long: "
                        : vx::http::is_broken_answer(e) ? "The token service's answer came incomplete: "
                                                        : "The token service cannot be reached: ") +
            e.what());
    }
    // A redirect counts as a refusal too: only 2xx answers are read as tokens.
    if (r.status < 200 || r.status >= 300)
        throw GmailError(QStringLiteral("The token service refused the request (HTTP %1): %2")
                             .arg(r.status)
                             .arg(service_message(r.body))
                             .toStdString());
    return r.body;
}

// The longest lifetime believed of an access token (the service grants an hour).
constexpr double kMaxExpiresInSec = 365.0 * 24 * 3600;

} // namespace

// Changes only the token, the refresh token and the expiry; the client fields and scopes stay. The
// answer is parsed and its access token checked before the first assignment, so an unreadable
// answer leaves the credentials as they were.
void take_token_answer(Credentials& c, const QByteArray& body) {
    Json j;
    try {
        j = vx::text::json_loads(body.toStdString(), 16);
    } catch (const std::exception& e) {
        throw GmailError(std::string("The token service's answer is not JSON: ") + e.what());
    }
    const QString token = str(j, "access_token");
    if (token.isEmpty())
        throw GmailError("The token service's answer holds no access token");
    c.token = token;
    // Answers to a refresh often name no new refresh token. The old one must then stay, or the
    // next renewal would need the user's consent again.
    if (const QString r = str(j, "refresh_token"); !r.isEmpty())
        c.refresh_token = r;
    if (j.contains("expires_in") && j["expires_in"].is_number()) {
        // Read as a double and bounded before it becomes whole seconds: 1e300 or -9.3e18 would not
        // fit. Below zero: expired at once; past a year: a year (a 401 refreshes it sooner).
        const double sec = std::clamp(j["expires_in"].get<double>(), 0.0, kMaxExpiresInSec);
        c.expiry = QDateTime::currentDateTimeUtc().addSecs(static_cast<qint64>(sec));
    } else {
        // An invalid date means that no expiry is known. expired() then says false, and a 401 is
        // what brings about the refresh.
        c.expiry = QDateTime();
    }
}

namespace {

// The consent flow; answers the credentials it obtained.
Credentials consent(const AuthOptions& o) {
    const QString path = folder_of(o) + QStringLiteral("/credentials.json");
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw GmailError(QStringLiteral("The OAuth client file %1 cannot be read: %2")
                             .arg(path, f.errorString())
                             .toStdString());
    Json client;
    try {
        // At most 1 MiB is read, whatever the size of the file.
        client = vx::text::json_loads(f.read(1 << 20).toStdString(), 16);
    } catch (const std::exception& e) {
        throw GmailError(QStringLiteral("The OAuth client file %1 is not valid: ").arg(path).toStdString() +
                         e.what());
    }
    // Client files for desktop applications wrap the fields in "installed"; a file without it is
    // read as the bare object. If the file is no object at all, str gives empty texts and the
    // check below refuses it.
    const Json& app = client.contains("installed") ? client["installed"] : client;
    Credentials c;
    c.client_id = str(app, "client_id");
    c.client_secret = str(app, "client_secret");
    c.token_uri = str(app, "token_uri");
    const QString auth_uri = str(app, "auth_uri");
    // An empty client_secret is let through; the other three fields are needed to go on.
    if (c.client_id.isEmpty() || c.token_uri.isEmpty() || auth_uri.isEmpty())
        throw GmailError(QStringLiteral("The OAuth client file %1 lacks client_id, auth_uri or token_uri")
                             .arg(path)
                             .toStdString());
    // Both addresses are checked before the browser is opened with the one and the code and client
    // secret are posted to the other.
    vx::http::check_url(auth_uri);
    vx::http::check_url(c.token_uri);
    c.scopes = scopes();

    // Created before the URL is put together, because its port is part of the redirect address.
    ConsentListener listener;
    const QString redirect = QStringLiteral("http://127.0.0.1:%1/").arg(listener.port());
    // The PKCE pair. Only the SHA-256 hash of the verifier travels through the browser; the
    // verifier itself goes out with the token request, so a code caught on the way is of no use
    // without it. 48 random bytes give 64 characters, inside the 43 to 128 the standard allows.
    const QByteArray verifier = random_b64url(48);
    const QByteArray challenge =
        QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // Goes out in the URL and to the listener, so that the browser's answer can be matched to this
    // sign-in.
    const QString state = QString::fromLatin1(random_b64url(24));
    QUrl url(auth_uri);
    // Started from the address's own query, so parameters already in auth_uri are kept.
    QUrlQuery q(url);
    q.addQueryItem("response_type", "code");
    // Encoded beforehand because QUrlQuery leaves characters such as "+" as they are, and a server
    // would read that as a space. The state and the challenge are base64url and need no encoding.
    q.addQueryItem("client_id", QString::fromUtf8(QUrl::toPercentEncoding(c.client_id)));
    q.addQueryItem("redirect_uri", QString::fromUtf8(QUrl::toPercentEncoding(redirect)));
    q.addQueryItem("scope", QString::fromUtf8(QUrl::toPercentEncoding(c.scopes.join(' '))));
    q.addQueryItem("state", state);
    q.addQueryItem("code_challenge", QString::fromLatin1(challenge));
    q.addQueryItem("code_challenge_method", "S256");
    // Offline access asks for a refresh token, and the forced consent makes Google issue one even
    // if the user agreed before. Without it each expiry would need the browser again.
    q.addQueryItem("access_type", "offline");
    q.addQueryItem("prompt", "consent");
    url.setQuery(q);
    const QString consentUrl = url.toString(QUrl::FullyEncoded);
    // Printed before the browser is tried, so the sign-in can also be finished by hand.
    std::cout << "Please visit this URL to authorize this application: " << consentUrl.toStdString()
              << std::endl;
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {consentUrl}))
        std::cout << "The web browser could not be opened; open the address above yourself." << std::endl;

    // A steady clock, so that setting the system time neither shortens nor stretches the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.consentTimeoutSec);
    const ConsentAnswer got = listener.wait(state, deadline);
    if (got.kind == ConsentAnswer::Refused)
        throw GmailError("Consent was not given: " + got.text.toStdString());
    if (got.kind != ConsentAnswer::Code)
        throw GmailError(
            QStringLiteral("No consent arrived within %1 s").arg(o.consentTimeoutSec).toStdString());
    const QString code = got.text;
    // The redirect address must be the very one sent in the consent URL, or the service refuses
    // the code.
    take_token_answer(c, token_request(c.token_uri,
                                       {{"grant_type", "authorization_code"},
                                        {"code", code},
                                        {"client_id", c.client_id},
                                        {"client_secret", c.client_secret},
                                        {"redirect_uri", redirect},
                                        {"code_verifier", QString::fromLatin1(verifier)}},
                                       o.waitSec, o.maxTokenAnswerBytes));
    return c;
}

} // namespace

const QStringList& scopes() {
    // A change here takes effect at the next consent: gmail_sign_in does not compare the scopes of
    // a cached file with this list.
    static const QStringList s{QStringLiteral("https://www.googleapis.com/auth/gmail.readonly"),
                               QStringLiteral("https://www.googleapis.com/auth/gmail.send")};
    return s;
}

bool Credentials::expired() const {
    // Counts as expired 60 seconds early, so a token does not run out on its way: with an expiry
    // of 12:00:00 this is true from 11:59:00. Without a valid expiry it is false.
    return expiry.isValid() && QDateTime::currentDateTimeUtc().addSecs(60) >= expiry;
}

bool Credentials::valid() const {
    return !token.isEmpty() && !expired();
}

Credentials load_credentials(const QString& path) {
    // O_NOFOLLOW makes the open fail if the path itself is a symbolic link, and O_CLOEXEC keeps
    // the descriptor from programs started later. The checks below work on this descriptor, so
    // they hold for the very file that is read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throw GmailError(QStringLiteral("The credentials file %1 cannot be read").arg(path).toStdString());
    QFile f;
    // Once this succeeds the QFile owns the descriptor and closes it on every way out; only on
    // failure must it be closed by hand.
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw GmailError(QStringLiteral("The credentials file %1 cannot be read").arg(path).toStdString());
    }
    // Found readable by others (copied in, an old umask): made owner-only before it is used, or
    // refused when that cannot be done.
    struct stat sb {};
    // A mode of 0644 has 044 left under the mask 077 and is cut to 0600; 0600 is left alone.
    // Anything but a regular file is refused.
    if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) ||
        ((sb.st_mode & 077) != 0 && ::fchmod(fd, sb.st_mode & 0700) != 0))
        throw GmailError(QStringLiteral("The credentials file %1 is readable by others and cannot be made "
                                        "private; it was not used")
                             .arg(path)
                             .toStdString());
    // One byte more than allowed is asked for, which tells a file of just the permitted size from
    // a longer one.
    const QByteArray bytes = f.read(kMaxCredentialsBytes + 1);
    if (bytes.size() > kMaxCredentialsBytes)
        throw GmailError(
            QStringLiteral("The credentials file %1 is not readable credentials").arg(path).toStdString());
    try {
        return read_credentials(bytes);
    } catch (const GmailError&) {
        throw GmailError(
            QStringLiteral("The credentials file %1 is not readable credentials").arg(path).toStdString());
    }
}

// Fields that are missing or of another type stay empty and are no error here; valid() and refresh
// decide later whether what is there suffices.
Credentials read_credentials(const QByteArray& bytes) {
    Json j;
    try {
        j = vx::text::json_loads(bytes.toStdString(), 8);
    } catch (const std::exception&) {
        throw GmailError("not JSON");
    }
    if (!j.is_object())
        throw GmailError("not an object");
    Credentials c;
    c.token = str(j, "token");
    c.refresh_token = str(j, "refresh_token");
    c.token_uri = str(j, "token_uri");
    c.client_id = str(j, "client_id");
    c.client_secret = str(j, "client_secret");
    if (j.contains("scopes") && j["scopes"].is_array())
        for (const auto& s : j["scopes"])
            if (s.is_string())
                c.scopes << QString::fromStdString(s.get<std::string>());
    // No expiry (or the empty text save_credentials writes for none): not known to expire. An
    // expiry that is there but cannot be read: expired, so the token is refreshed, not trusted.
    const bool hasExpiry = j.contains("expiry") && !j["expiry"].is_null() &&
                           !(j["expiry"].is_string() && j["expiry"].get<std::string>().empty());
    if (hasExpiry) {
        // An expiry that is not text becomes empty text, which does not parse, and so ends in the
        // expired case as well.
        QDateTime t = QDateTime::fromString(str(j, "expiry"), Qt::ISODate);
        if (t.isValid()) {
            // Sets the zone without moving the clock: a stored "2030-01-01T10:00:00" without a
            // zone is taken as 10:00 UTC, not as local time.
            t.setTimeSpec(Qt::UTC);
            c.expiry = t;
        } else {
            // 1970 is long past, so expired() is true.
            c.expiry = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
        }
    }
    return c;
}

// The keys must match those read_credentials looks up. The expiry is written in UTC, for example
// "2030-01-01T10:00:00Z".
void save_credentials(const QString& path, const Credentials& c) {
    Json j{{"token", c.token.toStdString()},
           {"refresh_token", c.refresh_token.toStdString()},
           {"token_uri", c.token_uri.toStdString()},
           {"client_id", c.client_id.toStdString()},
           {"client_secret", c.client_secret.toStdString()},
           {"scopes", Json::array()},
           {"expiry",
            c.expiry.isValid() ? c.expiry.toUTC().toString(Qt::ISODate).toStdString() : std::string()}};
    for (const QString& s : c.scopes)
        j["scopes"].push_back(s.toStdString());
    try {
        plugin::write_private_file(path, QByteArray::fromStdString(j.dump()));
    } catch (const std::runtime_error&) {
        throw GmailError(QStringLiteral("The credentials file %1 cannot be written").arg(path).toStdString());
    }
}

// Depends on the wording: token_request puts the service's error code into the exception text. If
// that text lost the code, gmail_sign_in would give up instead of asking for consent again.
bool is_invalid_grant(const GmailError& e) {
    return std::string(e.what()).find("invalid_grant") != std::string::npos;
}

// Renews the credentials in place and does not save them; both callers do that straight
// afterwards.
void refresh(Credentials& c, double wait_sec, std::size_t max_answer_bytes) {
    if (c.refresh_token.isEmpty() || c.token_uri.isEmpty())
        throw GmailError("The credentials cannot be refreshed (no refresh token)");
    vx::http::check_url(c.token_uri);
    take_token_answer(c, token_request(c.token_uri,
                                       {{"grant_type", "refresh_token"},
                                        {"refresh_token", c.refresh_token},
                                        {"client_id", c.client_id},
                                        {"client_secret", c.client_secret}},
                                       wait_sec, max_answer_bytes));
}

Credentials gmail_sign_in(const AuthOptions& options) {
    const QString tokenPath = folder_of(options) + QStringLiteral("/token.pickle");
    std::optional<Credentials> cached;
    if (QFile::exists(tokenPath)) {
        try {
            // An unreadable cache is not fatal: cached stays empty and the way leads to the
            // consent.
            cached = load_credentials(tokenPath);
        } catch (const GmailError& e) {
            std::cout << e.what() << "; signing in anew" << std::endl;
        }
    }
    // Needs no network, but a token withdrawn in the meantime is noticed only when Gmail answers
    // 401.
    if (cached && cached->valid())
        return *cached;
    if (cached && !cached->refresh_token.isEmpty()) {
        try {
            refresh(*cached, options.waitSec, options.maxTokenAnswerBytes);
            // A failed write also lands in the handler below. Its text does not name
            // invalid_grant, so it goes on to the caller.
            save_credentials(tokenPath, *cached);
            return *cached;
        } catch (const GmailError& e) {
            if (!is_invalid_grant(e))
                throw; // a network failure keeps the file as it is
            std::cout << "The cached credentials were refused (invalid_grant); signing in anew" << std::endl;
        }
    }
    Credentials fresh = consent(options);
    save_credentials(tokenPath, fresh);
    return fresh;
}

Service::Service(Credentials creds, QString token_path, QString api_url, double wait_sec,
                 std::size_t max_answer_bytes, std::size_t max_token_answer_bytes)
    : m_creds(std::move(creds)), m_tokenPath(std::move(token_path)), m_apiUrl(std::move(api_url)),
      m_waitSec(wait_sec), m_maxAnswerBytes(max_answer_bytes), m_maxTokenAnswerBytes(max_token_answer_bytes) {
    // request appends a path that begins with a slash, so trailing ones here would double it.
    while (m_apiUrl.endsWith(QLatin1Char('/')))
        m_apiUrl.chop(1);
}

Credentials Service::credentials() const {
    std::lock_guard<std::mutex> g(m_mx);
    return m_creds;
}

// The caller must hold m_mx. The mutex is not recursive, so calling credentials() from here would
// deadlock. If saving fails, the error goes out although the new token is already in memory.
void Service::refresh_locked() {
    refresh(m_creds, m_waitSec, m_maxTokenAnswerBytes);
    save_credentials(m_tokenPath, m_creds);
}

Json Service::get(const QString& path, const QList<QPair<QString, QString>>& query) {
    return request("GET", path, query, nullptr);
}

Json Service::post(const QString& path, const Json& body) {
    // Stays alive until request returns, which is why a pointer to it is enough.
    const QByteArray bytes = QByteArray::fromStdString(body.dump());
    return request("POST", path, {}, &bytes);
}

Json Service::request(const QByteArray& method, const QString& path,
                      const QList<QPair<QString, QString>>& query, const QByteArray* body) {
    if (m_apiUrl.isEmpty())
        throw GmailError("The setting email.gmail_api_url is empty: nothing was sent to Gmail");
    // Held across the network call and the retry. Calls on one Service therefore run one after
    // another, and no other thread can swap the token between them.
    std::lock_guard<std::mutex> g(m_mx);
    // Without a refresh token the old token is sent all the same, and Gmail decides.
    if (m_creds.expired() && !m_creds.refresh_token.isEmpty())
        refresh_locked();
    // path goes in as it is, so callers must have percent-encoded the ids in it.
    QUrl url(m_apiUrl + QStringLiteral("/gmail/v1/users/") + path);
    QUrlQuery q;
    for (const auto& p : query)
        q.addQueryItem(p.first, QString::fromUtf8(QUrl::toPercentEncoding(p.second)));
    url.setQuery(q);
    // Two attempts at most. A 401 on the first refreshes the token and repeats; a 401 on the
    // second is reported like any other refusal. The request is built anew in each pass because
    // its header has to carry the new token.
    for (int attempt = 0;; ++attempt) {
        vx::http::Request req;
        req.method = method;
        req.url = url.toString(QUrl::FullyEncoded);
        req.timeoutSec = m_waitSec;
        req.totalTimeoutSec = m_waitSec * 4;
        req.maxReplyBytes = m_maxAnswerBytes;
        req.headers.append({QByteArray("authorization"), "Bearer " + m_creds.token.toUtf8()});
        if (body) {
            req.headers.append({QByteArray("content-type"), QByteArray("application/json")});
            req.body = *body;
        }
        vx::http::Response r;
        try {
            r = vx::http::perform(req);
        } catch (const vx::http::Error& e) {
            // Not repeated: when a connection breaks during a post, the mail may already have been
            // sent. A 401 is different, as Gmail has then refused the request.
            throw GmailError(std::string(e.curlCode() == CURLE_FILESIZE_EXCEEDED
                                             ? "Gmail's answer is too long: "
                                         : vx::http::is_broken_answer(e) ? "Gmail's answer came incomplete: "
                                                                         : "Gmail cannot be reached: ") +
                             e.what());
        }
        if (r.status == 401 && attempt == 0 && !m_creds.refresh_token.isEmpty()) {
            refresh_locked();
            continue;
        }
        if (r.status < 200 || r.status >= 300)
            throw GmailError(QStringLiteral("Gmail refused the request (HTTP %1): %2")
                                 .arg(r.status)
                                 .arg(service_message(r.body))
                                 .toStdString());
        return read_rest_answer(r.body);
    }
}

Json read_rest_answer(const QByteArray& body) {
    // An empty body becomes {}, so lookups such as json_text find nothing. For a send,
    // forward_email then reports that it is not confirmed.
    if (body.trimmed().isEmpty())
        return Json::object();
    try {
        return vx::text::json_loads(body.toStdString(), 64);
    } catch (const std::exception& e) {
        throw GmailError(std::string("Gmail's answer is not JSON: ") + e.what());
    }
}

} // namespace plugin::gmail
