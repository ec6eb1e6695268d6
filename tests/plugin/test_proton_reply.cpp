// The IMAP client and the Proton quote reply against an IMAP server of our own on 127.0.0.1 (the
// Bridge is not on this machine) and a recording stand-in of the Proton Mail service's client:
// how strings travel, NO / BAD / a dropped connection, LOGOUT on every path, the find cases, the
// seen marks, drafts appended, each result of a reply, the find cases against dovecot too, and
// sending through an SMTP sink with STARTTLS (tests/plugin/smtp_sink.py), its certificate trusted
// or not.
#include "CountingProgress.h"
#include "FakeProtonApi.h"
#include "lib/mail/ImapClient.h"
#include "object/ItemTestFixture.h"
#include "plugin/Proton.h"
#include "support/ImapFake.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace plugin::proton;
using vx::mail::ImapArg;
using vx::mail::ImapError;
using vx::mail::ImapSession;
using vxtest::ImapFake;

namespace {

// Builds a minimal mail as raw bytes with CRLF line ends. An empty messageId or internalId leaves
// that header out altogether instead of writing it empty, which is how the tests get a mail that
// cannot be answered by Message-ID or looked up at the service. The default internal id "pm-1" is
// the one the journals of ResultsOfAReply expect in find_by_id.
QByteArray mail(const QByteArray& from, const QByteArray& subject, const QByteArray& messageId,
                const QByteArray& internalId = "pm-1") {
    QByteArray m =
        "From: Ann Buyer <" + from + ">\r\nTo: quotes@ours.example\r\nSubject: " + subject + "\r\n";
    if (!messageId.isEmpty())
        m += "Message-ID: " + messageId + "\r\n";
    if (!internalId.isEmpty())
        m += "X-Pm-Internal-Id: " + internalId + "\r\n";
    return m + "\r\nPlease quote.\r\n";
}

// Matches by prefix, so "LOGOUT" counts the command whatever follows it on the transcript line.
int count_of(const QStringList& lines, const QString& start) {
    int n = 0;
    for (const QString& l : lines)
        n += l.startsWith(start) ? 1 : 0;
    return n;
}

// --- The IMAP client -------------------------------------------------------------------------

TEST(ImapClient, StringsGoQuotedOrAsLiteralsAndArriveAsTheyAre) {
    // One row for each way a string can travel. Quotes and backslashes still fit in a quoted
    // string, while non-ASCII bytes or a line break force a literal. Only the non-ASCII row also
    // carries CHARSET UTF-8, and the empty keyword is sent as an empty string, not dropped.
    struct Case {
        QByteArray keyword;
        QString seen; // as the server decoded it
    } cases[] = {
        {"RFQ 1234", "SEARCH SUBJECT <RFQ 1234>"},
        {"a \"quoted\" \\ word", "SEARCH SUBJECT <a \"quoted\" \\ word>"},
        {"Angebot f\xc3\xbcr Teile",
         QStringLiteral("SEARCH CHARSET UTF-8 SUBJECT {literal}<Angebot für Teile>")},
        {"two\r\nlines", "SEARCH SUBJECT {literal}<two\r\nlines>"},
        {"", "SEARCH SUBJECT <>"},
    };
    // The password holds a double quote itself, so LOGIN has to escape its argument properly too,
    // or no row would get as far as SEARCH.
    ImapFake fake("u", "p w\"d");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword.toStdString());
        fake.clear_transcript();
        {
            // The inner block ends the session before the transcript is read, because LOGOUT is
            // sent when the session goes away. Read inside the block, the transcript would be one
            // line short of the four expected: log-in, SELECT, SEARCH and LOGOUT.
            ImapSession s("127.0.0.1", fake.port(), "u", "p w\"d", 5000);
            s.select("INBOX");
            // Starts as false so that the check below passes only if search() really set it.
            bool ok = false;
            s.search({ImapArg::atom("SUBJECT"), ImapArg::string(c.keyword)}, &ok);
            EXPECT_TRUE(ok);
        }
        const QStringList t = fake.transcript();
        ASSERT_EQ(t.size(), 4) << t.join('|').toStdString();
        EXPECT_EQ(t[2], c.seen);
        EXPECT_EQ(t[3], "LOGOUT");
    }
}

TEST(ImapClient, NoIsAnAnswerBadAndADropAreErrorsLogoutOnEveryPath) {
    // NO to a SEARCH is an ordinary answer and comes back through the ok flag, while NO to SELECT
    // or LOGIN leaves nothing to work with and throws. BAD throws at whichever command it hits.
    // After DROP the connection is gone, so those two rows are the ones that expect no LOGOUT.
    struct Case {
        const char* when;
        const char* answer;
        bool throws;
        bool logout; // LOGOUT reaches the server
    } cases[] = {
        {"SEARCH", "NO", false, true}, {"SEARCH", "BAD", true, true},  {"SEARCH", "DROP", true, false},
        {"SELECT", "NO", true, true},  {"SELECT", "BAD", true, true},  {"LOGIN", "NO", true, true},
        {"LOGIN", "BAD", true, true},  {"LOGIN", "DROP", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.when) + " " + c.answer);
        // A new server for each row keeps the scripted answer and the transcript of one row out of
        // the next.
        ImapFake fake("u", "p");
        fake.script(c.when, c.answer);
        // ok starts as true, the opposite of what a refused search must leave. When LOGIN or
        // SELECT throws, search() is not reached and ok stays true, which is why it is checked
        // only in rows that do not throw.
        bool threw = false, ok = true;
        try {
            // The constructor logs in, so the LOGIN rows throw before s exists. The LOGOUT they
            // expect therefore has to be sent on the way out of the failed constructor.
            ImapSession s("127.0.0.1", fake.port(), "u", "p", 5000);
            s.select("INBOX");
            s.search({ImapArg::atom("SUBJECT"), ImapArg::string("x")}, &ok);
        } catch (const ImapError&) {
            threw = true;
        }
        EXPECT_EQ(threw, c.throws);
        if (!c.throws) {
            EXPECT_FALSE(ok);
        }
        const QStringList t = fake.transcript();
        // Exactly one LOGOUT is wanted, so a second one sent during clean-up would fail the row as
        // well.
        EXPECT_EQ(count_of(t, "LOGOUT"), c.logout ? 1 : 0) << t.join('|').toStdString();
    }
}

