// Gmail's REST answers from the stored hostile stand-in (tests/fixtures/hostile), run by python3 on
// 127.0.0.1.
#include "lib/text/PyJson.h"
#include "plugin/GmailAuth.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace plugin::gmail;
using Json = nlohmann::ordered_json;

// The stored stand-in (python3) whose first answer stops inside its header block and whose second
// is a whole 200 with an empty body: the first is an error that says the answer came incomplete;
// the second reads as {}, which names no message id, so the send step does not confirm it (the
// cases of Gmail.RepliesAnswerTheirTextsAndSendOnlyWhenAllowed).
TEST(GmailAnswers, TheStoredCutAnswerIsAnErrorNotAnEmptyReply) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 not installed";
    const int port = vxtest::free_port();
    QProcess standIn;
    standIn.start(
        QStringLiteral("python3"),
        {vxtest::fixture(QStringLiteral("hostile/gmail-send-cut-header.py")), QString::number(port)});
    ASSERT_TRUE(standIn.waitForStarted());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!vxtest::listening_on(port) && std::chrono::steady_clock::now() < deadline &&
           standIn.state() == QProcess::Running)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(vxtest::listening_on(port)) << standIn.readAllStandardError().toStdString();
    Credentials c;
    c.token = "at-cached";
    c.expiry = QDateTime::currentDateTimeUtc().addSecs(3600);
    Service rest(c, dir.filePath("t2"), QStringLiteral("http://127.0.0.1:%1").arg(port), 5);
    const Json body{{"raw", "eA=="}, {"threadId", "t-n1"}};
    try {
        const Json sent = rest.post("me/messages/send", body);
        ADD_FAILURE() << "a cut answer was read as " << sent.dump();
    } catch (const GmailError& e) {
        EXPECT_STREQ(e.what(), "Gmail's answer came incomplete: The answer ended inside its header block");
    }
    EXPECT_EQ(rest.post("me/messages/send", body), Json::object()) << "a whole empty answer";
    EXPECT_TRUE(standIn.waitForFinished(10000)) << "both answers were taken";
}
