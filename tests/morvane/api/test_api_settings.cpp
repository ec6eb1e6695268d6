// The member "api" of bot_config.json: defaults, values taken, and the errors that name it.
#include "morvane/config/ApiSettings.h"
#include "morvane/config/BotConfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace morvane::config;

namespace {

// Builds a whole config around the text given for "api" and loads it, after which api_settings(),
// which takes no argument, answers from it. Each case must therefore load before it asks. Empty
// bytes leave the member out, while the text "null" writes it with a JSON null.
void load(const QTemporaryDir& dir, const QByteArray& api) {
    const QString path = dir.filePath(QStringLiteral("bot_config.json"));
    QFile f(path);
    // In this void helper a failed ASSERT leaves only load(), so the calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("{\"silent\": true, \"account\": {}, \"hosts\": {\"custom_enabled\": []}" +
            (api.isEmpty() ? QByteArray() : ", \"api\": " + api) + "}");
    // Closed before loading, so that the buffered bytes are in the file when it is opened again by
    // path.
    f.close();
    load_config(path);
}

} // namespace

TEST(ApiSettings, DefaultsAndValues) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray api;
        QString host;
        int port;
        QStringList origins;
        QString token;
    };
    const std::vector<Case> cases = {
        {"no member", "", "127.0.0.1", 5000, {}, ""},
        {"null", "null", "127.0.0.1", 5000, {}, ""},
        {"empty", "{}", "127.0.0.1", 5000, {}, ""},
        {"all",
         R"({"host": "0.0.0.0", "port": 5050, "allowed_origins": ["http://127.0.0.1:8080"], "token": "t"})",
         "0.0.0.0",
         5050,
         {"http://127.0.0.1:8080"},
         "t"},
        {"IPv6 loopback", R"({"host": "::1", "port": 1})", "::1", 1, {}, ""},
        {"highest port", R"({"port": 65535})", "127.0.0.1", 65535, {}, ""},
    };
    for (const Case& c : cases) {
        load(dir, c.api);
        const ApiSettings s = api_settings();
        EXPECT_EQ(s.host, c.host) << c.name;
        EXPECT_EQ(s.port, c.port) << c.name;
        EXPECT_EQ(s.allowed_origins, c.origins) << c.name;
        EXPECT_EQ(s.token, c.token) << c.name;
    }
}

TEST(ApiSettings, BadValuesNameTheMember) {
    QTemporaryDir dir;
    struct Case {
        QByteArray api;
        std::string names;
    };
    // The ports 0 and 65536 lie just outside the range whose ends, 1 and 65535, are accepted in
    // the test above. A port is not converted: "5000" and 5000.5 are refused. A host name is
    // refused even when it is "localhost", and an unknown member such as "prot" is named itself.
    const std::vector<Case> cases = {
        {R"({"port": 0})", "\"api.port\""},
        {R"({"port": 65536})", "\"api.port\""},
        {R"({"port": -1})", "\"api.port\""},
        {R"({"port": "5000"})", "\"api.port\""},
        {R"({"port": 5000.5})", "\"api.port\""},
        {R"({"host": "localhost"})", "\"api.host\""},
        {R"({"host": "example.com"})", "\"api.host\""},
        {R"({"host": "256.1.1.1"})", "\"api.host\""},
        {R"({"host": ""})", "\"api.host\""},
        {R"({"host": 127})", "\"api.host\""},
        {R"({"allowed_origins": "http://a"})", "\"api.allowed_origins\""},
        {R"({"allowed_origins": [1]})", "\"api.allowed_origins\""},
        {R"({"token": 5})", "\"api.token\""},
        {R"({"prot": 5000})", "\"api.prot\""},
        {R"([5000])", "\"api\""},
    };
    for (const Case& c : cases) {
        // Loading stays outside the try block, so a ConfigError from load_config() fails the test;
        // the error has to come from api_settings().
        load(dir, c.api);
        try {
            api_settings();
            ADD_FAILURE() << c.api.toStdString() << " was taken";
        } catch (const morvane::ConfigError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.names), std::string::npos) << what;
            EXPECT_NE(what.find("bot_config.json"), std::string::npos) << what;
        }
    }
    // The row with token 5 shows that a number is refused; this longer number can be searched for
    // in the message.
    load(dir, R"({"token": 12345})");
    try {
        api_settings();
    } catch (const morvane::ConfigError& e) {
        EXPECT_EQ(std::string(e.what()).find("12345"), std::string::npos) << "a token is never shown";
    }
}
