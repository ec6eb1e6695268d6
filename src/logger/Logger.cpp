#include "logger/Logger.h"

#include <QFileInfo>
#include <QHash>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <cxxabi.h>
#include <exception>
#include <map>
#include <typeinfo>
#include <unistd.h>

namespace vx::log {

QString levelName(Level level) {
    switch (level) {
    case Level::DEBUG:
        return QStringLiteral("DEBUG");
    case Level::INFO:
        return QStringLiteral("INFO");
    case Level::WARNING:
        return QStringLiteral("WARNING");
    case Level::ERROR:
        return QStringLiteral("ERROR");
    case Level::CRITICAL:
        return QStringLiteral("CRITICAL");
    case Level::NOTSET:
        break;
    }
    return QStringLiteral("NOTSET");
}

// ---- Formatter -------------------------------------------------------------------------------

Formatter::Formatter(QString fmt) : m_fmt(std::move(fmt)) {}

QString Formatter::format(const Record& r) const {
    QString out;
    out.reserve(m_fmt.size() + r.message.size() + 64);
    const int n = m_fmt.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = m_fmt[i];
        if (c != QLatin1Char('%') || i + 1 >= n || m_fmt[i + 1] != QLatin1Char('(')) {
            out += c;
            continue;
        }
        const int close = m_fmt.indexOf(QLatin1Char(')'), i + 2);
        if (close < 0) {
            out += c;
            continue;
        }
        const QString key = m_fmt.mid(i + 2, close - i - 2);
        // conversion spec: optional "03" then one of s/d
        int j = close + 1;
        QString spec;
        while (j < n && (m_fmt[j].isDigit()))
            spec += m_fmt[j++];
        if (j < n && (m_fmt[j] == QLatin1Char('s') || m_fmt[j] == QLatin1Char('d')))
            ++j;
        QString val;
        if (key == QLatin1String("asctime")) {
            // Built from the numbers: the user's locale never changes the digits or the layout.
            const QDate d = r.created.date();
            const QTime t = r.created.time();
            val = QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(),
                                    t.minute(), t.second());
        } else if (key == QLatin1String("msecs"))
            val = QString::number(r.created.time().msec());
        else if (key == QLatin1String("name"))
            val = r.name;
        else if (key == QLatin1String("process"))
            val = QString::number(r.pid);
        else if (key == QLatin1String("threadName"))
            val = r.threadName;
        else if (key == QLatin1String("filename"))
            val = r.filename;
        else if (key == QLatin1String("pathname"))
            val = r.pathname;
        else if (key == QLatin1String("lineno"))
            val = QString::number(r.lineno);
        else if (key == QLatin1String("levelname"))
            val = levelName(r.level);
        else if (key == QLatin1String("message"))
            val = r.message;
        if (!spec.isEmpty()) {
            const bool zero = spec.startsWith(QLatin1Char('0'));
            const int width = spec.toInt();
            val = val.rightJustified(width, zero ? QLatin1Char('0') : QLatin1Char(' '));
        }
        out += val;
        i = j - 1;
    }
    if (!r.trace.isEmpty()) {
        out += QLatin1Char('\n');
        out += r.trace;
    }
    return out;
}

// ---- Handlers --------------------------------------------------------------------------------

void Handler::handle(const Record& r) {
    if (static_cast<int>(r.level) < static_cast<int>(level()))
        return;
    std::lock_guard<std::mutex> g(m_lock);
    const QString line = m_formatter ? m_formatter->format(r) : r.message;
    emitLine(r, line);
}

void Handler::setFormatter(std::shared_ptr<Formatter> f) {
    std::lock_guard<std::mutex> g(m_lock);
    m_formatter = std::move(f);
}

StreamHandler::StreamHandler(Stream s, bool colour) : m_stream(s), m_colour(colour) {}

void StreamHandler::emitLine(const Record& r, const QString& line) {
    FILE* f = m_stream == Stream::Out ? stdout : stderr;
    QByteArray bytes;
    // Asked each time: the stream may be redirected while the handler lives (a file or a pipe
    // must not receive escape sequences).
    if (m_colour && ::isatty(::fileno(f)) == 1) {
        // Level colours as the usual coloured console output gives them.
        const char* on = "";
        switch (r.level) {
        case Level::DEBUG:
            on = "\033[32m";
            break;
        case Level::INFO:
            on = "";
            break;
        case Level::WARNING:
            on = "\033[33m";
            break;
        case Level::ERROR:
            on = "\033[31m";
            break;
        case Level::CRITICAL:
            on = "\033[1;31m";
            break;
        case Level::NOTSET:
            break;
        }
        bytes = on;
        bytes += line.toUtf8();
        if (*on)
            bytes += "\033[0m";
    } else {
        bytes = line.toUtf8();
    }
    bytes += '\n';
    // One call per line: stdio locks the stream for the call, so a line is never split by a line
    // of another handler (or of a plain print) on the same stream.
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), f);
    std::fflush(f);
}

FileHandler::FileHandler(const QString& path) {
    m_file = std::fopen(QFile::encodeName(path).constData(), "a");
}

FileHandler::~FileHandler() {
    if (m_file)
        std::fclose(m_file);
}

void FileHandler::emitLine(const Record&, const QString& line) {
    if (!m_file)
        return;
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_file);
    std::fflush(m_file);
}

std::vector<QString> MemoryHandler::lines() const {
    std::lock_guard<std::mutex> g(m_mx);
    return m_lines;
}

std::vector<Record> MemoryHandler::records() const {
    std::lock_guard<std::mutex> g(m_mx);
    return m_records;
}

