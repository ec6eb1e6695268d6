/*
 * Log calls go to named loggers, and what comes out is compared either as records and lines held
 * by a MemoryHandler or as text captured from the standard streams. A name leads to one logger for
 * the whole process, so handlers, levels and propagation set in one test outlast it. Tests that
 * attach handlers to loggers of their own therefore cut them off from the root and clear those
 * handlers afterwards. The root is configured by setup_logger, which has to run before Captured
 * swaps in its memory handler and after a stream has been redirected.
 */
#include "logger/LogSetup.h"
#include "logger/Logger.h"

#include <QCoreApplication>
#include <QObject>
#include <QProcess>
#include <QVariant>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

using namespace vx::log;

namespace {

// Collects what reaches the root after the set-up, without the console.
struct Captured {
    std::shared_ptr<MemoryHandler> mem = std::make_shared<MemoryHandler>();
    // The set-up has to come first: it applies the level table and installs its own root handler,
    // which is then dropped so that the memory handler is the only one left on the root.
    Captured() {
        setup_logger(true);
        root_logger().clearHandlers();
        // Without this formatter, lines() would not carry the LOG_FORMAT layout that the call-site
        // test looks for.
        mem->setFormatter(std::make_shared<Formatter>(QString::fromLatin1(LOG_FORMAT)));
        root_logger().addHandler(mem);
    }
    // Takes away only the handler added here. The root is then left without one until the next
    // setup_logger call, while the levels from the table stay in force.
    ~Captured() { root_logger().removeHandler(mem); }
};

} // namespace

TEST(LogLevels, TableDecidesWhatIsWritten) {
    // A logger fetched before the set-up must still get the table's level.
    Logger& early = get_logger(QStringLiteral("dbmodel"));
    Captured cap;
    EXPECT_EQ(early.level(), Level::DEBUG);
    struct Case {
        const char* logger;
        Level level;
        bool written;
    };
    // A dotted name takes its level from the front: "excel.issue.adapter" drops INFO because
    // "excel" stands at WARNING, although a table entry "issue" at INFO exists. That entry applies
    // to the separate logger "issue", which writes INFO but not DEBUG.
    const std::vector<Case> cases = {
        {"gui", Level::DEBUG, true},
        {"main", Level::DEBUG, true},
        {"dbmodel", Level::DEBUG, true},
        {"excel", Level::INFO, false},
        {"urllib3", Level::INFO, false},
        {"qasync", Level::INFO, false},
        {"pdfminer", Level::INFO, false},
        {"issue", Level::INFO, true},
        {"issue", Level::DEBUG, false},
        {"excel.issue.adapter", Level::INFO, false},
        {"excel.issue.adapter", Level::WARNING, true},
        {"http_server", Level::DEBUG, true},
        {"backend.email", Level::DEBUG, true},
        {"excel", Level::WARNING, true},
    };
    for (const Case& c : cases) {
        // The handler is shared by the cases, so it is emptied before each probe; the count is
        // then 1 or 0 for this case alone.
        cap.mem->clear();
        Logger& lg = get_logger(QString::fromLatin1(c.logger));
        VX_LOG_AT(lg, c.level, QStringLiteral("probe"));
        EXPECT_EQ(cap.mem->lines().size(), c.written ? 1u : 0u)
            << c.logger << " at " << levelName(c.level).toStdString() << " should be "
            << (c.written ? "written" : "suppressed");
    }
}

TEST(LogLevels, TableHasTwentyThreeEntriesInOrder) {
    const auto& t = LOG_LEVELS();
    ASSERT_EQ(t.size(), 23u);
    EXPECT_EQ(t.front().first, QStringLiteral("proton"));
    EXPECT_EQ(t[4].first, QStringLiteral("main"));
    EXPECT_EQ(t.back().first, QStringLiteral("matplotlib"));
    for (const auto& [name, level] : t) {
        const bool warning = name == QLatin1String("excel") || name == QLatin1String("pdfminer") ||
                             name == QLatin1String("urllib3") || name == QLatin1String("qasync");
        // Names not singled out here are expected at DEBUG, so a new table entry with another
        // level needs a change here as well as in the count above.
        const Level expected = warning                          ? Level::WARNING
                               : name == QLatin1String("issue") ? Level::INFO
                                                                : Level::DEBUG;
        EXPECT_EQ(level, expected) << name.toStdString();
    }
}

