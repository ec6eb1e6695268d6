// The test control socket as a peer sees it: requests over a real local socket, a QML object of a
// real engine invoked with its arguments, and the bounds on what one line may hold (nesting depth,
// length) answered as refusals while the desktop stays up and keeps answering.
#include "GuiTestSupport.h"
#include "gui/TestControl.h"
#include "support/ScopedEnv.h"

#include <QLocalSocket>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace {

using Json = nlohmann::json;

class TestControlSocket : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        env =
            std::make_unique<vxtest::ScopedEnv>("VANDRELIX_TEST_CONTROL", dir.filePath("ctl").toLocal8Bit());
        // A QML object whose function tells how deep the value it was handed nests.
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.15\nQtObject { function depth(v) { var d = 0;"
                          " while (Array.isArray(v)) { ++d; v = v.length ? v[0] : null; } return d; } }",
                          QUrl());
        probe.reset(component.create());
        ASSERT_TRUE(probe) << component.errorString().toStdString();
        engine.rootContext()->setContextProperty(QStringLiteral("probe"), probe.get());
        control = gui::TestControl::start_from_environment(&owner, &engine);
        ASSERT_TRUE(control);
        socket.connectToServer(dir.filePath("ctl"));
        ASSERT_TRUE(guitest::wait_until([this] { return socket.state() == QLocalSocket::ConnectedState; }));
    }

    // Sends one line and waits for the one-line answer (or for the peer to drop the connection).
    Json ask(const QByteArray& line) {
        socket.write(line + '\n');
        socket.flush();
        const bool answered = guitest::wait_until(
            [this] { return socket.canReadLine() || socket.state() == QLocalSocket::UnconnectedState; },
            60000);
        EXPECT_TRUE(answered) << "the control socket answers every line";
        if (!socket.canReadLine())
            return Json();
        return Json::parse(socket.readLine().toStdString());
    }

    static QByteArray invoke_nested(int depth) {
        return R"({"op":"invoke","context":"probe","method":"depth","args":[)" + QByteArray(depth, '[') +
               QByteArray(depth, ']') + "]}";
    }

    QTemporaryDir dir;
    std::unique_ptr<vxtest::ScopedEnv> env;
    QQmlEngine engine;
    std::unique_ptr<QObject> probe;
    QObject owner;
    gui::TestControl* control = nullptr;
    QLocalSocket socket;
};

TEST_F(TestControlSocket, DeeplyNestedArgumentsAreRefusedAndTheSocketKeepsAnswering) {
    struct Case {
        const char* why;
        int depth; // arrays inside the one argument
        bool ok;
        int value; // the depth the QML function saw
    } cases[] = {
        {"a shallow argument reaches the function", 3, true, 3},
        {"at the bound (object, args, the argument's arrays)", 254, true, 254},
        {"one past the bound", 255, false, 0},
        {"50 000 levels", 50000, false, 0},
    };
    for (const Case& c : cases) {
        const Json reply = ask(invoke_nested(c.depth));
        ASSERT_TRUE(reply.is_object()) << c.why;
        EXPECT_EQ(reply.value("ok", !c.ok), c.ok) << c.why << ": " << reply.dump();
        if (c.ok)
            EXPECT_EQ(reply.value("value", -1), c.value) << c.why;
        else
            EXPECT_NE(reply.value("error", std::string()).find("nested deeper than 256"), std::string::npos)
                << c.why << ": " << reply.dump();
    }
    EXPECT_EQ(ask(R"({"op":"find","name":"nothing"})"), Json({{"ok", true}, {"count", 0}}))
        << "the desktop is still up and serving the same connection";
}

TEST_F(TestControlSocket, ALineLongerThanTheCapIsRefusedAndSkipped) {
    // More than the cap before any newline, then the end of that line and a valid request.
    socket.write(QByteArray(int(gui::TestControl::kMaxRequestBytes) + 100000, ' '));
    const Json reply = ask(R"({"op":"find","name":"x"})");
    EXPECT_EQ(reply.value("ok", true), false) << reply.dump();
    EXPECT_NE(reply.value("error", std::string()).find("longer than"), std::string::npos) << reply.dump();
    EXPECT_EQ(ask(R"({"op":"find","name":"x"})"), Json({{"ok", true}, {"count", 0}}))
        << "the next line is served on the same connection";
}

TEST_F(TestControlSocket, AClientThatTricklesOrFallsSilentHoldsNoOtherClient) {
    QLocalSocket slow, silent;
    for (QLocalSocket* s : {&slow, &silent})
        s->connectToServer(dir.filePath("ctl"));
    ASSERT_TRUE(guitest::wait_until([&] {
        return slow.state() == QLocalSocket::ConnectedState && silent.state() == QLocalSocket::ConnectedState;
    }));
    silent.write(R"({"op":"find",)");
    silent.flush();
    const QByteArray request = R"({"op":"find","name":"x"})";
    for (int i = 0; i < request.size(); ++i) {
        slow.write(request.mid(i, 1));
        slow.flush();
        EXPECT_EQ(ask(R"({"op":"find","name":"y"})"), Json({{"ok", true}, {"count", 0}}))
            << "served while another client has sent " << i + 1 << " bytes of its line";
    }
    slow.write("\n");
    ASSERT_TRUE(guitest::wait_until([&] { return slow.canReadLine(); }, 60000))
        << "the trickled line is answered";
    EXPECT_EQ(Json::parse(slow.readLine().toStdString()), Json({{"ok", true}, {"count", 0}}));
}

} // namespace