TEST(ImapClient, UnreachableServerAndWrongPasswordAreClearErrors) {
    ImapFake fake("u", "p");
    EXPECT_THROW(ImapSession("127.0.0.1", fake.port(), "u", "wrong", 5000), ImapError);
    try {
        // free_port() gives a port with no listener, so the connection itself fails here, unlike
        // the wrong password above, which fails after connecting. The start of the message is
        // checked because it has to tell the two apart.
        ImapSession("127.0.0.1", vxtest::free_port(), "u", "p", 2000);
        ADD_FAILURE() << "connected to nothing";
    } catch (const ImapError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Cannot connect to the mail server")) << e.what();
    }
}

// A Bridge that greets and then holds the reply's first answer: it trickles one byte every 200 ms
// (each wait under the client's time-out) or says nothing, for at most a minute.
class HoldingBridge {
public:
    // Binds to port 0 so that the kernel picks a free port, then reads the number back with
    // getsockname(). If any of the three calls fails, the constructor returns with port still 0
    // and no thread running, and the test checks for that with ASSERT_GT.
    explicit HoldingBridge(bool trickle) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(m_listen, 1) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
        // Serves a single connection. The port is stored before the thread starts, so the test can
        // read it without a lock; after that the two threads share only m_stop.
        m_thread = std::thread([this, trickle] {
            // Waits in slices of 100 ms instead of blocking in accept(), so that the destructor
            // can end the thread even if no client ever connects.
            pollfd pf{m_listen, POLLIN, 0};
            while (!m_stop && poll(&pf, 1, 100) == 0) {
            }
            if (m_stop)
                return;
            const int fd = ::accept(m_listen, nullptr, nullptr);
            ::send(fd, "* OK Bridge ready\r\n", 19, MSG_NOSIGNAL);
            // The upper limit of a minute keeps a client without a deadline of its own from
            // hanging the test run for good, while staying well above the 30 s the test allows.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!m_stop && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                // The stars carry no line end, so the client never gets a complete answer out of
                // them. MSG_NOSIGNAL turns a client that has hung up into a failed send, which
                // ends the loop, instead of a SIGPIPE that would kill the test program.
                if (trickle && ::send(fd, "*", 1, MSG_NOSIGNAL) != 1)
                    break;
            }
            ::close(fd);
        });
    }
    // The order matters: raise the flag, wait for the thread, and only then close the listening
    // socket the thread polls. The joinable() check covers a constructor that returned early,
    // since joining a thread that was not started throws.
    ~HoldingBridge() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listen);
    }
    int port = 0;

private:
    int m_listen = -1;
    // Written by the test's thread and read by the serving thread, hence atomic.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Two limits are needed to survive both kinds of Bridge. A byte every 200 ms restarts each 1000 ms
// wait, so only the 3000 ms limit on the whole command can end the trickle, after about 15 bytes.
// A silent Bridge already trips the single wait after 1000 ms. The expected message tells which
// limit ended the find.
TEST(ProtonReplyBridge, ABridgeThatHoldsItsAnswerEndsTheFindWithinTheDeadline) {
    for (const bool trickle : {true, false}) {
        HoldingBridge bridge(trickle);
        ASSERT_GT(bridge.port, 0);
        ProtonReplyClient client("127.0.0.1", "127.0.0.1", "quotes@ours.example", "sales@ours.example",
                                 "bridge-secret", "", 1025, bridge.port);
        // Shortened for the test, and set before find_email() because the connection is opened
        // there.
        client.imapTimeoutMs = 1000;
        client.imapCommandMs = 3000;
        const auto start = std::chrono::steady_clock::now();
        try {
            client.find_email("RFQ 1234", "@cust.example");
            ADD_FAILURE() << "the find ended without an error";
        } catch (const ImapError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(trickle ? "did not finish LOGIN within 3 s"
                                                                     : "Timed out waiting"))
                << e.what();
        }
        // 30 s leaves plenty of room for a slow machine yet is half the Bridge's own minute, so a
        // pass means that the client gave up and not that the Bridge hung up.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30))
            << (trickle ? "trickled" : "silent") << ": the find lasted as long as the Bridge liked";
    }
}

// --- The Proton reply ----------------------------------------------------------------------------

class RecordingService final : public ProtonServiceClient {
public:
    // The defaults describe a service that goes along with everything. The tables fill it by
    // position, so the order of the fields matters: {true, true, false, {}} means logged in,
    // message known, no sender address, and no error on saving.
    struct Script {
        bool loginOk = true;
        bool knowsMessage = true;
        bool hasSender = true;
        QString saveThrows;
    };
    // Takes its own copy of the script but only borrows the journal, which must outlive this
    // object. The fixture owns the journal, so the calls can still be read after the reply has
    // destroyed its client.
    RecordingService(Script s, QStringList* journal) : m_s(std::move(s)), m_j(journal) {}
    plugin::MailResult login(const QString& user, const QString& password) override {
        // Written before the outcome is decided, here and in the methods below, so a refused call
        // shows up in the journal as well.
        m_j->append(QStringLiteral("login|%1|%2").arg(user, password));
        return m_s.loginOk ? plugin::MailResult::done()
                           : plugin::MailResult::failed(QStringLiteral("Incorrect login credentials"));
    }
    std::optional<ServiceMessage> find_by_id(const QString& id) override {
        m_j->append(QStringLiteral("find_by_id|") + id);
        if (!m_s.knowsMessage)
            return std::nullopt;
        // Gives back the id it was asked for, so the id seen later in save_reply_draft shows that
        // the message found was passed on.
        return ServiceMessage{id,
                              QStringLiteral("RFQ 1234"),
                              QStringLiteral("Ann"),
                              QStringLiteral("ann@cust.example"),
                              QStringLiteral("<p>Please quote</p>"),
                              0};
    }
    std::optional<ServiceAddress> get_address_by_email(const QString& email) override {
        m_j->append(QStringLiteral("get_address_by_email|") + email);
        if (!m_s.hasSender)
            return std::nullopt;
        return ServiceAddress{QStringLiteral("addr-1"), email};
    }
    void save_reply_draft(const ServiceMessage& original, const QString& body, const QString& path,
                          const std::optional<ServiceAddress>& sender) override {
        // A missing sender is written as "primary", which lets the journal tell a reply without a
        // chosen address from one that uses addr-1.
        m_j->append(QStringLiteral("save_reply_draft|%1|%2|%3|%4")
                        .arg(original.id, body, path, sender ? sender->id : QStringLiteral("primary")));
        // Throws after the journal entry, as a service that refuses the draft only once it has
        // been asked to store it.
        if (!m_s.saveThrows.isEmpty())
            throw std::runtime_error(m_s.saveThrows.toStdString());
    }

private:
    Script m_s;
    QStringList* m_j;
};