TEST(LogLine, FormatMatchesTheFixedLayout) {
    Formatter f(QString::fromLatin1(LOG_FORMAT));
    Record r;
    r.name = QStringLiteral("gui");
    r.level = Level::INFO;
    // The percent sign checks that message text is inserted as it is and not read as the start of
    // another format field.
    r.message = QStringLiteral("hello 50%");
    // The last argument is 42 milliseconds, which the line shows padded to three digits after the
    // comma: "14:07:09,042".
    r.created = QDateTime(QDate(2025, 3, 5), QTime(14, 7, 9, 42));
    r.pid = 4711;
    r.filename = QStringLiteral("boot");
    r.lineno = 88;
    EXPECT_EQ(f.format(r), QStringLiteral("2025-03-05 14:07:09,042 gui[4711][boot:88] INFO hello 50%"));
    // A trace is not a field of the format: it follows the finished line after a line break, and
    // an empty one, as in the first check, adds nothing.
    r.trace = QStringLiteral("Traceback: x");
    EXPECT_EQ(f.format(r),
              QStringLiteral("2025-03-05 14:07:09,042 gui[4711][boot:88] INFO hello 50%\nTraceback: x"));
}

TEST(LogLine, TimestampIsTheSameWhateverTheUsersLocale) {
    // Locales whose own digits are not ASCII must not change the line; the layout test runs again
    // in a process started under each of them.
    for (const char* locale : {"ar_EG.UTF-8", "fa_IR.UTF-8", "de_DE.UTF-8"}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(locale));
        env.insert(QStringLiteral("LANG"), QString::fromLatin1(locale));
        p.setProcessEnvironment(env);
        // The filter restricts the child to the layout test. Without it the child would run this
        // test too and start further processes in turn. The locale variables are set before the
        // start because a process takes its locale from its environment.
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=LogLine.FormatMatchesTheFixedLayout")});
        ASSERT_TRUE(p.waitForFinished(20000)) << locale;
        EXPECT_EQ(p.exitCode(), 0) << "under " << locale << ":\n" << p.readAllStandardOutput().toStdString();
    }
}

TEST(LogLine, LinesFromManyThreadsNeverInterleave) {
    // Two handlers on the same stream, fed from several threads: every line arrives whole.
    Logger& lg = get_logger(QStringLiteral("interleave.probe"));
    // Propagation is off because a root handler left by an earlier release set-up also writes to
    // standard output and would add lines to the count.
    lg.setPropagate(false);
    lg.setLevel(Level::DEBUG);
    auto a = std::make_shared<StreamHandler>(Stream::Out, false);
    // The second argument turns colour on, so this handler wraps the same text in the green and
    // reset codes. The two forms differ in length, which makes a torn or mixed line easy to tell
    // from a whole one.
    auto b = std::make_shared<StreamHandler>(Stream::Out, true);
    lg.addHandler(a);
    lg.addHandler(b);
    const QString body = QString(200, QLatin1Char('x'));
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&lg, &body] {
            for (int i = 0; i < 400; ++i)
                LOG_DEBUG(lg, QStringLiteral("<") + body + QStringLiteral(">"));
        });
    for (auto& t : threads)
        t.join();
    const std::string out = testing::internal::GetCapturedStdout();
    lg.clearHandlers();
    const std::string plain = "<" + body.toStdString() + ">";
    const std::string coloured = "\033[32m" + plain + "\033[0m";
    std::size_t lines = 0, bad = 0, pos = 0;
    // Splits the output at line breaks. Text after the last break still counts as a line, so a
    // cut-off ending is compared too, while output that ends in a break adds no empty line.
    while (pos < out.size()) {
        const std::size_t nl = out.find('\n', pos);
        const std::string line = out.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        ++lines;
        if (line != plain && line != coloured)
            ++bad;
        if (nl == std::string::npos)
            break;
        pos = nl + 1;
    }
    // 6 threads times 400 messages times 2 handlers makes 4800 lines.
    EXPECT_EQ(lines, 6u * 400u * 2u);
    EXPECT_EQ(bad, 0u) << "lines were split or merged by concurrent writes";
}

