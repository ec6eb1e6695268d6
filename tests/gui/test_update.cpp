// The About box's update check and download against a fake update server on 127.0.0.1:
// same or newer version, a server that fails, a file that does not match its checksum, Cancel
// while the file arrives, and servers that trickle or send more than the client takes.
#include "BackendFixture.h"
#include "gui/DialogScript.h"
#include "gui/backend/Status.h"
#include "gui/backend/Update.h"
#include "gui/backend/UpdateClient.h"
#include "utils/Worker.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <thread>

using namespace gui::backend;
using gui::DialogScript;

namespace {

// Scoped install of the scripted dialog answers: the constructor installs them and the destructor
// uninstalls them, so a test that returns early on a failed ASSERT leaves no script behind for the
// next one. shown() dereferences the active script, so it needs this object alive. The tests
// declare it after their UpdateRun, and so it goes before the backend does.
struct Script {
    explicit Script(const QStringList& answers = {}) { DialogScript::install(answers); }
    ~Script() { DialogScript::uninstall(); }
    QStringList shown() const { return DialogScript::active()->transcript(); }
};

// A real HTTP server on its own thread. Its handlers run off the test's thread while the test
// flips the switches, so the plain switches are atomic and the version and payload go through
// m_mx.
class UpdateServer {
public:
    explicit UpdateServer(QByteArray initial = QByteArray(300000, 'u')) : m_payload(std::move(initial)) {
        m_svr.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
            if (failing) {
                res.status = 500;
                res.set_content("down", "text/plain");
                return;
            }
            // Three MiB (3145728) of spaces before an empty object: leading blanks are legal JSON,
            // so it is the length that makes this answer unacceptable, not its syntax.
            if (hugeAnswer) {
                res.set_content(std::string(std::size_t(3) << 20, ' ') + "{}", "application/json");
                return;
            }
            // The sum is computed from the payload at each request, so set_payload needs no second
            // step to keep the two in agreement. The bad one still has the 64 hex digits of a
            // SHA-256, so it fails by comparison and not by its form.
            const QByteArray sum =
                badChecksum ? QByteArray(64, '0')
                            : QCryptographicHash::hash(payload(), QCryptographicHash::Sha256).toHex();
            // Read once, so that the version field and the file name agree even if set_version
            // runs in between.
            const std::string v = current_version();
            // The address is relative, such as files/vandrelix-0.2.0.tar.gz, and the client has to
            // resolve it against the server's own address.
            res.set_content("{\"version\": \"" + v + "\", \"url\": \"files/vandrelix-" + v +
                                ".tar.gz\", \"sha256\": \"" + sum.toStdString() + "\"}",
                            "application/json");
        });
        // Any name under /files/ gets the current payload; the captured name is not looked at.
        m_svr.Get(R"(/files/(.+))", [this](const httplib::Request&, httplib::Response& res) {
            // The providers below run after this handler has returned, so they capture this copy
            // by value; a reference to the local would dangle. The copy also keeps one response
            // consistent if set_payload is called while it is being sent.
            const QByteArray data = payload();
            const int delay = chunkDelayMs;
            if (file == File::Trickle) { // a byte at a time, each well within the wait for data
                // The full length is announced but one byte goes out per 20 ms, so 300000 bytes
                // would take 100 minutes: the client's deadline has to end it.
                res.set_content_provider(size_t(data.size()), "application/octet-stream",
                                         [data](size_t offset, size_t, httplib::DataSink& sink) {
                                             std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                             return sink.write(data.constData() + offset, 1);
                                         });
                return;
            }
            if (file == File::Endless) { // chunks without end
                // Chunked encoding announces no length, so the client can notice the excess only
                // by counting what arrives. sink.done() is never called; the stream ends when a
                // write fails. Each call reads 16384 bytes from the payload, which must be at
                // least that long.
                res.set_chunked_content_provider(
                    "application/octet-stream",
                    [data](size_t, httplib::DataSink& sink) { return sink.write(data.constData(), 16384); });
                return;
            }
            if (gzipLabel) // a packed file served as if packed on the way: its bytes are the file
                res.set_header("Content-Encoding", "gzip");
            res.set_content_provider(size_t(data.size()), "application/octet-stream",
                                     [data, delay](size_t offset, size_t length, httplib::DataSink& sink) {
                                         // length is what remains of the body, so the last chunk
                                         // is shorter: 300000 bytes go out as 18 chunks of 16384
                                         // and one of 5088. Small chunks give the delay something
                                         // to act on and the progress steps to show.
                                         const size_t n = std::min<size_t>(length, 16384);
                                         if (delay)
                                             std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                                         sink.write(data.constData() + offset, n);
                                         return true;
                                     });
        });
        // The system picks a free port, so runs side by side do not collide. Binding comes before
        // the thread starts, so that m_port is set by the time url() can be called.
        m_port = m_svr.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_svr.listen_after_bind(); });
        // Waits until the server is listening, so that neither a first request nor a stop() from a
        // very short test can come before the loop has started.
        while (!m_svr.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~UpdateServer() {
        // stop() makes listen_after_bind return; without it the join would wait forever, and
        // without the join the destruction of a running std::thread would terminate the process.
        m_svr.stop();
        m_thread.join();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    QByteArray payload() {
        // m_mx is not recursive, so none of these accessors may be called with it already held.
        std::lock_guard<std::mutex> g(m_mx);
        return m_payload;
    }
    void set_payload(QByteArray payload) {
        std::lock_guard<std::mutex> g(m_mx);
        m_payload = std::move(payload);
    }
    void set_version(const std::string& v) {
        std::lock_guard<std::mutex> g(m_mx);
        version = v;
    }
    // The version the server answers now (a request reads it under the test's lock).
    std::string current_version() {
        std::lock_guard<std::mutex> g(m_mx);
        return version;
    }

    std::mutex m_mx;
    std::string version = "0.2.0"; // guarded by m_mx, as the payload
    std::atomic<bool> failing{false};
    std::atomic<bool> badChecksum{false};
    std::atomic<int> chunkDelayMs{0};
    std::atomic<bool> hugeAnswer{false}; // latest.json past the client's cap
    std::atomic<bool> gzipLabel{false};  // the file said to be gzip-encoded
    enum class File { Whole, Trickle, Endless };
    std::atomic<File> file{File::Whole};

private:
    QByteArray m_payload;
    httplib::Server m_svr;
    int m_port = 0;
    std::thread m_thread;
};

// One server, download folder, client and backend per test. The member order matters: the client
// is built from the server's address and the folder's path, and destruction runs backwards, so the
// backend goes while the server still answers and the folder still exists.
struct UpdateRun {
    UpdateServer server;
    QTemporaryDir downloads;
    std::shared_ptr<HttpUpdateClient> client;
    std::unique_ptr<guitest::BackendFixture> f;
    explicit UpdateRun(UpdateLimits limits = {})
        : client(std::make_shared<HttpUpdateClient>(server.url(), downloads.path(), limits)) {
        f = std::make_unique<guitest::BackendFixture>(client);
    }
    Backend& b() { return *f->backend; }
    QStringList files() const { return QDir(downloads.path()).entryList(QDir::Files); }
    // The install's end has reached the GUI thread (the success box is shown just before).
    bool ended() {
        return guitest::wait_until([&] { return !b().update().running(); }, 15000);
    }
    // The worker has returned, and what it handed back to the GUI thread is delivered.
    bool worker_done() {
        // The count covers the whole default executor, so any other task running there is waited
        // for too.
        const bool idle =
            guitest::wait_until([] { return utils::default_executor().activeThreadCount() == 0; }, 15000);
        // Must follow the wait: a result the worker queued just before it finished is delivered
        // here, so a check made afterwards sees its effect, if it has one.
        QCoreApplication::processEvents();
        return idle;
    }
};

} // namespace

