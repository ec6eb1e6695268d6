#include "logger/Logger.h"

#include "logger/Boundary.h"

#include <QFileInfo>
#include <QHash>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <limits>
#include <map>
#include <pthread.h>
#include <string>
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

namespace {

enum Field {
    AscTime,
    Msecs,
    Name,
    Process,
    ThreadName,
    FileName,
    PathName,
    LineNo,
    LevelName,
    Message,
    Unknown
};

Field field_of(const QString& key) {
    static const std::pair<const char*, Field> names[] = {
        {"asctime", AscTime},       {"msecs", Msecs},       {"name", Name},         {"process", Process},
        {"threadName", ThreadName}, {"filename", FileName}, {"pathname", PathName}, {"lineno", LineNo},
        {"levelname", LevelName},   {"message", Message}};
    for (const auto& [n, f] : names)
        if (key == QLatin1String(n))
            return f;
    return Unknown;
}

} // namespace

Formatter::Formatter(QString fmt) : m_fmt(std::move(fmt)) {
    QString literal;
    const int n = m_fmt.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = m_fmt[i];
        const int close = (c == QLatin1Char('%') && i + 1 < n && m_fmt[i + 1] == QLatin1Char('('))
                              ? m_fmt.indexOf(QLatin1Char(')'), i + 2)
                              : -1;
        if (close < 0) {
            literal += c;
            continue;
        }
        Segment seg;
        seg.field = field_of(m_fmt.mid(i + 2, close - i - 2));
        // conversion spec: optional "03" then one of s/d
        int j = close + 1;
        QString spec;
        while (j < n && (m_fmt[j].isDigit()))
            spec += m_fmt[j++];
        if (j < n && (m_fmt[j] == QLatin1Char('s') || m_fmt[j] == QLatin1Char('d')))
            ++j;
        seg.zero = spec.startsWith(QLatin1Char('0'));
        seg.width = spec.toInt();
        if (!literal.isEmpty())
            m_segments.push_back({-1, literal, 0, false});
        literal.clear();
        m_segments.push_back(seg);
        i = j - 1;
    }
    if (!literal.isEmpty())
        m_segments.push_back({-1, literal, 0, false});
}

