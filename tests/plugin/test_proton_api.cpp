// The Proton web-account client over an in-process stand-in of the service's client
// (FakeProtonPackage): the log lines of a log-in with and without a saved session, the session
// file's name and mode, the address look-ups, reply drafts with their quote block and attachment,
// the sender choice and the key narrowing, sending, and the searcher.
#include "FakeProtonPackage.h"
#include "plugin/ProtonApiClient.h"

#include "logger/Logger.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

using namespace plugin::proton;
using plugintest::FakeProtonAccount;

namespace {

// Builds an incoming message with a fixed body and time, so the quote made from it can be written
// out in full in the tests. Without a name the sender's name stays empty, which is the case where
// the quote falls back to the address.
ProtonMessage mail(const QString& id, const QString& subject, const QString& from, const QString& name = {}) {
    ProtonMessage m;
    m.id = id;
    m.subject = subject;
    m.sender = {name, from};
    m.body = QStringLiteral("<p>Please quote</p>");
    m.time = 1741035900; // Monday, March 3, 2025 21:05 UTC
    return m;
}

// Session files are named relative to the current directory, so each test moves into its own
// temporary one. The client under test talks to the account object, which the tests change
// directly to play the service's side.
class ProtonApi : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Remembered before the move, because the current directory belongs to the whole process
        // and other tests depend on it.
        oldDir = QDir::currentPath();
        QDir::setCurrent(dir.path());
        log = std::make_shared<vx::log::MemoryHandler>();
        lg().addHandler(log);
        lg().setLevel(vx::log::Level::DEBUG);
        // The order matters: the first address is the primary one, used when no sender is given.
        account.addresses = {{"a1", "quotes@ours.example", "Quotes"}, {"a2", "sales@ours.example", "Sales"}};
        // Sales owns two keys and quotes owns one, so a key list narrowed to one sender can be
        // told from the other's and from the full list.
        account.keys = {
            {"quotes@ours.example", "K1"}, {"sales@ours.example", "K2"}, {"sales@ours.example", "K3"}};
        // The first sender has a display name and the second has none, which covers both forms of
        // the quote header.
        account.messages = {mail("m1", "RFQ 1234", "ann@cust.example", "Ann Buyer"),
                            mail("m2", "Quote 17", "bob@other.example")};
    }
    // Leaves the directory before the fixture's destruction removes it, and detaches the handler
    // from a logger that later tests share.
    void TearDown() override {
        lg().removeHandler(log);
        QDir::setCurrent(oldDir);
    }
    static vx::log::Logger& lg() { return vx::log::get_logger("proton"); }
    // Level and message in one text, so a single comparison fixes wording, level and order.
    QStringList lines() const {
        QStringList out;
        for (const vx::log::Record& r : log->records())
            out.append(vx::log::levelName(r.level) + " " + r.message);
        return out;
    }
    // Includes the traces, because an exception's text could carry a password that the message
    // itself leaves out.
    QString logged() const {
        QString all;
        for (const vx::log::Record& r : log->records())
            all += r.message + "\n" + r.trace + "\n";
        return all;
    }
    // Logs in without saving a session, so the directory holds no session file afterwards. Log and
    // journal are then emptied, which lets the tests compare complete lists that start with their
    // own calls.
    std::unique_ptr<ProtonApiClient> logged_in_client() {
        auto c = std::make_unique<ProtonApiClient>(account.factory());
        EXPECT_TRUE(c->login(account.username, account.password, false));
        log->clear();
        account.journal.clear();
        return c;
    }
    // Placed in a subfolder so that the log lines can show the difference between the attachment's
    // bare name and its full path. The QFile closes on return, so the content is on disk before a
    // caller attaches it.
    QString pdf() {
        const QString p = dir.filePath("quotes/Q-17.pdf");
        QDir().mkpath(dir.filePath("quotes"));
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 quote 17");
        return p;
    }

    QTemporaryDir dir;
    QString oldDir;
    std::shared_ptr<vx::log::MemoryHandler> log;
    // Several clients can be made from the one account, and they then share its tokens, messages
    // and scripted failures.
    FakeProtonAccount account;
};

