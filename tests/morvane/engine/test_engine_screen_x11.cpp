// The bot engine's monitor on a small screen: the test engine (the engine's f() over scripted
// sites) on an Xvfb of 1024x600, its monitor window read from the X server as the window system
// sees it.
#include "support/EngineConfig.h"
#include "support/RawHttp.h"
#include "support/RunningProgram.h"
#include "support/WaitUntil.h"

#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// The rectangle of the window titled `title` as the X server has it (empty while there is none).
QRect x_window(const QString& title) {
    QProcess p;
    p.start(QStringLiteral("xwininfo"), {QStringLiteral("-name"), title});
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return {};
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    auto field = [&](const char* name) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(name))).match(out);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    if (!out.contains(QLatin1String("IsViewable")))
        return {};
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                 field("Height"));
}

} // namespace

TEST(EngineOnASmallScreen, TheMonitorOpensInsideTheScreen) {
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb"))
        GTEST_SKIP() << "no X display of the test's own";
    QTemporaryDir dir;
    const int port = vxtest::write_engine_config(dir.path(), {"alpha", "beta"});
    vxtest::RunningProgram engine(QStringLiteral(VX_ENGINE_FIXTURE), {"bot"}, dir.path());
    const QRect screen(0, 0, 1024, 600);
    QRect shown;
    // The window as placed: mapped and inside the screen (the X server keeps the last geometry
    // the program set).
    EXPECT_TRUE(vxtest::wait_until(
        [&] {
            shown = x_window(QStringLiteral("Bot engine"));
            return !shown.isEmpty() && screen.contains(shown);
        },
        30000, vxtest::Poll::Sleep, 50))
        << "the monitor window: " << shown.x() << "," << shown.y() << " " << shown.width() << "x"
        << shown.height() << "; " << engine.err().toStdString();
    EXPECT_EQ(shown.size(), QSize(1024, 600)) << "1180x760 reduced to the screen";
    EXPECT_EQ(vxtest::RawHttp::once(port, "GET", "/health").status, 200);
    engine.signal(SIGTERM);
    EXPECT_EQ(engine.wait(30000), 0) << engine.err().toStdString();
}
