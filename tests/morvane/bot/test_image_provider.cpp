// The picture of a bot's browser as the monitor's QML engine requests it (offscreen).
#include "BotFixture.h"
#include "morvane/gui/monitor/ImageProvider.h"

#include <QBuffer>

using namespace bottest;

namespace {

// A picture of one colour as PNG bytes.
QByteArray png_of(int w, int h, const QColor& colour) {
    // RGB32 has no transparency and PNG is lossless, so the tests can compare pixel colours
    // exactly after the round trip.
    QImage shot(w, h, QImage::Format_RGB32);
    shot.fill(colour);
    QByteArray png;
    // The buffer writes straight into png, so the bytes are complete once save() has returned.
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    shot.save(&buf, "PNG");
    return png;
}

} // namespace

TEST(BrowserPicture, ProviderServesTheHeldPictureWhateverIsAsked) {
    ImageProvider p(true);
    EXPECT_EQ(p.imageType(), QQmlImageProviderBase::Pixmap);
    // Starts as an invalid size, so that anything the provider wrote into it would show.
    QSize size(-1, -1);
    const QImage first = p.requestPixmap(QStringLiteral("1?id=0.1"), &size, QSize()).toImage();
    EXPECT_EQ(first.size(), QSize(500, 500));
    EXPECT_EQ(first.pixelColor(250, 250), QColor(55, 55, 55));
    EXPECT_EQ(first.pixelColor(0, 499), QColor(55, 55, 55));
    EXPECT_EQ(size, QSize(-1, -1)) << "no size reported";
    EXPECT_EQ(p.requestPixmap(QStringLiteral("233?id=0.9"), &size, QSize(100, 100)).size(), QSize(500, 500))
        << "not scaled, whatever id";
    QImage big(1600, 900, QImage::Format_RGB32);
    big.fill(QColor(10, 20, 30));
    p.setImage(QPixmap::fromImage(big));
    EXPECT_EQ(p.requestPixmap(QStringLiteral("x"), &size, QSize()).size(), QSize(1600, 900));
    // White takes the size of the picture held at that moment, 1600 by 900 here, and does not go
    // back to the 500 by 500 of the placeholder.
    p.setWhite();
    const QImage white = p.requestPixmap(QStringLiteral("x"), &size, QSize()).toImage();
    EXPECT_EQ(white.size(), QSize(1600, 900));
    EXPECT_EQ(white.pixelColor(5, 5), QColor(255, 255, 255));
}

TEST(BrowserPicture, TheBotDeliversItsBrowsersPictureAfterAResultPageAtMostOnceASecond) {
    vxtest::ScriptedProviderOptions o;
    o.pn_list = QStringList{"A", "B", "C"};
    BotEnv e(o);
    // A second ImageProvider made from the bot's own one. The checks below can hold only if both
    // look at the same held picture, since the bot is never told about this object.
    auto engineOwned = std::make_unique<ImageProvider>(e.bot->browser_screenshot());
    e.driver->screenshot_png = png_of(64, 40, QColor(200, 30, 30)).toStdString();
    // Taken before the bot is spawned, so the measured time covers every picture of the run.
    const auto began = std::chrono::steady_clock::now();
    e.bot->spawn({});
    e.bot->start();
    ASSERT_TRUE(eventually([&] { return e.bot->is_finished(); }));
    e.bot->stop_loop();
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
    EXPECT_GE(e.driver->count("get_screenshot_as_png"), 1);
    // The seconds are cut to whole ones and the first picture is free: a run of 2.4 seconds allows
    // 1 + 2 = 3 pictures, a run under one second just 1.
    EXPECT_LE(e.driver->count("get_screenshot_as_png"), 1 + int(seconds.count()))
        << "three pages, at most one picture a second";
    QSize size;
    const QImage got = engineOwned->requestPixmap(QString(), &size, QSize()).toImage();
    EXPECT_EQ(got.size(), QSize(64, 40)) << "no longer the grey placeholder";
    EXPECT_EQ(got.pixelColor(3, 3), QColor(200, 30, 30));

    // A browser that gives no picture keeps the one held.
    vxtest::ScriptedProviderOptions one;
    one.pn_list = QStringList{"A"};
    // This driver is given no screenshot bytes. It is still asked once, for the single result
    // page, and the grey of the placeholder must survive the empty answer.
    BotEnv blank(one);
    auto grey = std::make_unique<ImageProvider>(blank.bot->browser_screenshot());
    blank.bot->spawn({});
    blank.bot->start();
    ASSERT_TRUE(eventually([&] { return blank.bot->is_finished(); }));
    blank.bot->stop_loop();
    EXPECT_EQ(blank.driver->count("get_screenshot_as_png"), 1);
    EXPECT_EQ(grey->requestPixmap(QString(), &size, QSize()).toImage().pixelColor(3, 3), QColor(55, 55, 55));
}

TEST(BrowserPicture, APictureFromTheBotsThreadReachesTheEngineOwnedProvider) {
    BotEnv e;
    auto engineOwned = std::make_unique<ImageProvider>(e.bot->browser_screenshot()); // as the engine owns it
    const QByteArray png = png_of(320, 200, QColor(0, 128, 255));
    // The spy has to exist before the thread starts, or the signal could be missed.
    QSignalSpy spy(e.bot.get(), &Bot::stateChanged);
    // A plain thread plays the bot's part. It is joined at once, so the call has returned and what
    // is left to wait for is the delivery on the object's own thread.
    std::thread botThread([&] { e.bot->screenshot_callback({png}); });
    botThread.join();
    // Posted to the bot object's thread, which takes it when its events are processed.
    EXPECT_TRUE(vxtest::wait_until([&] { return spy.count() == 1; })) << spy.count();
    EXPECT_EQ(e.bot->property("current_screenshot").toString(), QStringLiteral("1"));
    QSize size;
    QImage got = engineOwned->requestPixmap(QStringLiteral("1?id=5"), &size, QSize()).toImage();
    EXPECT_EQ(got.size(), QSize(320, 200));
    EXPECT_EQ(got.pixelColor(10, 10), QColor(0, 128, 255));

    // A file path and a QImage work too; something unreadable keeps the picture.
    QTemporaryDir d;
    const QString path = d.filePath(QStringLiteral("shot.png"));
    // The pictures from here on differ in size (50 by 40, then 7 by 7), so the size alone tells
    // which one is held.
    QImage green(50, 40, QImage::Format_RGB32);
    green.fill(Qt::green);
    green.save(path);
    e.bot->scraper().screenshot_callback({path});
    EXPECT_EQ(engineOwned->requestPixmap(QString(), &size, QSize()).size(), QSize(50, 40))
        << "through the scraper";
    // The pixels of this image are not initialised, so its size is all that can be compared.
    e.bot->screenshot_callback({QImage(7, 7, QImage::Format_RGB32)});
    EXPECT_EQ(engineOwned->requestPixmap(QString(), &size, QSize()).size(), QSize(7, 7));
    e.bot->screenshot_callback({QByteArray("not a picture")});
    EXPECT_EQ(engineOwned->requestPixmap(QString(), &size, QSize()).size(), QSize(7, 7));
    // The provider outlives the bot.
    e.bot.reset();
    // The picture must not belong to the bot alone, since the provider still serves it after the
    // bot is destroyed.
    EXPECT_EQ(engineOwned->requestPixmap(QString(), &size, QSize()).size(), QSize(7, 7));
}