// Matches the two addresses of the fixture. The primary mark follows the first address, so the
// order of the lines depends on the order in the account.
const QStringList kAddressLines = {"INFO Account has 2 address(es):", "INFO   - quotes@ours.example (Quotes)",
                                   "INFO     ^ Primary address (used for sending by default)",
                                   "INFO   - sales@ours.example (Sales)"};

// The first client finds no file, logs in with the password and saves. The second one starts from
// that file. Comparing the complete lists fixes which steps run in each case and in which order.
TEST_F(ProtonApi, LoginWithoutThenWithASavedSessionLogsTheTabledLines) {
    const QString path = "./proton_session_quotes_ours_example";
    {
        ProtonApiClient c(account.factory());
        ASSERT_TRUE(c.login(account.username, account.password));
        // The session is tested and the addresses are listed before success is announced, and
        // saving comes last, so a session that fails its test is not written.
        QStringList want = {"INFO No session file found at " + path,
                            "INFO Performing fresh login for quotes@ours.example", "INFO Session is valid"};
        want += kAddressLines;
        want += {"INFO Successfully logged in as quotes@ours.example", "INFO Session saved to " + path};
        EXPECT_EQ(lines(), want);
        EXPECT_EQ(c.session_file, path);
        EXPECT_TRUE(c.logged_in);
        ASSERT_TRUE(c.searcher);
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask removes the file type bits. What is left must be read and write for the owner and
    // nothing for anyone else, as the file is enough to log in.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The session file must be the one file in the directory, so saving may leave no temporary
    // file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"proton_session_quotes_ours_example"});

    log->clear();
    account.journal.clear();
    ProtonApiClient again(account.factory());
    // The password is wrong on purpose: as long as the saved session is valid, the password is not
    // consulted.
    ASSERT_TRUE(again.login(account.username, "any other password"));
    QStringList want = {"INFO Attempting to load session from " + path, "INFO Session is valid"};
    want += kAddressLines;
    want += {"INFO Successfully loaded and validated session", "INFO Using existing valid session"};
    EXPECT_EQ(lines(), want);
    EXPECT_EQ(account.journal.filter("login|"), QStringList{}) << "a valid session needs no log-in";

    // The password is in no log line and no file.
    EXPECT_FALSE(logged().contains(account.password));
    // Reads the files as raw bytes, so the password would be found in whatever format the session
    // is stored.
    for (const QString& f : QDir(dir.path()).entryList(QDir::Files)) {
        QFile file(dir.filePath(f));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(account.password.toUtf8())) << f.toStdString();
    }
}

// Case, hyphen and plus sign survive, and a name without a domain works too. Changing this rule
// would make clients miss the session files they saved before.
TEST_F(ProtonApi, SessionFileNamesKeepEverythingButDotsAndAts) {
    EXPECT_EQ(ProtonApiClient::session_file_for("Quotes"), "./proton_session_Quotes");
    EXPECT_EQ(ProtonApiClient::session_file_for("a.b@C.d"), "./proton_session_a_b_C_d");
    EXPECT_EQ(ProtonApiClient::session_file_for("a-b+c"), "./proton_session_a-b+c");
}

