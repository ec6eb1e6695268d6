/*
 * Stores a snapshot of a page under a name that is free at that moment. save_unread_page builds
 * the name from the time, label and part number, passes the HTML through scrub_page, writes it,
 * and then tries for a screenshot. The HTML decides success: without it nothing is returned, while
 * a failed screenshot only leaves its path empty. The folder setting is shared between threads
 * under one mutex, and a second one guards the choice of names.
 */
#include "plugin/providers/SavedPages.h"

#include "logger/Logger.h"
#include "morvane/constants/Constants.h"
#include "morvane/obj/Scraper.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <mutex>

namespace plugin::providers {

namespace {

std::mutex g_mx;
QString g_dir;

// Empties the live page's password inputs, in every frame the script can reach.
const char* const kBlankPasswords = R"JS(var n = 0;
document.querySelectorAll('input[type=password]').forEach(function (e) { e.value = ''; n++; });
return n;)JS";

QString html_escaped(const QString& s) {
    return s.toHtmlEscaped();
}

// QSaveFile writes to a temporary file and renames it on commit, so a half-written page never
// appears under the final name. A failed write also makes commit return false, which is why the
// result of write is not checked separately.
bool write_file(const QString& path, const QByteArray& bytes) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(bytes);
    return f.commit();
}

} // namespace

// An empty text brings back the default folder.
void set_pages_dir(const QString& dir) {
    std::lock_guard<std::mutex> g(g_mx);
    g_dir = dir;
}

QString pages_dir() {
    std::lock_guard<std::mutex> g(g_mx);
    return g_dir.isEmpty() ? morvane::constants::FILE_LOG_ROOT_DIR + QStringLiteral("/pages") : g_dir;
}

QString pn_file_part(const QString& pn) {
    QString out;
    // Works by UTF-16 units: "A/B 1" becomes "A_B_1", and a character stored as a surrogate pair
    // becomes two underscores.
    for (const QChar c : pn) {
        const ushort u = c.unicode();
        const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                          u == '.' || u == '_' || u == '-';
        out += keep ? c : QLatin1Char('_');
    }
    // Bounds the length of the file name, which holds two such parts, the label and the part
    // number.
    return out.left(80);
}

QString scrub_page(const QString& html, const QStringList& secrets) {
    static const QRegularExpression inputTag(QStringLiteral("<input\\b[^>]*>"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression passwordType(
        QStringLiteral("\\btype\\s*=\\s*(\"password\"|'password'|password\\b)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression valueAttr(
        QStringLiteral("\\bvalue\\s*=\\s*(\"[^\"]*\"|'[^']*'|[^\\s>]+)"),
        QRegularExpression::CaseInsensitiveOption);
    QString out;
    int last = 0;
    auto it = inputTag.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        QString tag = m.captured(0);
        if (passwordType.match(tag).hasMatch())
            tag.replace(valueAttr, QStringLiteral("value=\"\""));
        // Copies the text since the previous tag unchanged, then the tag, blanked or not; the rest
        // after the last tag follows below the loop.
        out += html.mid(last, m.capturedStart() - last) + tag;
        last = m.capturedEnd();
    }
    out += html.mid(last);
    for (const QString& secret : secrets) {
        // Replacing an empty text would insert the mask around every character of the page.
        if (secret.isEmpty())
            continue;
        out.replace(secret, QStringLiteral("********"));
        // In HTML a secret such as "a&b" can stand as "a&amp;b", which the plain replacement does
        // not find.
        const QString esc = html_escaped(secret);
        if (esc != secret)
            out.replace(esc, QStringLiteral("********"));
    }
    return out;
}

std::optional<SavedPage> save_unread_page(const QString& label, const QString& pn, const QString& html,
                                          morvane::Scraper* browser, const QStringList& secrets) {
    vx::log::Logger& lg = vx::log::get_logger(label);
    try {
        const QString dir = pages_dir();
        if (!QDir().mkpath(dir)) {
            LOG_WARNING(lg, QStringLiteral("Cannot make the folder for unread pages: ") + dir);
            return std::nullopt;
        }
        const QString stem = dir + QLatin1Char('/') +
                             QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) +
                             QLatin1Char('-') + pn_file_part(label) + QLatin1Char('-') + pn_file_part(pn);
        SavedPage saved;
        QString base = stem;
        {
            // Pages of one part number saved within the same millisecond get "-2", "-3"... so
            // that none overwrites another.
            static std::mutex names_mx;
            // Held over both the search for a free name and the write, since another thread could
            // otherwise pick the same name in between. It is released before the slower
            // screenshot.
            std::lock_guard<std::mutex> names(names_mx);
            for (int n = 2; QFile::exists(base + QStringLiteral(".html")); ++n)
                base = stem + QLatin1Char('-') + QString::number(n);
            saved.html = base + QStringLiteral(".html");
            if (!write_file(saved.html, scrub_page(html, secrets).toUtf8())) {
                LOG_WARNING(lg, QStringLiteral("Cannot write the unread page ") + saved.html);
                return std::nullopt;
            }
        }
        if (browser && browser->driver()) {
            try {
                const morvane::DriverPtr d = browser->driver();
                // Must run before the screenshot; if it throws, the screenshot is skipped. The
                // fields stay empty in the live page afterwards.
                d->execute_script(kBlankPasswords);
                const std::string png = d->get_screenshot_as_png();
                // Uses the same base as the HTML, including a "-2" suffix, so that the two files
                // stay a pair.
                const QString path = base + QStringLiteral(".png");
                if (!png.empty() && write_file(path, QByteArray::fromStdString(png)))
                    saved.png = path;
            } catch (const std::exception& e) {
                LOG_WARNING(lg, QStringLiteral("No screenshot of the unread page: ") +
                                    QString::fromUtf8(e.what()));
            }
        }
        LOG_INFO(lg, QStringLiteral("Unread page saved: ") + saved.html);
        return saved;
    } catch (const std::exception& e) {
        LOG_WARNING(lg, QStringLiteral("Cannot save the unread page: ") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

} // namespace plugin::providers
