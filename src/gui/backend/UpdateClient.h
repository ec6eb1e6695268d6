#pragma once
// The update client the About box reaches through the back end. The server publishes
// `<server>/latest.json` = {"version": "...", "url": "...", "sha256": "..."}; `url` may be
// relative to the server. The client checks the version and downloads the file into the user's
// Downloads folder with the progress display, verifies its SHA-256 and reports "Update
// downloaded: <path>". It installs nothing.
//
// The server is the setting advanced_settings.update_server, default config::get_update_server().
// Only https is accepted, except plain http to a loopback address (local test servers).
//
// Both calls go through vx::http::perform and are bounded like every other call of the HTTP
// client: a wait for data, a whole-call deadline and a size cap (UpdateLimits). A download that
// passes one of them fails, and its partial file is removed.
#include <QString>
#include <QUrl>
#include <cstddef>
#include <stdexcept>

namespace gui::backend {

class Backend;

class UpdateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IUpdateClient {
public:
    virtual ~IUpdateClient() = default;
    // The newest version's text; throws on any failure.
    virtual QString check_latest_version() = 0;
    // Blocking, on a worker: downloads the newest version, reporting through the back end's
    // progress operations (cancel stops it with UserAborted). Throws on failure.
    virtual void update(Backend& backend) = 0;
};

// The bounds of the two calls: a wait bounds connecting and each pause in the data, a deadline the
// whole call, a cap what is taken in.
struct UpdateLimits {
    // latest.json (asked on the GUI thread, so kept short), and the text of an answer that is no file.
    double checkWaitSec = 10;
    double checkSec = 40;
    std::size_t maxAnswerBytes = std::size_t(1) << 20;
    // The file.
    double downloadWaitSec = 30;
    double downloadSec = 3600;
    long long maxFileBytes = 1LL << 30;
};

struct LatestRelease {
    QString version;
    QUrl url;
    QString sha256; // lower-case hex
};

class HttpUpdateClient : public IUpdateClient {
public:
    // `server` empty: the setting, else the built-in default.
    explicit HttpUpdateClient(QString server = {}, QString downloadDir = {}, UpdateLimits limits = {});
    QString check_latest_version() override;
    void update(Backend& backend) override;

    // The server address in force (setting or default), checked; throws UpdateError.
    QUrl server() const;
    LatestRelease latest() const;
    // Accepts https, and http to a loopback host; throws UpdateError otherwise.
    static void check_address(const QUrl& url);

private:
    QString m_server;
    QString m_downloadDir;
    UpdateLimits m_limits;
};

} // namespace gui::backend