// A session that cannot be used must lead to a log-in with the password, while a wrong password
// must leave the client empty. The rows differ in what lies on disk beforehand and in whether the
// session is to be saved.
TEST_F(ProtonApi, UnusableSessionsWrongPasswordsAndLogout) {
    const QString path = "./proton_session_quotes_ours_example";
    struct Case {
        const char* name;
        QByteArray file; // empty: none
        QString password;
        bool saveSession;
        bool ok;
        // The start of the log is enough to identify the path taken; the address lines that follow
        // a success are compared in the log-in test.
        QStringList head; // the first lines
    } cases[] = {
        {"unloadable file",
         "garbage",
         "web-secret",
         true,
         true,
         {"INFO Attempting to load session from " + path, "ERROR Failed to load session: not a session file",
          "INFO Performing fresh login for quotes@ours.example"}},
        {"rejected session",
         "fake-session token-old",
         "web-secret",
         true,
         true,
         {"INFO Attempting to load session from " + path,
          "WARNING Session test failed: 401 Unauthorized: invalid access token",
          "WARNING Loaded session is invalid", "INFO Performing fresh login for quotes@ours.example"}},
        {"wrong password",
         {},
         "wrong",
         true,
         false,
         {"INFO No session file found at " + path, "INFO Performing fresh login for quotes@ours.example",
          "ERROR Login failed: Incorrect login credentials. Please try again.",
          "ERROR Incorrect login credentials. Please try again."}},
        {"no saving", {}, "web-secret", false, true, {"INFO No session file found at " + path}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs its own starting point. With the session saved by the second row still
        // there, the wrong password of the third would succeed.
        QFile::remove(path);
        // The inner block closes the file, so its content is written before the client reads it.
        if (!c.file.isEmpty()) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.file);
        }
        log->clear();
        account.journal.clear();
        ProtonApiClient client(account.factory());
        EXPECT_EQ(client.login(account.username, c.password, c.saveSession).ok(), c.ok);
        // Taking the first lines with mid() is harmless when there are fewer of them; the lists
        // then differ and the check fails.
        EXPECT_EQ(lines().mid(0, c.head.size()), c.head);
        EXPECT_EQ(client.logged_in, c.ok);
        // The service client must be released after a failed log-in, so that its presence and
        // logged_in agree.
        EXPECT_EQ(bool(client.proton), c.ok);
        if (!c.ok) {
            EXPECT_FALSE(client.searcher);
            // The last record is the one about the failure, which has to carry the trace for
            // whoever reads the log.
            EXPECT_EQ(log->records().back().trace.isEmpty(), false) << "the error record carries its trace";
        }
        // A file exists afterwards if a successful log-in was to be saved or if one was there
        // before. For the wrong password both parts are false, so a failed log-in must not create
        // one.
        EXPECT_EQ(QFile::exists(path), (c.saveSession && c.ok) || !c.file.isEmpty());
        if (!c.saveSession) {
            EXPECT_TRUE(account.journal.filter("save_session").isEmpty());
        }
    }

    // Log-out keeps the file, and the next log-in reuses it.
    ProtonApiClient c(account.factory());
    // Logging out before any log-in is allowed and does nothing harmful; the username is still
    // unset.
    c.logout();
    EXPECT_FALSE(c.username);
    // The last row saved nothing, so this is a log-in by password that writes a new session file.
    ASSERT_TRUE(c.login(account.username, account.password));
    log->clear();
    c.logout();
    EXPECT_EQ(lines(), QStringList{"INFO Clearing session"});
    EXPECT_FALSE(c.proton || c.searcher || c.logged_in);
    // The log-out drops what is in memory, not what is on disk. Anyone who can read the file can
    // still use the session.
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_THROW(c.get_primary_address(), std::runtime_error);
    try {
        c.get_all_addresses();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Not logged in. Please call login() first.");
    }
    // The wrong password goes through because the kept file is still valid, which proves that it
    // was reused.
    EXPECT_TRUE(c.login(account.username, "wrong"));
    EXPECT_TRUE(lines().contains("INFO Using existing valid session"));
}

