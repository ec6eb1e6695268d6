// The bot engine as a process, in folders of its own: the test engine (the engine's f() over
// scripted sites) serving prices and ending on each signal with status 0 and nothing left
// running; the real main bot with no enabled host, with a missing or bad configuration, with a
// monitor QML that fails, and the developer relaunch through a fake tmux.
#include "support/EngineConfig.h"
#include "support/RawHttp.h"
#include "support/RunningProgram.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using vxtest::RawHttp;
using vxtest::RunningProgram;
using vxtest::write_engine_config;
using vxtest::write_file;
using Json = nlohmann::json;

namespace {

// Every polling loop of these tests goes through here. The result is handed back, so a caller can
// assert on it and print the engine's error output when the time runs out.
bool wait_until(const std::function<bool()>& pred, int ms = 30000) {
    return vxtest::wait_until(pred, ms, vxtest::Poll::Sleep, 20);
}

// A refused connection, normal while the engine is still starting, arrives as an exception and
// counts as "not yet". So does a status other than 200. That lets wait_until call this again and
// again without ending the test.
bool answers(int port) {
    try {
        return RawHttp::once(port, "GET", "/health").status == 200;
    } catch (const std::exception&) {
        return false;
    }
}

// Makes a connection and asks for nothing, unlike answers(). After the engine has ended this is
// the stronger check: a port that still accepts but no longer replies would count as listening.
bool listening(int port) {
    try {
        RawHttp c(port);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The build passes the path of the test engine as a macro. It must expand to a string literal,
// since QStringLiteral takes nothing else.
const QString kFixture = QStringLiteral(VX_ENGINE_FIXTURE);

} // namespace

TEST(EngineProcess, TheTestEngineServesPricesAndStoresTheOffers) {
    QTemporaryDir dir;
    const int port = write_engine_config(dir.path(), {"alpha", "beta"});
    // alpha has offers for A only and beta for B only, so each also has parts it finds nothing
    // for, and C is found nowhere. One price is a JSON number and one a string, to show that both
    // kinds come through unchanged.
    write_file(dir.filePath("engine_fixture.json"), R"({"bots": {
        "alpha": {"offers": {"A": [{"supplier": "S1", "price": 12.0, "qty": 3}, {"supplier": "S2", "price": "14.50"}]}},
        "beta": {"offers": {"B": [{"supplier": "beta", "price": 7}]}}}})");
    RunningProgram engine(kFixture, {"bot"}, dir.path(), {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(wait_until([&] { return answers(port); })) << engine.err().toStdString();
    const vxtest::HttpReply r =
        RawHttp::json(port, "POST", "/bots/pn_list/append", R"({"pns": ["A", "B", "C"]})");
    ASSERT_EQ(r.status, 200) << r.body;
    // Declared outside the lambda so that the last reply is still there afterwards, both for the
    // failure message and for the checks below.
    Json done;
    // The bots search in their own time, so early replies may be incomplete. The same request is
    // sent again until the status says that all parts are done.
    ASSERT_TRUE(wait_until([&] {
        done = Json::parse(RawHttp::json(port, "POST", "/pn_price", R"({"pns": ["A", "B", "C"]})").body);
        return done["status"] == "completed";
    })) << done.dump();
    // Two scripted offers from alpha plus one placeholder from beta, which has nothing for A, make
    // three. The size is asserted first because the lines below index up to 2.
    const Json& a = done["results"]["A"]["items"];
    ASSERT_EQ(a.size(), 3u) << done.dump();
    EXPECT_EQ(a[0]["supplier"], "S1");
    EXPECT_EQ(a[0]["price"], 12.0);
    EXPECT_EQ(a[1]["price"], "14.50");
    // The whole object is compared, so an added, lost or renamed field fails too. The pk is part
    // number, supplier and price joined by blanks, here "A beta 0.01".
    EXPECT_EQ(
        a[2],
        Json::parse(R"j({"pn": "A", "desc": "", "supplier": "beta", "qty": null, "cond": null, "cert": null,
        "delivery": null, "location": "Not found (Vandrelix)", "price": 0.01, "host": "beta", "pk": "A beta 0.01",
        "state": 2, "link": ""})j"))
        << "the placeholder: supplier the label, 0.01, sent by the push step";
    // No site offers C, so each of the two bots adds one placeholder: 2.
    EXPECT_EQ(done["results"]["C"]["count"], 2);
    // Every offer is a row of ads.sqlite.
    sqlite3* db = nullptr;
    // Opened while the engine still runs, before the signal below. A second connection sees
    // committed rows only, so the offers have to be stored as they come and not at shutdown.
    ASSERT_EQ(sqlite3_open_v2(dir.filePath("ads.sqlite").toUtf8(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // Without the ORDER BY the order of the rows would not be fixed, and the comparison with a
    // list below could fail by chance.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT space_name, pk FROM vectors ORDER BY space_name, pk", -1, &st,
                                 nullptr),
              SQLITE_OK);
    QStringList rows;
    while (sqlite3_step(st) == SQLITE_ROW)
        rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) +
                    QLatin1Char('|') +
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    // The statement goes first: sqlite3_close refuses to close a connection that still has an
    // unfinalized one.
    sqlite3_finalize(st);
    sqlite3_close(db);
    // alpha gives 2 offers for A and a placeholder each for B and C, beta one row per part: 4 + 3
    // = 7. The price keeps its written form inside the pk, as 12.0, 14.50 and 7 show.
    EXPECT_EQ(rows,
              QStringList({"alpha|A S1 12.0", "alpha|A S2 14.50", "alpha|B alpha 0.01", "alpha|C alpha 0.01",
                           "beta|A beta 0.01", "beta|B beta 7", "beta|C beta 0.01"}));
    engine.signal(SIGTERM);
    EXPECT_EQ(engine.wait(30000), 0) << engine.err().toStdString();
}

TEST(EngineProcess, EachSignalEndsTheEngineWithZeroAndNothingLeft) {
    // Each signal gets a new folder and a new engine, so nothing left by one round can help or
    // disturb the next.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        QTemporaryDir dir;
        const int port = write_engine_config(dir.path(), {"alpha"});
        write_file(dir.filePath("engine_fixture.json"), R"({"bots": {"alpha": {"fetch_ms": 50}}})");
        RunningProgram engine(kFixture, {"bot"}, dir.path(), {"QT_QPA_PLATFORM=offscreen"});
        ASSERT_TRUE(wait_until([&] { return answers(port); })) << strsignal(sig);
        // Busy: a list being searched when the signal comes.
        RawHttp::json(port, "POST", "/bots/alpha/pn_list", R"({"pn_list": ["A", "B", "C", "D", "E", "F"]})");
        // Taken before the signal on purpose. Once the engine has ended, its orphans belong to
        // another parent and could no longer be found from its pid.
        const auto children = RunningProgram::descendants(engine.pid());
        engine.signal(sig);
        EXPECT_EQ(engine.wait(30000), 0) << strsignal(sig) << ": " << engine.err().toStdString();
        // Status 0 alone would not show how the engine ended. The two messages prove that the
        // signal was handled and that the server was stopped on the way out.
        EXPECT_TRUE(engine.err().contains(QStringLiteral("received: ending the engine"))) << strsignal(sig);
        EXPECT_TRUE(engine.err().contains(QStringLiteral("API server stopping"))) << strsignal(sig);
        for (qint64 c : children)
            EXPECT_FALSE(RunningProgram::alive(c)) << strsignal(sig) << ": process " << c << " left running";
        EXPECT_FALSE(listening(port)) << strsignal(sig);
    }
}

TEST(EngineProcess, AMonitorQmlThatFailsEnds255WithoutBotThreads) {
    QTemporaryDir dir;
    const int port = write_engine_config(dir.path(), {"alpha"});
    // A qml/main.qml beside the executable replaces the built-in one.
    QFile::copy(kFixture, dir.filePath("vx_engine_fixture"));
    // Gives the copy the mode of the original, with the execute bit it needs to be started.
    QFile::setPermissions(dir.filePath("vx_engine_fixture"), QFile::permissions(kFixture));
    write_file(dir.filePath("qml/main.qml"), "import QtQuick 2.15\nItem { this is not QML }\n");
    RunningProgram engine(dir.filePath("vx_engine_fixture"), {"bot"}, dir.path(),
                          {"QT_QPA_PLATFORM=offscreen"});
    // No signal is sent in this test: the engine has to end by itself once the window fails to
    // load.
    EXPECT_EQ(engine.wait(30000), 255) << engine.err().toStdString();
    EXPECT_TRUE(engine.err().contains("The monitor's QML gave no window")) << engine.err().toStdString();
    EXPECT_FALSE(engine.err().contains("Endless loop started")) << "no bot thread ran";
    EXPECT_TRUE(engine.err().contains("API server stopping"));
    EXPECT_FALSE(listening(port));
}

TEST(EngineProcess, RealMainBotWithoutEnabledHosts) {
    vxtest::InstalledProgram app;
    const int port = write_engine_config(app.dir(), {});
    RunningProgram engine(app.path("main"), {"bot"}, app.dir(), {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(wait_until([&] { return answers(port); })) << engine.err().toStdString();
    // The exact text is compared, including the order of keys and the final newline, not just the
    // parsed JSON.
    EXPECT_EQ(RawHttp::once(port, "GET", "/bots").body, "{\"bots\":[]}\n");
    EXPECT_EQ(RawHttp::once(port, "GET", "/config").body, "{\"available_days\":30,\"total_bots\":0}\n");
    engine.signal(SIGTERM);
    EXPECT_EQ(engine.wait(30000), 0) << engine.err().toStdString();
    EXPECT_TRUE(engine.err().contains(
        QStringLiteral("API server started in thread at http://127.0.0.1:%1").arg(port)));
    EXPECT_FALSE(engine.out().contains("Setting up logging")) << "the desktop's log set-up never runs";
}

TEST(EngineProcess, RealMainBotUnderTricklingAndIdleClientsAnswersAndEndsAtOnce) {
    vxtest::InstalledProgram app;
    const int port = write_engine_config(app.dir(), {});
    RunningProgram engine(app.path("main"), {"bot"}, app.dir(), {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(wait_until([&] { return answers(port); })) << engine.err().toStdString();
    // api-slowloris.py: 100 clients trickling a header block, 100 keep-alive clients idle.
    std::vector<int> clients;
    // Odd clients send a header block that stops inside the X-Slow value, so their request never
    // ends. Even clients send a complete request and then hold the connection open. That gives 100
    // of each.
    for (int i = 0; i < 200; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        const std::string start = i % 2 ? "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "
                                        : "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
        clients.push_back(fd);
    }
    for (int round = 0; round < 3; ++round) {
        // Starting at 1 in steps of 2 picks the unfinished requests and adds one byte to each
        // header. MSG_NOSIGNAL keeps SIGPIPE from killing the test if the server has already
        // closed a connection.
        for (size_t i = 1; i < clients.size(); i += 2)
            ::send(clients[i], "a", 1, MSG_NOSIGNAL);
        EXPECT_EQ(RawHttp::once(port, "GET", "/bots").body, "{\"bots\":[]}\n")
            << "a valid request is answered";
    }
    // All 200 sockets stay open until the engine has ended, so the time measured includes getting
    // rid of them. The wait allows far more than the 2000 ms limit, so a slow end is reported with
    // its time.
    QElapsedTimer t;
    t.start();
    engine.signal(SIGTERM);
    EXPECT_EQ(engine.wait(30000), 0) << engine.err().toStdString();
    EXPECT_LT(t.elapsed(), 2000) << "SIGTERM ends the engine whatever the clients do";
    for (int fd : clients)
        ::close(fd);
}

TEST(EngineProcess, AMissingOrBadConfigurationEndsWithOneNamingIt) {
    struct Case {
        const char* name;
        QByteArray api; // "" with noFile: no bot_config.json at all
        bool noFile;
        // Text that the error must contain. The configuration fields include their double quotes,
        // so the message has to name the field in quoted form.
        std::string names;
    };
    // The ports lie just below and well above the usable range of 1 to 65535. The host must be a
    // numeric address: a name is refused even if it would resolve, and 300 does not fit into one
    // part of an IPv4 address.
    const std::vector<Case> cases = {
        {"no bot_config.json", "", true, "bot_config.json"},
        {"port 0", R"({"port": 0})", false, "\"api.port\""},
        {"port too high", R"({"port": 70000})", false, "\"api.port\""},
        {"host a name", R"({"host": "localhost", "port": 5999})", false, "\"api.host\""},
        {"host no address", R"({"host": "300.1.1.1", "port": 5999})", false, "\"api.host\""},
    };
    for (const Case& c : cases) {
        vxtest::InstalledProgram app;
        if (!c.noFile)
            write_engine_config(app.dir(), {}, c.api);
        else
            write_file(app.path("bot_log.json"), R"({"bots": {}})");
        RunningProgram engine(app.path("main"), {"bot"}, app.dir(), {"QT_QPA_PLATFORM=offscreen"});
        EXPECT_EQ(engine.wait(30000), 1) << c.name;
        const std::string err = engine.err().toStdString();
        EXPECT_NE(err.find("The bot engine cannot start"), std::string::npos) << c.name << ": " << err;
        EXPECT_NE(err.find(c.names), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(err.find("API server started"), std::string::npos) << c.name;
        // 5999 is the port of the two host cases. An engine that reported the bad host but opened
        // the server anyway would be caught here.
        EXPECT_FALSE(listening(5999)) << c.name;
    }
}

TEST(EngineProcess, RelaunchThroughTmuxRunsTheEngineAsAChildAndEndsWithItsStatus) {
    QTemporaryDir root;
    // The blank and the quotes are the point of the name: the program's path has to survive being
    // put into a shell command for tmux.
    const QString dir = root.filePath(QStringLiteral("with blank and 'quote'"));
    QDir().mkpath(dir);
    RunningProgram::copy_build(dir);
    write_engine_config(dir, {});
    // The broken QML makes the child end on its own with 255, a status that the parent can hardly
    // return by accident.
    write_file(dir + QStringLiteral("/qml/main.qml"), "import QtQuick 2.15\nItem { broken( }\n");
    vxtest::FakeCommands fake;
    fake.add(QStringLiteral("tmux"));
    const QString program = dir + QStringLiteral("/main");
    RunningProgram parent(program, {"bot", "tmux"}, dir, {"QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(parent.wait(60000), 255)
        << "the child's status (its QML failed): " << parent.err().toStdString();
    const QStringList calls = fake.calls(QStringLiteral("tmux"));
    ASSERT_EQ(calls.size(), 3) << calls.join('\n').toStdString();
    // Each recorded call is one string with its arguments joined by the character 0x1f. Unlike a
    // blank, it does not occur in the arguments, so their borders stay visible. The old session is
    // killed before a new one is made under the same name.
    EXPECT_EQ(calls[0], QStringList({"kill-session", "-t", "morvane_session"}).join(QChar(0x1f)));
    const QStringList created = calls[1].split(QChar(0x1f));
    ASSERT_EQ(created.size(), 5);
    EXPECT_EQ(created.mid(0, 4), QStringList({"new-session", "-d", "-s", "morvane_session"}));
    // What a shell makes of the session's command: the program's path, then "session".
    QProcess sh;
    // The command is pasted unquoted into the script, so a real shell resolves its quoting. The
    // loop prints one line per word. Wrong quoting would split the path at its blanks and give
    // more than two lines.
    sh.start(QStringLiteral("/bin/sh"),
             {"-c", "for a in " + created[4] + "; do printf '%s\\n' \"$a\"; done"});
    ASSERT_TRUE(sh.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(sh.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
              QStringList({program, "session"}))
        << created[4].toStdString();
    EXPECT_EQ(calls[2], QStringList({"attach", "-t", "morvane_session"}).join(QChar(0x1f)));
    EXPECT_TRUE(parent.err().contains("The monitor's QML gave no window")) << "the child ran the engine";
}
