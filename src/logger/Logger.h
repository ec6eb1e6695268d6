#pragma once
// Named, hierarchical loggers in the manner of Python's logging: one process-wide registry, dotted
// names form a tree under the root, a record passes when its level is at or above the logger's
// effective level (own level, else the nearest ancestor's) and then travels up to the handlers of
// every ancestor while propagation is on. Handlers serialise output with their own lock.
#include <QDateTime>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace vx::log {

enum class Level : int { NOTSET = 0, DEBUG = 10, INFO = 20, WARNING = 30, ERROR = 40, CRITICAL = 50 };

QString levelName(Level level);

struct Record {
    QString name;
    Level level = Level::INFO;
    QString message;
    QString trace;     // optional extra lines (an exception's details)
    QDateTime created; // local time
    qint64 pid = 0;
    QString threadName;
    QString pathname; // full source path
    QString filename; // base name of the source file
    int lineno = 0;
};

// Formats a record with Python-style %(key)s fields: asctime, msecs, name, process, threadName,
// filename, pathname, lineno, levelname, message. "%(msecs)03d" and "%(lineno)d" are understood.
class Formatter {
public:
    explicit Formatter(QString fmt);
    virtual ~Formatter() = default;
    virtual QString format(const Record& r) const;
    const QString& pattern() const { return m_fmt; }

private:
    // The format cut once into literal texts and fields (a line is made without parsing it again).
    struct Segment {
        int field = -1; // -1: literal text
        QString text;   // the literal text
        int width = 0;  // from "%(x)03d"
        bool zero = false;
    };
    QString m_fmt;
    std::vector<Segment> m_segments;
};

class Handler {
public:
    virtual ~Handler() = default;
    void handle(const Record& r);
    // Records of one LogBatch, in order: formatted under one lock and given to emitLines().
    void handle_all(const std::vector<Record>& records);
    void setFormatter(std::shared_ptr<Formatter> f);
    void setLevel(Level l) { m_level.store(l, std::memory_order_relaxed); }
    Level level() const { return m_level.load(std::memory_order_relaxed); }

protected:
    virtual void emitLine(const Record& r, const QString& line) = 0;
    // Several lines at once; the default emits them one by one.
    virtual void emitLines(const std::vector<std::pair<const Record*, QString>>& lines);
    std::shared_ptr<Formatter> m_formatter;

private:
    std::mutex m_lock;
    std::atomic<Level> m_level{Level::NOTSET};
};

enum class Stream { Out, Err };

// Writes one formatted line per record to standard output or standard error, optionally coloured
// by level with ANSI sequences; colour is used only while the stream is a terminal, so a log file
// or a pipe gets plain lines. Each line goes out in one write, so lines of handlers that share a
// stream never interleave.
class StreamHandler : public Handler {
public:
    explicit StreamHandler(Stream s, bool colour = false);

protected:
    void emitLine(const Record& r, const QString& line) override;
    void emitLines(const std::vector<std::pair<const Record*, QString>>& lines) override;

private:
    QByteArray bytes(const Record& r, const QString& line) const;
    Stream m_stream;
    bool m_colour;
};

// Appends lines to a file (the bot engine's per-bot logs use it).
class FileHandler : public Handler {
public:
    explicit FileHandler(const QString& path);
    ~FileHandler() override;

protected:
    void emitLine(const Record& r, const QString& line) override;
    void emitLines(const std::vector<std::pair<const Record*, QString>>& lines) override;

private:
    void write(const QByteArray& bytes);
    FILE* m_file = nullptr;
};

// Collects formatted lines in memory (tests, diagnostics).
class MemoryHandler : public Handler {
public:
    std::vector<QString> lines() const;
    std::vector<Record> records() const;
    void clear();

protected:
    void emitLine(const Record& r, const QString& line) override;

private:
    mutable std::mutex m_mx;
    std::vector<QString> m_lines;
    std::vector<Record> m_records;
};