// Three stages are tried in turn: the live session, the saved one, then the given password. The
// service's list of valid tokens decides how far a call has to go.
TEST_F(ProtonApi, EnsureLoggedInProbesThenFallsBack) {
    ProtonApiClient fresh(account.factory());
    EXPECT_FALSE(fresh.ensure_logged_in());
    EXPECT_EQ(lines(), QStringList{"ERROR Not logged in and no credentials provided"});
    log->clear();
    // No session file exists yet, so with an empty password there is nothing left that could
    // succeed.
    EXPECT_FALSE(fresh.ensure_logged_in(account.username, QString("")));
    // This log-in also saves its session, which the step below depends on for its saved but
    // rejected file.
    EXPECT_TRUE(fresh.ensure_logged_in(account.username, account.password));

    // The service forgets the token: the probe fails, the saved session too, the password helps.
    account.validTokens.clear();
    log->clear();
    // Without arguments there is no password to fall back on, so the call fails after both
    // sessions are rejected; the client does not keep the earlier password for this.
    EXPECT_FALSE(fresh.ensure_logged_in());
    EXPECT_TRUE(lines().contains("WARNING Session became invalid, need to re-login"));
    EXPECT_TRUE(lines().contains("WARNING Loaded session is invalid"));
    EXPECT_TRUE(fresh.ensure_logged_in(account.username, account.password));
}

// Look-ups read the account's current list, so the changes made to it here take effect without a
// new log-in.
TEST_F(ProtonApi, AddressLookUpsAndTheirLog) {
    auto cp = logged_in_client();
    ProtonApiClient& c = *cp;
    EXPECT_EQ(c.get_primary_address()->id, "a1");
    // Upper and lower case are treated alike, in the local part as well as in the domain.
    EXPECT_EQ(c.get_address_by_email("SALES@Ours.Example")->id, "a2");
    // A leading space is not trimmed, so callers have to pass a clean address.
    EXPECT_FALSE(c.get_address_by_email(" sales@ours.example"));
    account.addresses.append({"a3", "Sales@ours.example", ""});
    EXPECT_EQ(c.get_address_by_email("sales@OURS.example")->id, "a2") << "the earlier of two case variants";
    c._log_account_addresses();
    // An address without a name still gets its brackets, with nothing between them.
    EXPECT_EQ(lines().last(), "INFO   - Sales@ours.example ()");
    log->clear();
    // An account without addresses gives empty results instead of exceptions, so callers must test
    // the result before using it.
    account.addresses.clear();
    EXPECT_TRUE(c.get_all_addresses().isEmpty());
    EXPECT_FALSE(c.get_primary_address());
    EXPECT_FALSE(c.get_address_by_email("sales@ours.example"));
    c._log_account_addresses();
    // Listing the addresses is a side matter of logging in, so its failure is turned into a
    // warning and does not reach the caller.
    account.failures["account_addresses"] = "boom";
    c._log_account_addresses();
    // This is the whole log since the clearing: neither the look-ups nor the listing of an empty
    // account wrote a line.
    EXPECT_EQ(lines(), QStringList{"WARNING Could not log account addresses: boom"});
}

