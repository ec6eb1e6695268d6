// The Proton Mail service's client against a stand-in of the service on 127.0.0.1
// (FakeProtonApi): SRP log-in with its refusals, tokens refreshed and the session saved again,
// the SRP values against an independent script, messages read and decrypted, and the stored draft
// and attachment decrypted by gpg with the address key.
#include "FakeProtonApi.h"
#include "plugin/ProtonApiClient.h"
#include "plugin/ProtonSrp.h"
#include "plugin/ProtonWebPackage.h"
#include "support/TestSupport.h"

#include "logger/Logger.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace plugin::proton;
using plugintest::FakeProtonApi;

namespace {

// gpg in a home folder of its own: a key imported, then files decrypted or checked with it.
class Gpg {
public:
    // The body calls write() and run(), which need both m_home and m_pass, so the passphrase is
    // moved in through the initializer list first. A failed import is recorded as a test failure,
    // but the object still gets built.
    Gpg(const QByteArray& secretKey, QByteArray passphrase) : m_pass(std::move(passphrase)) {
        write("key.asc", secretKey);
        const auto r = run({"--import", m_home.filePath("key.asc")});
        EXPECT_EQ(r.first, 0) << r.second.toStdString();
    }
    // (exit code, standard output; standard error when it failed)
    std::pair<int, QByteArray> run(QStringList args) {
        QProcess p;
        // The general options go before the caller's arguments because gpg takes the command's
        // file names last. Batch mode with loopback pinentry makes gpg take the passphrase from
        // the command line instead of prompting, which would hang a test run.
        args = QStringList{"--homedir",       m_home.path(), "--batch",      "--yes",
                           "--pinentry-mode", "loopback",    "--passphrase", QString::fromUtf8(m_pass)} +
               args;
        p.start("gpg", args);
        p.waitForFinished(60000);
        return {p.exitCode(), p.exitCode() == 0 ? p.readAllStandardOutput() : p.readAllStandardError()};
    }
    // Returns the full path so that a call can stand directly in an argument list for run(). The
    // file is closed when f goes out of scope, before gpg starts; writing the same name again
    // replaces the earlier content.
    QString write(const QString& name, const QByteArray& bytes) {
        QFile f(m_home.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    // On failure the returned bytes are gpg's error text, so a caller's comparison fails as well
    // and shows the reason.
    QByteArray decrypt(const QByteArray& message) {
        const auto r = run({"--decrypt", write("in.gpg", message)});
        EXPECT_EQ(r.first, 0) << r.second.toStdString();
        return r.second;
    }

private:
    QTemporaryDir m_home;
    QByteArray m_pass;
};

// GoogleTest builds a new fixture for each test, so the fake's counters, its requests and the
// saved session file never carry over from one test to the next.
class ProtonWeb : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("gpg").isEmpty())
            GTEST_SKIP() << "gpg is not installed (scripts/packages.txt)";
        ASSERT_TRUE(dir.isValid());
        oldDir = QDir::currentPath();
        // The session file has a relative path, so the working directory, which belongs to the
        // whole process, has to be the temporary one before a client logs in.
        QDir::setCurrent(dir.path());
        log = std::make_shared<vx::log::MemoryHandler>();
        vx::log::get_logger("proton").addHandler(log);
    }
    // Runs even when SetUp() skipped the test for want of gpg; oldDir is then still empty and the
    // directory was never changed. Otherwise the directory is restored here, before the member dir
    // is destroyed and removes the folder.
    void TearDown() override {
        vx::log::get_logger("proton").removeHandler(log);
        if (!oldDir.isEmpty())
            QDir::setCurrent(oldDir);
    }
    // The braces fill the fields by position, so this list must follow the order in which Options
    // declares them.
    ProtonWebPackage::Options options() const {
        return {fake.url(), "web-mail@5.0.999.999", fake.modulus_key(), 10};
    }
    // The options are captured by value, so the returned function does not refer back to the
    // fixture, and each call makes a separate package with no log-in state shared in memory.
    ProtonApiClient::PackageFactory factory() const {
        const ProtonWebPackage::Options o = options();
        return [o] { return std::make_shared<ProtonWebPackage>(o); };
    }
    QByteArray file(const QString& path) const {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        return f.readAll();
    }
    // The secrets of a log-in appear in no log line.
    void expect_no_secret_logged(const QStringList& secrets) const {
        // Message and trace are searched together. An empty string is contained in every text, so
        // an empty secret would fail on every record; callers must leave such entries out.
        for (const vx::log::Record& r : log->records())
            for (const QString& s : secrets)
                EXPECT_FALSE((r.message + r.trace).contains(s)) << r.message.toStdString();
    }