TEST(LogSetup, WithoutAnyHandlerWarningsStillReachTheErrorStream) {
    // A logger with no handler on its way to a root that has none (as before the set-up).
    Logger& lg = get_logger(QStringLiteral("unhandled.probe"));
    // Stopping propagation here gives the same situation whatever handlers earlier tests left on
    // the root.
    lg.setPropagate(false);
    lg.setLevel(Level::DEBUG);
    struct Case {
        Level level;
        bool shown;
    };
    // The logger itself lets DEBUG through, so the cut at WARNING comes from the fallback output
    // and not from the logger's level.
    const std::vector<Case> cases = {
        {Level::DEBUG, false}, {Level::INFO, false}, {Level::WARNING, true}, {Level::ERROR, true}};
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        VX_LOG_AT(lg, c.level, QStringLiteral("bare message"));
        const std::string err = testing::internal::GetCapturedStderr();
        // The fallback writes the bare message and a line break, without time, name or level.
        EXPECT_EQ(err, c.shown ? "bare message\n" : "") << levelName(c.level).toStdString();
    }
}

TEST(LogLine, CallSiteFileAndLineAreCaptured) {
    Captured cap;
    Logger& lg = get_logger(QStringLiteral("main"));
    // The log call must stay on the very next line, or the expected number no longer matches the
    // one the macro records.
    const int line = __LINE__ + 1;
    LOG_WARNING(lg, QStringLiteral("careful"));
    const auto recs = cap.mem->records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].filename, QStringLiteral("test_logger.cpp"));
    EXPECT_EQ(recs[0].lineno, line);
    const QString text = cap.mem->lines()[0];
    EXPECT_TRUE(text.contains(
        QStringLiteral(" main[%1][test_logger.cpp:%2] WARNING careful").arg(::getpid()).arg(line)))
        << text.toStdString();
}

TEST(LogSetup, ReleaseWritesPlainLinesToStdoutDevelopmentToStderr) {
    Logger& lg = get_logger(QStringLiteral("main"));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    setup_logger(true);
    LOG_INFO(lg, QStringLiteral("released"));
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("INFO released"), std::string::npos);
    EXPECT_EQ(err.find("released"), std::string::npos);
    EXPECT_EQ(out.find("\033["), std::string::npos) << "release output must not be coloured";

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // A second set-up in the same process has to replace the first handler, not add to it;
    // otherwise "developing" would also appear on standard output.
    setup_logger(false);
    LOG_ERROR(lg, QStringLiteral("developing"));
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find("developing"), std::string::npos);
    EXPECT_NE(err.find("ERROR developing"), std::string::npos);
    EXPECT_EQ(root_logger().handlers().size(), 1u) << "the set-up leaves exactly one root handler";
}

