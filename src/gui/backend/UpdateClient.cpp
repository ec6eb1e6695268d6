/*
 * Asks the update server which version is newest and downloads that version's file. Both entry
 * points start with latest(), which builds the address of latest.json from server() and turns the
 * answer into a LatestRelease; check_latest_version() needs only its version, while update() also
 * needs url and sha256. The bytes go into a ".part" file that takes its final name only after its
 * checksum matched. Failures found here are thrown as UpdateError, and a cancel travels through
 * the same path as UserAborted.
 */
#include "gui/backend/UpdateClient.h"

#include "config/Config.h"
#include "gui/backend/Backend.h"
#include "gui/backend/Status.h"
#include "gui/backend/Update.h"
#include "lib/http/HttpClient.h"
#include "object/models/UserConfig.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QStandardPaths>
#include <nlohmann/json.hpp>

namespace gui::backend {

namespace {

bool is_loopback(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress a(host);
    return !a.isNull() && a.isLoopback();
}

QString setting_server() {
    const auto doc = object::get_cfg();
    const QVariant v =
        doc->value(QStringLiteral("advanced_settings")).toMap().value(QStringLiteral("update_server"));
    return v.toString().trimmed();
}

// Counts up until no entry of that name exists. The number goes before the complete suffix: if
// "setup.tar.gz" is taken, baseName() is "setup" and completeSuffix() "tar.gz", so "setup
// (1).tar.gz" is tried next, then "setup (2).tar.gz".
QString unused_name(const QString& dir, const QString& name) {
    const QFileInfo base(name);
    QString candidate = dir + QLatin1Char('/') + name;
    for (int i = 1; QFileInfo::exists(candidate); ++i) {
        const QString suffix =
            base.completeSuffix().isEmpty() ? QString() : QLatin1Char('.') + base.completeSuffix();
        candidate = dir + QLatin1Char('/') + base.baseName() + QStringLiteral(" (%1)").arg(i) + suffix;
    }
    return candidate;
}

} // namespace

HttpUpdateClient::HttpUpdateClient(QString server, QString downloadDir, UpdateLimits limits)
    : m_server(std::move(server)), m_downloadDir(std::move(downloadDir)), m_limits(limits) {}

void HttpUpdateClient::check_address(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty())
        throw UpdateError("Not a valid update address: " + url.toString().toStdString());
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return;
    if (scheme == QLatin1String("http") && is_loopback(url.host()))
        return;
    throw UpdateError("The update server must be reached over https: " + url.toString().toStdString());
}

QUrl HttpUpdateClient::server() const {
    // The constructor's address comes first, then the user's setting, then the configured default.
    // Whichever is used has to pass check_address(), the default included.
    QString s = m_server.isEmpty() ? setting_server() : m_server;
    if (s.isEmpty())
        s = config::get_update_server();
    QUrl url(s);
    check_address(url);
    return url;
}

LatestRelease HttpUpdateClient::latest() const {
    const QUrl base = server();
    QString path = base.path();
    // The slash keeps the last folder of the path: "/updates" becomes "/updates/latest.json", and
    // an empty path becomes "/latest.json".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    QUrl latestUrl = base;
    latestUrl.setPath(path + QStringLiteral("latest.json"));
    vx::http::Request req;
    req.url = latestUrl.toString();
    req.timeoutSec = m_limits.checkWaitSec;
    req.totalTimeoutSec = m_limits.checkSec;
    req.maxReplyBytes = m_limits.maxAnswerBytes;
    // A redirect could lead to an address that check_address() has not seen, so none is followed.
    req.followRedirects = false;
    const vx::http::Response r = vx::http::perform(req);
    if (r.status != 200)
        throw UpdateError(
            QStringLiteral("The update server answered %1 for %2").arg(r.status).arg(req.url).toStdString());
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(r.body.toStdString());
    } catch (const std::exception&) {
        throw UpdateError("The update server's answer is not JSON");
    }
    if (!j.is_object() || !j.contains("version") || !j["version"].is_string())
        throw UpdateError("The update server's answer names no version");
    LatestRelease rel;
    rel.version = QString::fromStdString(j["version"].get<std::string>());
    // A missing url or sha256 is no error here, so that a version check still works; update()
    // refuses such a release. A relative url is resolved against latest.json: "files/a.bin" beside
    // "/updates/latest.json" gives "/updates/files/a.bin". An absolute one may name another host.
    if (j.contains("url") && j["url"].is_string())
        rel.url = latestUrl.resolved(QUrl(QString::fromStdString(j["url"].get<std::string>())));
    // Brought to lower case because update() compares it as text with the lower-case output of
    // toHex().
    if (j.contains("sha256") && j["sha256"].is_string())
        rel.sha256 = QString::fromStdString(j["sha256"].get<std::string>()).trimmed().toLower();
    return rel;
}

QString HttpUpdateClient::check_latest_version() {
    return latest().version;
}