    FakeProtonApi fake;
    QTemporaryDir dir;
    QString oldDir;
    std::shared_ptr<vx::log::MemoryHandler> log;
    const QString session = "./proton_session_quotes_ours_example";
};

// The steps build on each other through the session file and the fake's log-in counter, which goes
// 1, 1, 2 for the first, second and third client. Each client is a new object, so the file is what
// links them.
TEST_F(ProtonWeb, LogInSavesTheSessionWhichIsReusedAndRefreshed) {
    fake.add_message("RFQ 1234", "Ann Buyer", "ann@cust.example", "<p>Please quote</p>", 1741035900);
    ProtonApiClient first(factory());
    ASSERT_TRUE(first.login(fake.username(), fake.password()));
    EXPECT_EQ(fake.logins(), 1);
    ASSERT_TRUE(QFile::exists(session));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(session).constData(), &st), 0);
    // The mask drops the file type bits from st_mode; what is left must be read and write for the
    // owner and nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const QByteArray saved = file(session);
    EXPECT_FALSE(saved.contains(fake.password().toUtf8()));
    EXPECT_EQ(first.get_all_addresses().size(), 2);
    EXPECT_EQ(first.proton->pairs_keys().size(), 2) << "both address keys unlocked";
    // Every request but the log-in's first names the client's version.
    for (const FakeProtonApi::Request& r : fake.requests())
        EXPECT_EQ(r.headers.value("x-pm-appversion"), "web-mail@5.0.999.999") << r.path.toStdString();

    // A new client with any password uses the saved session: no second SRP log-in.
    ProtonApiClient second(factory());
    // The wrong password is deliberate: a full log-in with it would be refused, so success shows
    // that the saved session was used.
    ASSERT_TRUE(second.login(fake.username(), "not the password"));
    EXPECT_EQ(fake.logins(), 1);
    ASSERT_TRUE(second.searcher);
    EXPECT_EQ(second.searcher->get_all_messages().size(), 1);

    // Expired access tokens: one refresh, the request again, the session file written anew.
    fake.expire_access_tokens();
    // Clearing here lets the list below be compared exactly, without the requests of the log-ins
    // before it.
    fake.clear_requests();
    EXPECT_EQ(second.searcher->get_all_messages().size(), 1);
    QStringList paths;
    for (const FakeProtonApi::Request& r : fake.requests())
        paths << r.method + " " + r.path;
    EXPECT_EQ(paths,
              (QStringList{"GET /mail/v4/messages", "POST /auth/v4/refresh", "GET /mail/v4/messages"}));
    // The refresh brought new tokens; if the file still held the old ones, the next client would
    // start from a session that had been replaced.
    EXPECT_NE(file(session), saved);
    ASSERT_EQ(::stat(QFile::encodeName(session).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"proton_session_quotes_ours_example"})
        << "no temporary file left";

    // Revoked: the saved session fails its probe and the password logs in afresh.
    fake.revoke_sessions();
    ProtonApiClient third(factory());
    // Unlike the second client, this one needs the right password, because the file's tokens no
    // longer work.
    ASSERT_TRUE(third.login(fake.username(), fake.password()));
    EXPECT_EQ(fake.logins(), 2);

    QStringList secrets = {fake.password(), QString::fromUtf8(fake.address_key_passphrase(0)),
                           QString::fromUtf8(fake.address_key_passphrase(1))};
    for (const FakeProtonApi::Request& r : fake.requests()) {
        const QString bearer = r.headers.value("authorization");
        // Seven is the length of "Bearer ", so mid(7) is the bare token. A request without the
        // header gives an empty string and is passed over, which keeps empty entries out of the
        // secrets.
        if (bearer.size() > 7)
            secrets << bearer.mid(7);
    }
    expect_no_secret_logged(secrets);
}