namespace {

// The line is written into a buffer sized for it beforehand (each value's length is known, or
// bounded, before it is written), with no text of its own per field.
class LineWriter {
public:
    explicit LineWriter(QChar* at) : m_at(at) {}
    QChar* end() const { return m_at; }
    void fill(int n, bool zero) {
        const QChar c = zero ? QLatin1Char('0') : QLatin1Char(' ');
        for (int i = 0; i < n; ++i)
            *m_at++ = c;
    }
    void text(const QString& t) {
        std::memcpy(static_cast<void*>(m_at), t.constData(), static_cast<size_t>(t.size()) * sizeof(QChar));
        m_at += t.size();
    }
    void latin1(const char* t, int n) {
        for (int i = 0; i < n; ++i)
            *m_at++ = QLatin1Char(t[i]);
    }
    // Left-padded to width, as rightJustified() would.
    void padded(int width, bool zero, const QString& t) {
        if (width > t.size())
            fill(width - t.size(), zero);
        text(t);
    }
    // v in decimal, left-padded to width as QString::number(v).rightJustified() would.
    void number(qint64 v, int width, bool zero) {
        char buf[24];
        char* end = buf + sizeof buf;
        char* p = end;
        const bool negative = v < 0;
        quint64 u = negative ? 0 - static_cast<quint64>(v) : static_cast<quint64>(v);
        do {
            *--p = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (negative)
            *--p = '-';
        const int n = static_cast<int>(end - p);
        if (width > n)
            fill(width - n, zero);
        latin1(p, n);
    }

private:
    QChar* m_at;
};

} // namespace

QString Formatter::format(const Record& r) const {
    // The most each field can take: its text, its width, or the longest a number or a time gets.
    qsizetype size = r.trace.isEmpty() ? 0 : r.trace.size() + 1;
    int year = 0, month = 0, day = 0;
    QString wideTime; // a year beyond four digits
    for (const Segment& seg : m_segments) {
        qsizetype n = 0;
        switch (seg.field) {
        case -1:
            n = seg.text.size();
            break;
        case AscTime:
            r.created.date().getDate(&year, &month, &day);
            if (year < 0 || year > 9999) {
                const QTime t = r.created.time();
                wideTime = QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", year, month, day, t.hour(),
                                             t.minute(), t.second());
                n = wideTime.size();
            } else {
                n = 19;
            }
            break;
        case Name:
            n = r.name.size();
            break;
        case ThreadName:
            n = r.threadName.size();
            break;
        case FileName:
            n = r.filename.size();
            break;
        case PathName:
            n = r.pathname.size();
            break;
        case Message:
            n = r.message.size();
            break;
        case LevelName:
            n = 8;
            break;
        default: // numbers
            n = 21;
            break;
        }
        size += std::max<qsizetype>(n, seg.width);
    }
    QString out(static_cast<int>(size), Qt::Uninitialized);
    LineWriter w(out.data());
    for (const Segment& seg : m_segments) {
        switch (seg.field) {
        case -1:
            w.text(seg.text);
            break;
        case AscTime: {
            // Built from the numbers: the user's locale never changes the digits or the layout.
            if (!wideTime.isNull()) {
                w.padded(seg.width, seg.zero, wideTime);
                break;
            }
            const QTime t = r.created.time();
            char buf[19];
            auto two = [](char* at, int v) {
                at[0] = static_cast<char>('0' + v / 10);
                at[1] = static_cast<char>('0' + v % 10);
            };
            two(buf, year / 100);
            two(buf + 2, year % 100);
            buf[4] = '-';
            two(buf + 5, month);
            buf[7] = '-';
            two(buf + 8, day);
            buf[10] = ' ';
            two(buf + 11, t.hour());
            buf[13] = ':';
            two(buf + 14, t.minute());
            buf[16] = ':';
            two(buf + 17, t.second());
            if (seg.width > static_cast<int>(sizeof buf))
                w.fill(seg.width - static_cast<int>(sizeof buf), seg.zero);
            w.latin1(buf, sizeof buf);
            break;
        }
        case Msecs:
            w.number(r.created.time().msec(), seg.width, seg.zero);
            break;
        case Name:
            w.padded(seg.width, seg.zero, r.name);
            break;
        case Process:
            w.number(r.pid, seg.width, seg.zero);
            break;
        case ThreadName:
            w.padded(seg.width, seg.zero, r.threadName);
            break;
        case FileName:
            w.padded(seg.width, seg.zero, r.filename);
            break;
        case PathName:
            w.padded(seg.width, seg.zero, r.pathname);
            break;
        case LineNo:
            w.number(r.lineno, seg.width, seg.zero);
            break;
        case LevelName:
            w.padded(seg.width, seg.zero, levelName(r.level));
            break;
        case Message:
            w.padded(seg.width, seg.zero, r.message);
            break;
        default:
            w.padded(seg.width, seg.zero, QString());
            break;
        }
    }
    if (!r.trace.isEmpty()) {
        *w.end() = QLatin1Char('\n');
        w = LineWriter(w.end() + 1);
        w.text(r.trace);
    }
    out.resize(static_cast<int>(w.end() - out.constData()));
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

void Handler::handle_all(const std::vector<Record>& records) {
    std::vector<std::pair<const Record*, QString>> lines;
    lines.reserve(records.size());
    std::lock_guard<std::mutex> g(m_lock);
    for (const Record& r : records)
        if (static_cast<int>(r.level) >= static_cast<int>(level()))
            lines.emplace_back(&r, m_formatter ? m_formatter->format(r) : r.message);
    if (!lines.empty())
        emitLines(lines);
}

void Handler::emitLines(const std::vector<std::pair<const Record*, QString>>& lines) {
    for (const auto& [r, line] : lines)
        emitLine(*r, line);
}

void Handler::setFormatter(std::shared_ptr<Formatter> f) {
    std::lock_guard<std::mutex> g(m_lock);
    m_formatter = std::move(f);
}

StreamHandler::StreamHandler(Stream s, bool colour) : m_stream(s), m_colour(colour) {}

QByteArray StreamHandler::bytes(const Record& r, const QString& line) const {
    QByteArray bytes;
    // Asked each time: the stream may be redirected while the handler lives (a file or a pipe
    // must not receive escape sequences).
    FILE* f = m_stream == Stream::Out ? stdout : stderr;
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
    return bytes;
}

void StreamHandler::emitLine(const Record& r, const QString& line) {
    FILE* f = m_stream == Stream::Out ? stdout : stderr;
    const QByteArray b = bytes(r, line);
    // One call per line: stdio locks the stream for the call, so a line is never split by a line
    // of another handler (or of a plain print) on the same stream.
    std::fwrite(b.constData(), 1, static_cast<size_t>(b.size()), f);
    std::fflush(f);
}

void StreamHandler::emitLines(const std::vector<std::pair<const Record*, QString>>& lines) {
    QByteArray all;
    for (const auto& [r, line] : lines)
        all += bytes(*r, line);
    FILE* f = m_stream == Stream::Out ? stdout : stderr;
    std::fwrite(all.constData(), 1, static_cast<size_t>(all.size()), f);
    std::fflush(f);
}

FileHandler::FileHandler(const QString& path) {
    m_file = std::fopen(QFile::encodeName(path).constData(), "a");
}

FileHandler::~FileHandler() {
    if (m_file)
        std::fclose(m_file);
}

void FileHandler::write(const QByteArray& bytes) {
    if (!m_file)
        return;
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_file);
    std::fflush(m_file);
}

