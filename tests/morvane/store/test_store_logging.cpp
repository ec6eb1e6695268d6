// The store's lines when a page of records is stored: every line written, in order, by one write
// per handler once the page is done; each line stamped with the local time.
#include "StoreFixture.h"
#include "logger/Logger.h"

#include <QDateTime>
#include <QFile>

using namespace morvane;
using namespace storetest;

namespace {
// Splitting text that ends in a newline leaves an empty last entry, which is dropped so that the
// size equals the number of lines written.
QStringList file_lines(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
} // namespace

TEST(RecordStoreLogging, APageIsLoggedWholeAndInOrder) {
    TempStore t;
    auto s = t.open();
    const QString logPath = t.dir.filePath(QStringLiteral("store.log"));
    auto file = std::make_shared<vx::log::FileHandler>(logPath);
    file->setFormatter(
        std::make_shared<vx::log::Formatter>(QStringLiteral("%(asctime)s %(levelname)s %(message)s")));
    // Both loggers share one handler, so their lines land in one file in the order written. It is
    // added after the store is opened, which keeps the creation lines out.
    for (const char* n : {"state", "observer"}) {
        vx::log::get_logger(QString::fromLatin1(n)).setLevel(vx::log::Level::INFO);
        vx::log::get_logger(QString::fromLatin1(n)).addHandler(file);
    }
    const QString sp = QStringLiteral("log_space");
    std::vector<int> sizeSeen;
    // Reads the file from inside the notification, to catch how much has been written by then.
    Observer().attach_begin_end({[&](int) { sizeSeen.push_back(file_lines(logPath).size()); }, [] {}}, sp);

    // One second of slack at either end allows for stamps in whole seconds.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    s->add_vectors(sp, {rec(sp, "a"), rec(sp, "b"), rec(sp, "a")});
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    for (const char* n : {"state", "observer"})
        vx::log::get_logger(QString::fromLatin1(n)).removeHandler(file);

    // Two entries, because the second a is refused and never notified.
    EXPECT_EQ(sizeSeen, (std::vector<int>{0, 0})) << "the page's lines are written when the page is done";
    const QStringList lines = file_lines(logPath);
    QStringList messages;
    // Cuts off the stamp of 19 characters and the blank after it.
    for (const QString& l : lines)
        messages << l.mid(20);
    EXPECT_EQ(messages,
              (QStringList{"INFO Adding new vector", "INFO Adding new vector", "INFO Adding new vector",
                           "INFO Created new space in database: log_space",
                           "ERROR SQLite integrity error (vector likely already exists): UNIQUE constraint "
                           "failed: vectors.space_name, vectors.pk",
                           "WARNING Observing begin", "WARNING Observing end", "WARNING Observing begin",
                           "WARNING Observing end"}));
    ASSERT_FALSE(lines.isEmpty());
    const QDateTime stamp =
        QDateTime::fromString(lines.first().left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The stamp has no milliseconds, so the lower bound is cut to its whole second: 12:00:05.700
    // becomes 12:00:05.000.
    EXPECT_TRUE(stamp >= before.addMSecs(-before.time().msec()) && stamp <= after)
        << "local time: " << lines.first().toStdString();
}