// Three groups follow: refusals caused by the fake's answers or the credentials, refusals caused
// by the client's own options, and last the same kind of refusal seen through ProtonApiClient.
TEST_F(ProtonWeb, RefusedLogIns) {
    struct Case {
        const char* name;
        // Filled by position: the first flag forges the server's proof, the second leaves the
        // modulus unsigned, the third signs it with another key, the fourth asks for a second
        // factor, the fifth for human verification, and the sixth value is the password version.
        FakeProtonApi::Script script;
        // Empty means the fake's correct password, so that the refusal can come only from the
        // case's other settings.
        QString password;
        QByteArray modulusKey; // empty: the fake's
        QString error;         // a part of the error
    } cases[] = {
        {"wrong password", {}, "wrong", {}, "Incorrect login credentials. Please try again."},
        {"forged server proof", {true}, {}, {}, "The server's proof of the password is wrong"},
        {"unsigned modulus", {false, true}, {}, {}, "does not carry a valid signature"},
        {"modulus signed by another key", {false, false, true}, {}, {}, "does not carry a valid signature"},
        {"modulus key of someone else", {}, {}, "OTHER", "does not carry a valid signature"},
        {"two-factor account", {false, false, false, true}, {}, {}, "second log-in factor"},
        {"human verification", {false, false, false, false, true}, {}, {}, "human verification (code 9001)"},
        {"password version 3",
         {false, false, false, false, false, 3},
         {},
         {},
         "(version 3) is not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.set_script(c.script);
        ProtonWebPackage::Options o = options();
        // "OTHER" is a marker, not a key. Here the fake signs as usual and the client trusts a
        // different key, the reverse of the case before it.
        if (c.modulusKey == "OTHER")
            o.modulusKey = fake.other_key();
        ProtonWebPackage p(o);
        try {
            p.login(fake.username(), c.password.isEmpty() ? fake.password() : c.password);
            // Reached only when login() returned without throwing. It does not end the test, so
            // the remaining cases still run.
            ADD_FAILURE() << "logged in";
        } catch (const std::exception& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(c.error)) << e.what();
        }
        EXPECT_THROW(p.get_messages(), std::exception) << "no session after a refusal";
    }
    // Back to a well-behaved service, so that the next two refusals must come from the changed
    // options.
    fake.set_script({});
    ProtonWebPackage::Options unset = options();
    unset.modulusKey.clear();
    try {
        ProtonWebPackage(unset).login(fake.username(), fake.password());
        ADD_FAILURE() << "logged in";
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("email.proton_modulus_key")) << e.what();
    }
    ProtonWebPackage::Options plain = options();
    plain.apiUrl = "http://mail.example.com";
    try {
        ProtonWebPackage(plain).login(fake.username(), fake.password());
        ADD_FAILURE() << "logged in";
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("must be an https address")) << e.what();
    }
    // The client reports a refusal as false, with the reason in its log.
    fake.set_script({true});
    // The script set above forges the server's proof, as in the table's second case, where the
    // package threw.
    ProtonApiClient c(factory());
    EXPECT_FALSE(c.login(fake.username(), fake.password()));
    // All log-ins of this test ran in the same directory, so this also shows that none of the
    // refusals before it left a session file.
    EXPECT_FALSE(QFile::exists(session));
}

TEST_F(ProtonWeb, SrpValuesMatchAnIndependentScript) {
    const QString script = vxtest::source_dir() + "/tests/plugin/srp_check.py";
    struct Case {
        // The second password has non-ASCII UTF-8 letters and quotes, the third is a single
        // character. They reach the script as base64, so no byte is changed on the command line.
        QByteArray password;
        int saltSeed;
    } cases[] = {{"web secret", 1}, {"p\xc3\xa4ss \"w\xc3\xb6rd\"", 2}, {"x", 3}};
    const QByteArray modulus = FakeProtonApi::group_modulus();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password.toStdString());
        QByteArray salt, a, b;
        for (int i = 0; i < 10; ++i)
            salt += char(c.saltSeed * 37 + i * 11);
        // Fixed patterns instead of random secrets make a failure repeatable: for seed 1, a begins
        // 1, 8, 15 and b begins 5, 18, 31. With the zero byte appended below, each has 256 bytes;
        // Proton's SRP reads the lowest byte first, so that zero is the top byte and keeps the
        // number below 2^2040.
        for (int i = 0; i < 255; ++i) {
            a += char((i * 7 + c.saltSeed) & 0xff);
            b += char((i * 13 + 5 * c.saltSeed) & 0xff);
        }
        a += '\0';
        b += '\0';
        // The order follows the protocol: the verifier comes from password and salt, the server's
        // ephemeral from the verifier and b, and the client's proofs from that ephemeral and a.
        const QByteArray v = srp::verifier(c.password, salt, modulus);
        const QByteArray B = srp::server_ephemeral(v, b, modulus);
        const srp::Proofs ours = srp::client_proofs(c.password, salt, modulus, B, a);
        QProcess p;
        p.start("python3", {script, c.password.toBase64(), salt.toBase64(), modulus.toBase64(), B.toBase64(),
                            a.toBase64()});
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        // Trimming removes the final newline, which would otherwise add an empty fourth element.
        // The size check that follows guards the three indexes used after it.
        const QList<QByteArray> theirs = p.readAllStandardOutput().trimmed().split('\n');
        ASSERT_EQ(theirs.size(), 3);
        EXPECT_EQ(ours.clientEphemeral.toBase64(), theirs[0]);
        EXPECT_EQ(ours.clientProof.toBase64(), theirs[1]);
        EXPECT_EQ(ours.expectedServerProof.toBase64(), theirs[2]);
        // And the server side agrees on the secret.
        const QByteArray S = srp::server_secret(ours.clientEphemeral, B, v, b, modulus);
        // S was computed from the verifier and b, without the password or a, so a match shows that
        // both sides reach the same secret. The hash depends on the order: client ephemeral,
        // server ephemeral, secret.
        EXPECT_EQ(srp::expand_hash(ours.clientEphemeral + B + S), ours.clientProof);
    }
}