TEST(UpdateCheck, AnswersTheServersVersionOrMinusOneAfterTheBox) {
    UpdateRun run;
    Script script({"OK"});
    EXPECT_EQ(run.b().checkUpdates(), "0.2.0");
    run.server.set_version("0.1.0");
    EXPECT_EQ(run.b().checkUpdates(), "0.1.0") << "the running version: the About box hides the install link";
    EXPECT_TRUE(script.shown().isEmpty());
    run.server.failing = true;
    EXPECT_EQ(run.b().checkUpdates(), "-1");
    EXPECT_EQ(script.shown(), QStringList{"Error | Cannot check for updates"});
    EXPECT_TRUE(run.b().status().error_message().box()->detailedText().contains("500"))
        << run.b().status().error_message().box()->detailedText().toStdString();
    // The handler looks at failing first, so it has to be cleared or the oversized answer would
    // never be sent.
    run.server.failing = false;
    run.server.hugeAnswer = true;
    EXPECT_EQ(run.b().checkUpdates(), "-1") << "an answer past the cap is not read";
    EXPECT_EQ(script.shown().size(), 2);
    EXPECT_TRUE(run.b().status().error_message().box()->detailedText().contains("longer than"))
        << run.b().status().error_message().box()->detailedText().toStdString();
}

