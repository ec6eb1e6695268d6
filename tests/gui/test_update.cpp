// The About box's update check and download against a fake update server on 127.0.0.1:
// same or newer version, a server that fails, a file that does not match its checksum, and
// Cancel while the file arrives.
#include "BackendFixture.h"
#include "gui/DialogScript.h"
#include "gui/backend/Status.h"
#include "gui/backend/Update.h"
#include "gui/backend/UpdateClient.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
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

struct Script {
    explicit Script(const QStringList& answers = {}) { DialogScript::install(answers); }
    ~Script() { DialogScript::uninstall(); }
    QStringList shown() const { return DialogScript::active()->transcript(); }
};

class UpdateServer {
public:
    explicit UpdateServer(QByteArray payload = QByteArray(300000, 'u')) : m_payload(std::move(payload)) {
        m_svr.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
            if (failing) {
                res.status = 500;
                res.set_content("down", "text/plain");
                return;
            }
            const QByteArray sum =
                badChecksum ? QByteArray(64, '0')
                            : QCryptographicHash::hash(m_payload, QCryptographicHash::Sha256).toHex();
            const std::string v = current_version();
            res.set_content("{\"version\": \"" + v + "\", \"url\": \"files/vandrelix-" + v +
                                ".tar.gz\", \"sha256\": \"" + sum.toStdString() + "\"}",
                            "application/json");
        });
        m_svr.Get(R"(/files/(.+))", [this](const httplib::Request&, httplib::Response& res) {
            const QByteArray data = m_payload;
            const int delay = chunkDelayMs;
            res.set_content_provider(size_t(data.size()), "application/octet-stream",
                                     [data, delay](size_t offset, size_t length, httplib::DataSink& sink) {
                                         const size_t n = std::min<size_t>(length, 16384);
                                         if (delay)
                                             std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                                         sink.write(data.constData() + offset, n);
                                         return true;
                                     });
        });
        m_port = m_svr.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_svr.listen_after_bind(); });
        while (!m_svr.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~UpdateServer() {
        m_svr.stop();
        m_thread.join();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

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
    std::string version = "0.2.0"; // guarded by m_mx
    std::atomic<bool> failing{false};
    std::atomic<bool> badChecksum{false};
    std::atomic<int> chunkDelayMs{0};

private:
    QByteArray m_payload;
    httplib::Server m_svr;
    int m_port = 0;
    std::thread m_thread;
};

struct UpdateRun {
    UpdateServer server;
    QTemporaryDir downloads;
    std::shared_ptr<HttpUpdateClient> client;
    std::unique_ptr<guitest::BackendFixture> f;
    UpdateRun() : client(std::make_shared<HttpUpdateClient>(server.url(), downloads.path())) {
        f = std::make_unique<guitest::BackendFixture>(client);
    }
    Backend& b() { return *f->backend; }
    QStringList files() const { return QDir(downloads.path()).entryList(QDir::Files); }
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
}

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
    ASSERT_TRUE(guitest::wait_until([&] { return !script.shown().isEmpty(); }, 15000));
    const QString path = run.downloads.path() + "/vandrelix-0.2.0.tar.gz";
    EXPECT_EQ(script.shown(), QStringList{"Success | Update downloaded: " + path});
    EXPECT_EQ(run.files(), QStringList{"vandrelix-0.2.0.tar.gz"}) << "no partial file is left";
    EXPECT_FALSE(run.b().update().running());
    EXPECT_FALSE(run.b().status().has_clean_progress_func()) << "the hook is cleared when the install ends";
    auto display = run.b().status().progress();
    ASSERT_TRUE(display);
    EXPECT_TRUE(display->closed());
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
    EXPECT_FALSE(run.b().status().has_clean_progress_func());
}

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
            auto d = run.b().status().progress();
            return d && d->progress() && d->progress()->value() > 0;
        },
        15000));
    auto display = run.b().status().progress();
    display->progress()->cancel();
    emit display->progress()->canceled();
    ASSERT_TRUE(guitest::wait_until([&] { return !script.shown().isEmpty(); }, 15000));
    EXPECT_EQ(script.shown(), QStringList{"Error | Update cancelled."});
    EXPECT_TRUE(run.b().update().aborted());
    ASSERT_TRUE(guitest::wait_until([&] { return run.files().isEmpty(); }, 5000))
        << run.files().join(',').toStdString();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QCoreApplication::processEvents();
    EXPECT_EQ(script.shown().size(), 1) << "the worker's own end is discarded";
    EXPECT_FALSE(run.b().status().has_clean_progress_func());
}

TEST(UpdateDownload, AbortUpdateBeforeAnyInstallOnlySetsTheFlag) {
    UpdateRun run;
    Script script;
    run.b().abortUpdate();
    QCoreApplication::processEvents();
    EXPECT_TRUE(run.b().update().aborted());
    EXPECT_TRUE(script.shown().isEmpty());
}