void FileHandler::emitLine(const Record&, const QString& line) {
    write(line.toUtf8() + '\n');
}

void FileHandler::emitLines(const std::vector<std::pair<const Record*, QString>>& lines) {
    if (!m_file)
        return;
    // The lines go out in one write through a buffer the thread keeps (up to a size): a page of
    // lines would otherwise take a fresh block of memory, and fresh pages, each time.
    constexpr std::size_t kKept = std::size_t(1) << 20;
    thread_local std::string t_bytes;
    t_bytes.clear();
    for (const auto& entry : lines) {
        const QByteArray utf8 = entry.second.toUtf8();
        t_bytes.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        t_bytes += '\n';
    }
    std::fwrite(t_bytes.data(), 1, t_bytes.size(), m_file);
    std::fflush(m_file);
    if (t_bytes.capacity() > kKept)
        std::string().swap(t_bytes);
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
    const std::exception_ptr e = std::current_exception();
    if (!e)
        return {};
    const ExceptionText t = exception_text(e);
    if (t.type.isEmpty())
        return QStringLiteral("Traceback: unknown exception");
    return QStringLiteral("Traceback: %1: %2").arg(t.type, t.message);
}

namespace {

// The local time now. QDateTime::currentDateTime() reads the time zone file again on every call
// (several stat() calls per line); the offset from UTC is taken once per second and thread.
QDateTime local_now() {
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 sec = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    thread_local qint64 t_offsetSecond = std::numeric_limits<qint64>::min();
    thread_local int t_offset = 0;
    if (sec != t_offsetSecond) {
        // One thread at a time into the C library's time-zone state.
        static std::mutex tzMx;
        std::lock_guard<std::mutex> g(tzMx);
        t_offset = QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
        t_offsetSecond = sec;
    }
    // A burst of lines falls mostly into one millisecond: its time is made once and shared.
    thread_local qint64 t_lastMs = std::numeric_limits<qint64>::min();
    thread_local int t_lastOffset = 0;
    thread_local QDateTime t_last;
    if (ms != t_lastMs || t_offset != t_lastOffset) {
        t_last = QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, t_offset);
        t_lastMs = ms;
        t_lastOffset = t_offset;
    }
    return t_last;
}

// getpid() is a system call; the value changes only in a forked child.
std::atomic<qint64> g_pid{-1};
qint64 process_id() {
    qint64 p = g_pid.load(std::memory_order_relaxed);
    if (p < 0) {
        static const int registered = ::pthread_atfork(nullptr, nullptr, [] { g_pid.store(-1); });
        (void)registered;
        p = static_cast<qint64>(::getpid());
        g_pid.store(p, std::memory_order_relaxed);
    }
    return p;
}

} // namespace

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

