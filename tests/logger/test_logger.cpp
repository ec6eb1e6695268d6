#include "logger/LogSetup.h"
#include "logger/Logger.h"

#include <QObject>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace vx::log;

namespace {

// Collects what reaches the root after the set-up, without the console.
struct Captured {
    std::shared_ptr<MemoryHandler> mem = std::make_shared<MemoryHandler>();
    Captured() {
        setup_logger(true);
        root_logger().clearHandlers();
        mem->setFormatter(std::make_shared<Formatter>(QString::fromLatin1(LOG_FORMAT)));
        root_logger().addHandler(mem);
    }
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
    const std::vector<Case> cases = {
        {"gui", Level::DEBUG, true},          {"main", Level::DEBUG, true},
        {"dbmodel", Level::DEBUG, true},      {"excel", Level::INFO, false},
        {"urllib3", Level::INFO, false},      {"qasync", Level::INFO, false},
        {"pdfminer", Level::INFO, false},     {"issue", Level::INFO, true},
        {"issue", Level::DEBUG, false},       {"excel.issue.adapter", Level::INFO, false},
        {"excel.issue.adapter", Level::WARNING, true}, {"http_server", Level::DEBUG, true},
        {"backend.email", Level::DEBUG, true}, {"excel", Level::WARNING, true},
    };
    for (const Case& c : cases) {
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
        const Level expected = warning ? Level::WARNING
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
    r.message = QStringLiteral("hello 50%");
    r.created = QDateTime(QDate(2025, 3, 5), QTime(14, 7, 9, 42));
    r.pid = 4711;
    r.filename = QStringLiteral("boot");
    r.lineno = 88;
    EXPECT_EQ(f.format(r), QStringLiteral("2025-03-05 14:07:09,042 gui[4711][boot:88] INFO hello 50%"));
    r.trace = QStringLiteral("Traceback: x");
    EXPECT_EQ(f.format(r), QStringLiteral("2025-03-05 14:07:09,042 gui[4711][boot:88] INFO hello 50%\nTraceback: x"));
}

TEST(LogLine, CallSiteFileAndLineAreCaptured) {
    Captured cap;
    Logger& lg = get_logger(QStringLiteral("main"));
    const int line = __LINE__ + 1;
    LOG_WARNING(lg, QStringLiteral("careful"));
    const auto recs = cap.mem->records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].filename, QStringLiteral("test_logger.cpp"));
    EXPECT_EQ(recs[0].lineno, line);
    const QString text = cap.mem->lines()[0];
    EXPECT_TRUE(text.contains(QStringLiteral(" main[%1][test_logger.cpp:%2] WARNING careful").arg(::getpid()).arg(line)))
        << text.toStdString();
}

TEST(LogSetup, ReleaseWritesPlainLinesToStdoutDevelopmentColouredToStderr) {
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
    setup_logger(false);
    LOG_ERROR(lg, QStringLiteral("developing"));
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find("developing"), std::string::npos);
    EXPECT_NE(err.find("ERROR developing"), std::string::npos);
    EXPECT_NE(err.find("\033["), std::string::npos) << "development output is coloured";
    EXPECT_EQ(root_logger().handlers().size(), 1u) << "the set-up leaves exactly one root handler";
}

TEST(Loggers, SameNameSameLoggerAndDottedHierarchy) {
    EXPECT_EQ(&get_logger(QStringLiteral("excel.issue.adapter")), &get_logger(QStringLiteral("excel.issue.adapter")));
    EXPECT_EQ(get_logger(QStringLiteral("excel.issue.adapter")).parent()->parent(), &get_logger(QStringLiteral("excel")));
    EXPECT_EQ(get_logger(QString()).name(), QStringLiteral("root"));
}

namespace {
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
    testing::internal::CaptureStdout();
    log_object(&p);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("alpha: a\n"), std::string::npos);
    EXPECT_NE(out.find("broken: [Error accessing attribute] boom\n"), std::string::npos);
    EXPECT_NE(out.find("objectName: probe\n"), std::string::npos);
    EXPECT_EQ(out.find("_hidden"), std::string::npos);
    EXPECT_LT(out.find("alpha"), out.find("broken")) << "attributes are printed sorted by name";
}

#include "test_logger.moc"
