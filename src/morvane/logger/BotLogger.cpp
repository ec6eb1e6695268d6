/*
 * Applies log levels from a JSON file and, when the arguments contain "session", gives each
 * enabled bot a log file and a tmux window that follows it. load_bot_logging drives the rest in a
 * fixed order: built-in levels, levels from the file, the session, the published state, then the
 * console handler. Failures surface as exceptions. Levels set before a failure stay in force,
 * while the published state changes only after the earlier steps succeed.
 */
#include "morvane/logger/BotLogger.h"

#include "lib/text/PyJson.h"
#include "logger/ColoredFormatter.h"
#include "logger/LevelNames.h"
#include "morvane/config/BotConfig.h"
#include "morvane/constants/Constants.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace morvane::logger {

namespace {

using vx::log::Level;

LogState g_state;
std::mutex g_mx;

constexpr qint64 kMaxLogConfigBytes = 4 * 1024 * 1024;

std::runtime_error file_error(const QString& file, const QString& what) {
    return std::runtime_error((file + QStringLiteral(": ") + what).toStdString());
}

// The value is parsed before the logger is touched, so a bad level leaves the logger as it was.
// The error is thrown again with the logger's name, since the parser knows only the value.
void set_level_named(const QString& logger, const Json& value) {
    vx::log::Level l;
    try {
        l = level_from_json(value);
    } catch (const vx::log::InvalidLevel& e) {
        throw vx::log::InvalidLevel(
            QStringLiteral("level of '%1': %2").arg(logger, QString::fromUtf8(e.what())).toStdString());
    }
    log(logger).setLevel(l);
}

// The arguments go to tmux as a list, without a shell in between. The call shares this process's
// terminal and blocks until tmux exits, with no time limit; it throws only if tmux cannot be
// started.
void run_tmux(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.setInputChannelMode(QProcess::ForwardedInputChannel);
    p.start(QStringLiteral("tmux"), args);
    if (!p.waitForStarted(-1))
        throw std::runtime_error(QStringLiteral("cannot start tmux: %1").arg(p.errorString()).toStdString());
    p.waitForFinished(-1);
}

} // namespace

// Starting levels by logger name. They are applied before the file is read, so the file can
// override them. The table is built on first use, which makes it independent of static
// initialisation order.
const std::vector<std::pair<QString, QString>>& LOG_LEVELS() {
    static const std::vector<std::pair<QString, QString>> table = {
        {QStringLiteral("main"), QStringLiteral("INFO")},
        {QStringLiteral("state"), QStringLiteral("INFO")},
        {QStringLiteral("selenium"), QStringLiteral("INFO")},
        {QStringLiteral("undetected_chromedriver"), QStringLiteral("INFO")},
        {QStringLiteral("urllib3"), QStringLiteral("INFO")},
        {QStringLiteral("uc"), QStringLiteral("INFO")},
        {QStringLiteral("werkzeug"), QStringLiteral("WARNING")},
    };
    return table;
}

// Takes a name such as "INFO" or an integer such as 20. A fraction, a boolean or null is rejected,
// with the value quoted in the message.
vx::log::Level level_from_json(const Json& value) {
    if (value.is_string())
        return vx::log::level_from_name(QString::fromStdString(value.get<std::string>()));
    if (value.is_number_integer())
        return vx::log::level_from_number(value.get<long long>());
    throw vx::log::InvalidLevel("Unknown level: " + vx::text::py_json_dumps(value));
}

// Sets one logger per bot and one per entry in its "mods", named bot.mod. For {"x": {"level":
// "DEBUG", "mods": {"puller": {}}}}, x gets DEBUG and x.puller gets INFO, the default for a
// missing level and not the bot's own.
void init_log_from_json(const Json& bot_config) {
    if (!bot_config.is_object())
        throw std::runtime_error("\"bots\" is not an object");
    for (auto it = bot_config.begin(); it != bot_config.end(); ++it) {
        const QString label = QString::fromStdString(it.key());
        const Json& entry = it.value();
        if (!entry.is_object())
            throw std::runtime_error(
                QStringLiteral("entry of bot '%1' is not an object").arg(label).toStdString());
        set_level_named(label, entry.contains("level") ? entry["level"] : Json("INFO"));
        if (!entry.contains("mods"))
            continue;
        const Json& mods = entry["mods"];
        if (!mods.is_object())
            throw std::runtime_error(
                QStringLiteral("\"mods\" of bot '%1' is not an object").arg(label).toStdString());
        for (auto m = mods.begin(); m != mods.end(); ++m) {
            const QString part = label + QLatin1Char('.') + QString::fromStdString(m.key());
            if (!m->is_object())
                throw std::runtime_error(
                    QStringLiteral("entry of '%1' is not an object").arg(part).toStdString());
            set_level_named(part, m->contains("level") ? (*m)["level"] : Json("INFO"));
        }
    }
}

