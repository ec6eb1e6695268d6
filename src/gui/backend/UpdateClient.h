#pragma once
// The update client the About box reaches through the back end. The server publishes
// `<server>/latest.json` = {"version": "...", "url": "...", "sha256": "..."}; `url` may be
// relative to the server. The client checks the version and downloads the file into the user's
// Downloads folder with the progress display, verifies its SHA-256 and reports "Update
// downloaded: <path>". It installs nothing.
//
// The server is the setting advanced_settings.update_server, default config::get_update_server().
// Only https is accepted, except plain http to a loopback address (local test servers).
#include <QString>
#include <QUrl>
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

struct LatestRelease {
    QString version;
    QUrl url;
    QString sha256; // lower-case hex
};

class HttpUpdateClient : public IUpdateClient {
public:
    // `server` empty: the setting, else the built-in default.
    explicit HttpUpdateClient(QString server = {}, QString downloadDir = {});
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
};

} // namespace gui::backend
