/*
 * Plays the mail service's HTTP routes on a loopback port, so a client can sign in, read messages,
 * create drafts and upload attachments without the real service. The constructor makes the keys
 * and the password verifier, installs the handlers and starts the listening thread; the destructor
 * stops and joins it. A client asks /auth/v4/info for a challenge, proves the password at /auth/v4
 * and then sends the UID and an access token to the guarded routes. Handlers run on server threads
 * and share Impl with the test's calls, so the changing state is touched under one mutex. Script
 * flags turn single answers into failures.
 */
#include "FakeProtonApi.h"

#include "plugin/ProtonSrp.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <chrono>
#include <thread>

namespace srp = plugin::proton::srp;

namespace plugintest {

namespace {

// RFC 5054's 2048-bit group (g = 2), big-endian hex.
const char kGroup[] = "AC6BDB41324A9A9BF166DE5E1389582FAF72B6651987EE07FC3192943DB56050A37329CBB4A099ED8193E0"
                      "757767A13DD52312AB4B03"
                      "310DCD7F48A9DA04FD50E8083969EDB767B0CF6095179A163AB3661A05FBD5FAAAE82918A9962F0B93B855"
                      "F97993EC975EEAA80D740ADB"
                      "F4FF747359D041D5C33EA71D281E446B14773BCA97B43A23FB801676BD207A436C6481F1D2B9078717461A"
                      "5B9D32E688F87748544523B5"
                      "24B0D57D5EA77A2775D2ECFA032CFBDBF52FB3786160279004E57AE6AF874E7303CE53299CCC041C7BC308"
                      "D82A5698F3A8D0C38271AE35"
                      "F8E9DBFBB694B5C803D89F7AE435DE236D525F54759B65E372FCD68EF20FA7111F9E4AFF73";

QByteArray random_bytes(int n) {
    QByteArray b(n, '\0');
    for (char& c : b)
        c = char(QRandomGenerator::global()->bounded(256));
    return b;
}

QString token() {
    return QString::fromLatin1(random_bytes(18).toHex());
}

QString b64s(const QByteArray& b) {
    return QString::fromLatin1(b.toBase64());
}

void json(httplib::Response& res, const QJsonObject& o, int status = 200) {
    res.status = status;
    res.set_content(QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

QJsonObject body_of(const httplib::Request& req) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
}

} // namespace

struct FakeProtonApi::Impl {
    httplib::Server svr;
    std::thread thread;
    int port = 0;
    // Held through a whole handler, so code called from one, such as authorised(), must not lock
    // it again: std::mutex is not recursive.
    mutable std::mutex mx;
    plugin::pgp::Keyring ring;
    QString userFp, modulusFp, otherFp;
    QString addrFp[2];
    QByteArray userPass, addrPass[2], userKeySalt, srpSalt, modulus, verifier, signedModulus;
    QByteArray addrToken; // address 0's key passphrase, encrypted to the user key
    Script script;
    QMap<QString, std::pair<QByteArray, QByteArray>> srpSessions; // id -> (b, B)
    // Several tokens may be valid at once: a login adds to both lists, and a refresh replaces the
    // refresh token but leaves older access tokens usable.
    QStringList access, refresh;
    QString uid = "uid-" + token();
    QList<Request> requests;
    QList<QJsonObject> messages;
    QList<Draft> drafts;
    int logins = 0;
    // Shared by messages, drafts and attachments, so numbers do not repeat across them: after
    // message 1 the first draft is "draft/2".
    int nextId = 1;