// Plain http passes for the loopback names alone, and ftp is refused even there. The last bad
// address has no scheme, so QUrl takes it as a relative path without a host.
TEST(UpdateCheck, OnlyHttpsOrALoopbackAddressIsAccepted) {
    for (const char* ok :
         {"https://updates.example/", "http://127.0.0.1:9/", "http://localhost/", "http://[::1]:8/"})
        EXPECT_NO_THROW(HttpUpdateClient::check_address(QUrl(ok))) << ok;
    for (const char* bad :
         {"http://updates.example/", "ftp://127.0.0.1/", "file:///tmp/x", "updates.example"})
        EXPECT_THROW(HttpUpdateClient::check_address(QUrl(bad)), UpdateError) << bad;
}

TEST(UpdateDownload, TheFileIsCheckedKeptInDownloadsAndReported) {
    UpdateRun run;
    Script script({"OK"});
    run.b().updateApp();
    // updateApp returns before the download is over, so the test waits for the box to appear in
    // the transcript.
    ASSERT_TRUE(guitest::wait_until([&] { return !script.shown().isEmpty(); }, 15000));
    const QString path = run.downloads.path() + "/vandrelix-0.2.0.tar.gz";
    EXPECT_EQ(script.shown(), QStringList{"Success | Update downloaded: " + path});
    EXPECT_EQ(run.files(), QStringList{"vandrelix-0.2.0.tar.gz"}) << "no partial file is left";
    // The box comes before the end of the install, so the hook and the display are checked only
    // after this wait.
    EXPECT_TRUE(run.ended()) << "the install ends after its box";
    EXPECT_FALSE(run.b().status().has_clean_progress_func()) << "the hook is cleared when the install ends";
    auto display = run.b().status().progress();
    ASSERT_TRUE(display);
    EXPECT_TRUE(display->closed());
}

TEST(UpdateDownload, AFileServedWithAContentEncodingIsKeptByteForByteAsServed) {
    UpdateRun run;
    run.server.gzipLabel = true;
    Script script({"OK"});
    run.b().updateApp();
    ASSERT_TRUE(guitest::wait_until([&] { return !script.shown().isEmpty(); }, 15000));
    const QString path = run.downloads.path() + "/vandrelix-0.2.0.tar.gz";
    EXPECT_EQ(script.shown(), QStringList{"Success | Update downloaded: " + path});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The payload is plain bytes under a gzip label, so a client that acted on the label could not
    // reproduce them.
    EXPECT_EQ(file.readAll(), run.server.payload()) << "nothing was decoded on the way";
    EXPECT_TRUE(run.ended());
}

TEST(UpdateDownload, AFileThatDoesNotMatchItsChecksumIsRemovedAndReported) {
    UpdateRun run;
    run.server.badChecksum = true;
    Script script({"OK"});
    run.b().updateApp();
    ASSERT_TRUE(guitest::wait_until([&] { return !script.shown().isEmpty(); }, 15000));
    EXPECT_EQ(script.shown(), QStringList{"Error | Update failed"});
    EXPECT_TRUE(run.b().status().error_message().box()->detailedText().contains("checksum"));
    EXPECT_TRUE(run.files().isEmpty());
    EXPECT_TRUE(run.ended());
    EXPECT_FALSE(run.b().status().has_clean_progress_func());
}

