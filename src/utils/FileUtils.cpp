/*
 * Resolves paths, creates folders, reads files and hands files to desktop programs, throwing
 * FileError when reading, writing, creating or starting fails. Relative paths have two bases:
 * get_abs_path starts from the folder in the program's argument zero, uri_to_path from the current
 * directory. Opening goes through run_opener, which blocks until xdg-open exits.
 * os_read_binary_file first writes its bytes to a temporary file and records it in a mutex-guarded
 * list, which remove_viewer_copies or a normal process exit clears.
 */
#include "utils/FileUtils.h"

#include "constants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <iostream>
#include <unistd.h>

namespace utils {

namespace {

QString first_argument() {
    if (QCoreApplication::instance()) {
        const QStringList args = QCoreApplication::arguments();
        if (!args.isEmpty())
            return args.first();
    }
    // Without a Qt application the kernel's copy of the command line is used; its arguments are
    // separated by NUL bytes, so reading up to the first one gives argument zero.
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string first;
    std::getline(cmdline, first, '\0');
    return QString::fromLocal8Bit(first.c_str());
}

// Temporary copies shown by the desktop opener; removed when the process ends.
class ViewerCopies {
public:
    ~ViewerCopies() { remove_all(); }
    void add(const QString& path) {
        QMutexLocker lock(&m_lock);
        m_paths << path;
    }
    QStringList list() {
        QMutexLocker lock(&m_lock);
        return m_paths;
    }
    void remove_all() {
        QMutexLocker lock(&m_lock);
        for (const QString& p : m_paths)
            QFile::remove(p);
        m_paths.clear();
    }

private:
    QMutex m_lock;
    QStringList m_paths;
};

ViewerCopies& viewer_copy_registry() {
    // Being a function static, it is built on first use and destroyed at normal exit, which
    // deletes the files. A process that is killed or aborts leaves them behind.
    static ViewerCopies copies;
    return copies;
}

// Only the last path component is searched, so a dot in a folder name does not count. "a.tar.gz"
// gives ".gz", and ".profile" gives ".profile" whole.
QString extension_of(const QString& name) {
    const QString last = get_name_from_abs_path(name);
    const int dot = last.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : last.mid(dot);
}

// The path is passed as one argument without a shell, so spaces need no quoting. A failed start
// throws in either case; checkStatus decides only whether a crash or non-zero exit does too.
void run_opener(const QString& path, bool checkStatus) {
    QProcess p;
    p.setProgram(QStringLiteral("xdg-open"));
    p.setArguments({path});
    p.start();
    if (!p.waitForStarted(-1))
        throw FileError("cannot run xdg-open: " + p.errorString().toStdString());
    p.waitForFinished(-1);
    (void)p.readAllStandardOutput();
    (void)p.readAllStandardError();
    if (checkStatus && (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0))
        throw FileError("xdg-open failed for " + path.toStdString() + " (exit status " +
                        std::to_string(p.exitCode()) + ")");
}

} // namespace

// With the current directory /home/u and the invocation "./bin/app", "data/x" gives
// "/home/u/bin/data/x". A program name without a slash makes the current directory the base. Only
// the base is cleaned; ".." inside rel_path stays.
QString get_abs_path(const QString& rel_path, const QString& invocation) {
    if (rel_path.startsWith(QLatin1Char('/')))
        return rel_path;
    const QString prog = invocation.isEmpty() ? first_argument() : invocation;
    const int slash = prog.lastIndexOf(QLatin1Char('/'));
    // For a program directly under the root, left(0) would be empty and mean the current
    // directory, hence the separate case.
    QString folder = slash < 0 ? QString() : (slash == 0 ? QStringLiteral("/") : prog.left(slash));
    const QString base = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    return base.endsWith(QLatin1Char('/')) ? base + rel_path : base + QLatin1Char('/') + rel_path;
}

// Without a slash, lastIndexOf gives -1 and the whole text is returned; a trailing slash gives an
// empty name.
QString get_name_from_abs_path(const QString& abs_path) {
    return abs_path.mid(abs_path.lastIndexOf(QLatin1Char('/')) + 1);
}

void check_make_dir(const QString& dir) {
    const QFileInfo info(dir);
    if (info.exists()) {
        if (!info.isDir())
            throw FileError("not a folder: " + dir.toStdString());
        return;
    }
    // mkpath also creates missing parents, and succeeds if another process has made the folder
    // since the check above.
    if (!QDir().mkpath(dir))
        throw FileError("cannot create folder " + dir.toStdString());
}

// dladdr names the binary or shared library that holds this very function, and the root is the
// folder above that file's folder: "/opt/app/lib/libx.so" gives "/opt/app".
std::filesystem::path get_project_root() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&get_project_root), &info) && info.dli_fname) {
        const std::filesystem::path lib = std::filesystem::absolute(info.dli_fname);
        return lib.parent_path().parent_path();
    }
    return std::filesystem::current_path();
}