namespace {

// Points standard error at a terminal (a pseudo-terminal), a pipe or a file while it lives and
// hands back what arrived there.
class RedirectedStderr {
public:
    enum Kind { Terminal, Pipe, File };
    // Descriptor 2 itself is replaced, so output is caught whether it goes through stdio or
    // straight to the descriptor. The flush comes first so that text buffered earlier still
    // reaches the old target.
    explicit RedirectedStderr(Kind kind) {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        int writeEnd = -1;
        if (kind == Terminal) {
            // The controlling side is kept for reading and the other side becomes standard error,
            // which then counts as a terminal. O_NOCTTY keeps it from becoming the controlling
            // terminal of the test process.
            m_read = ::posix_openpt(O_RDWR | O_NOCTTY);
            if (m_read < 0 || ::grantpt(m_read) != 0 || ::unlockpt(m_read) != 0)
                throw std::runtime_error("no pseudo-terminal");
            writeEnd = ::open(::ptsname(m_read), O_RDWR | O_NOCTTY);
        } else if (kind == Pipe) {
            int fds[2];
            if (::pipe(fds) != 0)
                throw std::runtime_error("no pipe");
            m_read = fds[0];
            writeEnd = fds[1];
        } else {
            char name[] = "/tmp/vx-stderr-XXXXXX";
            writeEnd = ::mkstemp(name);
            // Opening the file a second time gives the reader its own offset, still 0 after the
            // writes. The name can be removed at once because the open descriptors keep the file
            // alive.
            m_read = ::open(name, O_RDONLY);
            ::unlink(name);
        }
        if (writeEnd < 0 || m_read < 0)
            throw std::runtime_error("cannot redirect standard error");
        ::fcntl(m_read, F_SETFL, ::fcntl(m_read, F_GETFL) | O_NONBLOCK);
        ::dup2(writeEnd, STDERR_FILENO);
        ::close(writeEnd);
    }
    // restore() does nothing the second time, so it does not matter whether text() was called
    // before.
    ~RedirectedStderr() {
        restore();
        ::close(m_read);
    }
    // Puts standard error back first, which flushes pending text into the target, then reads until
    // nothing is left. The read end is non-blocking, so an empty terminal or pipe ends the loop
    // instead of waiting. Nothing is read before this call, so output to a terminal or pipe has to
    // fit the system's buffer. A second call returns only what the first left.
    std::string text() {
        restore();
        std::string out;
        char buf[4096];
        for (ssize_t n; (n = ::read(m_read, buf, sizeof buf)) > 0;)
            out.append(buf, static_cast<std::size_t>(n));
        return out;
    }

private:
    void restore() {
        if (m_saved < 0)
            return;
        // Flushed while descriptor 2 still points at the target; after the dup2 the buffered text
        // would land on the real standard error.
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    // Duplicate of the original standard error; -1 means it has been put back already.
    int m_saved = -1;
    int m_read = -1;
};

} // namespace

TEST(LogSetup, DevelopmentColoursOnlyATerminal) {
    Logger& lg = get_logger(QStringLiteral("main"));
    struct Case {
        const char* name;
        RedirectedStderr::Kind kind;
        bool coloured;
    };
    const std::vector<Case> cases = {
        {"terminal", RedirectedStderr::Terminal, true},
        {"pipe", RedirectedStderr::Pipe, false},
        {"file", RedirectedStderr::File, false},
    };
    for (const Case& c : cases) {
        std::string err;
        {
            // Redirected before the set-up, so the kind of stream is already in place when the
            // choice about colour is made, be it in the set-up or at the write.
            RedirectedStderr redirect(c.kind);
            setup_logger(false);
            LOG_WARNING(lg, QStringLiteral("careful"));
            LOG_ERROR(lg, QStringLiteral("developing"));
            err = redirect.text();
        }
        // Replaces the development handler, so later tests start from the release configuration.
        setup_logger(true);
        // Only parts of the lines are searched for, since a terminal may turn each line break into
        // a carriage return and a line feed.
        EXPECT_NE(err.find("WARNING careful"), std::string::npos) << c.name << ": " << err;
        EXPECT_NE(err.find("ERROR developing"), std::string::npos) << c.name << ": " << err;
        if (c.coloured) {
            EXPECT_NE(err.find("\033[33m"), std::string::npos) << c.name << ": warnings are yellow";
            EXPECT_NE(err.find("\033[31m"), std::string::npos) << c.name << ": errors are red";
            EXPECT_NE(err.find("\033[0m"), std::string::npos) << c.name << ": colour is reset";
        } else {
            EXPECT_EQ(err.find('\033'), std::string::npos)
                << c.name << " must receive no escape codes: " << err;
        }
    }
}

TEST(Loggers, SameNameSameLoggerAndDottedHierarchy) {
    EXPECT_EQ(&get_logger(QStringLiteral("excel.issue.adapter")),
              &get_logger(QStringLiteral("excel.issue.adapter")));
    // The parent of "excel.issue.adapter" is "excel.issue", although no test asks for that name,
    // and the parent of that one is the very object that get_logger returns for "excel".
    EXPECT_EQ(get_logger(QStringLiteral("excel.issue.adapter")).parent()->parent(),
              &get_logger(QStringLiteral("excel")));
    EXPECT_EQ(get_logger(QString()).name(), QStringLiteral("root"));
}

namespace {
// Offers a readable property, one whose getter throws and one with a leading underscore. Q_OBJECT
// in a source file needs the include of the generated .moc file after the class.
class Probe : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString alpha READ alpha)
    Q_PROPERTY(QString broken READ broken)
    Q_PROPERTY(QString _hidden READ hidden)
public:
    QString alpha() const { return QStringLiteral("a"); }
    QString broken() const { throw std::runtime_error("boom"); }
    QString hidden() const { return QStringLiteral("h"); }
};
} // namespace