TEST_F(ProtonWeb, ReplyDraftAndAttachmentDecryptWithTheAddressKey) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const QString id =
        fake.add_message("RFQ 1234", "Ann <Buyer>", "ann@cust.example", "<p>Please quote</p>", 1741035900);
    const QString pdfPath = dir.filePath("Q-17.pdf");
    QByteArray pdf = "%PDF-1.4\n";
    // 31 is odd, so the low bytes run through all 256 values, zero included. Text handling or a
    // stop at a zero byte anywhere on the way would change the content.
    for (int i = 0; i < 5000; ++i)
        pdf += char(i * 31);
    {
        // The inner block closes the file, and so flushes it, before the client reads it by its
        // path.
        QFile f(pdfPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pdf);
    }
    ProtonApiClient c(factory());
    ASSERT_TRUE(c.login(fake.username(), fake.password()));
    fake.clear_requests();
    EXPECT_FALSE(c.searcher->find_by_id("nope"));
    const std::optional<ProtonMessage> original = c.searcher->find_by_id(id);
    ASSERT_TRUE(original);
    // Index 0 is the look-up of "nope" and index 1 the real one; the log-in's requests were
    // cleared before both.
    EXPECT_EQ(fake.requests().at(1).path, "/mail/v4/messages/" + id) << "the id travels percent-encoded";
    EXPECT_EQ(original->body, "<p>Please quote</p>");
    EXPECT_EQ(original->sender.name, "Ann <Buyer>");

    // The capital S is on purpose: the look-up must ignore case, and the draft below carries the
    // address in lower case.
    const std::optional<AccountAddress> sales = c.get_address_by_email("Sales@ours.example");
    ASSERT_TRUE(sales);
    c.save_reply_draft(original, "<p>Our quote</p>", pdfPath, *sales);
    ASSERT_EQ(fake.drafts().size(), 1);
    // A copy, because the fake's list grows when more drafts are saved further down.
    const FakeProtonApi::Draft d = fake.drafts().first();
    EXPECT_EQ(d.request.value("Subject").toString(), "Re: RFQ 1234");
    EXPECT_EQ(d.request.value("ParentID").toString(), id);
    // The default of -1 keeps a missing field from passing as the expected 0.
    EXPECT_EQ(d.request.value("Action").toInt(-1), 0);
    EXPECT_EQ(d.request.value("AddressID").toString(), "addr-2");
    EXPECT_EQ(d.request.value("Sender").toObject().value("Address").toString(), "sales@ours.example");
    EXPECT_EQ(d.request.value("ToList").toArray().at(0).toObject().value("Address").toString(),
              "ann@cust.example");

    // Index 1 is the key of the address "addr-2" chosen above. This gpg home holds no other key,
    // so decryption succeeds only if the draft was encrypted to the chosen address.
    Gpg gpg(fake.address_secret_key(1), fake.address_key_passphrase(1));
    EXPECT_EQ(QString::fromUtf8(gpg.decrypt(d.request.value("Body").toString().toUtf8())),
              "<p>Our quote</p>" + ProtonApiClient::quote_block(*original));
    ASSERT_EQ(d.attachments.size(), 1);
    const FakeProtonApi::Draft::Attachment& a = d.attachments.first();
    EXPECT_EQ(a.name, "Q-17.pdf");
    EXPECT_EQ(a.mimeType, "application/pdf");
    // The upload carries the two parts separately; joined with the key packets first, they form
    // one complete OpenPGP message again.
    EXPECT_EQ(gpg.decrypt(a.keyPackets + a.dataPacket), pdf);
    // For a detached signature gpg takes the signature file first and the signed data second. The
    // data is the plain PDF, so the signature covers the content before encryption.
    const auto verified = gpg.run({"--verify", gpg.write("sig", a.signature), gpg.write("data", pdf)});
    EXPECT_EQ(verified.first, 0) << verified.second.toStdString();
    EXPECT_EQ(c.proton->pairs_keys().size(), 2) << "all keys again after the draft";

    // An upload the service refuses, or one it answers without the attachment's id (nothing then
    // confirms it was stored): the draft stays without its attachment, and says so.
    struct Refusal {
        const char* name;
        FakeProtonApi::Script script;
        const char* why;
    };
    FakeProtonApi::Script refused, withoutId;
    refused.failAttachments = true;
    withoutId.attachmentsWithoutId = true;
    const std::vector<Refusal> refusals{
        {"refused", refused, "Attachment too large"},
        {"answered without an id", withoutId, "stored the attachment Q-17.pdf without an id"},
    };
    for (const Refusal& r : refusals) {
        fake.set_script(r.script);
        try {
            // No address is passed this time, so the draft goes out from the primary address,
            // whose key gpg0 uses below.
            c.save_reply_draft(original, "<p>Again</p>", pdfPath);
            ADD_FAILURE() << r.name << ": no error";
        } catch (const std::exception& e) {
            const QString what = QString::fromUtf8(e.what());
            // Both halves matter to the user: the draft does exist, and the reason why its
            // attachment is missing.
            EXPECT_TRUE(what.contains("was saved without its attachment") && what.contains(r.why))
                << r.name << ": " << e.what();
        }
    }
    // One complete draft and the two whose upload failed: the draft is created before the upload
    // and is not removed when that fails.
    EXPECT_EQ(fake.drafts().size(), 3);
    // The primary address's key is unlocked by its token.
    Gpg gpg0(fake.address_secret_key(0), fake.address_key_passphrase(0));
    // Only the start is compared, since the quoted original follows the new text.
    EXPECT_TRUE(gpg0.decrypt(fake.drafts().last().request.value("Body").toString().toUtf8())
                    .startsWith("<p>Again</p>"));
    try {
        c.send_draft(*c._create_reply(original, "x"));
        ADD_FAILURE() << "sent";
    } catch (const std::exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), ProtonWebPackage::sending_unsupported_text());
    }
    ::unsetenv("TZ");
    ::tzset();
}