class ProtonReply : public itemtest::ItemDbTest {
protected:
    // Order of the set-up: the base class provides the configuration, then come the PDF, the
    // profile, and last the plugin's global settings that point it at the fakes.
    void SetUp() override {
        ItemDbTest::SetUp();
        // A skip or a fatal failure in the base SetUp() only returns from that function, so it has
        // to be asked for here. Otherwise the lines below would work on a configuration that was
        // not set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(dir.isValid());
        pdf = dir.filePath("Q-1.pdf");
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 quote");
        f.close();
        write_profile();
        set_bridge_imap_port(fake.port());
        // The factory reads script each time it is called, so a test can change the script between
        // two replies and the next one follows it. It captures this, which is why TearDown() has
        // to take it away again.
        set_service_factory([this] { return std::make_unique<RecordingService>(script, &journal); });
    }
    // Port and factory are global to the plugin and outlive the fixture. Left in place, the
    // factory would point into a destroyed test object when a later test sends a reply.
    void TearDown() override {
        set_service_factory({});
        set_bridge_imap_port(1143);
        ItemDbTest::TearDown();
    }
    // Starts from the current configuration and sets all four keys again before it removes
    // dropKey. A call without an argument therefore repairs a profile that an earlier call cut
    // down, and leaves other parts, such as the "email" settings, as they are.
    void write_profile(const QString& dropKey = {}) {
        QVariantMap cfg = *object::get_cfg();
        QVariantMap profiles = cfg.value("profile").toMap();
        QVariantMap settings = profiles.value("settings").toMap();
        settings["default"] = "tarvel";
        profiles["settings"] = settings;
        QVariantMap p = profiles.value("tarvel").toMap();
        p["quote_inbox_email_address"] = "quotes@ours.example";
        p["quote_from_email_address"] = "sales@ours.example";
        p["quote_email_password"] = "bridge-secret";
        p["quote_email_web_password"] = "web-secret";
        if (!dropKey.isEmpty())
            p.remove(dropKey);
        profiles["tarvel"] = p;
        cfg["profile"] = profiles;
        ASSERT_EQ(object::write_cfg(cfg), "");
    }
    // Turns the result into a list so that a test can compare it in one step: empty for success,
    // otherwise the one reason. The word "pdf" is swapped for the real path in the body because a
    // default argument cannot refer to a member of the object. An empty path stays empty and means
    // no attachment.
    QStringList reply(const QString& email = "ann@cust.example", const QString& subject = "RFQ 1234",
                      bool oneTime = true, QString path = QString("pdf")) {
        if (path == "pdf")
            path = pdf;
        const plugin::MailResult r =
            send_proton_email_trans(email, "<p>Our quote</p>", subject, path, &progress, oneTime);
        return r ? QStringList{} : QStringList{r.reason()};
    }
    QStringList fetches() const { return fake.transcript().filter("FETCH"); }
    // Replies store their drafts through the web-account client, at that stand-in of the service.
    void use_web_account(const plugintest::FakeProtonApi& web) {
        // Points the client at the fake by address and at the fake's own modulus key, then clears
        // the factory set in SetUp() so that the recording service is no longer used. The rest of
        // the configuration is kept, because write_cfg() gets the whole map back.
        QVariantMap cfg = *object::get_cfg();
        QVariantMap email = cfg.value("email").toMap();
        email["proton_api_url"] = web.url();
        email["proton_app_version"] = "web-mail@5.0.999.999";
        email["proton_modulus_key"] = QString::fromUtf8(web.modulus_key());
        cfg["email"] = email;
        ASSERT_EQ(object::write_cfg(cfg), "");
        set_service_factory({});
    }

    QTemporaryDir dir;
    QString pdf;
    // Accepts the same address and password that write_profile() stores; if one of them changes,
    // the other has to follow or every reply fails at LOGIN.
    ImapFake fake{"quotes@ours.example", "bridge-secret"};
    // Script and journal are shared with the services the factory makes: the script goes in as a
    // copy, the journal as a pointer.
    RecordingService::Script script;
    QStringList journal;
    plugintest::CountingProgress progress;
};