namespace {

// A call site's source path and base name. The texts are made once per file and thread: a
// pointer seen before is taken only while its characters are still the ones remembered.
struct SourceFile {
    QByteArray bytes;
    QString path, name;
};

void source_file(const char* file, QString& path, QString& name) {
    thread_local SourceFile t_files[8];
    thread_local const char* t_pointers[8] = {};
    thread_local unsigned t_next = 0;
    const char* f = file ? file : "";
    for (unsigned i = 0; i < 8; ++i)
        if (t_pointers[i] == f && std::strcmp(t_files[i].bytes.constData(), f) == 0) {
            path = t_files[i].path;
            name = t_files[i].name;
            return;
        }
    SourceFile& s = t_files[t_next];
    t_pointers[t_next] = f;
    t_next = (t_next + 1) % 8;
    s.bytes = QByteArray(f);
    s.path = QString::fromUtf8(f);
    const int slash = s.path.lastIndexOf(QLatin1Char('/'));
    s.name = slash >= 0 ? s.path.mid(slash + 1) : s.path;
    path = s.path;
    name = s.name;
}

} // namespace

void Logger::log(Level l, const char* file, int line, const QString& msg, const QString& trace) {
    if (!isEnabledFor(l))
        return;
    Record r;
    r.name = m_name;
    r.level = l;
    r.message = msg;
    r.trace = trace;
    r.created = local_now();
    r.pid = process_id();
    if (!t_threadName.isEmpty()) {
        r.threadName = t_threadName;
    } else {
        const QThread* thread = QThread::currentThread();
        r.threadName = thread ? thread->objectName() : QString();
        if (r.threadName.isEmpty())
            r.threadName = QStringLiteral("MainThread");
    }
    source_file(file, r.pathname, r.filename);
    r.lineno = line;
    callHandlers(r);
}

namespace {
thread_local int t_batchDepth = 0;
// What a batch keeps, per handler in the order the handlers were first met. The slots stay with
// the thread once written (a null handler marks a free one), so that a burst of lines does not
// take fresh memory each time; a batch that a handler opens while one is written is the exception.
using BatchSlots = std::vector<std::pair<std::shared_ptr<Handler>, std::vector<Record>>>;
thread_local BatchSlots t_batched;
thread_local BatchSlots t_writing;
thread_local bool t_isWriting = false;

void write_batch(BatchSlots& batch) {
    for (auto& [h, records] : batch) {
        if (!h)
            break;
        try {
            h->handle_all(records);
        } catch (...) {
        }
    }
}

void keep_in_batch(const std::shared_ptr<Handler>& h, const Record& r) {
    auto it = std::find_if(t_batched.begin(), t_batched.end(),
                           [&](const auto& slot) { return !slot.first || slot.first == h; });
    if (it == t_batched.end()) {
        t_batched.emplace_back(h, std::vector<Record>());
        it = t_batched.end() - 1;
    } else if (!it->first) {
        it->first = h;
    }
    it->second.push_back(r);
}
} // namespace

LogBatch::LogBatch() {
    ++t_batchDepth;
}

LogBatch::~LogBatch() {
    if (--t_batchDepth > 0)
        return;
    if (t_isWriting) {
        BatchSlots kept = std::move(t_batched);
        t_batched.clear();
        write_batch(kept);
        return;
    }
    t_isWriting = true;
    std::swap(t_writing, t_batched);
    write_batch(t_writing);
    for (auto& [h, records] : t_writing) {
        h.reset();
        records.clear();
    }
    t_isWriting = false;
}

void Logger::callHandlers(const Record& r) {
    std::size_t found = 0;
    // The handlers of each logger on the way up, taken under its lock and called without it
    // (a handler may log); a few fit on the stack, more go to the heap.
    constexpr std::size_t kInline = 4;
    std::shared_ptr<Handler> inlineHandlers[kInline];
    std::vector<std::shared_ptr<Handler>> more;
    for (Logger* l = this; l; l = l->m_parent) {
        std::size_t n = 0;
        bool propagate;
        {
            std::lock_guard<std::mutex> g(l->m_mx);
            n = l->m_handlers.size();
            if (n <= kInline)
                std::copy(l->m_handlers.begin(), l->m_handlers.end(), inlineHandlers);
            else
                more = l->m_handlers;
            propagate = l->m_propagate;
        }
        found += n;
        for (std::size_t i = 0; i < n; ++i) {
            std::shared_ptr<Handler>& h = n <= kInline ? inlineHandlers[i] : more[i];
            if (t_batchDepth > 0) {
                keep_in_batch(h, r);
            } else {
                h->handle(r);
            }
            h.reset();
        }
        if (!propagate)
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