// A file that trickles in or never ends fails by the deadline or the cap of the whole call, like
// every other call of the HTTP client, and leaves nothing in the folder.
TEST(UpdateDownload, AFileThatTricklesOrNeverEndsFailsByItsDeadlineOrCapAndLeavesNothing) {
    struct Case {
        const char* name;
        UpdateServer::File file;
        int payloadBytes;
        UpdateLimits limits;
        const char* detail;
    };
    UpdateLimits deadline;
    deadline.downloadWaitSec = 10; // a byte every 20 ms is never a pause this long
    deadline.downloadSec = 1;
    UpdateLimits cap;
    cap.maxFileBytes = 200000;
    // With a cap of 200000, the endless stream passes it in its 13th chunk (212992 bytes), while
    // the 300000 announced by the whole file is already too much before any of it is read.
    UpdateLimits length = cap; // the whole file's length is over the cap: refused when it is known
    const Case cases[] = {
        {"trickle", UpdateServer::File::Trickle, 300000, deadline, "timed out"},
        {"endless", UpdateServer::File::Endless, 16384, cap, "larger than 200000 bytes"},
        {"length over the cap", UpdateServer::File::Whole, 300000, length, "larger than 200000 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The limits are fixed when the client is built, so each case needs a run of its own.
        UpdateRun run(c.limits);
        run.server.set_payload(QByteArray(c.payloadBytes, 'u'));
        run.server.file = c.file;
        Script script({"OK"});
        run.b().updateApp();
        ASSERT_TRUE(guitest::wait_until([&] { return !script.shown().isEmpty(); }, 30000));
        EXPECT_EQ(script.shown(), QStringList{"Error | Update failed"});
        const QString detail = run.b().status().error_message().box()->detailedText();
        EXPECT_TRUE(detail.contains(QLatin1String(c.detail))) << detail.toStdString();
        EXPECT_TRUE(run.files().isEmpty()) << run.files().join(',').toStdString();
        EXPECT_TRUE(run.ended());
        EXPECT_FALSE(run.b().status().has_clean_progress_func());
    }
}

// The switch affects latest.json alone, so the install fails while asking for the version, before
// any file is requested.
TEST(UpdateDownload, AServerThatFailsEndsInUpdateFailed) {
    UpdateRun run;
    run.server.failing = true;
    Script script({"OK"});
    run.b().updateApp();
    ASSERT_TRUE(guitest::wait_until([&] { return !script.shown().isEmpty(); }, 15000));
    EXPECT_EQ(script.shown(), QStringList{"Error | Update failed"});
}

TEST(UpdateDownload, CancelWhileTheFileArrivesStopsItWithUpdateCancelled) {
    UpdateRun run;
    run.server.chunkDelayMs = 40; // about 0.75 s for the whole file
    Script script({"OK"});
    run.b().updateApp();
    ASSERT_TRUE(guitest::wait_until(
        [&] {
            // A value above zero shows that part of the file has arrived, so the cancel lands in
            // the middle of the transfer. The display and its dialog may not exist yet on the
            // first polls.
            auto d = run.b().status().progress();
            return d && d->progress() && d->progress()->value() > 0;
        },
        15000));
    auto display = run.b().status().progress();
    display->progress()->cancel();
    // QProgressDialog::cancel() does not emit canceled() itself; the button's click does, so the
    // signal is sent by hand to stand for the click.
    emit display->progress()->canceled();
    ASSERT_TRUE(guitest::wait_until([&] { return !script.shown().isEmpty(); }, 15000));
    EXPECT_EQ(script.shown(), QStringList{"Error | Update cancelled."});
    EXPECT_TRUE(run.b().update().aborted());
    // The box can appear while the worker is still winding down, so the folder and the number of
    // boxes are checked only once it has returned.
    ASSERT_TRUE(run.worker_done());
    EXPECT_TRUE(run.files().isEmpty()) << run.files().join(',').toStdString();
    EXPECT_EQ(script.shown().size(), 1) << "the worker's own end is discarded";
    EXPECT_FALSE(run.b().status().has_clean_progress_func());
}

TEST(UpdateDownload, AbortUpdateBeforeAnyInstallOnlySetsTheFlag) {
    UpdateRun run;
    Script script;
    run.b().abortUpdate();
    // Gives a box that might have been queued the chance to appear before the transcript is
    // checked to be empty.
    QCoreApplication::processEvents();
    EXPECT_TRUE(run.b().update().aborted());
    EXPECT_TRUE(script.shown().isEmpty());
}