// The quote header shows local time, so the zone is set to UTC for the comparison and tzset()
// makes the C library take it over. It is undone at the end because the environment belongs to the
// process.
TEST_F(ProtonApi, ReplyDraftWithAttachmentLogsInOrderAndStoresWhatIsTabled) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    auto cp = logged_in_client();
    ProtonApiClient& c = *cp;
    const QString path = pdf();
    // The sender is passed as an address object, so no look-up line appears in the log, unlike
    // when it is given as text.
    const ProtonMessage draft = c.save_reply_draft(account.messages[0], "<p>Our quote</p>", path,
                                                   *c.get_address_by_email("sales@ours.example"));
    // The order follows from what each step needs: the file is read while the reply is built, and
    // it is uploaded after the draft is stored, since the upload belongs to an existing draft.
    EXPECT_EQ(lines(), (QStringList{"INFO Creating reply from: sales@ours.example", "INFO Attached: Q-17.pdf",
                                    "INFO Attached 1 file(s) from " + path,
                                    "INFO Created reply message to: ann@cust.example",
                                    "INFO Creating draft from: sales@ours.example (ID: a2)",
                                    "INFO Draft saved with ID: " + draft.id,
                                    "INFO Uploaded 1 attachment(s) to draft"}));
    ASSERT_EQ(account.drafts.size(), 1);
    const ProtonMessage& stored = account.drafts[0];
    EXPECT_EQ(stored.recipients, QStringList{"ann@cust.example"});
    EXPECT_EQ(stored.subject, "Re: RFQ 1234");
    // Holds the id of the original message, which ties the reply to it.
    EXPECT_EQ(stored.in_reply_to, "m1");
    EXPECT_EQ(stored.addressId, "a2");
    // The reply stands before the quote. Within the quote the name and address are escaped, while
    // the original body is inserted as HTML. The time 21:05 appears as 9:05 PM without a leading
    // zero.
    EXPECT_EQ(stored.body,
              "<p>Our quote</p><div><br><blockquote class='protonmail_quote' type='cite'>On Monday, "
              "March 3, 2025 at 9:05 PM, Ann Buyer &lt;ann@cust.example&gt; wrote:<br><p>Please "
              "quote</p></blockquote></div>");
    ASSERT_EQ(stored.attachments.size(), 1);
    EXPECT_EQ(stored.attachments[0].name, "Q-17.pdf");
    EXPECT_EQ(stored.attachments[0].content, "%PDF-1.4 quote 17");
    EXPECT_EQ(draft.attachments.size(), 1);
    // Narrowed to the sender's keys while storing, all of them again afterwards.
    const QList<KeyPair> salesKeys = {account.keys[1], account.keys[2]};
    // One entry per call to the service: storing the draft and uploading the attachment both have
    // to run with the narrowed keys.
    EXPECT_EQ(account.keysDuringCalls, (QList<QList<KeyPair>>{salesKeys, salesKeys}));
    // The full list has to come back in its original order, or the next action with another sender
    // would lack its keys.
    EXPECT_EQ(c.proton->pairs_keys(), account.keys);

    // Quote details: an empty name shows the address, an empty subject gives "Re: ", "Re: " again.
    ProtonMessage o = mail("m3", "Re: Quote 17", "bob@other.example");
    // The exact time is 11:06:40. The header shows 11:06, so seconds are cut off and not rounded
    // up.
    o.time = 1741000000; // Monday, March 3, 2025 11:06 AM UTC
    EXPECT_EQ(
        ProtonApiClient::quote_block(o),
        "<div><br><blockquote class='protonmail_quote' type='cite'>On Monday, March 3, 2025 at 11:06 AM, "
        "bob@other.example &lt;bob@other.example&gt; wrote:<br><p>Please quote</p></blockquote></div>");
    // The prefix is added without looking for an existing one.
    EXPECT_EQ(c.create_reply_message(o, "x", true).subject, "Re: Re: Quote 17");
    // With quoting turned off the body is passed through unchanged, line break and markup
    // included.
    EXPECT_EQ(c.create_reply_message(o, "<b>a\nb</b>", false).body, "<b>a\nb</b>");
    o.subject.clear();
    // The blank after the colon remains even when there is no subject to follow it.
    EXPECT_EQ(c.create_reply_message(o, "x").subject, "Re: ");
    ::unsetenv("TZ");
    ::tzset();
}