void MemoryHandler::clear() {
    std::lock_guard<std::mutex> g(m_mx);
    m_lines.clear();
    m_records.clear();
}

void MemoryHandler::emitLine(const Record& r, const QString& line) {
    std::lock_guard<std::mutex> g(m_mx);
    m_lines.push_back(line);
    m_records.push_back(r);
}

// ---- Registry --------------------------------------------------------------------------------

class Registry {
public:
    // Never destroyed: threads that are still running while the process exits (workers, server
    // threads) may log during static destruction and must not find the loggers gone.
    static Registry& instance() {
        static Registry* r = new Registry;
        return *r;
    }
    Logger& get(const QString& name) {
        if (name.isEmpty() || name == QLatin1String("root"))
            return *m_root;
        std::lock_guard<std::mutex> g(m_mx);
        return getLocked(name);
    }
    Logger& root() { return *m_root; }

private:
    Registry() : m_root(new Logger(QStringLiteral("root"), nullptr)) { m_root->setLevel(Level::WARNING); }
    Logger& getLocked(const QString& name) {
        auto it = m_loggers.find(name);
        if (it != m_loggers.end())
            return *it->second;
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        Logger* parent = dot > 0 ? &getLocked(name.left(dot)) : m_root.get();
        auto* lg = new Logger(name, parent);
        m_loggers.emplace(name, std::unique_ptr<Logger>(lg));
        return *lg;
    }
    std::mutex m_mx;
    std::unique_ptr<Logger> m_root;
    std::map<QString, std::unique_ptr<Logger>> m_loggers;
};

Logger& get_logger(const QString& name) {
    return Registry::instance().get(name);
}
Logger& root_logger() {
    return Registry::instance().root();
}

namespace {
thread_local QString t_threadName;
}

void set_thread_name(const QString& name) {
    t_threadName = name;
}

QString current_exception_text() {
    auto ep = std::current_exception();
    if (!ep)
        return {};
    try {
        std::rethrow_exception(ep);
    } catch (const std::exception& e) {
        int status = 0;
        char* dem = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
        const QString type = QString::fromUtf8(status == 0 && dem ? dem : typeid(e).name());
        std::free(dem);
        return QStringLiteral("Traceback: %1: %2").arg(type, QString::fromUtf8(e.what()));
    } catch (...) {
        return QStringLiteral("Traceback: unknown exception");
    }
}

// ---- Logger ----------------------------------------------------------------------------------

Logger::Logger(QString name, Logger* parent) : m_name(std::move(name)), m_parent(parent) {}

void Logger::setLevel(Level l) {
    __atomic_store_n(&m_level, static_cast<int>(l), __ATOMIC_RELAXED);
}
Level Logger::level() const {
    return static_cast<Level>(__atomic_load_n(&m_level, __ATOMIC_RELAXED));
}

Level Logger::effectiveLevel() const {
    for (const Logger* l = this; l; l = l->m_parent) {
        const Level lv = l->level();
        if (lv != Level::NOTSET)
            return lv;
    }
    return Level::NOTSET;
}

bool Logger::isEnabledFor(Level l) const {
    return static_cast<int>(l) >= static_cast<int>(effectiveLevel());
}

void Logger::setPropagate(bool p) {
    std::lock_guard<std::mutex> g(m_mx);
    m_propagate = p;
}
bool Logger::propagate() const {
    std::lock_guard<std::mutex> g(m_mx);
    return m_propagate;
}

void Logger::addHandler(std::shared_ptr<Handler> h) {
    std::lock_guard<std::mutex> g(m_mx);
    for (auto& x : m_handlers)
        if (x == h)
            return;
    m_handlers.push_back(std::move(h));
}

void Logger::removeHandler(const std::shared_ptr<Handler>& h) {
    std::lock_guard<std::mutex> g(m_mx);
    std::erase(m_handlers, h);
}

void Logger::clearHandlers() {
    std::lock_guard<std::mutex> g(m_mx);
    m_handlers.clear();
}

std::vector<std::shared_ptr<Handler>> Logger::handlers() const {
    std::lock_guard<std::mutex> g(m_mx);
    return m_handlers;
}

void Logger::log(Level l, const char* file, int line, const QString& msg, const QString& trace) {
    if (!isEnabledFor(l))
        return;
    Record r;
    r.name = m_name;
    r.level = l;
    r.message = msg;
    r.trace = trace;
    r.created = QDateTime::currentDateTime();
    r.pid = static_cast<qint64>(::getpid());
    r.threadName = t_threadName.isEmpty()
                       ? (QThread::currentThread() && !QThread::currentThread()->objectName().isEmpty()
                              ? QThread::currentThread()->objectName()
                              : QStringLiteral("MainThread"))
                       : t_threadName;
    r.pathname = QString::fromUtf8(file ? file : "");
    const int slash = r.pathname.lastIndexOf(QLatin1Char('/'));
    r.filename = slash >= 0 ? r.pathname.mid(slash + 1) : r.pathname;
    r.lineno = line;
    callHandlers(r);
}

void Logger::callHandlers(const Record& r) {
    std::size_t found = 0;
    for (Logger* l = this; l; l = l->m_parent) {
        const auto hs = l->handlers();
        found += hs.size();
        for (auto& h : hs)
            h->handle(r);
        if (!l->propagate())
            break;
    }
    // No handler anywhere on the way up (before the set-up, or in a process that has none): warnings
    // and errors still reach the error stream as their bare message instead of vanishing.
    if (found == 0 && static_cast<int>(r.level) >= static_cast<int>(Level::WARNING)) {
        const QByteArray bytes = r.message.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
        std::fflush(stderr);
    }
}

} // namespace vx::log
