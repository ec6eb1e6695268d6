/*
 * Talks to the mail service in JSON over HTTP and does the encryption and decryption on this side.
 * login or load_session comes first and supplies the session id, the tokens and the key
 * passphrases; load_keys then turns these into an unlocked key ring, the address list and the list
 * of address keys that the message calls work with. Requests pass through send, and those made
 * through api or api_raw renew an expired access token once and try again. The session, the ring
 * and the key list are shared members without a lock here, so callers must not overlap calls.
 */
#include "plugin/ProtonWebPackage.h"

#include "lib/http/HttpClient.h"
#include "object/models/UserConfig.h"
#include "plugin/PrivateFile.h"
#include "plugin/ProtonSrp.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QUrl>

#include <openssl/crypto.h>

namespace plugin::proton {

namespace {

constexpr int kOk = 1000;
// 1,048,576 bytes, checked before the file is read into memory.
constexpr qint64 kMaxSessionFile = 1 << 20;
constexpr qint64 kMaxAnswer = 64 << 20; // a message with its armored body, well beyond any real one

// A missing or non-text value gives empty bytes, so callers notice it by length or by a failing
// check later on.
QByteArray b64(const QJsonValue& v) {
    return QByteArray::fromBase64(v.toString().toLatin1());
}

QString b64s(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

// Ids can contain characters with a meaning in a URL: "ab+/==" becomes "ab%2B%2F%3D%3D" and stays
// one path segment.
QString path_id(const QString& id) {
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// The fields of a listed or read message, its body apart.
ProtonMessage message_of(const QJsonObject& m) {
    ProtonMessage e;
    e.id = m.value("ID").toString();
    e.subject = m.value("Subject").toString();
    // JSON numbers arrive as doubles, which hold whole seconds exactly; a missing time becomes 0.
    e.time = qint64(m.value("Time").toDouble());
    e.sender = {m.value("Sender").toObject().value("Name").toString(),
                m.value("Sender").toObject().value("Address").toString()};
    e.addressId = m.value("AddressID").toString();
    return e;
}

// Being noreturn, it may end a function that has to return a value, as in key_for and
// send_message.
[[noreturn]] void fail(const QString& text) {
    throw ProtonPackageError(text.toStdString());
}

} // namespace

QString ProtonWebPackage::sending_unsupported_text() {
    return QStringLiteral(
        "Sending through the Proton Mail service is not supported; send the draft from Proton Mail");
}

// Never fails: without a configuration, or with an unreadable key file, the fields stay empty and
// check_options reports them when a session is started.
ProtonWebPackage::Options ProtonWebPackage::options_from_settings() {
    const object::SettingsDocument cfg = object::get_cfg();
    const QVariantMap email = cfg ? cfg->value(QStringLiteral("email")).toMap() : QVariantMap();
    Options o;
    o.apiUrl = email.value(QStringLiteral("proton_api_url")).toString().trimmed();
    while (o.apiUrl.endsWith(QLatin1Char('/')))
        o.apiUrl.chop(1);
    o.appVersion = email.value(QStringLiteral("proton_app_version")).toString().trimmed();
    const QString key = email.value(QStringLiteral("proton_modulus_key")).toString().trimmed();
    // The setting holds either the armored key itself or the path of a file with it, of which at
    // most 1 MiB is read.
    if (key.startsWith(QLatin1String("-----BEGIN PGP"))) {
        o.modulusKey = key.toUtf8();
    } else if (!key.isEmpty()) {
        QFile f(key);
        if (f.open(QIODevice::ReadOnly))
            o.modulusKey = f.read(1 << 20);
    }
    return o;
}

// The options are not checked here but in login and load_session, so a client can be made before
// the settings are filled in. The ring exists from the start, though empty.
ProtonWebPackage::ProtonWebPackage(Options options) : m_o(std::move(options)), m_ring(new pgp::Keyring) {}

void ProtonWebPackage::check_options() const {
    if (m_o.apiUrl.isEmpty() || m_o.appVersion.isEmpty() || m_o.modulusKey.isEmpty())
        fail(QStringLiteral("The Proton Mail service is not set up: the settings email.proton_api_url, "
                            "email.proton_app_version and email.proton_modulus_key are needed"));
    vx::http::check_url(m_o.apiUrl);
    // Tokens travel with every request: in the clear only to this machine.
    const QUrl u(m_o.apiUrl);
    const QString host = u.host();
    if (u.scheme() != QLatin1String("https") && host != QLatin1String("127.0.0.1") &&
        host != QLatin1String("localhost") && host != QLatin1String("::1"))
        fail(QStringLiteral(
            "The Proton Mail service address (email.proton_api_url) must be an https address"));
}

// Makes one request and parses the answer without judging the status or the service's code; that
// is left to the caller. It never renews the session, which is why refresh can use it without
// calling itself.
ProtonWebPackage::Reply ProtonWebPackage::send(const QByteArray& method, const QString& path,
                                               const QByteArray& contentType,
                                               const std::optional<QByteArray>& body) {
    vx::http::Request rq;
    rq.method = method;
    rq.url = m_o.apiUrl + path;
    rq.timeoutSec = m_o.timeoutSec;
    // The whole exchange may take four times the single timeout: with 30 seconds, 120.
    rq.totalTimeoutSec = 4 * m_o.timeoutSec;
    // A redirect would carry the session headers to another address. Its 3xx status reaches the
    // caller, which treats it as a refusal.
    rq.followRedirects = false;
    rq.headers = {{"x-pm-appversion", m_o.appVersion.toUtf8()},
                  {"Accept", "application/vnd.protonmail.v1+json"}};
    // Before a log-in both members are empty, and the request goes out without session headers.
    if (!m_uid.isEmpty())
        rq.headers.append({"x-pm-uid", m_uid.toUtf8()});
    if (!m_access.isEmpty())
        rq.headers.append({"Authorization", "Bearer " + m_access.toUtf8()});
    if (body) {
        rq.headers.append({"Content-Type", contentType});
        rq.body = body;
    }
    QByteArray data;
    bool tooLarge = false;
    rq.onData = [&data, &tooLarge](const char* bytes, std::size_t size) {
        // The size is tested before appending, so data never grows past kMaxAnswer and the int
        // conversion below cannot overflow. An answer of exactly that size still passes.
        tooLarge = data.size() + qint64(size) > kMaxAnswer;
        if (!tooLarge)
            data.append(bytes, int(size));
        return !tooLarge;
    };
    vx::http::Response r;
    try {
        r = vx::http::perform(rq);
    } catch (const vx::http::Error&) {
        // Returning false from onData stops the transfer, and the flag tells that stop from a
        // network error, which is passed on unchanged.
        if (tooLarge)
            fail(QStringLiteral("The Proton Mail service's answer is too large"));
        throw;
    }
    // A successful answer is taken from the collected data; for other statuses the body delivered
    // by perform is parsed, as it may hold the service's error text.
    if (r.status / 100 == 2)
        r.body = std::move(data);
    Reply out;
    out.status = r.status;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.body.left(kMaxAnswer), &err);
    // An error page that is not JSON leaves the object empty, so the caller still reports the HTTP
    // status. After a success the same would hide missing data, hence the failure.
    if (doc.isObject())
        out.json = doc.object();
    else if (r.status / 100 == 2)
        fail(QStringLiteral("The Proton Mail service gave an unreadable answer (HTTP %1)").arg(r.status));
    return out;
}

QJsonObject ProtonWebPackage::api_raw(const QByteArray& method, const QString& path,
                                      const QByteArray& contentType, const std::optional<QByteArray>& body) {
    Reply r = send(method, path, contentType, body);
    // One renewal and one repeat with the same body; a second 401 ends in the error below. During
    // log-in the refresh token is empty, so a 401 is reported at once.
    if (r.status == 401 && !m_refresh.isEmpty()) {
        refresh();
        r = send(method, path, contentType, body);
    }
    const int code = r.json.value(QStringLiteral("Code")).toInt();
    // Both the HTTP status and the code in the answer must be good. Code 1001 is accepted here
    // too, while login and refresh insist on kOk.
    if (r.status / 100 != 2 || (code != kOk && code != 1001)) {
        const QString why = r.json.value(QStringLiteral("Error")).toString();
        // The query is cut from the path in the message, and a missing code, read as 0, is left
        // out.
        fail(QStringLiteral("The Proton Mail service refused %1 %2 (HTTP %3%4)%5")
                 .arg(QString::fromLatin1(method), path.section(QLatin1Char('?'), 0, 0))
                 .arg(r.status)
                 .arg(code ? QStringLiteral(", code %1").arg(code) : QString(),
                      why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    }
    return r.json;
}

// Without a body no Content-Type header is sent either, since send adds it together with the body.
QJsonObject ProtonWebPackage::api(const QByteArray& method, const QString& path,
                                  const std::optional<QJsonObject>& body) {
    return api_raw(method, path, "application/json",
                   body ? std::optional<QByteArray>(QJsonDocument(*body).toJson(QJsonDocument::Compact))
                        : std::nullopt);
}

void ProtonWebPackage::refresh() {
    const QJsonObject body{{"UID", m_uid},
                           {"RefreshToken", m_refresh},
                           {"ResponseType", "token"},
                           {"GrantType", "refresh_token"},
                           {"RedirectURI", "https://protonmail.ch"}};
    // Cleared first so that the expired token is not sent along; the session id still is. After a
    // failed renewal it stays empty.
    m_access.clear();
    const Reply r = send("POST", QStringLiteral("/auth/v4/refresh"), "application/json",
                         QJsonDocument(body).toJson(QJsonDocument::Compact));
    if (r.status / 100 != 2 || r.json.value(QStringLiteral("Code")).toInt() != kOk)
        fail(QStringLiteral("The Proton Mail session has expired and could not be renewed (HTTP %1)")
                 .arg(r.status));
    m_access = r.json.value(QStringLiteral("AccessToken")).toString();
    // The answer brings a new refresh token as well. Both are written to the session file at once,
    // if one is set, so that a later load does not start with the replaced ones.
    m_refresh = r.json.value(QStringLiteral("RefreshToken")).toString();
    if (!m_sessionPath.isEmpty())
        save_session(m_sessionPath);
}

// Runs in two requests: the first fetches the salt, modulus and ephemeral, the second sends the
// proof computed from them. The new tokens are kept only after the service has proved itself and
// no second factor is asked for; the keys are loaded last because that needs the tokens.
void ProtonWebPackage::login(const QString& username, const QString& password) {
    check_options();
    // An old session must not be sent with the log-in requests, nor be renewed if one of them
    // answers 401.
    m_uid.clear();
    m_access.clear();
    m_refresh.clear();
    const QJsonObject info =
        api("POST", QStringLiteral("/auth/v4/info"), QJsonObject{{"Username", username}});
    // A missing version reads as -1 and is refused like any version other than 4.
    const int version = info.value(QStringLiteral("Version")).toInt(-1);
    if (version != 4)
        fail(QStringLiteral("The account's password scheme (version %1) is not supported; only version 4 is")
                 .arg(version));
    QByteArray modulusText;
    try {
        // A ring of its own holds just the configured key, so no account key can vouch for the
        // modulus. The modulus is used only after its signature has been verified.
        pgp::Keyring trusted;
        trusted.import_keys(m_o.modulusKey);
        modulusText = trusted.verify_cleartext(info.value(QStringLiteral("Modulus")).toString().toUtf8());
    } catch (const pgp::PgpError& e) {
        fail(QStringLiteral("The service's modulus does not carry a valid signature of the configured key "
                            "(email.proton_modulus_key): %1")
                 .arg(QString::fromUtf8(e.what())));
    }
    // The signed text is base64 with possible line ends around it; 256 bytes take 344 characters.
    // client_proofs checks the decoded length.
    const QByteArray modulus = QByteArray::fromBase64(modulusText.trimmed());
    const srp::Proofs proofs =
        srp::client_proofs(password.toUtf8(), b64(info.value(QStringLiteral("Salt"))), modulus,
                           b64(info.value(QStringLiteral("ServerEphemeral"))));
    const QJsonObject authBody{{"Username", username},
                               {"ClientEphemeral", b64s(proofs.clientEphemeral)},
                               {"ClientProof", b64s(proofs.clientProof)},
                               {"SRPSession", info.value(QStringLiteral("SRPSession"))}};
    // Sent directly instead of through api, so that code 9001 and the service's own refusal text
    // can be reported without the general wording.
    const Reply r = send("POST", QStringLiteral("/auth/v4"), "application/json",
                         QJsonDocument(authBody).toJson(QJsonDocument::Compact));
    const int code = r.json.value(QStringLiteral("Code")).toInt();
    if (code == 9001)
        fail(QStringLiteral("The Proton Mail service asks for human verification (code 9001), which is not "
                            "supported here; log in once at Proton Mail in a browser and try again later"));
    if (r.status / 100 != 2 || code != kOk) {
        const QString why = r.json.value(QStringLiteral("Error")).toString();
        fail(why.isEmpty()
                 ? QStringLiteral("The Proton Mail service refused the log-in (HTTP %1)").arg(r.status)
                 : why);
    }
    const QByteArray serverProof = b64(r.json.value(QStringLiteral("ServerProof")));
    // The lengths are compared first because CRYPTO_memcmp takes a single length for both. A
    // missing proof has length 0 against 256 and fails here.
    if (serverProof.size() != proofs.expectedServerProof.size() ||
        CRYPTO_memcmp(serverProof.constData(), proofs.expectedServerProof.constData(),
                      size_t(serverProof.size())) != 0)
        fail(
            QStringLiteral("The server's proof of the password is wrong: it is not the Proton Mail service"));
    // The request for a second factor can come in either of two fields; an absent one reads as 0.
    const QJsonValue twoFa = r.json.value(QStringLiteral("2FA"));
    if (twoFa.toObject().value(QStringLiteral("Enabled")).toInt() != 0 ||
        r.json.value(QStringLiteral("TwoFactor")).toInt() != 0)
        fail(QStringLiteral("The account asks for a second log-in factor, which is not supported here"));
    m_uid = r.json.value(QStringLiteral("UID")).toString();
    m_access = r.json.value(QStringLiteral("AccessToken")).toString();
    m_refresh = r.json.value(QStringLiteral("RefreshToken")).toString();
    load_keys(password.toUtf8());
}

// Rebuilds the ring, the addresses and the address keys. With a password the passphrases are
// derived from the salts and kept for the session file; without one those kept earlier are used.
// User keys come first, because the tokens of the address keys are decrypted with them.
void ProtonWebPackage::load_keys(const std::optional<QByteArray>& password) {
    m_ring = std::make_unique<pgp::Keyring>();
    m_keys.clear();
    m_addresses.clear();
    // Stays false until the end, so that after a failure halfway ensure_keys loads everything
    // again.
    m_keysLoaded = false;
    // The user keys, unlocked by the password's passphrase for their salt (or the kept passphrase).
    const QJsonArray userKeys =
        api("GET", QStringLiteral("/core/v4/users")).value("User").toObject().value("Keys").toArray();
    QMap<QString, QByteArray> salts;
    if (password) {
        m_userKeyPass.clear();
        for (const QJsonValue& s :
             api("GET", QStringLiteral("/core/v4/keys/salts")).value("KeySalts").toArray())
            salts.insert(s.toObject().value("ID").toString(), b64(s.toObject().value("KeySalt")));
    }
    QList<QPair<QString, QByteArray>> unlockedUser; // fingerprint, passphrase
    for (const QJsonValue& v : userKeys) {
        const QJsonObject k = v.toObject();
        const QString id = k.value("ID").toString();
        const QByteArray pass =
            password ? srp::key_passphrase(*password, salts.value(id)) : m_userKeyPass.value(id);
        // A user key without a kept passphrase is skipped; one unlocked key is enough to go on.
        if (pass.isEmpty())
            continue;
        for (const QString& fp : m_ring->import_keys(k.value("PrivateKey").toString().toUtf8()))
            if (m_ring->unlock(fp, pass)) {
                unlockedUser.append({fp, pass});
                // Stored only after it has unlocked the key, so the session file gets no
                // passphrase that does not work.
                m_userKeyPass.insert(id, pass);
            }
    }
    if (unlockedUser.isEmpty())
        fail(QStringLiteral("The account's keys could not be unlocked"));
    // The address keys: a token encrypted to the user key, or (older accounts) the user key's passphrase.
    for (const QJsonValue& v :
         api("GET", QStringLiteral("/core/v4/addresses")).value("Addresses").toArray()) {
        const QJsonObject a = v.toObject();
        const AccountAddress addr{a.value("ID").toString(), a.value("Email").toString(),
                                  a.value("DisplayName").toString()};
        // Listed before its keys are tried: an address whose keys stay locked still appears, but
        // key_for fails for it.
        m_addresses.append(addr);
        for (const QJsonValue& kv : a.value("Keys").toArray()) {
            const QJsonObject k = kv.toObject();
            QByteArray pass = unlockedUser.first().second;
            if (const QString token = k.value("Token").toString(); !token.isEmpty()) {
                try {
                    pass = m_ring->decrypt(token.toUtf8());
                } catch (const pgp::PgpError&) {
                    // One unreadable token costs just that key; the address's other keys are still
                    // tried.
                    continue;
                }
            }
            for (const QString& fp : m_ring->import_keys(k.value("PrivateKey").toString().toUtf8()))
                if (m_ring->unlock(fp, pass))
                    m_keys.append(KeyPair{addr.email, fp});
        }
    }
    m_keysLoaded = true;
}

// After load_session the keys are fetched on first need. Once loaded they are not fetched again,
// so a list narrowed by set_pairs_keys is not overwritten by later calls.
void ProtonWebPackage::ensure_keys() {
    if (!m_keysLoaded)
        load_keys(std::nullopt);
}

// Holds the tokens and the passphrases derived from the password, but not the password. The member
// names must match those load_session reads.
QByteArray ProtonWebPackage::session_bytes() const {
    QJsonObject pass;
    for (auto it = m_userKeyPass.cbegin(); it != m_userKeyPass.cend(); ++it)
        pass.insert(it.key(), QString::fromUtf8(it.value()));
    return QJsonDocument(QJsonObject{{"UID", m_uid},
                                     {"AccessToken", m_access},
                                     {"RefreshToken", m_refresh},
                                     {"KeyPassphrases", pass}})
        .toJson(QJsonDocument::Compact);
}

void ProtonWebPackage::save_session(const QString& path) {
    if (m_uid.isEmpty())
        fail(QStringLiteral("There is no session to save"));
    plugin::write_private_file(path, session_bytes());
}

// Makes no request: whether the service still accepts the session shows at the first call that
// needs it.
void ProtonWebPackage::load_session(const QString& path, bool autoSave) {
    check_options();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fail(QStringLiteral("The session file cannot be read: ") + f.errorString());
    if (f.size() > kMaxSessionFile)
        fail(QStringLiteral("The session file is too large"));
    // Unreadable JSON gives an empty object, which the check for a session id, access token and
    // passphrases below refuses.
    const QJsonObject s = QJsonDocument::fromJson(f.readAll()).object();
    m_uid = s.value("UID").toString();
    m_access = s.value("AccessToken").toString();
    m_refresh = s.value("RefreshToken").toString();
    m_userKeyPass.clear();
    const QJsonObject pass = s.value("KeyPassphrases").toObject();
    for (auto it = pass.begin(); it != pass.end(); ++it)
        m_userKeyPass.insert(it.key(), it.value().toString().toUtf8());
    // A missing refresh token is accepted; the session then works until the service answers 401.
    if (m_uid.isEmpty() || m_access.isEmpty() || m_userKeyPass.isEmpty())
        fail(QStringLiteral("The session file holds no session"));
    m_keysLoaded = false;
    // An empty path keeps refresh from writing renewed tokens to disk.
    m_sessionPath = autoSave ? path : QString();
}

// Asks for the first page of 50 entries, so older messages are not returned. No keys are needed,
// as bodies and recipients are not filled in.
QList<ProtonMessage> ProtonWebPackage::get_messages() {
    const QJsonObject r = api("GET", QStringLiteral("/mail/v4/messages?Page=0&PageSize=50&Sort=Time&Desc=1"));
    QList<ProtonMessage> out;
    for (const QJsonValue& v : r.value("Messages").toArray())
        out.append(message_of(v.toObject()));
    return out;
}

ProtonMessage ProtonWebPackage::read_message(const QString& id) {
    // With an empty id the path would name the message list instead of one message.
    if (id.isEmpty())
        fail(QStringLiteral("A message without an id cannot be read"));
    ensure_keys();
    const QJsonObject m =
        api("GET", QStringLiteral("/mail/v4/messages/") + path_id(id)).value("Message").toObject();
    ProtonMessage out = message_of(m);
    // Recipients are taken from the To list only; in_reply_to and attachments stay empty.
    for (const QJsonValue& t : m.value("ToList").toArray())
        out.recipients.append(t.toObject().value("Address").toString());
    try {
        out.body = QString::fromUtf8(m_ring->decrypt(m.value("Body").toString().toUtf8()));
    } catch (const pgp::PgpError& e) {
        fail(QStringLiteral("The message %1 cannot be decrypted: %2").arg(id, QString::fromUtf8(e.what())));
    }
    return out;
}

// Nothing is sent or stored; the message reaches the service through create_draft.
ProtonMessage ProtonWebPackage::create_message(const QStringList& recipients, const QString& subject,
                                               const QString& body, const QString& in_reply_to) {
    return new_message(recipients, subject, body, in_reply_to);
}

// The type comes from the name's extension and the content is not examined: "a.pdf" gives
// application/pdf, an unknown extension application/octet-stream.
ProtonAttachment ProtonWebPackage::create_attachment(const QByteArray& content, const QString& name) {
    return ProtonAttachment{
        {}, name, QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).name(), content};
}

// Compares the address exactly, including case, and searches the list as set_pairs_keys left it,
// so an address narrowed away is not found.
QString ProtonWebPackage::key_for(const QString& email) const {
    for (const KeyPair& k : m_keys)
        if (k.email == email)
            return k.fingerprint;
    fail(QStringLiteral("No unlocked key of the address %1 is at hand").arg(email));
}

// Stores the message with its body encrypted under the sender's own key; subject and recipients go
// as they are. Attachments are not sent here: upload_attachments needs the id this call returns.
ProtonMessage ProtonWebPackage::create_draft(const ProtonMessage& message, const AccountAddress& from) {
    ensure_keys();
    const QString fp = key_for(from.email);
    QByteArray body;
    try {
        body = m_ring->encrypt(message.body.toUtf8(), fp, fp, true);
    } catch (const pgp::PgpError& e) {
        fail(QStringLiteral("The draft cannot be encrypted: ") + QString::fromUtf8(e.what()));
    }
    QJsonArray to;
    for (const QString& r : message.recipients)
        to.append(QJsonObject{{"Address", r}, {"Name", ""}});
    QJsonObject req{
        {"Message", QJsonObject{{"ToList", to},
                                {"CCList", QJsonArray()},
                                {"BCCList", QJsonArray()},
                                {"Subject", message.subject},
                                {"Body", QString::fromUtf8(body)},
                                {"MIMEType", "text/html"},
                                {"Sender", QJsonObject{{"Address", from.email}, {"Name", from.name}}},
                                {"AddressID", from.id},
                                {"Unread", 0}}}};
    // A new message carries neither field; an answer is tied to its original by the parent id.
    if (!message.in_reply_to.isEmpty()) {
        req.insert("ParentID", message.in_reply_to);
        req.insert("Action", 0); // a reply
    }
    const QJsonObject stored =
        api("POST", QStringLiteral("/mail/v4/messages"), req).value("Message").toObject();
    // The caller gets its own message back with the readable body, plus the new id and the
    // sender's address id.
    ProtonMessage d = message;
    d.id = stored.value("ID").toString();
    d.addressId = from.id;
    if (d.id.isEmpty())
        fail(QStringLiteral("The Proton Mail service stored the draft without an id"));
    return d;
}

// Sends one form per attachment. A failure throws away the whole result, although attachments
// earlier in the list are already stored with the draft.
QList<ProtonAttachment> ProtonWebPackage::upload_attachments(const QList<ProtonAttachment>& list,
                                                             const QString& draftId) {
    ensure_keys();
    // The list can be empty when no address key was unlocked or after narrowing; first() must not
    // be called then.
    if (m_keys.isEmpty())
        fail(QStringLiteral("No key to encrypt the attachment with"));
    const QString fp = m_keys.first().fingerprint; // the sender's, while the client narrows them
    QList<ProtonAttachment> out;
    for (const ProtonAttachment& a : list) {
        QByteArray keyPackets, dataPacket, signature;
        try {
            // The key packets and the encrypted data travel as separate form parts. The signature
            // is made over the plain content, not the encrypted data.
            std::tie(keyPackets, dataPacket) =
                pgp::split_key_packets(m_ring->encrypt(a.content, fp, {}, false));
            signature = m_ring->sign_detached(a.content, fp);
        } catch (const pgp::PgpError& e) {
            fail(QStringLiteral("The attachment %1 cannot be encrypted: %2")
                     .arg(a.name, QString::fromUtf8(e.what())));
        }
        // 64 random bits in hexadecimal make it practically impossible for the boundary to occur
        // inside the encrypted data.
        const QByteArray boundary =
            "----vx" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        QByteArray body;
        // Appends one form part. The blank line ends its headers and the line break after the
        // value belongs to the next boundary, so binary values need no escaping.
        const auto field = [&](const QByteArray& name, const QByteArray& value, bool file) {
            body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
            if (file)
                body += "; filename=\"blob\"\r\nContent-Type: application/octet-stream";
            body += "\r\n\r\n" + value + "\r\n";
        };
        QByteArray name = a.name.toUtf8();
        // Quotes and line ends are replaced to keep the name on one plain line: a"b.pdf is sent as
        // a'b.pdf. The returned attachment keeps the original name.
        name.replace('"', "'").replace('\r', ' ').replace('\n', ' ');
        field("Filename", name, false);
        field("MessageID", draftId.toUtf8(), false);
        field("MIMEType", a.mimeType.toUtf8(), false);
        field("KeyPackets", keyPackets, true);
        field("DataPacket", dataPacket, true);
        field("Signature", signature, true);
        body += "--" + boundary + "--\r\n";
        const QJsonObject r = api_raw("POST", QStringLiteral("/mail/v4/attachments"),
                                      "multipart/form-data; boundary=" + boundary, body)
                                  .value("Attachment")
                                  .toObject();
        ProtonAttachment up = a;
        up.id = r.value("ID").toString();
        if (up.id.isEmpty()) // as a draft without an id: nothing confirms it was stored
            fail(
                QStringLiteral("The Proton Mail service stored the attachment %1 without an id").arg(a.name));
        out.append(up);
    }
    return out;
}

// Refuses before any request is made, so the draft stays as stored.
QVariant ProtonWebPackage::send_message(const ProtonMessage&, const AccountAddress&) {
    fail(sending_unsupported_text());
}

// The first call after load_session fetches the addresses with the keys; later calls answer from
// memory until the keys are loaded again.
QList<AccountAddress> ProtonWebPackage::account_addresses() {
    ensure_keys();
    return m_addresses;
}

QList<KeyPair> ProtonWebPackage::pairs_keys() {
    ensure_keys();
    return m_keys;
}

// Replaces only the list from which keys for storing are picked. The ring keeps its unlocked keys,
// so reading still works while the list is narrowed, and setting the former list again restores
// everything.
void ProtonWebPackage::set_pairs_keys(const QList<KeyPair>& keys) {
    m_keys = keys;
}

} // namespace plugin::proton