// The sender's display name and address are the sender's text: whatever markup they hold shows as
// text in the quote header and never becomes part of the company's reply; the body stays HTML.
TEST_F(ProtonApi, QuoteHeaderShowsTheSendersNameAndAddressAsText) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The ampersand has to be replaced before the other characters, otherwise the entities just
    // written would be escaped again. An entity the sender typed, "A&amp;B", becomes "A&amp;amp;B"
    // and so shows exactly as typed. Single quotes stay as they are, since this text stands
    // between tags and not inside an attribute.
    struct Case {
        const char* why;
        // The header field is the expected text between the date and "wrote:".
        QString name, address, header;
    } cases[] = {
        {"an image tag in the name", "Ann <img src=x onerror=alert(1)>", "ann@cust.example",
         "Ann &lt;img src=x onerror=alert(1)&gt; &lt;ann@cust.example&gt;"},
        {"an ampersand and quotes", R"(Smith & "Sons" 'Ltd')", "sales@cust.example",
         "Smith &amp; &quot;Sons&quot; 'Ltd' &lt;sales@cust.example&gt;"},
        {"a closing blockquote", "</blockquote><b>x</b>", "x@cust.example",
         "&lt;/blockquote&gt;&lt;b&gt;x&lt;/b&gt; &lt;x@cust.example&gt;"},
        {"an entity already written", "A&amp;B", "ab@cust.example", "A&amp;amp;B &lt;ab@cust.example&gt;"},
        {"markup in the address, name empty", "", "<script>@cust.example",
         "&lt;script&gt;@cust.example &lt;&lt;script&gt;@cust.example&gt;"},
        {"a plain name is unchanged", "Ann Buyer", "ann@cust.example", "Ann Buyer &lt;ann@cust.example&gt;"},
    };
    for (const Case& k : cases) {
        ProtonMessage o = mail("m9", "RFQ", k.address, k.name);
        // Holds a bare ampersand and a tag, so any escaping of the body would show up in the
        // comparison.
        o.body = QStringLiteral("<p>Body & <i>markup</i></p>");
        EXPECT_EQ(ProtonApiClient::quote_block(o),
                  "<div><br><blockquote class='protonmail_quote' type='cite'>On Monday, March 3, 2025 at "
                  "9:05 PM, " +
                      k.header + " wrote:<br><p>Body & <i>markup</i></p></blockquote></div>")
            << k.why;
    }
    ::unsetenv("TZ");
    ::tzset();
}

// Trouble with the attachment is logged and the reply is made without it. Callers who need the
// file to go along must check the attachments of the result.
TEST_F(ProtonApi, AttachStepsThatAttachNothingStillMakeTheReply) {
    auto cp = logged_in_client();
    ProtonApiClient& c = *cp;
    // A directory and a missing path are refused by the same check and both report 0 files. An
    // empty path means that no attachment is wanted, so that step writes nothing.
    struct Case {
        QString path;
        QStringList attachLines;
    } cases[] = {
        {dir.path(),
         {"WARNING Warning: " + dir.path() + " is not a valid file",
          "INFO Attached 0 file(s) from " + dir.path()}},
        {"/nonexistent/x.pdf",
         {"WARNING Warning: /nonexistent/x.pdf is not a valid file",
          "INFO Attached 0 file(s) from /nonexistent/x.pdf"}},
        {"", {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path.toStdString());
        log->clear();
        // No sender is given, so the primary address is named in the first line.
        const ProtonMessage r = c.create_reply_message(account.messages[1], "x", true, k.path);
        EXPECT_TRUE(r.attachments.isEmpty());
        QStringList want = {"INFO Creating reply from: quotes@ours.example"};
        want += k.attachLines;
        want += "INFO Created reply message to: bob@other.example";
        EXPECT_EQ(lines(), want);
    }
    log->clear();
    // The file exists and can be read this time; it is the service's side that refuses to take it.
    account.failures["create_attachment"] = "no room";
    const QString path = pdf();
    ProtonMessage r = c.create_reply_message(account.messages[1], "x", true, path);
    EXPECT_TRUE(r.attachments.isEmpty());
    // Skips the first line about the sender. The failure appears twice, once with the path and
    // once as the bare error, and then the usual count follows with 0.
    EXPECT_EQ(lines().mid(1, 3), (QStringList{"ERROR Error attaching " + path + ": no room", "ERROR no room",
                                              "INFO Attached 0 file(s) from " + path}));
}

// A sender that cannot be resolved has to stop the draft before the service is called and before
// the keys are narrowed. Falling back to the primary address would send from the wrong one.
TEST_F(ProtonApi, SenderChoiceErrors) {
    auto cp = logged_in_client();
    ProtonApiClient& c = *cp;
    // Built before the rows, because one of them empties the account's address list and a reply
    // needs an address.
    const ProtonMessage reply = c.create_reply_message(account.messages[0], "x");
    struct Case {
        const char* name;
        // Holds a text, an address object or nothing. Nothing asks for the primary address,
        // whereas an empty text is a request for an address that does not exist.
        SenderValue sender;
        bool clearAddresses;
        std::string error;
    } cases[] = {
        {"unknown text", QString("nobody@ours.example"), false, "Address not found: nobody@ours.example"},
        {"empty text", QString(""), false, "Address not found: "},
        {"no address at all", std::monostate{}, true, "No account address available"},
        {"address without id", AccountAddress{"", "sales@ours.example", ""}, false,
         "sender_address must be an AccountAddress object, got an AccountAddress without id"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // This is not undone, so it affects the row after it as well. That row passes an address
        // object and fails on its missing id, without needing the list.
        if (k.clearAddresses)
            account.addresses.clear();
        account.journal.clear();
        try {
            c.save_as_draft(reply, k.sender);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), k.error);
        }
        // No draft reached the service, and the next line checks that the keys are still complete.
        EXPECT_TRUE(account.journal.filter("create_draft").isEmpty());
        EXPECT_EQ(c.proton->pairs_keys(), account.keys);
    }
    // The reply road fails already while building the reply.
    account.journal.clear();
    // The sender is resolved while the reply is built, ahead of any call to the service, hence the
    // empty journal.
    EXPECT_THROW(c.save_reply_draft(account.messages[0], "x", {}, QString("nobody@x")),
                 std::invalid_argument);
    EXPECT_TRUE(account.journal.isEmpty());
    // Without an original message there is nothing to reply to, and both entry points refuse it.
    EXPECT_THROW(c.save_reply_draft(std::nullopt, "x"), std::exception);
    EXPECT_THROW(c.create_reply_message(std::nullopt, "x"), std::invalid_argument);
}