// A slash or a dot fails the match, so a label stays a plain name within the log folder. An empty
// label fails as well.
bool is_valid_bot_label(const QString& label) {
    static const QRegularExpression re(QStringLiteral("^[a-z0-9_]+$"));
    return re.match(label).hasMatch();
}

// Checks every label before creating anything, so one bad label leaves the folder and the handlers
// untouched. The returned paths follow the order of bot_arr, which create_tmux_sessions relies on
// to pair them by index.
QStringList set_bot_log_file_handlers(const QStringList& bot_arr) {
    for (const QString& label : bot_arr)
        if (!is_valid_bot_label(label))
            throw std::runtime_error(
                QStringLiteral("bot label '%1' cannot name a log file (only a-z, 0-9 and _)")
                    .arg(label)
                    .toStdString());
    const QString dir = constants::FILE_LOG_ROOT_DIR;
    // exists() follows links and is false for a dangling one; the second test keeps mkpath from
    // being tried on such a link.
    if (!QFileInfo::exists(dir) && !QFileInfo(dir).isSymLink()) {
        LOG_INFO(vx::log::root_logger(), QStringLiteral("Creating log dir: ") + dir);
        if (!QDir().mkpath(dir))
            throw std::runtime_error(
                QStringLiteral("cannot create the log folder '%1'").arg(dir).toStdString());
    }
    QStringList paths;
    const auto formatter =
        std::make_shared<vx::log::ColoredFormatter>(QString::fromLatin1(COLORED_LOG_FORMAT));
    for (const QString& label : bot_arr) {
        const QString path = dir + QLatin1Char('/') + label + QStringLiteral(".log");
        paths << path;
        vx::log::Logger& lg = log(label);
        // Without propagation, the bot's records go to its own file and not to the root's handlers
        // as well.
        lg.setPropagate(false);
        // Drops handlers from an earlier load, which would otherwise write each line twice.
        lg.clearHandlers();
        {
            // Opening for append creates a missing file and keeps the content of an existing one.
            // A failure is reported here with path and reason, before the handler is built.
            QFile probe(path);
            if (!probe.open(QIODevice::Append | QIODevice::WriteOnly))
                throw std::runtime_error(QStringLiteral("cannot open the log file '%1': %2")
                                             .arg(path, probe.errorString())
                                             .toStdString());
        }
        auto fh = std::make_shared<vx::log::FileHandler>(path);
        fh->setFormatter(formatter);
        lg.addHandler(fh);
    }
    return paths;
}

