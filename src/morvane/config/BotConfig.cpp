/*
 * Holds the one loaded configuration of the process and answers questions about its hosts.
 * load_config() reads and checks a file completely before it swaps the result into the shared
 * state under the mutex, so a failed load leaves the former configuration in place.
 * set_host_args() goes the other way: it changes the state, turns it into text under the lock and
 * hands that text to write_file_atomically(). Before the first load the configuration is an empty
 * object and the path is empty.
 */
#include "morvane/config/BotConfig.h"

#include "lib/text/PyJson.h"
#include "morvane/constants/Constants.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::config {

namespace {

// 16 * 1024 * 1024 = 16777216 bytes; a file of exactly this size is still accepted.
constexpr qint64 kMaxConfigBytes = 16 * 1024 * 1024;

struct State {
    bool loaded = false;
    QString path;
    Json cfg = Json::object();
    bool silent = false;
};

State& st() {
    static State s;
    return s;
}

std::recursive_mutex g_mx;

QString file_label(const QString& path) {
    return path;
}

// Call with g_mx held when c is the shared configuration: the answer is a reference into c, and
// the error texts read the shared path.
const Json& hosts_of(const Json& c) {
    auto it = c.find("hosts");
    if (it == c.end())
        throw KeyError(QStringLiteral("hosts"), file_label(st().path));
    if (!it->is_object())
        throw ConfigError(file_label(st().path) + QStringLiteral(": \"hosts\" is not an object"));
    return *it;
}

QString errno_text(int e) {
    return QString::fromLocal8Bit(std::strerror(e));
}

} // namespace