TEST(LogObject, PrintsPublicAttributesAndSurvivesFailingGetters) {
    Probe p;
    p.setObjectName(QStringLiteral("probe"));
    // The class declares no property of this name, so Qt stores it on the object as a dynamic one;
    // the same goes for "_secret".
    p.setProperty("beta", 7);
    p.setProperty("_secret", QStringLiteral("s"));
    testing::internal::CaptureStdout();
    log_object(&p);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("alpha: a\n"), std::string::npos);
    EXPECT_NE(out.find("broken: [Error accessing attribute] boom\n"), std::string::npos);
    EXPECT_NE(out.find("objectName: probe\n"), std::string::npos);
    EXPECT_EQ(out.find("_hidden"), std::string::npos);
    EXPECT_EQ(out.find("_secret"), std::string::npos);
    EXPECT_NE(out.find("beta: 7\n"), std::string::npos) << "attributes set at run time are attributes too";
    // "beta" is dynamic while "alpha" and "broken" are declared, so this order holds only if both
    // kinds are merged before sorting.
    EXPECT_LT(out.find("alpha"), out.find("beta")) << "attributes are printed sorted by name";
    EXPECT_LT(out.find("beta"), out.find("broken")) << "attributes are printed sorted by name";
}

#include "test_logger.moc"