// The keys are narrowed for the length of a service call, and an exception from that call must not
// leave them narrowed. Each row lets a different call fail.
TEST_F(ProtonApi, FailingStoreOrSendPutsTheKeysBack) {
    auto cp = logged_in_client();
    ProtonApiClient& c = *cp;
    const QString path = pdf();
    struct Case {
        const char* failing;
        std::string error;
    } cases[] = {
        {"create_draft", "refused"},
        {"_upload_attachments",
         "The draft draft-2 was saved without its attachment, whose upload failed: refused"},
        {"send_message", "refused"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.failing);
        // Assigning the whole map removes the failure of the previous row, so one call fails at a
        // time.
        account.failures = {{k.failing, "refused"}};
        log->clear();
        try {
            // Sending has its own path through the client; the other two failures are reached by
            // saving a draft.
            if (QString(k.failing) == "send_message")
                c.send_reply(account.messages[0], "x", path, QString("sales@ours.example"));
            else
                c.save_reply_draft(account.messages[0], "x", path, QString("sales@ours.example"));
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            // When the upload fails, the draft already exists on the service. The error therefore
            // names its id, so the caller knows that repeating the call would create a second one.
            EXPECT_EQ(e.what(), k.error);
        }
        EXPECT_EQ(c.proton->pairs_keys(), account.keys);
        EXPECT_TRUE(lines().filter("sent successfully").isEmpty());
        // Checked for this row alone, since in the upload row the draft really was saved before
        // the failure.
        if (QString(k.failing) == "create_draft") {
            EXPECT_TRUE(lines().filter("Draft saved").isEmpty());
        }
    }
}

