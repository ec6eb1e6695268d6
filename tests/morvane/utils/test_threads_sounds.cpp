/*
 * Checks background threads, the new-ad signal and the sound notifications, mainly that failures
 * in them stay contained. Thread results come back through promises or captured log records, since
 * the work runs outside the test's own thread. The sound tests first load a configuration that
 * sets the silent switch, then put in a replacement player and restore the old one at the end.
 * Both the player and the configuration outlive a single call, so each sound test sets what it
 * needs before notifying.
 */
#include "logger/Logger.h"
#include "morvane/config/BotConfig.h"
#include "morvane/obj/Exception.h"
#include "morvane/utils/BotThread.h"
#include "morvane/utils/NewAdSignal.h"
#include "morvane/utils/Sounds.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace morvane;
using namespace morvane::utils;

namespace {

// Loads a minimal configuration that differs only in the silent flag. The file is closed before
// loading so that its buffered bytes are on disk, and it disappears with the temporary directory
// on return.
void load_silent(bool silent) {
    QTemporaryDir d;
    const QString p = d.filePath(QStringLiteral("bot_config.json"));
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    f.write(silent ? "{\"silent\": 1, \"account\": {}}" : "{\"silent\": 0, \"account\": {}}");
    f.close();
    config::load_config(p);
}

// Stands in for real audio and keeps the order of the sounds. With fail set it throws before
// recording anything.
struct RecordingPlayer : SoundPlayer {
    std::vector<Sound> played;
    bool fail = false;
    void play(Sound s) override {
        if (fail)
            throw std::runtime_error("no sound");
        played.push_back(s);
    }
};

} // namespace

TEST(BotThreads, RunOnlyWhenStartedAndCatchEverything) {
    std::promise<int> got;
    auto t = create_thread([&](int a, int b) { got.set_value(a + b); }, 2, 3);
    auto fut = got.get_future();
    // The 200 ms wait must time out, which shows that create_thread alone does not run the
    // function.
    EXPECT_EQ(fut.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "not started yet";
    EXPECT_FALSE(t->started());
    EXPECT_TRUE(t->start());
    EXPECT_FALSE(t->start()) << "a second start does nothing";
    EXPECT_EQ(fut.get(), 5);

    std::promise<void> ran;
    auto noArgs = create_thread([&] { ran.set_value(); });
    noArgs->start();
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);

    // Errors and aborts end the thread quietly (logged), they never end the process.
    auto mem = std::make_shared<vx::log::MemoryHandler>();
    vx::log::get_logger(QStringLiteral("utils")).setLevel(vx::log::Level::INFO);
    vx::log::get_logger(QStringLiteral("utils")).addHandler(mem);
    // The returned handle is dropped right after start(), so the running thread must not depend on
    // the caller keeping it. The three throws cover a standard exception, a user abort and a type
    // outside std::exception.
    create_thread([] { throw std::runtime_error("boom"); })->start();
    create_thread([] { throw UserAbortError{}; })->start();
    create_thread([] { throw 42; })->start();
    // The threads finish in their own time, so the log is polled for up to 100 times 20 ms, about
    // two seconds.
    for (int i = 0; i < 100 && mem->records().size() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    QStringList msgs;
    for (const auto& r : mem->records())
        msgs << r.message + r.trace;
    EXPECT_EQ(msgs.size(), 3);
    EXPECT_TRUE(msgs.join('|').contains(QStringLiteral("User aborted")));
    EXPECT_TRUE(msgs.join('|').contains(QStringLiteral("boom")));
    vx::log::get_logger(QStringLiteral("utils")).removeHandler(mem);
}

TEST(BotThreads, TheProcessDoesNotWaitForThem) {
    // The exit runs in a child process, as it would otherwise end the test program. The thread
    // sleeps for an hour, so leaving with code 3 shows that std::exit did not wait for it.
    EXPECT_EXIT(
        {
            auto t = create_thread([] { std::this_thread::sleep_for(std::chrono::hours(1)); });
            t->start();
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

TEST(NewAdSignal, EmitValueWritesItsLinesThenSignals) {
    std::vector<QVariant> got;
    NewAdSignal sig([&](const QVariant& v) { got.push_back(v); });
    EXPECT_EQ(sig.parent(), nullptr);
    vxtest::CaptureStdout out;
    QObject record;
    sig.emit_value(QVariantList{QStringLiteral("a"), 1, QVariant::fromValue<QObject*>(&record)});
    // Values print in Python style: strings are quoted inside a list or map but bare on their own,
    // true becomes True and an invalid QVariant becomes None.
    EXPECT_EQ(out.text(), "Emitting value\n['a', 1, <QObject object>]\n");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].toList().size(), 3);
    EXPECT_EQ(printed_form(QVariant()), QStringLiteral("None"));
    EXPECT_EQ(printed_form(QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_EQ(printed_form(QVariantMap{{"k", true}}), QStringLiteral("{'k': True}"));
}

TEST(Sounds, MutedPlayedOrReportedNeverThrown) {
    auto rec = std::make_shared<RecordingPlayer>();
    auto old = set_sound_player(rec);
    load_silent(true);
    {
        vxtest::CaptureStdout out;
        notify();
        notify_bad();
        intervene();
        EXPECT_TRUE(rec->played.empty());
        EXPECT_EQ(out.text(), "");
    }
    load_silent(false);
    notify();
    notify_bad();
    intervene();
    EXPECT_EQ(rec->played, (std::vector<Sound>{Sound::Success, Sound::Error, Sound::Warning}));
    // From here each play throws. The notifying functions must turn that into one printed line per
    // call instead of passing it on.
    rec->fail = true;
    {
        vxtest::CaptureStdout out;
        EXPECT_NO_THROW(notify());
        EXPECT_NO_THROW(notify_bad());
        EXPECT_NO_THROW(intervene());
        EXPECT_EQ(out.text(), "Chime isnt imported correctly\nChime isnt imported correctly\n"
                              "Chime isnt imported correctly\n");
    }
    set_sound_player(old);
}

TEST(Sounds, AplayGetsOurOwnPlayableFiles) {
    for (Sound s : {Sound::Success, Sound::Error, Sound::Warning}) {
        const QString file = AplayPlayer::sound_file(s);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        // "RIFF" is the opening mark of a WAV file. Where aplay is installed, the file is also
        // played to the null device, which needs no sound card.
        EXPECT_TRUE(f.read(4) == "RIFF") << file.toStdString();
        if (!QStandardPaths::findExecutable(QStringLiteral("aplay")).isEmpty()) {
            QProcess p;
            p.start(QStringLiteral("aplay"),
                    {QStringLiteral("-q"), QStringLiteral("-D"), QStringLiteral("null"), file});
            ASSERT_TRUE(p.waitForFinished(20000));
            EXPECT_EQ(p.exitCode(), 0)
                << file.toStdString() << ": " << p.readAllStandardError().toStdString();
        }
    }
    vxtest::FakeCommands fake;
    fake.add(QStringLiteral("aplay"));
    load_silent(false);
    auto old = set_sound_player(std::make_shared<AplayPlayer>());
    notify();
    // notify() may return before the command has recorded its call, so the test polls for up to
    // about two seconds.
    for (int i = 0; i < 100 && fake.calls(QStringLiteral("aplay")).isEmpty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The fake records a call as its arguments joined by the character 0x1f, so this expects
    // exactly one call with "-q" and the success file.
    EXPECT_EQ(fake.calls(QStringLiteral("aplay")),
              QStringList{QStringLiteral("-q") + QChar(0x1f) + AplayPlayer::sound_file(Sound::Success)});
    set_sound_player(old);
}
