// The Gmail connector against a fake token service and REST interface on 127.0.0.1: the sign-in
// cases (the test plays the browser from the address handed to the recorded xdg-open), the token
// file, and replies, the sent mail read back by python3's email package.
#include "CountingProgress.h"
#include "lib/mail/Base64.h"
#include "lib/text/PyJson.h"
#include "object/ItemTestFixture.h"
#include "plugin/GmailAPI.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <httplib.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

using namespace plugin::gmail;
using Json = nlohmann::ordered_json;

namespace plugin {
// A failed check names the result.
void PrintTo(const MailResult& r, std::ostream* os) {
    *os << (r ? std::string("done") : "failed: " + r.reason().toStdString());
}
} // namespace plugin

namespace {

// One loopback HTTP server plays both the token service and the REST interface. The two halves
// meet in `current`: the token handler sets it, and the handlers that call `authorised` accept no
// other bearer token. Tests steer the answers through the public fields and read back what the
// handlers recorded, both while holding mx.
class FakeGoogle {
public:
    FakeGoogle() {
        // The grant is recorded before anything is decided, so refused attempts show up in
        // tokenCalls too. A request whose grant is not refresh_token falls through to the code
        // exchange at the end.
        m_svr.Post("/token", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> g(mx);
            const std::string grant = req.get_param_value("grant_type");
            tokenCalls.push_back(grant);
            // A canned answer leaves `current` untouched, so a token named in it would not be
            // accepted by the REST handlers.
            if (!tokenAnswer.empty()) {
                res.set_content(tokenAnswer, "application/json");
                return;
            }
            if (grant == "refresh_token") {
                // A token file written with "rt-revoked" ends here, and the sign-in is then
                // expected to fall back to consent.
                if (req.get_param_value("refresh_token") != "rt-good") {
                    res.status = 400;
                    res.set_content(
                        R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})",
                        "application/json");
                    return;
                }
                // The number is the count of token calls since the list was last cleared: a
                // refresh as the first call gives "at-refreshed-1". From here on the previous
                // access token gets a 401.
                current = "at-refreshed-" + std::to_string(tokenCalls.size());
                res.set_content(Json{{"access_token", current}, {"expires_in", 3599}}.dump(),
                                "application/json");
                return;
            }
            // The S256 check of PKCE: the SHA-256 of the verifier, in base64url without padding,
            // has to equal the challenge read from the consent address. The exchange therefore
            // succeeds only for the sign-in that opened that address.
            const std::string verifier = req.get_param_value("code_verifier");
            const QByteArray challenge =
                QCryptographicHash::hash(QByteArray::fromStdString(verifier), QCryptographicHash::Sha256)
                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
            // The redirect address has to match as a whole, port included, so the exchange must
            // repeat exactly what the consent address carried.
            if (req.get_param_value("code") != "good-code" || challenge.toStdString() != expectedChallenge ||
                req.get_param_value("redirect_uri") != expectedRedirect) {
                res.status = 400;
                res.set_content(R"({"error":"invalid_grant"})", "application/json");
                return;
            }
            current = "at-consented";
            res.set_content(
                Json{{"access_token", current}, {"refresh_token", "rt-good"}, {"expires_in", 3599}}.dump(),
                "application/json");
        });
        // Reads `current` without locking, so the caller must already hold mx. On a mismatch it
        // fills in the 401 itself and the caller just returns. The handlers capture this lambda by
        // value because the local goes away when the constructor ends.
        auto authorised = [this](const httplib::Request& req, httplib::Response& res) {
            if (req.get_header_value("Authorization") != "Bearer " + current) {
                res.status = 401;
                res.set_content(R"({"error":{"code":401,"message":"Invalid Credentials"}})",
                                "application/json");
                return false;
            }
            return true;
        };
        m_svr.Get("/gmail/v1/users/me/messages", [this, authorised](const httplib::Request& req,
                                                                    httplib::Response& res) {
            std::lock_guard<std::mutex> g(mx);
            if (!authorised(req, res))
                return;
            queries.push_back(req.get_param_value("q"));
            // A page token is simply the index of the page. With pages {{"n1"}, {"n2"}} the first
            // request answers n1 and nextPageToken "1", the second answers n2 and no token.
            const size_t page = req.has_param("pageToken") ? std::stoul(req.get_param_value("pageToken")) : 0;
            Json out = Json::object();
            // An empty page leaves the "messages" key out instead of sending an empty array, so
            // the connector has to cope with the key being absent.
            if (page < pages.size() && !pages[page].empty()) {
                out["messages"] = Json::array();
                for (const auto& id : pages[page])
                    out["messages"].push_back({{"id", id}, {"threadId", "t-" + id}});
            }
            if (page + 1 < pages.size())
                out["nextPageToken"] = std::to_string(page + 1);
            res.set_content(out.dump(), "application/json");
        });
        m_svr.Get(R"(/gmail/v1/users/me/threads/([^/]+))", [this, authorised](const httplib::Request& req,
                                                                              httplib::Response& res) {
            std::lock_guard<std::mutex> g(mx);
            if (!authorised(req, res))
                return;
            // Checked after the authorisation, so this case shows a server error and not a 401
            // that would set off a refresh.
            if (threadFails) {
                res.status = 500;
                res.set_content(R"({"error":{"code":500,"message":"Backend Error"}})", "application/json");
                return;
            }
            Json msgs = Json::array();
            // Just the number of messages matters to the tests; the ids m0, m1 and so on are made
            // up.
            for (int i = 0; i < threadSize; ++i)
                msgs.push_back({{"id", "m" + std::to_string(i)}});
            res.set_content(Json{{"id", req.matches[1].str()}, {"messages", msgs}}.dump(),
                            "application/json");
        });
        // Whatever id is asked for, the same notification comes back. The requested format is
        // recorded so that a test can check it.
        m_svr.Get(R"(/gmail/v1/users/me/messages/([^/]+))",
                  [this, authorised](const httplib::Request& req, httplib::Response& res) {
                      std::lock_guard<std::mutex> g(mx);
                      if (!authorised(req, res))
                          return;
                      formats.push_back(req.get_param_value("format"));
                      res.set_content(Json{{"id", req.matches[1].str()},
                                           {"raw", vx::mail::base64url_encode(notification).toStdString()}}
                                          .dump(),
                                      "application/json");
                  });
        m_svr.Post("/gmail/v1/users/me/messages/send",
                   [this, authorised](const httplib::Request& req, httplib::Response& res) {
                       // The pause widens the gap between a reply's thread check and the moment
                       // its mail lands in the thread. Two replies that were not serialised would
                       // both see one message and both send. It comes before the lock so that
                       // other requests are still served meanwhile.
                       std::this_thread::sleep_for(std::chrono::milliseconds(50));
                       std::lock_guard<std::mutex> g(mx);
                       if (!authorised(req, res))
                           return;
                       // The mail is recorded before the answer is chosen, so a send whose answer
                       // names no id still counts as sent.
                       sent.push_back(vx::text::json_loads(req.body));
                       ++threadSize; // the reply lands in the thread
                       res.set_content(sendAnswer, "application/json");
                   });
        // A byte every 0.1 s (a token answer, a REST answer), and a REST answer of `floodBytes`.
        auto trickle = [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/json", [this](size_t, httplib::DataSink& sink) {
                // Run to the end this takes 600 times 0.1 s, about a minute. It stops early when
                // the client hangs up or when the destructor sets `stopping`; without that flag,
                // shutting the server down could wait for the rest of the loop.
                for (int i = 0; i < kTrickle && !stopping && sink.is_writable(); ++i) {
                    if (!sink.write(" ", 1))
                        return false;
                    // Counts the bytes written, so that a test can tell a client that hung up from
                    // one that read to the end.
                    ++trickled;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                sink.done();
                return true;
            });
        };
        m_svr.Post("/slow-token", trickle);
        m_svr.Get("/gmail/v1/users/me/trickle", trickle);
        m_svr.Get("/gmail/v1/users/me/flood", [this](const httplib::Request&, httplib::Response& res) {
            // The JSON around the filler adds 8 bytes, so the default body is 1048576 + 8 =
            // 1048584 bytes long.
            res.set_content("{\"x\":\"" + std::string(floodBytes, 'x') + "\"}", "application/json");
        });
        // Binding comes before the thread starts, so the port is known and fixed before any other
        // thread runs. The loop below then waits until the server is running, since a stop()
        // before that point would have nothing to stop.
        port = m_svr.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_svr.listen_after_bind(); });
        while (!m_svr.is_running())
            std::this_thread::yield();
    }
    ~FakeGoogle() {
        // The flag goes first so that a trickling handler leaves its loop; then the server stops
        // and the thread is joined. A std::thread destroyed while still joinable ends the program.
        stopping = true;
        m_svr.stop();
        m_thread.join();
    }
    QString url(const char* path = "") const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
    }
    // Runs f under the lock the server's threads take: the test reads and sets the fake's state
    // only through it.
    template <class F> auto locked(F f) {
        // The `auto` return type yields a value, so a container handed back by f is copied while
        // the lock is held and can be read freely afterwards. The mutex is not recursive: f must
        // not call locked() or take mx itself.
        std::lock_guard<std::mutex> g(mx);
        return f();
    }

    // Guards the fields that the locking handlers share with the test. The trickle handler runs
    // without it, which is why its counter and its stop flag are atomics; port is set before the
    // server thread starts.
    std::mutex mx;
    // The access token the REST handlers accept. It starts as the token that tests write to the
    // cache, so a cached sign-in works without a refresh.
    std::string current = "at-cached";
    // Taken from the consent address by whoever plays the browser. Both must be set before the
    // redirect is answered, because the code exchange follows and is checked against them.
    std::string expectedChallenge, expectedRedirect;
    std::vector<std::string> tokenCalls, queries, formats;
    // One inner list of message ids for each result page; by default a single page with one hit.
    std::vector<std::vector<std::string>> pages{{"n1"}};
    // 1 stands for the notification alone. A send raises it, so a test that sends more than once
    // has to set it back.
    int threadSize = 1;
    bool threadFails = false;
    QByteArray notification = "From: rfq@partsbase.example\r\nSubject: Quote Request #4711\r\n"
                              "Content-Type: text/html; charset=utf-8\r\n\r\n<p>RFQ #4711</p>";
    std::string sendAnswer = R"({"id":"sent-1","threadId":"t-n1"})";
    std::string tokenAnswer; // set: every token request is answered this
    // At one byte every 0.1 s this lasts about 60 s, far beyond the 1 s limits under test.
    static constexpr int kTrickle = 600;
    std::atomic<int> trickled{0};
    std::size_t floodBytes = 1 << 20;
    std::atomic<bool> stopping{false};
    std::vector<Json> sent;
    int port = 0;

