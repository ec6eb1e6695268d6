/*
 * Gathers small helpers for text, time, paths, names and the environment. Splitting at whitespace
 * is the common base of the text cleaning and the number search. Some helpers report a miss
 * through their return value: -1 for no number, nullopt for no variable, true for a directory that
 * was not made.
 */
#include "morvane/utils/Text.h"

#include "morvane/obj/Exception.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <charconv>
#include <dlfcn.h>
#include <string>

namespace morvane::utils {

QDateTime system_now() {
    return QDateTime::currentDateTime();
}

vx::html::Document soupify(const QString& data) {
    return vx::html::Document::parse(data.toUtf8());
}

vx::html::Document soupify(const QByteArray& utf8) {
    return vx::html::Document::parse(utf8);
}

namespace {

QStringList split_ws(const QString& entry) {
    QStringList out;
    QString cur;
    for (const QChar c : entry) {
        // QChar::isSpace covers the Unicode separators, the no-break space and the line breaks.
        if (c.isSpace() || c == QChar(0x1C) || c == QChar(0x1D) || c == QChar(0x1E) || c == QChar(0x1F)) {
            if (!cur.isEmpty())
                out << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.isEmpty())
        out << cur;
    return out;
}

} // namespace

QString clean_html_text(const QString& entry) {
    return split_ws(entry).join(QLatin1Char(' '));
}

// Answers the first piece made wholly of ASCII digits: in "12kg 340 7" it skips "12kg" and gives
// 340. A sign or comma disqualifies a piece, so -1 can only mean that none was found.
long long filter_numbers(const QString& entry) {
    for (const QString& piece : split_ws(entry)) {
        bool digits = true;
        for (const QChar c : piece)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                digits = false;
        if (!digits)
            continue;
        const std::string s = piece.toStdString();
        long long v = 0;
        const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
        // A digit run too large for long long fails here, and the search goes on with the next
        // piece.
        if (res.ec == std::errc() && res.ptr == s.data() + s.size())
            return v;
    }
    return -1;
}

QString get_current_time_string(const Clock& now) {
    const QDateTime t = now ? now() : system_now();
    const QDate d = t.date();
    const QTime tm = t.time();
    return QString::asprintf("%02d/%02d/%02d %02d:%02d:%02d", d.month(), d.day(), d.year() % 100, tm.hour(),
                             tm.minute(), tm.second());
}

bool is_absolute_path(const QString& path) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*:"));
    QString rest = path;
    const auto m = scheme.match(path);
    if (m.hasMatch())
        rest = path.mid(m.capturedLength());
    if (!rest.startsWith(QLatin1String("//")))
        return false;
    const QString after = rest.mid(2);
    return !after.isEmpty() && after[0] != QLatin1Char('/') && after[0] != QLatin1Char('?') &&
           after[0] != QLatin1Char('#');
}

bool make_dir(const QString& path) {
    try {
        // QFileInfo::exists() follows links, so a dangling link needs its own test. True means not
        // made, hence the negated mkpath() below.
        if (path.isEmpty() || QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            return true;
        return !QDir().mkpath(path);
    } catch (const UserAbortError&) {
        throw;
    } catch (...) {
        return true;
    }
}

QStringList get_class_constants(const QStringList& attributeNames) {
    QStringList out;
    for (const QString& n : attributeNames) {
        bool cased = false, lower = false;
        for (const QChar c : n) {
            if (c.isLower())
                lower = true;
            if (c.isUpper() || c.isLower() || c.isTitleCase())
                cased = true;
        }
        // "MAX_2" passes; "Max" has lower-case letters and "_1" no letter at all, so both are
        // dropped.
        if (cased && !lower)
            out << n;
    }
    // Compares by code point; plain QString order goes by UTF-16 units and would put characters
    // above U+FFFF before U+E000.
    std::sort(out.begin(), out.end(),
              [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    return out;
}

QStringList get_class_constants(const QMetaEnum& e) {
    QStringList names;
    for (int i = 0; i < e.keyCount(); ++i)
        names << QString::fromLatin1(e.key(i));
    return get_class_constants(names);
}

std::optional<QString> get_env_var(const QString& name) {
    // No variable can have such a name, and a NUL would cut the key short in the C call.
    if (name.isEmpty() || name.contains(QLatin1Char('=')) || name.contains(QChar(0)))
        return std::nullopt;
    const QByteArray key = name.toLocal8Bit();
    if (!qEnvironmentVariableIsSet(key.constData()))
        return std::nullopt;
    return qEnvironmentVariable(key.constData());
}

QString resolve_file(const QString& file) {
    Dl_info info{};
    QString dir;
    // The address of this very function leads dladdr() to the binary that holds it, so files are
    // sought beside the library whichever program loaded it.
    if (dladdr(reinterpret_cast<void*>(&resolve_file), &info) && info.dli_fname) {
        const QFileInfo lib(QString::fromLocal8Bit(info.dli_fname));
        dir = QFileInfo(lib.canonicalFilePath()).absolutePath();
    }
    // Falls back to the executable's directory; section(0, -2) drops the last part, so /opt/x/app
    // gives /opt/x.
    if (dir.isEmpty())
        dir =
            QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
    return dir + QLatin1Char('/') + file;
}

} // namespace morvane::utils