std::filesystem::path change_extension(const QString& dir, const QString& target_ex) {
    // As a path value: doubled "/", "." segments and a trailing "/" do not count.
    QStringList parts = dir.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    const QString name = parts.isEmpty() ? QString() : parts.takeLast();
    if (name.isEmpty() || name == QLatin1String(".."))
        throw FileError("'" + dir.toStdString() + "' has an empty name");
    if (target_ex.isEmpty() || target_ex.contains(QLatin1Char('/')) || target_ex == QLatin1String("."))
        throw FileError("invalid suffix '." + target_ex.toStdString() + "'");
    // A leading or a trailing dot does not start a suffix. With "pdf", "c.tar.gz" becomes
    // "c.tar.pdf" and ".profile" becomes ".profile.pdf". target_ex comes without its dot, which is
    // added below.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const bool hasSuffix = dot > 0 && dot < name.size() - 1;
    const QString stem = hasSuffix ? name.left(dot) : name;
    QString folder = dir.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    for (const QString& part : parts)
        folder += part + QLatin1Char('/');
    return std::filesystem::path((folder + stem + QLatin1Char('.') + target_ex).toStdString());
}

namespace {

// "%HH" escapes decoded as UTF-8 bytes; a "%" without two hex digits stays as written.
QString percent_decoded(const QString& text) {
    // Works on bytes and decodes UTF-8 only at the end, because one character may span several
    // escapes, as in "%C3%A9". Decoded output is not scanned again, so "%2541" gives "%41".
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (int i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size() && hex(in[i + 1]) >= 0 && hex(in[i + 2]) >= 0) {
            out += static_cast<char>(hex(in[i + 1]) * 16 + hex(in[i + 2]));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return QString::fromUtf8(out);
}

} // namespace

QString uri_to_path(const QString& uri) {
    QString path = uri;
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    const auto m = scheme.match(uri);
    if (m.hasMatch()) {
        QString rest = uri.mid(m.capturedLength());
        // Cut before decoding, so an escaped "%3F" or "%23" remains part of the file name.
        const int cut = rest.indexOf(QRegularExpression(QStringLiteral("[?#]")));
        if (cut >= 0)
            rest = rest.left(cut);
        QString netloc;
        if (rest.startsWith(QLatin1String("//"))) {
            const int slash = rest.indexOf(QLatin1Char('/'), 2);
            netloc = slash < 0 ? rest.mid(2) : rest.mid(2, slash - 2);
            rest = slash < 0 ? QString() : rest.mid(slash);
        }
        rest = percent_decoded(rest);
        path = rest.startsWith(QLatin1Char('/')) || netloc.isEmpty()
                   ? rest
                   : (rest.isEmpty() ? netloc : netloc + QLatin1Char('/') + rest);
    }
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

QByteArray read_file_to_bolb(const QString& filename) {
    QFile f(filename);
    if (!f.open(QIODevice::ReadOnly))
        throw FileError("cannot read " + filename.toStdString() + ": " + f.errorString().toStdString());
    QByteArray data = f.readAll();
    // readAll has no error result of its own; this check tells a failed read from an empty file.
    if (f.error() != QFileDevice::NoError)
        throw FileError("cannot read " + filename.toStdString() + ": " + f.errorString().toStdString());
    return data;
}

void os_read_binary_file(const QByteArray& binary_data, const std::optional<QString>& original_file_name) {
    const QString ext =
        original_file_name && !original_file_name->isEmpty() ? extension_of(*original_file_name) : QString();
    // mkstemps keeps the extension as given, even one that looks like a name template ("XXXXXX").
    const QByteArray suffix = QFile::encodeName(ext);
    QByteArray name = QFile::encodeName(QDir::tempPath() + QStringLiteral("/vandrelix_XXXXXX")) + suffix;
    // mkstemps creates the file and writes the chosen name into the buffer, so name holds the real
    // path afterwards. It needs the suffix length to find the X characters in front of it.
    const int fd = ::mkstemps(name.data(), suffix.size());
    if (fd < 0)
        throw FileError(std::string("cannot create a temporary file: ") + std::strerror(errno));
    const QString path = QFile::decodeName(name);
    QFile file;
    // After a successful open the QFile owns the descriptor and closes it; after a failed one it
    // must be closed here.
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        QFile::remove(path);
        throw FileError("cannot write the temporary file " + path.toStdString());
    }
    // Flushed before the opener starts, so the viewer does not find bytes missing that are still
    // buffered.
    if (file.write(binary_data) != binary_data.size() || !file.flush()) {
        file.close();
        QFile::remove(path);
        throw FileError("cannot write the temporary file " + path.toStdString());
    }
    // If the opener fails, the copy is deleted at once and never enters the registry.
    try {
        run_opener(path, true);
    } catch (...) {
        file.close();
        QFile::remove(path);
        throw;
    }
    file.close();
    // The copy is kept because xdg-open may return while the viewer is still loading the file.
    viewer_copy_registry().add(path);
    std::cout << "Outside context" << std::endl;
}

// The opener's exit status is ignored here, so a file it cannot open goes unreported.
void os_open_file(const QString& file_dir) {
    run_opener(get_abs_path(file_dir), false);
}

// Starts the file manager and returns without waiting. Unlike os_open_file, it passes the path on
// unresolved.
void open_focus_file(const QString& file_dir) {
    if (!QProcess::startDetached(QStringLiteral("nautilus"), {QStringLiteral("--select"), file_dir}))
        throw FileError("cannot start nautilus");
}

bool is_dev_env() {
    return !constants::RELEASE_BUILD;
}

QStringList viewer_copies() {
    return viewer_copy_registry().list();
}

// Clears the list as well, so the cleanup at exit does not try these paths again.
void remove_viewer_copies() {
    viewer_copy_registry().remove_all();
}

} // namespace utils