// Text made only of ASCII letters, digits and a few harmless signs is returned unchanged. Anything
// else is put in single quotes, and each quote inside closes the string, adds a double-quoted
// quote and reopens it: it's becomes 'it'"'"'s'.
QString shell_quote(const QString& text) {
    if (text.isEmpty())
        return QStringLiteral("''");
    bool plain = true;
    for (const QChar c : text)
        if (!(c.unicode() < 128 && (c.isLetterOrNumber() || QStringLiteral("_@%+=:,./-").contains(c))))
            plain = false;
    if (plain)
        return text;
    QString q = text;
    q.replace(QLatin1Char('\''), QStringLiteral("'\"'\"'"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

// The tmux session has to exist already, since new-window only adds to it. Numbering starts at 1:
// the first bot gets window 1 and the third window 3.
void create_tmux_sessions(const QStringList& bot_arr, const QStringList& log_file_arr) {
    for (int i = 0; i < bot_arr.size(); ++i) {
        const QString target = constants::TMUX_SESSION_NAME + QLatin1Char(':') + QString::number(i + 1);
        run_tmux(
            {QStringLiteral("new-window"), QStringLiteral("-t"), target, QStringLiteral("-n"), bot_arr[i]});
        const QString path = i < log_file_arr.size() ? log_file_arr[i] : QString();
        // The text is typed into the window's shell, hence the quoting of the path; C-m presses
        // Enter.
        run_tmux({QStringLiteral("send-keys"), QStringLiteral("-t"), target,
                  QStringLiteral("tail -f ") + shell_quote(path), QStringLiteral("C-m")});
    }
}

// The mere presence of NO_COLOR turns colour off, whatever its value.
bool console_wants_colour() {
    return ::isatty(STDERR_FILENO) == 1 && !qEnvironmentVariableIsSet("NO_COLOR");
}

void install_console_handler() {
    vx::log::Logger& root = vx::log::root_logger();
    for (const auto& h : root.handlers()) {
        if (dynamic_cast<vx::log::StreamHandler*>(h.get())) {
            root.removeHandler(h);
            // Stops at the first match, so the loop does not continue over handlers it has just
            // changed.
            break;
        }
    }
    auto handler = std::make_shared<vx::log::StreamHandler>(vx::log::Stream::Err, false);
    handler->setLevel(Level::DEBUG);
    if (console_wants_colour())
        handler->setFormatter(
            std::make_shared<vx::log::ColoredFormatter>(QString::fromLatin1(COLORED_LOG_FORMAT)));
    else
        handler->setFormatter(std::make_shared<vx::log::Formatter>(QString::fromLatin1(COLORED_LOG_FORMAT)));
    root.addHandler(handler);
    // A logger discards records below its own level before any handler sees them, so the root must
    // be at DEBUG or lower for the handler's DEBUG level to matter. A lower level is kept.
    const Level rl = root.level();
    if (rl == Level::NOTSET || static_cast<int>(rl) > static_cast<int>(Level::DEBUG))
        root.setLevel(Level::DEBUG);
}

const LogState& log_state() {
    return g_state;
}

void load_bot_logging(const QStringList& args, bool installConsole, const QString& pathIn) {
    std::lock_guard<std::mutex> g(g_mx);
    const QString path = pathIn.isEmpty() ? constants::BOT_LOG_FILE : pathIn;
    for (const auto& [name, level] : LOG_LEVELS())
        log(name).setLevel(vx::log::level_from_name(level));

    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        const QString why =
            QFileInfo::exists(path) ? f.errorString() : QStringLiteral("No such file or directory");
        throw file_error(path, QStringLiteral("cannot read: ") + why);
    }
    // Asks for one byte more than allowed to detect an oversized file without reading it all:
    // 4194304 bytes pass, 4194305 fail.
    const QByteArray bytes = f.read(kMaxLogConfigBytes + 1);
    f.close();
    if (bytes.size() > kMaxLogConfigBytes)
        throw file_error(path, QStringLiteral("larger than %1 bytes").arg(kMaxLogConfigBytes));
    // Filled locally and moved into g_state near the end, so an exception before that keeps the
    // previous state.
    LogState st;
    try {
        st.log_config =
            vx::text::json_loads(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    } catch (const std::exception& e) {
        throw file_error(path, QString::fromUtf8(e.what()));
    }
    LOG_INFO(vx::log::root_logger(), QStringLiteral("Setting bots log from file"));
    if (!st.log_config.is_object())
        throw file_error(path, QStringLiteral("the top level is not a JSON object"));
    st.bot_config = st.log_config.contains("bots") ? st.log_config["bots"] : Json::object();
    try {
        init_log_from_json(st.bot_config);
    } catch (const std::exception& e) {
        throw file_error(path, QString::fromUtf8(e.what()));
    }

    bool session = false;
    // Starts at 1 because the first argument is the program name.
    for (int i = 1; i < args.size(); ++i)
        if (args[i] == QLatin1String("session"))
            session = true;
    if (session) {
        st.enabled_hosts = config::get_enabled_hosts_names();
        // Labels come first from the configured bots that are enabled, then from enabled hosts
        // without an entry. With a and b configured and a and c enabled, the result is a, c; b
        // gets neither file nor window.
        for (auto it = st.bot_config.begin(); it != st.bot_config.end(); ++it) {
            const QString label = QString::fromStdString(it.key());
            if (st.enabled_hosts.contains(label))
                st.bot_label_arr << label;
        }
        for (const QString& label : st.enabled_hosts) {
            if (st.bot_config.contains(label.toStdString()))
                continue;
            Json mods = Json::object();
            for (const char* part : {"bot", "puller", "pusher", "human", "scraper"})
                mods[part] = Json{{"level", "DEBUG"}};
            st.bot_config[label.toStdString()] = Json{{"mods", mods}};
            st.bot_label_arr << label;
        }
        // Must precede the tmux windows, because it creates the files that tail is told to follow.
        st.log_file_arr = set_bot_log_file_handlers(st.bot_label_arr);
        create_tmux_sessions(st.bot_label_arr, st.log_file_arr);
    }
    g_state = std::move(st);
    if (installConsole)
        install_console_handler();
}

} // namespace morvane::logger
