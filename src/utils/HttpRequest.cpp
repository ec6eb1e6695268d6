/*
 * Sends one HTTP request and turns the outcome into text. make_http_request builds the request,
 * has vx::http::perform run it, and passes the response to decode, which picks the text codec from
 * the Content-Type header. An exception on that path is logged instead, and for an HTTP error the
 * URL goes through mask_url first.
 */
#include "utils/HttpRequest.h"

#include "lib/http/HttpClient.h"
#include "logger/Logger.h"

#include <QRegularExpression>
#include <QTextCodec>

namespace utils {

namespace {

QString decode(const vx::http::Response& r) {
    const QByteArray type = r.header("Content-Type");
    // Lowercasing keeps the length, so the offset found here also fits the original bytes:
    // `text/html; Charset="latin1"; x=y` gives `"latin1"` after the cut at ";" and then `latin1`
    // without its quotes.
    const int at = type.toLower().indexOf("charset=");
    if (at >= 0) {
        QByteArray cs = type.mid(at + 8);
        const int end = cs.indexOf(';');
        if (end >= 0)
            cs.truncate(end);
        cs = cs.trimmed();
        if (cs.startsWith('"') && cs.endsWith('"') && cs.size() >= 2)
            cs = cs.mid(1, cs.size() - 2);
        // A charset Qt has no codec for falls through to UTF-8, as does a missing one.
        if (QTextCodec* codec = QTextCodec::codecForName(cs))
            return codec->toUnicode(r.body);
    }
    return QString::fromUtf8(r.body);
}

} // namespace

QString mask_url(const QString& url) {
    static const QRegularExpression userinfo(
        QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*://[^/?#@:]*):[^/?#@]*@"));
    // The word may sit anywhere in the parameter name, so `?api_key=abc&page=2` becomes
    // `?api_key=***&page=2`, and `author=` is masked too because it contains "auth".
    static const QRegularExpression secretParam(
        QStringLiteral("([?&;][^=&#;]*(?:pass|token|key|secret|auth|sig)[^=&#;]*=)[^&#;]*"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = url;
    out.replace(userinfo, QStringLiteral("\\1:***@"));
    out.replace(secretParam, QStringLiteral("\\1***"));
    return out;
}

QString make_http_request(const QString& method, const QString& url, const std::optional<QString>& data,
                          const QVariantMap& headers, double timeout, double total_timeout) {
    auto& root = vx::log::root_logger();
    try {
        vx::http::Request req;
        req.method = method.toUpper().toUtf8();
        req.url = url;
        req.timeoutSec = timeout;
        req.totalTimeoutSec = total_timeout;
        req.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
        for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
            const QByteArray name = it.key().toUtf8();
            const QByteArray value = it.value().toString().toUtf8();
            bool replaced = false;
            // Keeps one entry per name: `content-type` from the caller overwrites the default,
            // spelling included, and of two map keys differing only in case the later in map order
            // wins.
            for (auto& h : req.headers) {
                if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
                    h = {name, value};
                    replaced = true;
                }
            }
            if (!replaced)
                req.headers.append({name, value});
        }
        if (data && !data->isEmpty())
            req.body = data->toUtf8();
        return decode(vx::http::perform(req));
    } catch (const vx::http::Error& e) {
        LOG_ERROR(root, mask_url(url));
        LOG_ERROR(root, QStringLiteral("HTTP request failed: ") + QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        LOG_ERROR(root,
                  QStringLiteral("Unexpected error in make_http_request: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        LOG_ERROR(root, QStringLiteral("Unexpected error in make_http_request: unknown error"));
    }
    // Reached only after a caught exception; a caller cannot tell this result from a reply with an
    // empty body.
    return {};
}

} // namespace utils