private:
    httplib::Server m_svr;
    std::thread m_thread;
};

// Adds to the item database fixture a fake service, a temporary folder for the sign-in files and a
// recorded xdg-open, so no real browser is started. The configuration sends the REST calls to the
// fake, and the client and token files do the same for the token calls.
class Gmail : public itemtest::ItemDbTest {
protected:
    void SetUp() override {
        ItemDbTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone, so it has
        // to be looked up here before the configuration is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(dir.isValid());
        // The whole configuration is read, altered in its email section and written back, so the
        // other settings stay as they were.
        QVariantMap cfg = *object::get_cfg();
        QVariantMap email = cfg.value("email").toMap();
        email["gmail_api_url"] = google.url();
        email["marketplace_rfq_sender"] = "rfq@partsbase.example";
        cfg["email"] = email;
        // write_cfg answers a text, and an empty one means that it worked.
        ASSERT_EQ(object::write_cfg(cfg), "");
        fake.add("xdg-open");
        options.folder = dir.path();
        // Tests change these options before signing in, for instance to shorten the wait for
        // consent.
        options.consentTimeoutSec = 10;
        options.waitSec = 5;
        // Each test starts signed out. Those that need a service sign in and set it themselves.
        set_service(nullptr, options);
    }
    void TearDown() override {
        // The service is shared by the whole program and holds the address of this test's fake, so
        // it is dropped before the fake goes away.
        set_service(nullptr);
        ItemDbTest::TearDown();
    }
    // The OAuth client file that a consent needs, with both service addresses pointing at the
    // fake. Tests that get by on cached credentials do without it.
    void write_client() {
        QFile f(dir.filePath("credentials.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Json{{"installed",
                      {{"client_id", "cid.apps"},
                       {"client_secret", "csecret"},
                       {"auth_uri", google.url("/auth").toStdString()},
                       {"token_uri", google.url("/token").toStdString()},
                       {"redirect_uris", {"http://localhost"}}}}}
                    .dump()
                    .c_str());
    }
    // expiresInSec counts from now, so -10 writes a token that ran out ten seconds ago, and an
    // empty refresh text stands for a file without a refresh token. Saving through
    // save_credentials gives the file the connector's own form.
    void write_token(const std::string& token, const std::string& refresh, int expiresInSec) {
        Credentials c;
        c.token = QString::fromStdString(token);
        c.refresh_token = QString::fromStdString(refresh);
        c.token_uri = google.url("/token");
        c.client_id = "cid.apps";
        c.client_secret = "csecret";
        c.scopes = scopes();
        c.expiry = QDateTime::currentDateTimeUtc().addSecs(expiresInSec);
        save_credentials(dir.filePath("token.pickle"), c);
    }
    // token.pickle as given: the fields write_token writes, with this expiry.
    void write_token_expiring(const Json& expiry) {
        // Built by hand and not through save_credentials, because Credentials holds a date and
        // could not carry a text or a number as its expiry.
        const Json j{{"token", "at-old"},
                     {"refresh_token", "rt-good"},
                     {"token_uri", google.url("/token").toStdString()},
                     {"client_id", "cid.apps"},
                     {"client_secret", "csecret"},
                     {"scopes", {scopes()[0].toStdString(), scopes()[1].toStdString()}},
                     {"expiry", expiry}};
        QFile f(dir.filePath("token.pickle"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(j.dump()));
        f.close();
        // Owner-only access, so that these cases differ from a good file by the expiry and not by
        // the mode as well.
        ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
    QByteArray token_bytes() {
        QFile f(dir.filePath("token.pickle"));
        // A file that is missing reads as empty, so comparing before and after also works when
        // there was no file to begin with.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Plays the browser: waits for the consent address, answers the redirect with `code` and the
    // state it carried (or `state` when given).
    void play_browser(const QString& code, const QString& state = {}) {
        // Polls for up to 500 times 10 ms, or 5 s. The sign-in has to be running on another thread
        // already, since it blocks until the redirect requested below arrives.
        for (int i = 0; i < 500 && fake.calls("xdg-open").isEmpty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A failed ASSERT here leaves just this helper; the calling test goes on to its own
        // checks.
        ASSERT_EQ(fake.calls("xdg-open").size(), 1) << "xdg-open got the address";
        const QUrl consent(fake.calls("xdg-open").first());
        const QUrlQuery q(consent);
        // The address carries the scopes percent-encoded, so they are fully decoded before
        // comparing. The two are joined by one blank.
        EXPECT_EQ(
            q.queryItemValue("scope", QUrl::FullyDecoded),
            "https://www.googleapis.com/auth/gmail.readonly https://www.googleapis.com/auth/gmail.send");
        EXPECT_EQ(q.queryItemValue("code_challenge_method"), "S256");
        const QUrl redirect(q.queryItemValue("redirect_uri", QUrl::FullyDecoded));
        EXPECT_EQ(redirect.host(), "127.0.0.1");
        {
            // Has to be done before the redirect is requested: the connector may exchange the code
            // at once, and the token handler compares against these two values.
            std::lock_guard<std::mutex> g(google.mx);
            google.expectedChallenge = q.queryItemValue("code_challenge").toStdString();
            google.expectedRedirect = redirect.toString().toStdString();
        }
        httplib::Client browser("127.0.0.1", redirect.port());
        // Without a given state the one from the consent address is echoed, as a real browser
        // would do after consent.
        const std::string s =
            (state.isEmpty() ? q.queryItemValue("state", QUrl::FullyDecoded) : state).toStdString();
        browser.Get("/favicon.ico"); // a stray request first
        browser.Get(("/?code=" + code.toStdString() + "&state=" + s).c_str());
    }
    // Signed in with valid cached credentials; answers the path of a small PDF.
    QString signed_in_with_pdf() {
        // The token equals the fake's initial `current` and is good for an hour, so signing in
        // here makes no token call.
        write_token("at-cached", "rt-good", 3600);
        set_service(gmail_authenticate(options), options);
        const QString path = dir.filePath("QT-7.pdf");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF");
        return path;
    }
    // Turns the outcome into a text, empty on success, so that tests can run it through std::async
    // and compare the result like any other value.
    QString sign_in_error() {
        try {
            (void)gmail_authenticate(options);
            return {};
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
    }

    FakeGoogle google;
    QTemporaryDir dir;
    vxtest::FakeCommands fake;
    AuthOptions options;
};

} // namespace

// Each case puts token.pickle into one state, runs a whole sign-in and checks what it left behind:
// the browser calls, the grants asked for, and the bytes and mode of the file. Whatever the way
// in, the end state has to be a valid token in a private file.
TEST_F(Gmail, SignInCasesUseTheCacheRefreshOrConsent) {
    write_client();
    struct Case {
        const char* name;
        std::function<void()> prepare;
        bool browser;
        // The grants expected at the token service, in order. An empty list means the cached token
        // was used as it stood.
        std::vector<std::string> tokenCalls;
        bool rewritten;
    };
    // The order matters: `current` is not reset between cases, and the last check wants it in the
    // file. The two cached cases match its initial "at-cached", so they have to come before any
    // case that refreshes or consents.
    const std::vector<Case> cases{
        {"cached credentials found readable by others",
         [&] {
             // Mode 0644 lets others read the file while its contents are still good. The case
             // therefore expects unchanged bytes and no token call, yet the mode check after the
             // sign-in wants 0600.
             write_token("at-cached", "rt-good", 3600);
             ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath("token.pickle")).constData(), 0644), 0);
         },
         false,
         {},
         false},
        {"valid cached credentials", [&] { write_token("at-cached", "rt-good", 3600); }, false, {}, false},
        {"expired with a refresh token",
         [&] { write_token("at-old", "rt-good", -10); },
         false,
         {"refresh_token"},
         true},
        {"expired without a refresh token",
         [&] { write_token("at-old", "", -10); },
         true,
         {"authorization_code"},
         true},
        {"refresh refused as invalid_grant",
         [&] { write_token("at-old", "rt-revoked", -10); },
         true,
         {"refresh_token", "authorization_code"},
         true},
        {"an expiry that cannot be read",
         [&] { write_token_expiring("next tuesday"); },
         false,
         {"refresh_token"},
         true},
        {"an expiry that is a number", [&] { write_token_expiring(1e300); }, false, {"refresh_token"}, true},
        {"unreadable file",
         [&] {
             // Contents that cannot be read yield no refresh token, so consent is expected here
             // and not an error. The file is closed when the lambda returns, before the sign-in
             // reads it.
             QFile f(dir.filePath("token.pickle"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("\x80\x04garbage");
         },
         true,
         {"authorization_code"},
         true},
        {"no file at all",
         [&] { QFile::remove(dir.filePath("token.pickle")); },
         true,
         {"authorization_code"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // play_browser waits for the first recorded call. A record left by the case before would
        // hand it an old address with a stale state and port.
        QFile::remove(fake.dir() + "/xdg-open.calls");
        {
            std::lock_guard<std::mutex> g(google.mx);
            google.tokenCalls.clear();
        }
        c.prepare();
        // Taken after prepare, so a difference later on comes from the sign-in itself.
        const QByteArray before = token_bytes();
        // Runs on its own thread because a sign-in that needs consent blocks until this thread has
        // played the browser.
        auto result = std::async(std::launch::async, [&] { return sign_in_error(); });
        if (c.browser)
            play_browser("good-code");
        // 20 s is well above the 10 s consent limit, so a sign-in that merely times out is
        // reported by its own text and not as a hang.
        ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(result.get(), "");
        EXPECT_EQ(fake.calls("xdg-open").size(), c.browser ? 1 : 0);
        EXPECT_EQ(google.locked([&] { return google.tokenCalls; }), c.tokenCalls);
        EXPECT_EQ(token_bytes() != before, c.rewritten);
        struct stat sb {};
        ASSERT_EQ(::stat(QFile::encodeName(dir.filePath("token.pickle")).constData(), &sb), 0);
        // The mask keeps the permission bits: read and write for the owner, nothing for group or
        // others.
        EXPECT_EQ(sb.st_mode & 0777, 0600u);
        const Credentials saved = load_credentials(dir.filePath("token.pickle"));
        EXPECT_TRUE(saved.valid());
        EXPECT_EQ(saved.scopes, scopes());
        EXPECT_EQ(QString::fromUtf8(token_bytes()).contains(QString::fromStdString(google.locked([&] {
            return google.current;
        }))),
                  true)
            << "the file holds what a refresh needs";
        EXPECT_TRUE(QDir(dir.path()).entryList({"*.tmp-*"}).isEmpty()) << "no temporary file left";
    }
}

// The failures run one after another in the same folder, each starting from what the one before
// left: first an unreachable token service, then a forged state, then silence, and last no client
// file.
TEST_F(Gmail, SignInFailuresLeaveTheFileAndEndWithinTheLimit) {
    write_client();
    // A network failure of the refresh keeps the file.
    write_token("at-old", "rt-good", -10);
    {
        // Swaps the token address for a port on which nothing is expected to listen, so the
        // connection fails. It is a plain byte replacement and relies on the address standing in
        // the file exactly as url() writes it.
        QByteArray bytes = token_bytes();
        bytes.replace(google.url("/token").toUtf8(),
                      QStringLiteral("http://127.0.0.1:%1/token").arg(vxtest::free_port()).toUtf8());
        QFile f(dir.filePath("token.pickle"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const QByteArray before = token_bytes();
    // Unlike invalid_grant, a network failure says nothing about the refresh token, so it must
    // neither discard the file nor open the browser.
    EXPECT_TRUE(sign_in_error().startsWith("The token service cannot be reached"))
        << sign_in_error().toStdString();
    EXPECT_EQ(token_bytes(), before);
    EXPECT_TRUE(fake.calls("xdg-open").isEmpty());

    // A wrong state only: refused, nothing exchanged, the wait goes on to its limit.
    QFile::remove(dir.filePath("token.pickle"));
    // Long enough for the forged answer to arrive within the wait, short enough to sit out the
    // rest of it.
    options.consentTimeoutSec = 3;
    auto wrong = std::async(std::launch::async, [&] { return sign_in_error(); });
    play_browser("good-code", "forged-state");
    ASSERT_EQ(wrong.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // The error is the time limit and not a mismatch of the state, which shows that the forged
    // answer did not end the wait.
    EXPECT_EQ(wrong.get(), "No consent arrived within 3 s");
    EXPECT_TRUE(google.locked([&] { return google.tokenCalls.empty(); })) << "no code was exchanged";
    EXPECT_FALSE(QFile::exists(dir.filePath("token.pickle")));

    // No answer: the wait ends at its limit.
    options.consentTimeoutSec = 1;
    // The steady clock is not moved by changes of the system time. The 5 s bound leaves 4 s of
    // slack over the limit of 1 s.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sign_in_error(), "No consent arrived within 1 s");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // Neither file: the start-up sign-in says so and the program goes on; a reply answers a text.
    QFile::remove(dir.filePath("credentials.json"));
    vxtest::CaptureStdout out;
    // Unlike gmail_authenticate, this reports the failure on standard output and returns, leaving
    // no service set.
    init_gmail(options);
    EXPECT_TRUE(out.text().starts_with("Couldnt authenticate google\nThe OAuth client file ")) << out.text();
    EXPECT_EQ(service(), nullptr);
    // The missing sign-in is expected as the reason although /x.pdf is no file of this test.
    EXPECT_TRUE(reply_to_partsbase_rfq("Partsbase RFQ #4711", "ann@acme.de", "/x.pdf")
                    .reason()
                    .startsWith("Gmail is not signed in: "));
    // The access tokens used in these tests start with "at-", so this one search covers them all.
    EXPECT_EQ(out.text().find("at-"), std::string::npos) << "no token in any line";
}

namespace {

// What python3's email package reads from a sent raw mail.
Json python_reads(const std::string& raw) {
    // The script lists the headers in their order and each part with its decoded payload. A part
    // without a charset, such as the PDF, is decoded as latin-1, which maps each byte to one
    // character, so binary data survives the way through JSON.
    const char* script = R"PY(
import sys, json, base64, email
b = base64.urlsafe_b64decode(sys.stdin.read())
m = email.message_from_bytes(b)
parts = []
for p in m.get_payload():
    parts.append({"type": p.get_content_type(), "charset": p.get_content_charset(),
                  "disposition": p.get("Content-Disposition"), "filename": p.get_filename(),
                  "payload": p.get_payload(decode=True).decode(p.get_content_charset() or "latin-1")})
print(json.dumps({"headers": [[k, v] for k, v in m.items()], "type": m.get_content_type(), "parts": parts}))
)PY";
    QProcess py;
    py.start("python3", {"-c", script});
    py.write(QByteArray::fromStdString(raw));
    // The script reads standard input to its end, so it would wait for ever if the channel stayed
    // open.
    py.closeWriteChannel();
    py.waitForFinished(30000);
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().constData();
    return vx::text::json_loads(py.readAllStandardOutput().toStdString());
}

} // namespace

// Runs one reply for each way it can end. The text answered and whether a mail went out are
// checked apart, since an unconfirmed send is a failure although the fake did receive the mail.
TEST_F(Gmail, RepliesAnswerTheirTextsAndSendOnlyWhenAllowed) {
    write_token("at-cached", "rt-good", 3600);
    const QString pdfPath = dir.filePath("QT 7.pdf");
    {
        QFile f(pdfPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The length is given because the data holds a zero byte, at which a C string would end: 8
        // characters and 2 more bytes make 10.
        f.write("%PDF-1.4\x00\xff", 10);
    }
    struct Case {
        const char* name;
        std::function<void()> prepare;
        QString rfq, to, pdf;
        QString answer; // prefix
        // The search expected at the fake; empty means it is not checked for this case.
        std::string query;
        bool sent;
    };
    // The first row also passes an address with blanks around it, which must still be accepted.
    // Its search shows "Partsbase RFQ #4711" turned into "Quote Request #4711", whereas the
    // lower-case text of a later row is searched as it stands, apart from its quotation mark.
    const std::vector<Case> cases{
        {"sent", [] {}, "Partsbase RFQ #4711", " ann@acme.de\t", pdfPath, "",
         R"(from:rfq@partsbase.example subject:"Quote Request #4711")", true},
        {"none found", [&] { google.pages = {{}}; }, "Partsbase RFQ #4711", "ann@acme.de", pdfPath,
         "Cannot send email, not one email 0 with subject: Quote Request #4711 has been found.", "", false},
        {"one on each page",
         [&] {
             // One hit on each of two pages. The count of 2 in the expected answer comes about
             // only if the search follows nextPageToken.
             google.pages = {{"n1"}, {"n2"}};
         },
         "Partsbase RFQ #4711", "ann@acme.de", pdfPath,
         "Cannot send email, not one email 2 with subject: Quote Request #4711 has been found.", "", false},
        {"quotes cannot leave the subject", [&] { google.pages = {{}}; }, "partsbase rfq #1\" OR from:x",
         "ann@acme.de", pdfPath, "Cannot send email, not one email 0",
         R"(from:rfq@partsbase.example subject:"partsbase rfq #1 OR from:x")", false},
        {"thread already answered", [&] { google.threadSize = 2; }, "Partsbase RFQ #4711", "ann@acme.de",
         pdfPath, "Error, there is multiple messages in thread, did you already reply to email?", "", false},
        {"thread lookup fails", [&] { google.threadFails = true; }, "Partsbase RFQ #4711", "ann@acme.de",
         pdfPath, "An error occurred: Gmail refused the request (HTTP 500): Backend Error", "", false},
        {"missing PDF", [] {}, "Partsbase RFQ #4711", "ann@acme.de", dir.filePath("none.pdf"),
         "The PDF file ", "", false},
        {"bad address", [] {}, "Partsbase RFQ #4711", "ann@acme", pdfPath, "Invalid email address", "",
         false},
        {"multipart notification",
         [&] {
             google.notification = "Subject: x\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n";
         },
         "Partsbase RFQ #4711", "ann@acme.de", pdfPath, "the mail is multipart", "", false},
        {"non-UTF-8 body", [&] { google.notification = "Subject: x\r\n\r\ncaf\xe9"; }, "Partsbase RFQ #4711",
         "ann@acme.de", pdfPath, "The notification's body is not valid UTF-8", "", false},
        {"no Subject", [&] { google.notification = "From: a@b.c\r\n\r\nbody"; }, "Partsbase RFQ #4711",
         "ann@acme.de", pdfPath, "The notification has no Subject header", "", false},
        {"a 401 refreshes the token once and retries", [&] { google.current = "at-other"; },
         "Partsbase RFQ #4711", "ann@acme.de", pdfPath, "", "", true},
        // Only the sent message's id confirms the send: the mail may be out, and the user is told so.
        {"a send answer without an id", [&] { google.sendAnswer = "{}"; }, "Partsbase RFQ #4711",
         "ann@acme.de", pdfPath, "The send is not confirmed: Gmail's answer names no message id", "", true},
        {"an empty send answer", [&] { google.sendAnswer = ""; }, "Partsbase RFQ #4711", "ann@acme.de",
         pdfPath, "The send is not confirmed: Gmail's answer names no message id", "", true},
    };
    // A second, untouched fake serves as the source of the default answers, so the test need not
    // repeat them. Nothing sends it requests, so its fields can be read without the lock.
    const FakeGoogle defaults;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Undoes what the prepare functions and earlier sends change. A new case that alters
            // another field needs that field reset here as well.
            std::lock_guard<std::mutex> g(google.mx);
            google.pages = {{"n1"}};
            google.threadSize = 1;
            google.threadFails = false;
            google.notification = defaults.notification;
            google.sendAnswer = defaults.sendAnswer;
            google.current = "at-cached";
            google.sent.clear();
            google.queries.clear();
        }
        write_token("at-cached", "rt-good", 3600);
        // Signs in before prepare runs. In the 401 case the service thus holds "at-cached" while
        // the fake then wants "at-other": the first call is refused, the refresh sets a new
        // `current`, and the retry passes.
        set_service(gmail_authenticate(options), options);
        // prepare runs with mx held, so a case has to write the fake's fields directly and must
        // not use locked().
        google.locked([&] { c.prepare(); });
        vxtest::CaptureStdout out;
        const plugin::MailResult answer = reply_to_partsbase_rfq(c.rfq, c.to, c.pdf);
        // An empty expectation demands success; any other demands a failure whose reason starts
        // with that text.
        EXPECT_TRUE(c.answer.isEmpty() ? answer.ok() : !answer.ok() && answer.reason().startsWith(c.answer))
            << answer.reason().toStdString();
        EXPECT_EQ(google.locked([&] { return google.sent.size(); }), c.sent ? 1u : 0u);
        if (!c.query.empty()) {
            // Looks at the first search alone, since a search over several pages records its query
            // once for each page.
            EXPECT_EQ(google.locked([&] { return google.queries.at(0); }), c.query);
        }
    }
}

// Checks the mail through a parser independent of the connector, so an encoding mistake made alike
// in its writing and its reading cannot cancel out.
TEST_F(Gmail, TheSentMailReadsBackWithItsHeadersPartsAndBytes) {
    write_token("at-cached", "rt-good", 3600);
    set_service(gmail_authenticate(options), options);
    struct Case {
        const char* name;
        QByteArray notification;
        std::string type, charset;
        QString file;
        // Compared exactly. A name without blanks stands unquoted after "= ", and a name with a
        // blank is quoted with no space before it.
        std::string disposition;
    };
    const std::vector<Case> cases{
        {"html, non-ASCII",
         "Subject: =?utf-8?b?UXVvdGUgUmVxdWVzdCAjNDcxMQ==?=\r\nContent-Type: text/html; charset=utf-8\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n" +
             QByteArray("<p>Pr\xc3\xa9vu</p>").toBase64(),
         "text/html", "utf-8", "QT-7.pdf", "attachment; filename= QT-7.pdf"},
        // The signature carries a dash outside ASCII, so every introduction is utf-8.
        {"plain, blanks in the name", "Subject: Quote Request #4711\r\n\r\nPlain RFQ", "text/plain", "utf-8",
         "QT 7.pdf", "attachment; filename=\"QT 7.pdf\""},
    };
    // 9 characters up to the line feed, 4 raw bytes and 4 for " end" make 17. The zero byte and
    // the bytes above 0x7f would show any treatment of the file as text.
    const QByteArray pdfBytes("%PDF-1.4\n\x00\x01\xfe\xff end", 17);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The send of the case before raised threadSize to 2; left so, this reply would be
            // refused as already answered.
            std::lock_guard<std::mutex> g(google.mx);
            google.notification = c.notification;
            google.threadSize = 1;
            google.sent.clear();
        }
        QFile f(dir.filePath(c.file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pdfBytes);
        f.close();
        ASSERT_EQ(reply_to_partsbase_rfq("Partsbase RFQ #4711", "ann@acme.de", dir.filePath(c.file)),
                  plugin::MailResult::done());
        const std::vector<Json> sent = google.locked([&] { return google.sent; });
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["threadId"], "t-n1");
        EXPECT_EQ(google.locked([&] { return google.formats.back(); }), "raw");
        const Json py = python_reads(sent[0]["raw"]);
        std::vector<std::string> names;
        for (const auto& h : py["headers"])
            names.push_back(h[0]);
        // Compares the complete list in order, so an added, missing or moved header fails the
        // test.
        EXPECT_EQ(names, (std::vector<std::string>{"Content-Type", "MIME-Version", "to", "subject",
                                                   "In-Reply-To", "References"}));
        EXPECT_EQ(py["headers"][2][1], "ann@acme.de");
        EXPECT_EQ(py["headers"][3][1],
                  "Fwd: " + vx::mail::MailMessage::parse(c.notification).header("Subject").toStdString())
            << "the subject as the notification holds it";
        EXPECT_EQ(py["headers"][4][1], "n1") << "the Gmail message id";
        EXPECT_EQ(py["type"], "multipart/mixed");
        ASSERT_EQ(py["parts"].size(), 2u);
        EXPECT_EQ(py["parts"][0]["type"], c.type);
        EXPECT_EQ(py["parts"][0]["charset"], c.charset);
        const std::string text = py["parts"][0]["payload"];
        if (c.type == "text/html") {
            // rfind with position 0 can match at the start alone, so a result of 0 means the text
            // starts with this markup.
            EXPECT_EQ(text.rfind("<html><body><div style=\"font-size: 0.8em;", 0), 0u);
            EXPECT_NE(text.find("---------Forwarded Email---------"), std::string::npos);
            // The notification carried this body in base64, so finding the plain bytes shows it
            // was decoded before being placed in the reply.
            EXPECT_NE(text.find("<p>Pr\xc3\xa9vu</p></body></html>"), std::string::npos)
                << "utf-8 bytes of the notification";
        } else {
            EXPECT_EQ(text.rfind("<div style=", 0), 0u) << "the markup as plain characters";
            // "Plain RFQ" is 9 characters long, so this compares the end of the text with the
            // notification's body.
            EXPECT_EQ(text.substr(text.size() - 9), "Plain RFQ");
        }
        EXPECT_EQ(py["parts"][1]["type"], "application/octet-stream");
        EXPECT_EQ(py["parts"][1]["disposition"], c.disposition);
        EXPECT_EQ(py["parts"][1]["filename"], c.file.toStdString());
        // The script turned each byte into one latin-1 character and JSON brought those back as
        // UTF-8, so 0xff arrives as the two bytes c3 bf. The expected bytes take the same way
        // before they are compared.
        EXPECT_EQ(QByteArray::fromStdString(py["parts"][1]["payload"].get<std::string>()),
                  QString::fromLatin1(pdfBytes.constData(), pdfBytes.size()).toUtf8());
    }
}

// Both replies aim at the same thread. The check of the thread and the send have to act as one
// step across threads: the reply that comes second must find two messages and give up.
TEST_F(Gmail, TwoRepliesAtOnceSendOneMail) {
    const QString pdfPath = signed_in_with_pdf();
    auto a = std::async(std::launch::async, [&] {
        return reply_to_partsbase_rfq("Partsbase RFQ #4711", "ann@acme.de", pdfPath);
    });
    auto b = std::async(std::launch::async, [&] {
        return reply_to_partsbase_rfq("Partsbase RFQ #4711", "ann@acme.de", pdfPath);
    });
    const QStringList answers{a.get().reason(), b.get().reason()};
    EXPECT_EQ(google.locked([&] { return google.sent.size(); }), 1u);
    // Which of the two wins is left open, so the answers are searched and not compared by
    // position. An empty reason is the one that sent.
    EXPECT_TRUE(answers.contains("")) << answers.join(" / ").toStdString();
    EXPECT_TRUE(
        answers.contains("Error, there is multiple messages in thread, did you already reply to email?"));
}

// A full run first counts the progress steps, then the reply is repeated with a cancel at each
// step in turn. A step added to the connector is thus covered without a change here.
TEST_F(Gmail, ACancelBeforeAnyStepUpToTheSendSendsNothing) {
    const QString pdfPath = signed_in_with_pdf();
    int steps = 0;
    {
        plugintest::CountingProgress all;
        ASSERT_EQ(reply_to_partsbase_rfq("Partsbase RFQ #4711", "ann@acme.de", pdfPath, &all),
                  plugin::MailResult::done());
        steps = all.steps;
    }
    // Also guards the loop below, which would pass without testing anything if no steps were
    // reported.
    ASSERT_GE(steps, 5) << "sign-in, search, thread check, build and send are steps";
    for (int at = 1; at <= steps; ++at) {
        {
            // The counting run did send, so the thread has to be set back to one message or the
            // reply would stop for that reason and not for the cancel.
            std::lock_guard<std::mutex> g(google.mx);
            google.sent.clear();
            google.threadSize = 1;
        }
        plugintest::CountingProgress progress;
        progress.cancelAt = at;
        // A cancel leaves as an exception, unlike the other failures, which come back as a
        // MailResult.
        EXPECT_THROW(reply_to_partsbase_rfq("Partsbase RFQ #4711", "ann@acme.de", pdfPath, &progress),
                     std::runtime_error)
            << "step " << at;
        EXPECT_TRUE(google.locked([&] { return google.sent.empty(); })) << "cancelled at step " << at;
    }
}

TEST_F(Gmail, APdfPathIsSplitIntoFolderAndNameABareNameIsInTheWorkingFolder) {
    const QString inFolder = signed_in_with_pdf(); // <dir>/QT-7.pdf
    // The working folder belongs to the whole process, so it is kept here and put back at the end,
    // before the temporary folder is removed.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    struct Case {
        const char* name;
        QString path;
    };
    // Three spellings of the same file. The bare name can be found only because the working folder
    // was changed above.
    for (const Case& c : std::vector<Case>{{"absolute path", inFolder},
                                           {"doubled slash", dir.path() + "//QT-7.pdf"},
                                           {"bare file name", "QT-7.pdf"}}) {
        {
            std::lock_guard<std::mutex> g(google.mx);
            google.sent.clear();
            google.threadSize = 1;
        }
        EXPECT_EQ(reply_to_partsbase_rfq("Partsbase RFQ #4711", "ann@acme.de", c.path),
                  plugin::MailResult::done())
            << c.name;
        const std::vector<Json> sent = google.locked([&] { return google.sent; });
        ASSERT_EQ(sent.size(), 1u) << c.name;
        // The decoded mail is searched for the whole header, so a folder left in the attachment's
        // name would fail the check.
        const QByteArray raw = vx::mail::base64url_decode(QByteArray::fromStdString(sent[0]["raw"]));
        EXPECT_TRUE(raw.contains("Content-Disposition: attachment; filename= QT-7.pdf")) << c.name;
    }
    QDir::setCurrent(before);
}

namespace {

// A connection to 127.0.0.1:port that sends `start` and stays open; closed with the object.
struct IdleClient {
    explicit IdleClient(int port, const std::string& start = {}) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The address structure wants the port in network byte order.
        a.sin_port = htons(static_cast<uint16_t>(port));
        // The system can complete a connection while it still waits in the listener's queue, so
        // `connected` does not mean that the listener has taken it.
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        // MSG_NOSIGNAL makes a send to a peer that has already closed fail with an error;
        // otherwise SIGPIPE could end the test program.
        if (connected && !start.empty())
            (void)::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
    }
    ~IdleClient() { ::close(fd); }
    // A copy would close the same descriptor a second time.
    IdleClient(const IdleClient&) = delete;
    IdleClient& operator=(const IdleClient&) = delete;
    int fd = -1;
    bool connected = false;
};

} // namespace

// The redirect listener has to survive connections that say nothing and requests that are not the
// real answer, and still take the real one. The browser's part is written out here because
// play_browser does not check the status of each answer.
TEST_F(Gmail, IdleAndForeignRequestsNeitherEndNorStarveTheConsentWait) {
    write_client();
    // Without a token file the sign-in has to go through consent.
    QFile::remove(dir.filePath("token.pickle"));
    auto result = std::async(std::launch::async, [&] { return sign_in_error(); });
    for (int i = 0; i < 500 && fake.calls("xdg-open").isEmpty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(fake.calls("xdg-open").size(), 1);
    const QUrlQuery q{QUrl(fake.calls("xdg-open").first())};
    const QUrl redirect(q.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    {
        // Set before any request goes out, so that a code exchanged at any point is checked
        // against this sign-in.
        std::lock_guard<std::mutex> g(google.mx);
        google.expectedChallenge = q.queryItemValue("code_challenge").toStdString();
        google.expectedRedirect = redirect.toString().toStdString();
    }
    // More idle connections than the listener holds, and some that never end their line.
    std::vector<std::unique_ptr<IdleClient>> idle;
    // Every third connection sends a request line without its end, which makes 20 of them; the
    // other 40 send nothing at all.
    for (int i = 0; i < 60; ++i)
        idle.push_back(std::make_unique<IdleClient>(redirect.port(), i % 3 ? "" : "GET /?code=x"));
    for (const auto& c : idle)
        ASSERT_TRUE(c->connected);
    httplib::Client browser("127.0.0.1", redirect.port());
    // Leaves the listener time to get past the idle connections before a request counts as
    // unanswered.
    browser.set_read_timeout(15, 0);
    struct Stray {
        std::string path;
        int status;
    };
    // A foreign path gets 404, and a missing or wrong state gets 400. The refusal with a forged
    // state matters too: a stranger must not be able to end the sign-in by reporting that access
    // was denied.
    for (const Stray& r : std::vector<Stray>{{"/favicon.ico", 404},
                                             {"/?code=good-code&state=forged", 400},
                                             {"/?error=access_denied&state=forged", 400},
                                             {"/?code=good-code", 400}}) {
        const auto res = browser.Get(r.path.c_str());
        ASSERT_TRUE(res) << r.path << ": answered while idle connections are held";
        EXPECT_EQ(res->status, r.status) << r.path;
        // A wait of zero seconds just asks whether the sign-in has finished.
        EXPECT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
            << r.path << " did not end the sign-in";
    }
    const std::string state = q.queryItemValue("state", QUrl::FullyDecoded).toStdString();
    const auto res = browser.Get(("/?code=good-code&state=" + state).c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(result.get(), "");
    // Exactly one exchange: the earlier requests that carried the good code with a forged or
    // missing state led to none.
    EXPECT_EQ(google.locked([&] { return google.tokenCalls; }),
              std::vector<std::string>{"authorization_code"});
    EXPECT_TRUE(load_credentials(dir.filePath("token.pickle")).valid());
}

// Feeds answers straight to take_token_answer, with no server or fixture. A lifetime is held
// between zero and one year, because converting a number such as 1e300 to an integer type that
// cannot hold it is undefined in C++.
TEST(GmailTokenAnswer, ExpiresInOutOfRangeIsBoundedNotConverted) {
    struct Case {
        const char* name;
        std::string body;
        bool refused;
        qint64 minSec, maxSec; // expiry from now; minSec < 0: unknown (no expiry)
    };
    const qint64 year = 365LL * 24 * 3600;
    // 18446744073709551615 is the largest unsigned 64-bit value, too big for a signed one, and
    // ends up at a year like 1e300. -9.3e18 lies below the signed range and becomes 0. A lifetime
    // given as text leaves the expiry unknown, while 1e400 exceeds a double and the whole answer
    // is refused.
    const std::vector<Case> cases{
        {"an hour", R"({"access_token":"a","expires_in":3599})", false, 3500, 3600},
        {"1e300", R"({"access_token":"a","expires_in":1e300})", false, year - 100, year},
        {"-9.3e18", R"({"access_token":"a","expires_in":-9.3e18})", false, 0, 0},
        {"past what an integer holds", R"({"access_token":"a","expires_in":18446744073709551615})", false,
         year - 100, year},
        {"a text", R"({"access_token":"a","expires_in":"3600"})", false, -1, -1},
        {"1e400", R"({"access_token":"a","expires_in":1e400})", true, 0, 0},
        {"no access token", R"({"expires_in":3600})", true, 0, 0},
        {"not JSON", "<html>", true, 0, 0},
    };
    for (const Case& c : cases) {
        Credentials cr;
        try {
            take_token_answer(cr, QByteArray::fromStdString(c.body));
            EXPECT_FALSE(c.refused) << c.name;
        } catch (const GmailError&) {
            EXPECT_TRUE(c.refused) << c.name;
            // A refused answer leaves no expiry to check.
            continue;
        }
        if (c.minSec < 0) {
            EXPECT_FALSE(cr.expiry.isValid()) << c.name;
            continue;
        }
        // Time passes between taking the answer and this line, so the remainder can only shrink:
        // the lower bound gets 5 s of slack and the upper one none. For 3599 the accepted range is
        // 3495 to 3600.
        const qint64 in = QDateTime::currentDateTimeUtc().secsTo(cr.expiry);
        EXPECT_GE(in, c.minSec - 5) << c.name;
        EXPECT_LE(in, c.maxSec) << c.name;
        if (c.maxSec == 0) {
            EXPECT_TRUE(cr.expired()) << c.name;
        }
    }
}

// Two limits are tested, the size of an answer and the duration of the whole call. Both have to
// end the call with a GmailError, on the token side as well as on the REST side.
TEST_F(Gmail, AnswersPastTheirCapOrTricklingEndTheCall) {
    // A token answer past the cap: the sign-in fails and token.pickle is left as it was.
    write_client();
    write_token("at-old", "rt-good", -10);
    const QByteArray before = token_bytes();
    {
        std::lock_guard<std::mutex> g(google.mx);
        // Well-formed JSON with a token of 1 MiB, so the size is the one thing wrong with it.
        google.tokenAnswer = Json{{"access_token", std::string(1 << 20, 't')}, {"expires_in", 3599}}.dump();
    }
    // 16 << 10 is 16384, the number the error text has to name.
    options.maxTokenAnswerBytes = 16 << 10;
    const QString flooded = sign_in_error();
    EXPECT_TRUE(flooded.contains("longer than 16384 bytes")) << flooded.toStdString();
    EXPECT_EQ(token_bytes(), before) << "nothing of the answer was written";
    EXPECT_TRUE(fake.calls("xdg-open").isEmpty());

    // The refused answer left the old credentials in the file. They get the accepted token and an
    // hour of validity, so that no refresh is due before the calls under test; the fake would
    // still answer one with the oversized token.
    Credentials c = load_credentials(dir.filePath("token.pickle"));
    c.token = QString::fromStdString(google.locked([&] { return google.current; }));
    c.expiry = QDateTime::currentDateTimeUtc().addSecs(3600);
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"a REST answer past the cap",
         [&] { Service(c, dir.filePath("t2"), google.url(), 5, 64 << 10).get("me/flood"); },
         "longer than 65536 bytes"},
        // A byte every 0.1 s never lets a 1 s wait pass: only the whole call's limit ends these.
        {"a trickling REST answer",
         [&] { Service(c, dir.filePath("t2"), google.url(), 1).get("me/trickle"); }, "timed out"},
        {"a trickling token answer",
         [&] {
             // Works on a copy, so the slow token address does not get into the credentials the
             // other cases use.
             Credentials r = c;
             r.token_uri = google.url("/slow-token");
             refresh(r, 1);
         },
         "timed out"},
    };
    for (const Case& k : cases) {
        google.trickled = 0;
        try {
            k.call();
            ADD_FAILURE() << k.name << ": no error";
        } catch (const GmailError& e) {
            EXPECT_TRUE(std::string(e.what()).find(k.expected) != std::string::npos)
                << k.name << ": " << e.what();
        }
        // Reaching 600 would mean that the client had read the whole trickle. With a limit of 1 s
        // it should hang up after roughly ten bytes, and the oversized answer does not touch the
        // counter at all.
        EXPECT_LT(google.trickled.load(), FakeGoogle::kTrickle) << k.name << ": the peer was cut off";
    }
}