void load_config(const QString& pathIn) {
    const QString path = pathIn.isEmpty() ? constants::CFG_FILE : pathIn;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        const QString why =
            QFileInfo::exists(path) ? f.errorString() : QStringLiteral("No such file or directory");
        throw ConfigError(path + QStringLiteral(": cannot read: ") + why);
    }
    if (f.size() > kMaxConfigBytes)
        throw ConfigError(path + QStringLiteral(": larger than %1 bytes").arg(kMaxConfigBytes));
    // The size reported before may be too small, for instance for a pipe or a file that is still
    // growing. Asking for one byte over the limit shows an overrun without reading all of it.
    const QByteArray bytes = f.read(kMaxConfigBytes + 1);
    if (bytes.size() > kMaxConfigBytes)
        throw ConfigError(path + QStringLiteral(": larger than %1 bytes").arg(kMaxConfigBytes));
    Json parsed;
    try {
        parsed = vx::text::json_loads(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    } catch (const vx::text::JsonError& e) {
        throw ConfigError(path + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
    if (!parsed.is_object())
        throw ConfigError(path + QStringLiteral(": the top level is not a JSON object"));
    // Both keys are required here so that later code can index them without creating a null entry.
    if (!parsed.contains("account"))
        throw KeyError(QStringLiteral("account"), path);
    if (!parsed.contains("silent"))
        throw KeyError(QStringLiteral("silent"), path);
    std::lock_guard<std::recursive_mutex> g(g_mx);
    State& s = st();
    s.cfg = std::move(parsed);
    // The truth value is worked out once per load; changing "silent" through cfg() later does not
    // alter what is_silent() answers.
    s.silent = json_truth(s.cfg["silent"]);
    s.path = path;
    s.loaded = true;
}

bool loaded() {
    std::lock_guard<std::recursive_mutex> g(g_mx);
    return st().loaded;
}

QString config_path() {
    std::lock_guard<std::recursive_mutex> g(g_mx);
    return st().path;
}

Json& cfg() {
    return st().cfg;
}

Json& account() {
    return st().cfg["account"];
}

bool is_silent() {
    std::lock_guard<std::recursive_mutex> g(g_mx);
    return st().silent;
}

// Follows Python's truth rules: zero, null and empty texts or containers are false, the rest is
// true. The text "false" is therefore true, as is a list holding a single 0.
bool json_truth(const Json& v) {
    using T = Json::value_t;
    switch (v.type()) {
    case T::null:
    case T::discarded:
        return false;
    case T::boolean:
        return v.get<bool>();
    case T::number_integer:
        return v.get<std::int64_t>() != 0;
    case T::number_unsigned:
        return v.get<std::uint64_t>() != 0;
    case T::number_float:
        return v.get<double>() != 0.0;
    case T::string:
        return !v.get_ref<const std::string&>().empty();
    case T::array:
    case T::object:
    case T::binary:
        return !v.empty();
    }
    return false;
}

QStringList get_enabled_hosts_names() {
    std::lock_guard<std::recursive_mutex> g(g_mx);
    const Json& hosts = hosts_of(st().cfg);
    auto custom = hosts.find("custom_enabled");
    if (custom == hosts.end())
        throw KeyError(QStringLiteral("custom_enabled"), file_label(st().path));
    QStringList out;
    // A list with entries replaces the "enabled" flags altogether. With ["a"] the answer is "a",
    // even if host a is disabled or has no entry, because the labels are not looked up. An empty
    // list, or a value that is no list, falls through to the flags.
    if (custom->is_array() && !custom->empty()) {
        for (const Json& label : *custom) {
            if (!label.is_string())
                throw ConfigError(file_label(st().path) +
                                  QStringLiteral(": custom_enabled holds a value that is "
                                                 "not a text: ") +
                                  QString::fromStdString(label.dump()));
            out << QString::fromStdString(label.get<std::string>());
        }
        return out;
    }
    for (auto it = hosts.begin(); it != hosts.end(); ++it) {
        // This key sits among the hosts but is not one, and would fail the object check below.
        if (it.key() == "custom_enabled")
            continue;
        const QString label = QString::fromStdString(it.key());
        if (!it->is_object())
            throw ConfigError(file_label(st().path) + QStringLiteral(": host '") + label +
                              QStringLiteral("' is not an object"));
        auto en = it->find("enabled");
        if (en == it->end())
            throw KeyError(QStringLiteral("enabled"),
                           file_label(st().path) + QStringLiteral(": host '") + label + QLatin1Char('\''));
        if (json_truth(*en))
            out << label;
    }
    return out;
}

// An unknown host throws, while a known host without "args" gets an empty object. The answer is a
// copy, so changing it does not touch the configuration; set_host_args() does that.
Json get_host_args(const QString& host) {
    std::lock_guard<std::recursive_mutex> g(g_mx);
    const Json& hosts = hosts_of(st().cfg);
    auto entry = hosts.find(host.toStdString());
    if (entry == hosts.end())
        throw KeyError(host, file_label(st().path));
    if (entry->is_object()) {
        auto args = entry->find("args");
        if (args != entry->end())
            return *args;
    }
    return Json::object();
}

Json site_roots() {
    std::lock_guard<std::recursive_mutex> g(g_mx);
    const Json& c = st().cfg;
    auto it = c.find("site_roots");
    if (it == c.end() || it->is_null())
        return Json::object();
    if (!it->is_object())
        throw ConfigError(file_label(st().path) + QStringLiteral(": \"site_roots\" is not an object"));
    return *it;
}

void set_host_args(const QString& host, const Json& args) {
    std::string bytes;
    QString path;
    {
        std::lock_guard<std::recursive_mutex> g(g_mx);
        // Called for its checks alone. It has to come before the indexing below, which would
        // insert a null "hosts" if the key were missing.
        hosts_of(st().cfg);
        Json& hosts = st().cfg["hosts"];
        auto entry = hosts.find(host.toStdString());
        if (entry == hosts.end())
            throw KeyError(host, file_label(st().path));
        if (!entry->is_object())
            throw ConfigError(file_label(st().path) + QStringLiteral(": host '") + host +
                              QStringLiteral("' is not an object"));
        (*entry)["args"] = args;
        // The text is made while the lock is held, so it shows one consistent state; the slow disk
        // work follows after the lock is released.
        bytes = vx::text::py_json_dumps(st().cfg, vx::text::JsonStyle::Indent4);
        path = st().path.isEmpty() ? constants::CFG_FILE : st().path;
    }
    write_file_atomically(path, bytes);
}

void write_file_atomically(const QString& path, const std::string& bytes) {
    // Replace the file a link points at, not the link.
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink()) {
        // canonicalFilePath() is empty for a link whose target does not exist; the link's stated
        // target is then used, and the file is created there.
        const QString canon = info.canonicalFilePath();
        target = canon.isEmpty() ? info.symLinkTarget() : canon;
    }
    const QFileInfo ti(target);
    const QString dir = ti.absolutePath();
    // The temporary file lies in the target's own folder because rename() replaces a file in one
    // step only within one file system. For "/a/b.json" it is "/a/.b.json." plus six characters
    // that mkstemp() fills in, which is why the buffer must be writable.
    QByteArray tmpl =
        QFile::encodeName(dir + QStringLiteral("/.") + ti.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        throw ConfigError(path + QStringLiteral(": cannot write: ") + errno_text(errno));
    // The error number arrives as an argument, saved before close() and unlink() can change errno.
    auto fail = [&](int e) {
        ::close(fd);
        ::unlink(tmpl.constData());
        throw ConfigError(path + QStringLiteral(": cannot write: ") + errno_text(e));
    };
    // The new file replaces the old one along with its permissions, so the result is readable and
    // writable by its owner alone, whatever the mode was before.
    if (::fchmod(fd, 0600) != 0)
        fail(errno);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        // write() may take fewer bytes than offered, so the loop goes on from where it stopped.
        done += static_cast<size_t>(n);
    }
    // The data must be on disk before the rename; otherwise a crash could leave the new name
    // pointing at an incomplete file.
    if (::fsync(fd) != 0)
        fail(errno);
    // Handled apart from fail(), which would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(tmpl.constData());
        throw ConfigError(path + QStringLiteral(": cannot write: ") + errno_text(e));
    }
    if (::rename(tmpl.constData(), QFile::encodeName(target).constData()) != 0) {
        const int e = errno;
        ::unlink(tmpl.constData());
        throw ConfigError(path + QStringLiteral(": cannot write: ") + errno_text(e));
    }
    // Syncing the folder makes the rename itself last through a crash. The new content is already
    // in place by then, so a failure here is not reported.
    const int dfd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

} // namespace morvane::config