TEST(ProtonWebPgp, SplitsKeyPacketsFromTheDataPacket) {
    // New-format headers of one, two and five length bytes; old format; a data packet with a
    // partial length; nothing but a data packet; truncation.
    struct Case {
        const char* name;
        // The explicit sizes are needed because some inputs contain zero bytes, where a plain C
        // string would end. The literals are split after an escape because "\x03abc" in one piece
        // would be read as a single long hex number.
        QByteArray bytes;
        // Counts headers and bodies of all key packets. Two-byte length: c0 00 means 192, so 1 + 2
        // + 192 = 195, plus 3 for the second key. Five-byte length: 1 + 5 + 2 = 8. Old format: 1 +
        // 1 + 2 = 4. "Truncated" announces 9 bytes but has one, and the "h" of "hello" lacks the
        // top bit that a packet header must have.
        int keyLength; // -1: refused
    } cases[] = {
        {"one-byte length",
         QByteArray("\xc1\x03"
                    "abc"
                    "\xd2\x02"
                    "zz",
                    9),
         5},
        {"two keys, two-byte length",
         QByteArray("\xc1\xc0\x00", 3) + QByteArray(192, 'k') +
             QByteArray("\xc1\x01"
                        "k"
                        "\xd2\xe0"
                        "z",
                        6),
         195 + 3},
        {"five-byte length",
         QByteArray("\xc1\xff\x00\x00\x00\x02"
                    "kk"
                    "\xd2\x01"
                    "z",
                    11),
         8},
        {"old format",
         QByteArray("\x84\x02"
                    "kk"
                    "\xd2\x01"
                    "z",
                    7),
         4},
        {"no key packet",
         QByteArray("\xd2\x01"
                    "z",
                    3),
         -1},
        {"no data packet",
         QByteArray("\xc1\x01"
                    "k",
                    3),
         -1},
        {"truncated",
         QByteArray("\xc1\x09"
                    "k",
                    3),
         -1},
        {"not OpenPGP", QByteArray("hello"), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.keyLength < 0) {
            EXPECT_THROW(plugin::pgp::split_key_packets(c.bytes), plugin::pgp::PgpError);
            continue;
        }
        const auto [keys, data] = plugin::pgp::split_key_packets(c.bytes);
        // Together the two checks show that the split loses and changes nothing: the keys keep
        // their headers, and the data part starts at its own header byte.
        EXPECT_EQ(keys, c.bytes.left(c.keyLength));
        EXPECT_EQ(data, c.bytes.mid(c.keyLength));
    }
}

} // namespace