class Logger {
public:
    const QString& name() const { return m_name; }
    void setLevel(Level l);
    Level level() const;
    Level effectiveLevel() const;
    bool isEnabledFor(Level l) const;
    Logger* parent() const { return m_parent; }
    void setPropagate(bool p);
    bool propagate() const;

    void addHandler(std::shared_ptr<Handler> h);
    void removeHandler(const std::shared_ptr<Handler>& h);
    void clearHandlers();
    std::vector<std::shared_ptr<Handler>> handlers() const;

    // Makes and dispatches a record when the level passes. file/line come from the call site.
    void log(Level l, const char* file, int line, const QString& msg, const QString& trace = {});

    void debug(const QString& m, const char* f = "", int l = 0) { log(Level::DEBUG, f, l, m); }
    void info(const QString& m, const char* f = "", int l = 0) { log(Level::INFO, f, l, m); }
    void warning(const QString& m, const char* f = "", int l = 0) { log(Level::WARNING, f, l, m); }
    void error(const QString& m, const char* f = "", int l = 0) { log(Level::ERROR, f, l, m); }

private:
    friend class Registry;
    Logger(QString name, Logger* parent);
    void callHandlers(const Record& r);

    QString m_name;
    Logger* m_parent;
    int m_level = 0;
    bool m_propagate = true;
    mutable std::mutex m_mx;
    std::vector<std::shared_ptr<Handler>> m_handlers;
};

// While one lives on a thread, what that thread logs is kept and handed to the handlers when the
// outermost one ends: each handler formats the kept records in order and a stream or file gets
// them in one write. A burst of lines (a page of records stored at once) then costs one system
// call per handler instead of one per line; nothing is dropped, and nothing waits longer than the
// scope. Lines of other threads are written meanwhile as usual.
class LogBatch {
public:
    LogBatch();
    ~LogBatch();
    LogBatch(const LogBatch&) = delete;
    LogBatch& operator=(const LogBatch&) = delete;
};

// The logger of that name, created on first use; "" and "root" give the root logger.
Logger& get_logger(const QString& name);
Logger& root_logger();

// Sets the name shown as %(threadName)s for records made on the calling thread.
void set_thread_name(const QString& name);

// Text of the current exception (type and message) for "logged with its trace" records.
QString current_exception_text();

} // namespace vx::log

// Call-site macros: they capture file and line, and build the message only when it will be written.
#define VX_LOG_AT(lg, lvl, msg)                                                                              \
    do {                                                                                                     \
        ::vx::log::Logger& vx_lg_ = (lg);                                                                    \
        if (vx_lg_.isEnabledFor(lvl))                                                                        \
            vx_lg_.log((lvl), __FILE__, __LINE__, (msg));                                                    \
    } while (0)
#define LOG_DEBUG(lg, msg) VX_LOG_AT(lg, ::vx::log::Level::DEBUG, msg)
#define LOG_INFO(lg, msg) VX_LOG_AT(lg, ::vx::log::Level::INFO, msg)
#define LOG_WARNING(lg, msg) VX_LOG_AT(lg, ::vx::log::Level::WARNING, msg)
#define LOG_ERROR(lg, msg) VX_LOG_AT(lg, ::vx::log::Level::ERROR, msg)
#define LOG_CRITICAL(lg, msg) VX_LOG_AT(lg, ::vx::log::Level::CRITICAL, msg)
// An error record with the text of the exception being handled appended on the following line.
#define LOG_EXCEPTION(lg, msg)                                                                               \
    do {                                                                                                     \
        ::vx::log::Logger& vx_lg_ = (lg);                                                                    \
        if (vx_lg_.isEnabledFor(::vx::log::Level::ERROR))                                                    \
            vx_lg_.log(::vx::log::Level::ERROR, __FILE__, __LINE__, (msg),                                   \
                       ::vx::log::current_exception_text());                                                 \
    } while (0)