// Covers a stored draft, a reply given as text and the key list during each of them.
TEST_F(ProtonApi, SendingLogsTheTabledLines) {
    auto cp = logged_in_client();
    ProtonApiClient& c = *cp;
    // An id is enough to send a stored draft; sender and subject are left empty here.
    ProtonMessage d;
    d.id = "d9";
    EXPECT_EQ(c.send_draft(d).toString(), "sent:");
    EXPECT_EQ(lines(), (QStringList{"INFO Sending draft from: quotes@ours.example (ID: a1)",
                                    "INFO Draft d9 sent successfully"}));
    // Without a sender the primary address is used, so its one key K1 is the whole list.
    EXPECT_EQ(account.keysDuringCalls.last(), QList<KeyPair>{account.keys[0]});
    log->clear();
    EXPECT_EQ(c.send_reply(account.messages[0], "x", {}, QString("SALES@ours.example")).toString(),
              "sent:Re: RFQ 1234");
    // The look-up line appears twice because the sender is passed on as text and resolved again
    // while the reply is built. Both repeat the caller's spelling; the other lines show the
    // address as the account stores it.
    EXPECT_EQ(lines(), (QStringList{"INFO Looking up address for: SALES@ours.example",
                                    "INFO Sending reply from: sales@ours.example (ID: a2)",
                                    "INFO Looking up address for: SALES@ours.example",
                                    "INFO Creating reply from: sales@ours.example",
                                    "INFO Created reply message to: ann@cust.example"}));
    // An address that owns no key: nothing to sign with while sending, all keys afterwards.
    account.addresses.append({"a4", "nokeys@ours.example", ""});
    // The list stays empty for such an address. Falling back to the full list would sign with
    // another address's key.
    c.send_draft(d, QString("nokeys@ours.example"));
    EXPECT_TRUE(account.keysDuringCalls.last().isEmpty());
    EXPECT_EQ(c.proton->pairs_keys(), account.keys);
    ProtonApiClient out(account.factory());
    log->clear();
    // The log-in state is checked before anything is logged, so the failed attempt leaves no line.
    EXPECT_THROW(out.send_draft(d), std::runtime_error);
    EXPECT_TRUE(lines().isEmpty());
}

// The listing gives entries without their bodies, and a full message takes a separate read. The
// searches differ in how many of those reads they make.
TEST_F(ProtonApi, SearcherFindsByIdSenderAndSubject) {
    auto cp = logged_in_client();
    ProtonApiClient& c = *cp;
    // Refers into the client, so it must not be used after a log-out, which drops the searcher.
    ProtonMailSearcher& s = *c.searcher;
    EXPECT_EQ(s.find_by_id("m2")->subject, "Quote 17");
    // An unknown id gives an empty result; the service's error goes to the log at INFO and not to
    // the caller.
    EXPECT_FALSE(s.find_by_id("zz"));
    EXPECT_EQ(lines(), (QStringList{"INFO Found message: Quote 17",
                                    "INFO Error finding message with ID zz: Message does not exist"}));
    // The sender is matched by part of the address and without regard to case, so "EXAMPLE" finds
    // both messages.
    EXPECT_EQ(s.find_by_sender("EXAMPLE").size(), 2);
    EXPECT_EQ(s.find_by_sender("other.example").first().id, "m2");
    log->clear();
    account.journal.clear();
    // The search stops at its first hit: "rfq" matches "RFQ 1234" and that one message is read in
    // full.
    EXPECT_EQ(s.find_by_subject("rfq")->id, "m1");
    EXPECT_EQ(account.journal.filter("read_message"), QStringList{"read_message|m1"})
        << "later entries unread";
    EXPECT_EQ(lines(), (QStringList{"INFO Searching for message with subject containing: 'rfq'",
                                    "INFO Found message: RFQ 1234", "INFO From: ann@cust.example"}));
    // Having no hit is a normal outcome with its own line, not an error.
    EXPECT_FALSE(s.find_by_subject("nothing"));
    EXPECT_EQ(lines().last(), "INFO No message found with subject containing: 'nothing'");
    EXPECT_EQ(s.get_all_messages().size(), 2);
    // Callers who need the body have to fetch the message by its id.
    EXPECT_TRUE(s.get_all_messages()[0].body.isEmpty()) << "listing entries are not read";
    account.messages.clear();
    log->clear();
    // An empty mailbox gives an empty list, and the count line is still written.
    EXPECT_TRUE(s.find_by_sender("x").isEmpty());
    EXPECT_EQ(lines().last(), "INFO Found 0 message(s) from x");
}

} // namespace