TEST(LogLine, FieldWidthsPadTheValueAsPrintfWould) {
    Record r;
    r.name = QStringLiteral("gui");
    r.level = Level::WARNING;
    r.message = QStringLiteral("Grüße");
    r.created = QDateTime(QDate(2025, 3, 5), QTime(14, 7, 9, 7));
    r.pid = 42;
    r.threadName = QStringLiteral("T");
    r.filename = QStringLiteral("boot.cpp");
    r.lineno = 123456;
    struct Case {
        const char* format;
        const char* line;
    };
    // Widths count characters, not bytes: "Grüße" has 5 characters, so a width of 7 adds two
    // spaces, although its UTF-8 form already takes 7 bytes. A value longer than its width is kept
    // whole, as 123456 is in a width of 3. A zero pads text as well, giving "00T", and an unknown
    // field counts as empty text, here four spaces.
    const std::vector<Case> cases = {
        {"%(msecs)03d|%(msecs)d|%(msecs)5d", "007|7|    7"},
        {"%(process)06d %(lineno)3d %(lineno)8d", "000042 123456   123456"},
        {"%(levelname)9s|%(name)2s|%(threadName)03s", "  WARNING|gui|00T"},
        {"%(message)7s|%(filename)s", "  Grüße|boot.cpp"},
        {"%(asctime)21s,%(msecs)03d", "  2025-03-05 14:07:09,007"},
        {"%(unknown)4s|%(asctime)s", "    |2025-03-05 14:07:09"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Formatter(QString::fromUtf8(c.format)).format(r), QString::fromUtf8(c.line)) << c.format;
    r.pid = -5;
    // The zeros go in front of the whole text, sign included: "-5" filled to four characters
    // becomes "00-5".
    EXPECT_EQ(Formatter(QStringLiteral("%(process)04d")).format(r), QStringLiteral("00-5"));
}

TEST(LogLine, SourcePathFollowsTheTextNotItsAddress) {
    // A caller may pass a buffer of its own whose text changes between calls.
    Logger& lg = get_logger(QStringLiteral("source.probe"));
    lg.setPropagate(false);
    lg.setLevel(Level::DEBUG);
    auto mem = std::make_shared<MemoryHandler>();
    lg.addHandler(mem);
    char buf[32];
    QStringList seen;
    // Each round logs the text twice, through the reused buffer and through the literal. The
    // buffer keeps its address while its text changes, so a file name remembered by address alone
    // would come out wrong from the second round on.
    for (const char* path : {"/src/one.cpp", "/src/two.cpp", "three.cpp", "/src/one.cpp", ""}) {
        std::snprintf(buf, sizeof buf, "%s", path);
        lg.log(Level::INFO, buf, 7, QStringLiteral("m"));
        lg.log(Level::INFO, path, 8, QStringLiteral("m"));
    }
    lg.log(Level::INFO, nullptr, 9, QStringLiteral("m"));
    lg.clearHandlers();
    for (const Record& r : mem->records())
        seen << r.pathname + QLatin1Char('|') + r.filename;
    // Five paths logged twice and one null pointer make 11 entries. A path without a slash is its
    // own file name; an empty or null path leaves both parts empty.
    EXPECT_EQ(seen, (QStringList{"/src/one.cpp|one.cpp", "/src/one.cpp|one.cpp", "/src/two.cpp|two.cpp",
                                 "/src/two.cpp|two.cpp", "three.cpp|three.cpp", "three.cpp|three.cpp",
                                 "/src/one.cpp|one.cpp", "/src/one.cpp|one.cpp", "|", "|", "|"}));
}

TEST(LogBatch, EachHandlerGetsItsRecordsInOrderAtItsLevelWhenTheBatchEnds) {
    Logger& parent = get_logger(QStringLiteral("batch"));
    Logger& child = get_logger(QStringLiteral("batch.part"));
    // The child keeps propagating to this logger and takes its DEBUG level from it, so `all`
    // receives the records of both, and nothing goes on to the root.
    parent.setPropagate(false);
    parent.setLevel(Level::DEBUG);
    auto all = std::make_shared<MemoryHandler>();
    auto warnings = std::make_shared<MemoryHandler>();
    // This level belongs to the handler, so INFO and DEBUG records of the child still reach `all`.
    warnings->setLevel(Level::WARNING);
    all->setFormatter(std::make_shared<Formatter>(QStringLiteral("%(name)s %(levelname)s %(message)s")));
    warnings->setFormatter(std::make_shared<Formatter>(QStringLiteral("%(message)s")));
    parent.addHandler(all);
    child.addHandler(warnings);
    {
        LogBatch outer;
        LOG_INFO(child, QStringLiteral("one"));
        {
            // The end of a nested batch releases nothing: "two" and "three" stay held back
            // together with "one" until `outer` goes out of scope.
            LogBatch inner;
            LOG_WARNING(parent, QStringLiteral("two"));
            LOG_ERROR(child, QStringLiteral("three"));
        }
        EXPECT_TRUE(all->lines().empty()) << "kept until the outermost batch ends";
        LOG_DEBUG(child, QStringLiteral("four"));
    }
    LOG_WARNING(child, QStringLiteral("five"));
    parent.clearHandlers();
    child.clearHandlers();
    EXPECT_EQ(all->lines(),
              (std::vector<QString>{"batch.part INFO one", "batch WARNING two", "batch.part ERROR three",
                                    "batch.part DEBUG four", "batch.part WARNING five"}));
    // "two" is a warning as well, but it was logged on the parent, and records travel only
    // upwards, so the child's handler does not get it.
    EXPECT_EQ(warnings->lines(), (std::vector<QString>{"three", "five"}));
}