void HttpUpdateClient::update(Backend& backend) {
    const LatestRelease rel = latest();
    if (rel.url.isEmpty() || rel.sha256.isEmpty())
        throw UpdateError("The update server names no file or checksum for version " +
                          rel.version.toStdString());
    // The file's address comes from the server's answer and can differ in host and scheme from the
    // one server() checked, so it is checked by itself.
    check_address(rel.url);
    // Only the last part of the URL's path is used: "/files/a.bin" gives "a.bin". A path that ends
    // in a slash gives no name, and the version supplies one.
    QString name = QFileInfo(rel.url.path()).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("vandrelix-%1").arg(rel.version);
    QString dir = m_downloadDir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
                                          : m_downloadDir;
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/Downloads");
    if (!QDir().mkpath(dir))
        throw UpdateError("Cannot create the folder " + dir.toStdString());

    // Truncate drops what an earlier run may have left under the same name, so old bytes cannot
    // end up behind the new ones and spoil the checksum.
    QFile part(dir + QLatin1Char('/') + name + QStringLiteral(".part"));
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw UpdateError("Cannot write " + part.fileName().toStdString() + ": " +
                          part.errorString().toStdString());
    auto discard = [&part] {
        part.close();
        part.remove();
    };

    backend.show_progress(100, QStringLiteral("Downloading version %1").arg(rel.version), true);
    const long long cap = m_limits.maxFileBytes;
    const auto too_large = [cap] {
        return UpdateError("The update file is larger than " + std::to_string(cap) +
                           " bytes; it was removed");
    };
    long long received = 0;
    bool tooLarge = false;
    vx::http::Request req;
    req.url = QString::fromUtf8(rel.url.toEncoded());
    req.timeoutSec = m_limits.downloadWaitSec;
    req.totalTimeoutSec = m_limits.downloadSec;
    req.maxReplyBytes = m_limits.maxAnswerBytes; // the text of an answer that is no file
    req.followRedirects = false;
    req.decodeBody = false; // the checksum is of the file's bytes as served
    req.onData = [&](const char* data, std::size_t size) {
        // Compared by subtraction, so the sum cannot overflow, and before writing, so the file
        // never grows past the cap. With a cap of 100 and 90 received, a block of 10 is taken and
        // one of 11 refused. The flag lets the handler below tell this stop from a network error.
        if (static_cast<long long>(size) > cap - received) {
            tooLarge = true;
            return false;
        }
        received += static_cast<long long>(size);
        if (part.write(data, qint64(size)) != qint64(size))
            throw UpdateError("Cannot write " + part.fileName().toStdString() + ": " +
                              part.errorString().toStdString());
        return true;
    };
    req.onProgress = [&](long long now, long long total) {
        // This is where a cancel reaches the worker. The exception ends the transfer, catch (...)
        // below removes the partial file and passes it on, and Update::end() receives it.
        if (backend.update().aborted())
            throw UserAborted();
        if (total > cap)
            throw too_large(); // refused as soon as its length is known
        // Without a known total there is no share to show, so the display stays as it is; the cap
        // in onData still holds.
        if (total > 0)
            backend.progress_hook(double(now), double(total));
    };
    vx::http::Response r;
    try {
        r = vx::http::perform(req);
    } catch (const vx::http::Error& e) {
        discard();
        if (tooLarge)
            throw too_large();
        // Only errors of the HTTP client are reworded. A write error, the size refusal from
        // onProgress and UserAborted keep their type and text through the next handler.
        throw UpdateError(std::string("The download failed: ") + e.what());
    } catch (...) {
        discard();
        throw;
    }
    if (r.status < 200 || r.status >= 300) {
        discard();
        throw UpdateError(
            QStringLiteral("The update server answered %1 for %2").arg(r.status).arg(req.url).toStdString());
    }
    // write() may only have filled QFile's buffer, so a full disk can first show up here.
    if (!part.flush()) {
        discard();
        throw UpdateError("Cannot write " + part.fileName().toStdString());
    }
    part.close();
    // The hash is taken from the file read back, not from the blocks as they arrived, so it covers
    // what was really stored.
    QFile check(part.fileName());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!check.open(QIODevice::ReadOnly) || !hash.addData(&check)) {
        part.remove();
        throw UpdateError("Cannot read the downloaded file back");
    }
    check.close();
    const QString got = QString::fromLatin1(hash.result().toHex());
    if (got != rel.sha256) {
        part.remove();
        throw UpdateError("The downloaded file does not match its checksum (expected " +
                          rel.sha256.toStdString() + ", got " + got.toStdString() + "); it was removed");
    }
    // The name is chosen late, just before it is used. QFile::rename() does not overwrite, so if
    // another program takes the name in between, the call fails and the download is removed.
    const QString finalPath = unused_name(dir, name);
    if (!QFile::rename(part.fileName(), finalPath)) {
        part.remove();
        throw UpdateError("Cannot move the download to " + finalPath.toStdString());
    }
    backend.complete_progress(QStringLiteral("Update downloaded: ") + finalPath);
}

} // namespace gui::backend