TEST_F(ProtonReply, FindCasesPickTheNewestMatchingMailAndHonourSent) {
    // The fetched column proves how little is read. The server searches by subject only, so a mail
    // from another domain still has to be fetched before it is ruled out ("1"). The newest goes
    // first and the search stops at the first fit: with two matches only "2" is fetched, but if
    // that one has no Message-ID, "2" and then "1". With no match for the keyword nothing is
    // fetched.
    struct Case {
        const char* name;
        QList<QByteArray> inbox;
        QList<QByteArray> sent;
        QString keyword;
        bool oneTime;
        int code;
        QString messageId;   // of the mail found (code 0)
        QStringList fetched; // sequence numbers fetched, in order
    } cases[] = {
        {"none with the keyword",
         {mail("ann@cust.example", "Hello", "<m1@c>")},
         {},
         "RFQ 1234",
         true,
         1,
         {},
         {}},
        {"only other domains",
         {mail("bob@other.example", "RFQ 1234", "<m1@c>")},
         {},
         "RFQ 1234",
         true,
         1,
         {},
         {"1"}},
        {"newest of two, older never fetched",
         {mail("ann@cust.example", "RFQ 1234", "<old@c>"),
          mail("joe@cust.example", "Re: RFQ 1234", "<new@c>")},
         {},
         "RFQ 1234",
         true,
         0,
         "<new@c>",
         {"2"}},
        {"newest without Message-ID passed over",
         {mail("ann@cust.example", "RFQ 1234", "<old@c>"), mail("joe@cust.example", "RFQ 1234", "")},
         {},
         "RFQ 1234",
         true,
         0,
         "<old@c>",
         {"2", "1"}},
        {"domain differing only in case",
         {mail("Ann@CUST.Example", "RFQ 1234", "<m1@c>")},
         {},
         "RFQ 1234",
         true,
         0,
         "<m1@c>",
         {"1"}},
        {"replied already, one time",
         {mail("ann@cust.example", "RFQ 1234", "<m1@c>")},
         {"From: quotes@ours.example\r\nIn-Reply-To: <m1@c>\r\nSubject: Re\r\n\r\nx\r\n"},
         "RFQ 1234",
         true,
         2,
         {},
         {"1"}},
        {"replied already, again allowed",
         {mail("ann@cust.example", "RFQ 1234", "<m1@c>")},
         {"From: quotes@ours.example\r\nIn-Reply-To: <m1@c>\r\nSubject: Re\r\n\r\nx\r\n"},
         "RFQ 1234",
         false,
         0,
         "<m1@c>",
         {"1"}},
        {"keyword with quote and backslash",
         {mail("ann@cust.example", "PO \"7\\8\" urgent", "<m1@c>")},
         {},
         "\"7\\8\"",
         true,
         0,
         "<m1@c>",
         {"1"}},
        {"non-ASCII keyword",
         {mail("ann@cust.example", "Anfrage f\xc3\xbcr Teile", "<m1@c>")},
         {},
         QStringLiteral("für"),
         true,
         0,
         "<m1@c>",
         {"1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A server for this row alone, not the fixture's, so that sequence numbers start at 1 and
        // the transcript holds just this find.
        ImapFake f("quotes@ours.example", "bridge-secret");
        for (const QByteArray& m : c.inbox)
            f.add("INBOX", m);
        for (const QByteArray& m : c.sent)
            f.add("Sent", m);
        ProtonReplyClient client("127.0.0.1", "127.0.0.1", "quotes@ours.example", "sales@ours.example",
                                 "bridge-secret", "", 1025, f.port());
        const FindResult r = client.find_email(c.keyword, "@cust.example", c.oneTime);
        EXPECT_EQ(r.code, c.code) << r.text.toStdString();
        // Code 1 means not found and code 2 already replied, each with its text; with code 0 the
        // mail itself is the result and its Message-ID says which one was picked.
        if (c.code == 1) {
            EXPECT_EQ(r.text, "Email with subject " + c.keyword +
                                  " from @cust.example not found in inbox "
                                  "quotes@ours.example");
        } else if (c.code == 2) {
            EXPECT_EQ(r.text, "Email was already replied to.");
        } else {
            EXPECT_EQ(r.mail.header("Message-ID"), c.messageId.toUtf8());
        }
        QStringList fetched;
        // A line reads like "FETCH 2 (BODY.PEEK[HEADER])", so the second word is the sequence
        // number.
        for (const QString& l : f.transcript().filter("FETCH"))
            fetched << l.section(' ', 1, 1);
        EXPECT_EQ(fetched, c.fetched);
        // PEEK is what keeps the server from setting \Seen on a fetch; a plain BODY[HEADER] would
        // mark the customer's mail as read. The flags are checked below as well, so both the
        // command and its effect are held fixed.
        for (const QString& l : f.transcript().filter("FETCH"))
            EXPECT_TRUE(l.endsWith("(BODY.PEEK[HEADER])")) << l.toStdString();
        for (const ImapFake::Message& m : f.folder("INBOX"))
            EXPECT_FALSE(m.flags.contains("\\Seen"));
        EXPECT_EQ(f.transcript().last(), "LOGOUT");
    }
}

// The steps build on each other. The mail in "Sent" would give code 2 if its search were answered,
// so code 0 in the first step shows that the refusal was taken as no earlier reply. From the
// removal of "Sent" on, the later steps must fail or end at the inbox search, before that folder
// is needed.
TEST_F(ProtonReply, ScriptedSentAndInboxAnswers) {
    fake.add("INBOX", mail("ann@cust.example", "RFQ 1234", "<m1@c>"));
    fake.add("Sent", "In-Reply-To: <m1@c>\r\n\r\nx\r\n");
    ProtonReplyClient client("127.0.0.1", "127.0.0.1", "quotes@ours.example", "s", "bridge-secret", "", 1025,
                             fake.port());
    // The "Sent" search refused: no earlier reply.
    fake.script("SEARCH HEADER", "NO");
    EXPECT_EQ(client.find_email("RFQ", "@cust.example").code, 0);
    // No "Sent" folder: an error, and still a LOGOUT.
    fake.remove_folder("Sent");
    EXPECT_THROW(client.find_email("RFQ", "@cust.example"), ImapError);
    EXPECT_EQ(fake.transcript().last(), "LOGOUT");
    // The inbox search refused: not found.
    fake.script("SEARCH", "NO");
    EXPECT_EQ(client.find_email("RFQ", "@cust.example").code, 1);
    // A BAD answer or a dropped connection: errors.
    fake.script("SEARCH", "BAD");
    EXPECT_THROW(client.find_email("RFQ", "@cust.example"), ImapError);
    fake.script("SEARCH", "DROP");
    EXPECT_THROW(client.find_email("RFQ", "@cust.example"), ImapError);
}

TEST_F(ProtonReply, ResultsOfAReply) {
    // An empty journal in a row means that the calls are not checked, not that none are expected.
    // The journals also fix the order of the work: log in, look up the message, check the file,
    // and only then ask for the sender address and save. That is why the "missing file" row ends
    // after find_by_id.
    struct Case {
        const char* name;
        RecordingService::Script script;
        QString email;
        QString path; // "pdf": the test's PDF
        QStringList result;
        QStringList journal;
    } cases[] = {
        {"success",
         {},
         "ann@cust.example",
         "pdf",
         {},
         {"login|quotes@ours.example|web-secret", "find_by_id|pm-1",
          "get_address_by_email|sales@ours.example", "save_reply_draft|pm-1|<p>Our quote</p>|PDF|addr-1"}},
        {"no attachment, primary address",
         {true, true, false, {}},
         "ann@cust.example",
         "",
         {},
         {"login|quotes@ours.example|web-secret", "find_by_id|pm-1",
          "get_address_by_email|sales@ours.example", "save_reply_draft|pm-1|<p>Our quote</p>||primary"}},
        {"two @: the domain between them", {}, "ann@cust.example@x", "pdf", {}, {}},
        {"other domain",
         {},
         "ann@else.example",
         "pdf",
         {"Email with subject RFQ 1234 from @else.example not found in inbox quotes@ours.example"},
         {}},
        {"service log-in failed",
         {false, true, true, {}},
         "ann@cust.example",
         "pdf",
         {"Internal error Incorrect login credentials"},
         {"login|quotes@ours.example|web-secret"}},
        {"service does not know the mail",
         {true, false, true, {}},
         "ann@cust.example",
         "pdf",
         {"Internal Error couldnt find message with proton client"},
         {"login|quotes@ours.example|web-secret", "find_by_id|pm-1"}},
        {"missing file",
         {},
         "ann@cust.example",
         "/nonexistent/Q.pdf",
         {"Couldn't find file: /nonexistent/Q.pdf"},
         {"login|quotes@ours.example|web-secret", "find_by_id|pm-1"}},
        {"a folder", {}, "ann@cust.example", "DIR", {}, {}},
        {"draft refused",
         {true, true, true, "Message has been deleted"},
         "ann@cust.example",
         "pdf",
         {"Internal error Message has been deleted"},
         {}},
    };
    // One mail serves all rows. Since "Sent" stays empty, no row can end as already replied,
    // although every reply asks for one time only.
    fake.add("INBOX", mail("ann@cust.example", "RFQ 1234", "<m1@c>"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = c.script;
        journal.clear();
        // The words "pdf" and "DIR" in the table stand for paths in the temporary folder; other
        // paths, the empty one included, are passed on as written.
        const QString path = c.path == "pdf" ? pdf : c.path == "DIR" ? dir.path() : c.path;
        const QStringList r = reply(c.email, "RFQ 1234", true, path);
        QStringList expected = c.result;
        // A folder exists but is no file to attach, so it has to give the same message as a
        // missing file. The text needs the temporary path and is put together here.
        if (QString(c.name) == "a folder")
            expected = QStringList{"Couldn't find file: " + dir.path()};
        EXPECT_EQ(r, expected);
        QStringList want = c.journal;
        // Puts the real path into the expected line, so "...</p>|PDF|addr-1" becomes
        // "...</p>|<folder>/Q-1.pdf|addr-1". The bars on both sides keep the replacement to that
        // one field.
        want.replaceInStrings("|PDF|", "|" + pdf + "|");
        if (!want.isEmpty()) {
            EXPECT_EQ(journal, want);
        }
        // The transcript grows over all rows, so each pass also covers the log-ins of the rows
        // before it.
        for (const QString& line : fake.transcript())
            EXPECT_FALSE(line.contains("bridge-secret")) << line.toStdString();
    }
}

TEST_F(ProtonReply, AlreadyRepliedAndNoInternalIdMakeNoDraft) {
    // With an empty internal id the mail has no X-Pm-Internal-Id header. The find still succeeds,
    // and the reply has to stop between log-in and look-up with the same text as for an unknown
    // message.
    fake.add("INBOX", mail("ann@cust.example", "RFQ 1234", "<m1@c>", ""));
    EXPECT_EQ(reply(), QStringList{"Internal Error couldnt find message with proton client"});
    EXPECT_EQ(journal, QStringList{"login|quotes@ours.example|web-secret"}); // no look-up of ""
    fake.add("Sent", "In-Reply-To: <m1@c>\r\n\r\nx\r\n");
    journal.clear();
    EXPECT_EQ(reply(), QStringList{"Email was already replied to."});
    // The check of "Sent" belongs to the find, which runs before the service is touched, so not
    // even a log-in is recorded.
    EXPECT_TRUE(journal.isEmpty());
}

TEST_F(ProtonReply, MissingSettingsAndBadAddressesThrowACancelEndsAtEachStep) {
    fake.add("INBOX", mail("ann@cust.example", "RFQ 1234", "<m1@c>"));
    // An address without an @ has no domain to search for, so it throws instead of coming back as
    // a reason.
    EXPECT_THROW(reply("no-at-sign"), ProtonError);
    write_profile("quote_email_web_password");
    try {
        reply();
        ADD_FAILURE() << "no error for a missing setting";
    } catch (const ProtonError& e) {
        EXPECT_STREQ(e.what(), "The setting profile.tarvel.quote_email_web_password is missing");
    }
    // Puts the dropped setting back; without it the loop below would get its exception from the
    // missing key and not from the cancel.
    write_profile();
    // Cancels at the first, second and third progress step in turn. Steps 1 and 2 come before the
    // IMAP server is contacted, so the transcript stays empty; step 3 comes after the find, so it
    // does not. In all three the service has not been called yet.
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        // The counter has to go back to 0 for each round, because cancelAt is compared with the
        // steps of a single reply.
        progress.steps = 0;
        progress.cancelAt = step;
        fake.clear_transcript();
        journal.clear();
        EXPECT_THROW(reply(), std::runtime_error);
        EXPECT_TRUE(journal.isEmpty());
        EXPECT_EQ(fake.transcript().isEmpty(), step < 3);
    }
    progress.cancelAt = 0;
    // An unreachable Bridge leaves the whole reply as an ImapError; it is not turned into a reason
    // like the failures of the service.
    set_bridge_imap_port(vxtest::free_port());
    EXPECT_THROW(reply(), ImapError);
}

// The whole reply with the web-account client: the Bridge's fake finds the mail, the service's
// stand-in stores the draft with the PDF.
TEST_F(ProtonReply, WithTheWebAccountTheDraftIsStored) {
    plugintest::FakeProtonApi web("quotes@ours.example", "web-secret");
    use_web_account(web);
    // The session file is written relative to the current folder. Working in the temporary folder
    // keeps it out of the source tree, and the old folder is put back at the end for the tests
    // that follow.
    const QString old = QDir::currentPath();
    QDir::setCurrent(dir.path()); // the session file's folder
    // The id the service gives its message goes into the X-Pm-Internal-Id header of the mail on
    // the IMAP side. That header is the only link between the two fakes; with another value the
    // reply would not find its original.
    const QString id =
        web.add_message("RFQ 1234", "Ann Buyer", "ann@cust.example", "<p>Please quote</p>", 1741035900);
    fake.add("INBOX", mail("ann@cust.example", "RFQ 1234", "<m1@c>", id.toUtf8()));

    EXPECT_EQ(reply(), QStringList{});
    ASSERT_EQ(web.drafts().size(), 1);
    // The "Re: " is added on the way, as the message at the service is called "RFQ 1234".
    EXPECT_EQ(web.drafts()[0].request.value("Subject").toString(), "Re: RFQ 1234");
    EXPECT_EQ(web.drafts()[0].request.value("AddressID").toString(), "addr-2") << "from sales@ours.example";
    ASSERT_EQ(web.drafts()[0].attachments.size(), 1);
    EXPECT_EQ(web.drafts()[0].attachments[0].name, "Q-1.pdf");
    EXPECT_TRUE(QFile::exists("proton_session_quotes_ours_example"));

    // A refused log-in ends the reply with its reason, before any look-up.
    QFile::remove("proton_session_quotes_ours_example");
    write_profile();
    QVariantMap p = object::get_cfg()->value("profile").toMap();
    QVariantMap t = p.value("tarvel").toMap();
    // write_profile() always stores the right password, so the wrong one is put in by hand after
    // it.
    t["quote_email_web_password"] = "wrong";
    p["tarvel"] = t;
    QVariantMap cfg = *object::get_cfg();
    cfg["profile"] = p;
    ASSERT_EQ(object::write_cfg(cfg), "");
    web.clear_requests();
    EXPECT_EQ(reply(), QStringList{"Internal error Incorrect login credentials. Please try again."});
    // Every request since clear_requests() must belong to the log-in; a look-up of the message
    // after the refusal would have another path.
    for (const auto& r : web.requests())
        EXPECT_TRUE(r.path.startsWith("/auth/")) << r.path.toStdString();
    QDir::setCurrent(old);
}

TEST_F(ProtonReply, SaveToDraftsAppendsTheMessageAsItIs) {
    const QByteArray draft = "From: sales@ours.example\r\nSubject: Re: RFQ 1234\r\n\r\nOur quote\r\n";
    ProtonReplyClient client("127.0.0.1", "127.0.0.1", "quotes@ours.example", "sales@ours.example",
                             "bridge-secret", "", 1025, fake.port());
    client.save_to_drafts(draft);
    ASSERT_EQ(fake.folder("Drafts").size(), 1);
    // Compared byte for byte, so a changed line end or an added header would show.
    EXPECT_EQ(fake.folder("Drafts")[0].bytes, draft);
    EXPECT_TRUE(fake.folder("Drafts")[0].flags.isEmpty());
    // value(0) gives an empty string if there was no APPEND, so the test fails at the match below
    // instead of reading past the end of the list.
    const QString append = fake.transcript().filter("APPEND").value(0);
    // Checks the shape of the command only: folder, empty flag list, a date with time and zone
    // offset, and the message as a literal. The date is the current one and cannot be compared
    // with a fixed text.
    EXPECT_TRUE(
        QRegularExpression(
            R"(^APPEND <Drafts> \(\) <\d\d-[A-Z][a-z]{2}-\d{4} \d\d:\d\d:\d\d [+-]\d{4}> \{literal\})")
            .match(append)
            .hasMatch())
        << append.toStdString();
    fake.add("INBOX", mail("ann@cust.example", "RFQ 1", "<a@c>"));
    fake.add("INBOX", mail("bob@other.example", "RFQ 2", "<b@c>"));
    // Unlike find_email(), this returns every mail with the keyword, oldest first, and the domain
    // given does not narrow it: bob's mail from other.example is the second of the two.
    const auto all = client.find_all_emails("RFQ", "@cust.example");
    EXPECT_EQ(all.first, 0);
    ASSERT_EQ(all.second.size(), 2);
    EXPECT_EQ(all.second[1].header("Message-ID"), "<b@c>");
}

} // namespace

namespace {

// A self-signed certificate for 127.0.0.1 in `dir` as <name>.crt / <name>.key.
bool make_cert(const QString& dir, const QString& name) {
    QProcess p;
    p.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                        dir + "/" + name + ".key", "-out", dir + "/" + name + ".crt"});
    // False both when openssl cannot be started and when it fails; the long wait is for making the
    // key on a slow machine.
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

// Returns nothing because ASSERT_EQ can only be used in a void function. A failure here ends this
// helper but not the test that called it.
void set_bridge_certificate(const QString& path) {
    QVariantMap cfg = *object::get_cfg();
    QVariantMap email = cfg.value("email").toMap();
    email["bridge_certificate"] = path;
    cfg["email"] = email;
    ASSERT_EQ(object::write_cfg(cfg), "");
}

TEST_F(ProtonReply, SendEmailGoesOverStartTlsToATrustedBridgeOnly) {
    ASSERT_TRUE(make_cert(dir.path(), "bridge"));
    ASSERT_TRUE(make_cert(dir.path(), "other"));
    QDir().mkpath(dir.filePath("out"));
    QProcess sink;
    sink.start("python3",
               {vxtest::source_dir() + "/tests/plugin/smtp_sink.py", dir.filePath("bridge.crt"),
                dir.filePath("bridge.key"), "quotes@ours.example", "bridge-secret", dir.filePath("out")});
    // The sink prints its port as its first line once it is ready, so waiting for output does two
    // jobs: it gives the number and makes sure that the server is listening. Text that is no
    // number becomes 0 and is caught by the next check.
    ASSERT_TRUE(sink.waitForReadyRead(20000));
    const int port = sink.readLine().trimmed().toInt();
    ASSERT_GT(port, 0);
    // One recipient with a display name and one bare address, so that the envelope below shows
    // both forms reduced to the plain address, each with a RCPT TO of its own.
    const QByteArray msg = "From: quotes@ours.example\r\nTo: Ann <ann@cust.example>, bob@cust.example\r\n"
                           "Subject: Re: RFQ 1234\r\n\r\nOur quote\r\n";
    // Built once, before any certificate is set. The rows change only the configuration, so
    // send_email() has to read the certificate anew at each call.
    ProtonReplyClient client("127.0.0.1", "127.0.0.1", "quotes@ours.example", "sales@ours.example",
                             "bridge-secret", "", port, fake.port());
    // The order of the rows matters: the refused ones come first, so that out/1.eml cannot be left
    // over from an earlier success when its absence is checked.
    struct Case {
        const char* name;
        QString cert;
        bool sent;
    } cases[] = {
        {"no certificate set", "", false},
        {"another certificate", dir.filePath("other.crt"), false},
        {"the Bridge's certificate", dir.filePath("bridge.crt"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_bridge_certificate(c.cert);
        bool threw = false;
        try {
            client.send_email(msg);
        } catch (const ProtonError& e) {
            threw = true;
            // The text of the error may end up in front of a user or in a log, so the password
            // must not be part of it.
            EXPECT_FALSE(QString::fromUtf8(e.what()).contains("bridge-secret"));
        }
        EXPECT_EQ(threw, !c.sent);
        EXPECT_EQ(QFile::exists(dir.filePath("out/1.eml")), c.sent);
    }
    // The sink stores the message and its envelope side by side under the same number. The message
    // must arrive unchanged.
    QFile eml(dir.filePath("out/1.eml")), env(dir.filePath("out/1.env"));
    ASSERT_TRUE(eml.open(QIODevice::ReadOnly) && env.open(QIODevice::ReadOnly));
    EXPECT_EQ(eml.readAll(), msg);
    EXPECT_EQ(env.readAll(),
              "MAIL FROM:<quotes@ours.example>\nRCPT TO:<ann@cust.example>\nRCPT TO:<bob@cust.example>\n");
    sink.kill();
    sink.waitForFinished();
}

} // namespace

namespace {

// Dovecot from a configuration of its own in a temporary folder, on a free port of 127.0.0.1,
// plain log-in, INBOX, Sent and Drafts. As root the mail belongs to the "dovecot" user.
class Dovecot {
public:
    // Every step that fails simply returns and leaves up as false, since a constructor cannot use
    // ASSERT. Tests therefore have to check up before they use the object.
    Dovecot() {
        const QString d = dir.path();
        // QTemporaryDir makes a folder that only its owner may enter. When the tests run as root,
        // the mail processes run as another user and need the execute bit to pass through it to
        // the folders below.
        QFile::setPermissions(d, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                     QFileDevice::ExeGroup | QFileDevice::ExeOther);
        uid_t uid = getuid();
        gid_t gid = getgid();
        // Run as root, the mail is handed to the "dovecot" user if there is one. Otherwise the
        // current user and group are used, and the chown() below changes nothing.
        if (uid == 0) {
            if (const passwd* pw = getpwnam("dovecot")) {
                uid = pw->pw_uid;
                gid = pw->pw_gid;
            }
        }
        for (const char* sub : {"mail", "home"}) {
            QDir().mkpath(d + "/" + sub);
            if (::chown(QFile::encodeName(d + "/" + sub).constData(), uid, gid) != 0)
                return;
        }
        port = vxtest::free_port();
        QFile conf(d + "/dovecot.conf");
        if (!conf.open(QIODevice::WriteOnly))
            return;
        // The user id is used twice, as the owner of the mail and as first_valid_uid, because
        // Dovecot refuses users below that limit. The %u parts are Dovecot's own variable for the
        // user name; arg() replaces only a % followed by a digit and leaves them alone. The empty
        // chroot lines let it start without root, and port 0 turns the imaps listener off.
        conf.write(
            QStringLiteral(
                "first_valid_uid = %1\nprotocols = imap\nlisten = 127.0.0.1\nbase_dir = %2/run\n"
                "state_dir = %2/state\nlog_path = %2/dovecot.log\nssl = no\ndisable_plaintext_auth = no\n"
                "auth_mechanisms = plain\nmail_location = maildir:%2/mail/%u\n"
                "passdb {\n driver = passwd-file\n args = scheme=PLAIN username_format=%u %2/passwd\n}\n"
                "userdb {\n driver = static\n args = uid=%1 gid=%3 home=%2/home/%u\n}\n"
                "service imap-login {\n chroot =\n inet_listener imap {\n address = 127.0.0.1\n port = %4\n "
                "}\n"
                " inet_listener imaps {\n port = 0\n }\n}\nservice anvil {\n chroot =\n}\n"
                "namespace inbox {\n inbox = yes\n mailbox Sent {\n auto = create\n }\n"
                " mailbox Drafts {\n auto = create\n }\n}\n")
                .arg(uid)
                .arg(d)
                .arg(gid)
                .arg(port)
                .toUtf8());
        conf.close();
        QFile pw(d + "/passwd");
        if (!pw.open(QIODevice::WriteOnly))
            return;
        // Has to be the same address and password that the tests give their client, and that add()
        // and flags() log in with.
        pw.write("quotes@ours.example:{PLAIN}bridge-secret\n");
        pw.close();
        // -F keeps Dovecot in the foreground. Otherwise it would detach, and QProcess would have
        // no process left to stop in the destructor.
        proc.start("dovecot", {"-F", "-c", d + "/dovecot.conf"});
        if (!proc.waitForStarted(5000))
            return;
        // A started process does not listen at once, so up to 100 attempts are made with 100 ms
        // between them. A refused connection fails at once, which makes this about ten seconds in
        // the usual case. up turns true as soon as one client can be constructed.
        for (int i = 0; i < 100 && !up; ++i) {
            try {
                vx::mail::ImapClient probe("127.0.0.1", port, 1000);
                up = true;
            } catch (const ImapError&) {
                QThread::msleep(100);
            }
        }
    }
    // Asks politely first, so that the master process can stop its children, and kills only after
    // five seconds. The last wait makes sure that the process is gone before the folder is
    // deleted.
    ~Dovecot() {
        proc.terminate();
        if (!proc.waitForFinished(5000))
            proc.kill();
        proc.waitForFinished();
    }
    // APPENDs a message to a folder (as a mail program would).
    void add(const QByteArray& folder, const QByteArray& bytes) {
        ImapSession s("127.0.0.1", port, "quotes@ours.example", "bridge-secret", 5000);
        ASSERT_TRUE(s.command("APPEND", {ImapArg::string(folder), ImapArg::string(bytes)}).ok());
    }
    // The flags of every message of a folder, in order.
    QList<QByteArray> flags(const QByteArray& folder) {
        // Selects the folder in a session of its own and asks for flags only, so reading them does
        // not change whether a mail counts as seen. Other untagged lines the server may mix in are
        // skipped, and each entry is cut to the part from "FLAGS" on.
        ImapSession s("127.0.0.1", port, "quotes@ours.example", "bridge-secret", 5000);
        s.select(folder);
        QList<QByteArray> out;
        for (const vx::mail::ImapUntagged& u :
             s.command("FETCH", {ImapArg::atom("1:*"), ImapArg::atom("(FLAGS)")}).untagged)
            if (u.line.contains("FETCH"))
                out.append(u.line.mid(u.line.indexOf("FLAGS")));
        return out;
    }
    // Declared before proc, so it is destroyed after it and the files stay in place for as long as
    // the process object lives.
    QTemporaryDir dir;
    QProcess proc;
    int port = 0;
    bool up = false;
};

TEST_F(ProtonReply, AgainstDovecotFindCasesLeaveMailsUnreadAndDraftsAppend) {
    if (QStandardPaths::findExecutable("dovecot").isEmpty())
        GTEST_SKIP() << "dovecot is not installed (scripts/packages.txt)";
    Dovecot dc;
    ASSERT_TRUE(dc.up) << "dovecot did not start";
    // The order of the APPENDs sets which mail is the newest. Each one prepares a row of the
    // table: two matches, no Message-ID, another domain, a domain in capitals, and a non-ASCII
    // subject that already has an answer in "Sent".
    dc.add("INBOX", mail("ann@cust.example", "RFQ 1234", "<old@c>"));
    dc.add("INBOX", mail("joe@cust.example", "Re: RFQ 1234", "<new@c>"));
    dc.add("INBOX", mail("zed@cust.example", "RFQ 9", ""));
    dc.add("INBOX", mail("bob@other.example", "RFQ 77", "<o@c>"));
    dc.add("INBOX", mail("Eve@CUST.Example", "PO \"7\\8\" urgent", "<q@c>"));
    dc.add("INBOX", mail("ann@cust.example", "Anfrage f\xc3\xbcr Teile", "<u@c>"));
    dc.add("Sent", "From: quotes@ours.example\r\nIn-Reply-To: <u@c>\r\nSubject: Re\r\n\r\nx\r\n");
    ProtonReplyClient client("127.0.0.1", "127.0.0.1", "quotes@ours.example", "sales@ours.example",
                             "bridge-secret", "", 1025, dc.port);
    // The same cases as with the fake, now judged by a real server. "RFQ 9" gives 1 because its
    // only mail has no Message-ID, and "RFQ 77" because of the domain. The last mail gives 2 for a
    // one-time reply and 0 when another reply is allowed.
    struct Case {
        QString keyword;
        bool oneTime;
        int code;
        QByteArray messageId;
    } cases[] = {
        {"RFQ 1234", true, 0, "<new@c>"},
        {"RFQ 9", true, 1, {}},
        {"RFQ 77", true, 1, {}},
        {"\"7\\8\"", true, 0, "<q@c>"},
        {QStringLiteral("für"), true, 2, {}},
        {QStringLiteral("für"), false, 0, "<u@c>"},
        {"nothing like it", true, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword.toStdString());
        const FindResult r = client.find_email(c.keyword, "@cust.example", c.oneTime);
        EXPECT_EQ(r.code, c.code) << r.text.toStdString();
        if (c.code == 0) {
            EXPECT_EQ(r.mail.header("Message-ID"), c.messageId);
        }
    }
    // Checked after all finds, so one of them marking a mail as read is enough to fail.
    for (const QByteArray& f : dc.flags("INBOX"))
        EXPECT_FALSE(f.contains("\\Seen")) << f.toStdString();
    const QByteArray draft = "From: sales@ours.example\r\nSubject: Re: RFQ 1234\r\n\r\nOur quote\r\n";
    client.save_to_drafts(draft);
    EXPECT_EQ(dc.flags("Drafts").size(), 1);
    // Four subjects contain "RFQ": 1234, its "Re:", 9 and 77. The mail without a Message-ID and
    // the one from another domain count here, although find_email() passes over both.
    ASSERT_EQ(client.find_all_emails("RFQ", "").second.size(), 4);
}

TEST_F(ProtonReply, AgainstDovecotAndTheWebAccountTheReplyIsStoredAsADraft) {
    if (QStandardPaths::findExecutable("dovecot").isEmpty())
        GTEST_SKIP() << "dovecot is not installed (scripts/packages.txt)";
    Dovecot dc;
    ASSERT_TRUE(dc.up) << "dovecot did not start";
    plugintest::FakeProtonApi web("quotes@ours.example", "web-secret");
    use_web_account(web);
    const QString old = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const QString id =
        web.add_message("RFQ 1234", "Ann", "ann@cust.example", "<p>Please quote</p>", 1741035900);
    dc.add("INBOX", mail("ann@cust.example", "RFQ 1234", "<m1@c>", id.toUtf8()));
    // Replaces the port of the fake that SetUp() had set, so the reply searches in Dovecot;
    // TearDown() resets it.
    set_bridge_imap_port(dc.port);
    EXPECT_EQ(reply(), QStringList{});
    ASSERT_EQ(web.drafts().size(), 1);
    // The draft hangs on the original message by its id, which has travelled through Dovecot in
    // the mail's X-Pm-Internal-Id header.
    EXPECT_EQ(web.drafts()[0].request.value("ParentID").toString(), id);
    EXPECT_EQ(web.drafts()[0].attachments.size(), 1);
    for (const QByteArray& f : dc.flags("INBOX"))
        EXPECT_FALSE(f.contains("\\Seen")) << f.toStdString();
    // One-time replies look at "Sent": a reply there ends the next one before the service.
    dc.add("Sent", "From: quotes@ours.example\r\nIn-Reply-To: <m1@c>\r\nSubject: Re\r\n\r\nx\r\n");
    // Drops the requests of the first reply, so that the empty list below speaks for the second
    // one alone.
    web.clear_requests();
    EXPECT_EQ(reply(), QStringList{"Email was already replied to."});
    EXPECT_TRUE(web.requests().isEmpty());
    QDir::setCurrent(old);
}

} // namespace