    // Both the UID and a listed token are needed; mid(7) cuts off the seven characters of "Bearer
    // ".
    bool authorised(const httplib::Request& req) {
        const QString bearer = QString::fromStdString(req.get_header_value("Authorization"));
        return req.get_header_value("x-pm-uid") == uid.toStdString() && bearer.startsWith("Bearer ") &&
               access.contains(bearer.mid(7));
    }
};

FakeProtonApi::FakeProtonApi(QString username, QString password)
    : m(std::make_shared<Impl>()), m_user(std::move(username)), m_password(std::move(password)) {
    Impl& s = *m;
    s.userKeySalt = random_bytes(16);
    s.srpSalt = random_bytes(10);
    // A client derives the same passphrase from the password and the salt it is sent, so the salt
    // must exist before the user key is locked with the result.
    s.userPass = srp::key_passphrase(m_password.toUtf8(), s.userKeySalt);
    // The fewest key-derivation rounds OpenPGP allows: every client that signs in unlocks these
    // keys, and the library's calibrated count costs a good part of a second each time.
    constexpr std::size_t kFastS2k = 1024;
    s.userFp = s.ring.generate("user <" + m_user + ">", s.userPass, kFastS2k);
    // The two addresses cover two ways to unlock a key. Address 0 has a random passphrase, which
    // the client gets as a token encrypted to the user key; address 1 uses the user key's
    // passphrase and has no token.
    s.addrPass[0] = token().toLatin1();
    s.addrPass[1] = s.userPass;
    s.addrFp[0] = s.ring.generate("Quotes <" + m_user + ">", s.addrPass[0], kFastS2k);
    s.addrFp[1] = s.ring.generate("Sales <sales@ours.example>", s.addrPass[1], kFastS2k);
    s.addrToken = s.ring.encrypt(s.addrPass[0], s.userFp, s.userFp, true);
    s.modulusFp = s.ring.generate("modulus signer", "modulus", kFastS2k);
    // With otherKeySignsModulus set this key signs the modulus: the signature is real, but not by
    // the key that modulus_key() returns.
    s.otherFp = s.ring.generate("someone else", "other", kFastS2k);
    s.modulus = group_modulus();
    // The verifier depends on the salt and the modulus, so both are set first. Sign-in is checked
    // against it alone; the handlers do not use the password itself.
    s.verifier = srp::verifier(m_password.toUtf8(), s.srpSalt, s.modulus);

    // Runs before routing, so requests that are refused or match no route are recorded too;
    // Unhandled lets the routing go on.
    const auto record = [impl = m.get()](const httplib::Request& req, httplib::Response&) {
        Request r;
        r.method = QString::fromStdString(req.method);
        r.path = QString::fromStdString(req.path);
        for (const auto& [k, v] : req.headers)
            r.headers.insert(QString::fromStdString(k).toLower(), QString::fromStdString(v));
        r.body = QByteArray::fromStdString(req.body);
        // The lock ends with this function, before the route's handler takes it again.
        std::lock_guard<std::mutex> g(impl->mx);
        impl->requests.append(r);
        return httplib::Server::HandlerResponse::Unhandled;
    };
    s.svr.set_pre_routing_handler(record);
    Impl* impl = m.get();
    const QString user = m_user;

    s.svr.Post("/auth/v4/info", [impl](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> g(impl->mx);
        // Numbers are little-endian, so the zero byte at the end is the top one and keeps b below
        // the modulus, whose top byte is not zero.
        const QByteArray b = random_bytes(srp::kBytes - 1) + '\0';
        const QByteArray B = srp::server_ephemeral(impl->verifier, b, impl->modulus);
        const QString id = token();
        impl->srpSessions.insert(id, {b, B});
        QByteArray mod = impl->modulus.toBase64() + "\n";
        // Three answers are possible: a signature frame with nothing in it, a real signature by
        // the wrong key, or the right one. unsignedModulus wins when both flags are set.
        if (impl->script.unsignedModulus)
            mod = "-----BEGIN PGP SIGNED MESSAGE-----\nHash: SHA256\n\n" + mod +
                  "-----BEGIN PGP SIGNATURE-----\n\n"
                  "-----END PGP SIGNATURE-----\n";
        else
            mod = impl->ring.clearsign(mod,
                                       impl->script.otherKeySignsModulus ? impl->otherFp : impl->modulusFp);
        json(res, {{"Code", 1000},
                   {"Modulus", QString::fromUtf8(mod)},
                   {"ServerEphemeral", b64s(B)},
                   {"Version", impl->script.passwordVersion},
                   {"Salt", b64s(impl->srpSalt)},
                   {"SRPSession", id}});
    });
    s.svr.Post("/auth/v4", [impl](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> g(impl->mx);
        const QJsonObject in = body_of(req);
        if (impl->script.humanVerification)
            return json(res, {{"Code", 9001}, {"Error", "Human verification required"}}, 422);
        const auto it = impl->srpSessions.find(in.value("SRPSession").toString());
        if (it == impl->srpSessions.end())
            return json(res, {{"Code", 2000}, {"Error", "Unknown SRP session"}}, 422);
        // The pair is copied before the entry is erased, since erasing ends the iterator. An SRP
        // session serves one attempt: right or wrong, a second proof with the same id gets code
        // 2000.
        const auto [b, B] = *it;
        impl->srpSessions.erase(it);
        const QByteArray A = QByteArray::fromBase64(in.value("ClientEphemeral").toString().toLatin1());
        const QByteArray M1 = QByteArray::fromBase64(in.value("ClientProof").toString().toLatin1());
        if (A.size() != srp::kBytes)
            return json(res, {{"Code", 2000}, {"Error", "Bad ephemeral"}}, 422);
        // Both sides reach the same S only with the same password, and S itself is not sent. A
        // wrong password gives another S, the hash of A, B and S differs from M1, and the answer
        // is 8002.
        const QByteArray S = srp::server_secret(A, B, impl->verifier, b, impl->modulus);
        if (srp::expand_hash(A + B + S) != M1)
            return json(res, {{"Code", 8002}, {"Error", "Incorrect login credentials. Please try again."}},
                        422);
        // The client can compute this hash from A, M1 and its own S, which lets it check the
        // server in turn.
        QByteArray proof = srp::expand_hash(A + M1 + S);
        // Flipping one bit keeps the length and the base64 form intact, so only a client that
        // compares the proof will notice.
        if (impl->script.forgeServerProof)
            proof[0] = char(proof[0] ^ 1);
        ++impl->logins;
        const QString a = token(), r = token();
        impl->access.append(a);
        impl->refresh.append(r);
        json(res, {{"Code", 1000},
                   {"ServerProof", b64s(proof)},
                   {"UID", impl->uid},
                   {"AccessToken", a},
                   {"RefreshToken", r},
                   {"Scope", "full mail"},
                   {"PasswordMode", 1},
                   {"2FA", QJsonObject{{"Enabled", impl->script.twoFactor ? 1 : 0}}}});
    });
    s.svr.Post("/auth/v4/refresh", [impl](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> g(impl->mx);
        const QJsonObject in = body_of(req);
        const QString r = in.value("RefreshToken").toString();
        if (in.value("UID").toString() != impl->uid || !impl->refresh.contains(r))
            return json(res, {{"Code", 10013}, {"Error", "Invalid refresh token"}}, 422);
        // A refresh token works once; using the old one again gets code 10013.
        impl->refresh.removeAll(r);
        const QString a = token(), nr = token();
        impl->access.append(a);
        impl->refresh.append(nr);
        json(res, {{"Code", 1000}, {"AccessToken", a}, {"RefreshToken", nr}, {"UID", impl->uid}});
    });
    // Wraps a route so that lock and token check come first. The lock is held while fn runs, so fn
    // may use Impl freely but must not lock mx.
    const auto guarded = [impl](auto fn) {
        return [impl, fn](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> g(impl->mx);
            if (!impl->authorised(req))
                return json(res, {{"Code", 401}, {"Error", "Invalid access token"}}, 401);
            fn(req, res);
        };
    };
    s.svr.Get("/core/v4/users", guarded([impl](const httplib::Request&, httplib::Response& res) {
                  json(res, {{"Code", 1000},
                             {"User",
                              QJsonObject{{"ID", "user-1"},
                                          {"Keys", QJsonArray{QJsonObject{
                                                       {"ID", "ukey-1"},
                                                       {"Primary", 1},
                                                       {"PrivateKey", QString::fromUtf8(impl->ring.export_key(
                                                                          impl->userFp, true))}}}}}}});
              }));
    // The salt is tied to the user key by the ID "ukey-1", the same as in the users answer; the
    // two must change together.
    s.svr.Get("/core/v4/keys/salts", guarded([impl](const httplib::Request&, httplib::Response& res) {
                  json(res, {{"Code", 1000},
                             {"KeySalts", QJsonArray{QJsonObject{{"ID", "ukey-1"},
                                                                 {"KeySalt", b64s(impl->userKeySalt)}}}}});
              }));
    s.svr.Get("/core/v4/addresses", guarded([impl, user](const httplib::Request&, httplib::Response& res) {
                  const QJsonObject k0{
                      {"ID", "akey-1"},
                      {"Primary", 1},
                      {"Token", QString::fromUtf8(impl->addrToken)},
                      {"PrivateKey", QString::fromUtf8(impl->ring.export_key(impl->addrFp[0], true))}};
                  const QJsonObject k1{
                      {"ID", "akey-2"},
                      {"Primary", 1},
                      {"PrivateKey", QString::fromUtf8(impl->ring.export_key(impl->addrFp[1], true))}};
                  json(res, {{"Code", 1000},
                             {"Addresses", QJsonArray{QJsonObject{{"ID", "addr-1"},
                                                                  {"Email", user},
                                                                  {"DisplayName", "Quotes"},
                                                                  {"Keys", QJsonArray{k0}}},
                                                      QJsonObject{{"ID", "addr-2"},
                                                                  {"Email", "sales@ours.example"},
                                                                  {"DisplayName", "Sales"},
                                                                  {"Keys", QJsonArray{k1}}}}}});
              }));
    s.svr.Get("/mail/v4/messages", guarded([impl](const httplib::Request&, httplib::Response& res) {
                  QJsonArray list;
                  // o is a copy, so the stored message keeps its body; the client has to fetch
                  // that by id.
                  for (QJsonObject o : impl->messages) {
                      o.remove("Body");
                      list.append(o);
                  }
                  json(res, {{"Code", 1000}, {"Total", list.size()}, {"Messages", list}});
              }));
    // (.+) and not a pattern that stops at a slash, because ids such as "msg 1/x==" contain one
    // once the path is decoded.
    s.svr.Get(R"(/mail/v4/messages/(.+))",
              guarded([impl](const httplib::Request& req, httplib::Response& res) {
                  const QString id = QString::fromStdString(req.matches[1]);
                  for (const QJsonObject& o : impl->messages)
                      if (o.value("ID").toString() == id)
                          return json(res, {{"Code", 1000}, {"Message", o}});
                  json(res, {{"Code", 2501}, {"Error", "Message does not exist"}}, 422);
              }));
    s.svr.Post("/mail/v4/messages", guarded([impl](const httplib::Request& req, httplib::Response& res) {
                   const QJsonObject in = body_of(req);
                   Draft d;
                   d.request = in.value("Message").toObject();
                   // A field the client left out is undefined, and inserting that into a
                   // QJsonObject adds nothing, so a test can tell absent from empty.
                   d.request.insert("ParentID", in.value("ParentID"));
                   d.request.insert("Action", in.value("Action"));
                   d.id = QStringLiteral("draft/%1").arg(impl->nextId++);
                   impl->drafts.append(d);
                   QJsonObject out = d.request;
                   out.insert("ID", d.id);
                   json(res, {{"Code", 1000}, {"Message", out}});
               }));
    s.svr.Post(
        "/mail/v4/attachments", guarded([impl](const httplib::Request& req, httplib::Response& res) {
            if (impl->script.failAttachments)
                return json(res, {{"Code", 2024}, {"Error", "Attachment too large"}}, 422);
            const QString draftId = QString::fromStdString(req.get_file_value("MessageID").content);
            for (Draft& d : impl->drafts) {
                if (d.id != draftId)
                    continue;
                Draft::Attachment a{QString::fromStdString(req.get_file_value("Filename").content),
                                    QString::fromStdString(req.get_file_value("MIMEType").content),
                                    QByteArray::fromStdString(req.get_file_value("KeyPackets").content),
                                    QByteArray::fromStdString(req.get_file_value("DataPacket").content),
                                    QByteArray::fromStdString(req.get_file_value("Signature").content)};
                d.attachments.append(a);
                if (impl->script.attachmentsWithoutId)
                    return json(res, {{"Code", 1000}, {"Attachment", QJsonObject{{"Name", a.name}}}});
                return json(res,
                            {{"Code", 1000},
                             {"Attachment", QJsonObject{{"ID", QStringLiteral("att-%1").arg(impl->nextId++)},
                                                        {"Name", a.name},
                                                        {"MIMEType", a.mimeType}}}});
            }
            json(res, {{"Code", 2501}, {"Error", "Message does not exist"}}, 422);
        }));

    // Binding picks a free port before the thread starts, so url() is right as soon as the
    // constructor returns. The wait below makes sure the server is also running by then.
    s.port = s.svr.bind_to_any_port("127.0.0.1");
    s.thread = std::thread([impl] { impl->svr.listen_after_bind(); });
    while (!s.svr.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

FakeProtonApi::~FakeProtonApi() {
    // stop() makes listen_after_bind() return, without which join() would not end. The thread must
    // be gone before m is released.
    m->svr.stop();
    if (m->thread.joinable())
        m->thread.join();
}

// Turns the big-endian constant round, because the SRP code takes its numbers little-endian: the
// leading AC becomes the last byte.
QByteArray FakeProtonApi::group_modulus() {
    const QByteArray be = QByteArray::fromHex(kGroup);
    QByteArray le;
    for (int i = be.size() - 1; i >= 0; --i)
        le += be[i];
    return le;
}

QString FakeProtonApi::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m->port);
}

QByteArray FakeProtonApi::modulus_key() const {
    std::lock_guard<std::mutex> g(m->mx);
    return m->ring.export_key(m->modulusFp, false);
}

QByteArray FakeProtonApi::other_key() const {
    std::lock_guard<std::mutex> g(m->mx);
    return m->ring.export_key(m->otherFp, false);
}

QByteArray FakeProtonApi::address_secret_key(int address) const {
    std::lock_guard<std::mutex> g(m->mx);
    return m->ring.export_key(m->addrFp[address], true);
}

// No lock: the passphrases are set in the constructor and not changed afterwards. address must be
// 0 or 1.
QByteArray FakeProtonApi::address_key_passphrase(int address) const {
    return m->addrPass[address];
}

QString FakeProtonApi::add_message(const QString& subject, const QString& senderName,
                                   const QString& senderAddress, const QString& htmlBody, qint64 time,
                                   int address) {
    std::lock_guard<std::mutex> g(m->mx);
    const QString id = QStringLiteral("msg %1/x==").arg(m->nextId++); // needs percent-encoding in a path
    // Put in front, so the list route gives the newest message first. The body is encrypted to the
    // key of the chosen address, and AddressID tells the client which key opens it.
    m->messages.prepend(QJsonObject{
        {"ID", id},
        {"Subject", subject},
        {"Time", double(time)},
        {"Sender", QJsonObject{{"Name", senderName}, {"Address", senderAddress}}},
        {"AddressID", address == 0 ? "addr-1" : "addr-2"},
        {"ToList", QJsonArray{QJsonObject{{"Address", address == 0 ? m_user : "sales@ours.example"}}}},
        {"Body", QString::fromUtf8(m->ring.encrypt(htmlBody.toUtf8(), m->addrFp[address], {}, true))}});
    return id;
}

void FakeProtonApi::set_script(const Script& s) {
    std::lock_guard<std::mutex> g(m->mx);
    m->script = s;
}

// Refresh tokens stay valid, so a client that gets 401 can go on through /auth/v4/refresh without
// a login.
void FakeProtonApi::expire_access_tokens() {
    std::lock_guard<std::mutex> g(m->mx);
    m->access.clear();
}

// With the refresh tokens gone as well, the refresh route answers 10013 and only a new login
// helps.
void FakeProtonApi::revoke_sessions() {
    std::lock_guard<std::mutex> g(m->mx);
    m->access.clear();
    m->refresh.clear();
}

QList<FakeProtonApi::Request> FakeProtonApi::requests() const {
    // A copy of its own: a list shared with the server's would be appended to by the server's
    // threads while the test still reads it.
    std::lock_guard<std::mutex> g(m->mx);
    QList<Request> copy = m->requests;
    copy.detach();
    return copy;
}

void FakeProtonApi::clear_requests() {
    std::lock_guard<std::mutex> g(m->mx);
    m->requests.clear();
}

// Counts proofs that were accepted; refreshes and refused passwords do not add.
int FakeProtonApi::logins() const {
    std::lock_guard<std::mutex> g(m->mx);
    return m->logins;
}

QList<FakeProtonApi::Draft> FakeProtonApi::drafts() const {
    std::lock_guard<std::mutex> g(m->mx);
    return m->drafts;
}

} // namespace plugintest
