// Our JSON writer against Python's json module itself (the oracle), and the bounded reader.
#include "lib/text/PyJson.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using vx::text::JsonStyle;

namespace {

// What python3's json.dumps writes for the JSON text (indent None or 4).
std::string python_dumps(const std::string& text, bool indent) {
    // The JSON text travels through stdin, so quotes and backslashes in a case need no shell or
    // argument escaping. The scripts use sys.stdout.write because print would add a newline and
    // every comparison would fail on it.
    QProcess p;
    const QString script = indent ? QStringLiteral("import json,sys; sys.stdout.write(json.dumps("
                                                   "json.loads(sys.stdin.read()), indent=4))")
                                  : QStringLiteral("import json,sys; sys.stdout.write(json.dumps("
                                                   "json.loads(sys.stdin.read())))");
    p.start(QStringLiteral("python3"), {QStringLiteral("-c"), script});
    p.waitForStarted();
    p.write(QByteArray::fromStdString(text));
    // sys.stdin.read() returns at end of input, so the channel must be closed before the wait.
    // Left open, python3 would keep reading until the 20 seconds run out.
    p.closeWriteChannel();
    p.waitForFinished(20000);
    return p.readAllStandardOutput().toStdString();
}

} // namespace

TEST(PyJson, BothFormsEqualPythonsOutput) {
    // Without python3 there is no oracle to compare with, so the test is skipped rather than
    // failed.
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        GTEST_SKIP() << "python3 not installed";
    // Points where a writer easily departs from Python: 1e3 becomes 1000.0, 1e-5 becomes 1e-05,
    // 1e16 becomes 1e+16, 2.50 becomes 2.5, and an integer stays an integer. A repeated key keeps
    // its first place and takes its last value, so the last case gives {"dup": 3, "other": 2}.
    const std::vector<std::string> cases = {
        R"({"a": 1, "b": [1, 2.5, {}], "c": {}, "d": [], "e": null, "f": true, "g": false})",
        R"({"name": "J\u00f6rg \u00c4", "emoji": "\ud83d\ude00", "raw": "Ä ö ß 😀 €"})",
        R"({"ctl": "\u0001\u001f\u007f\b\f\n\r\t\"\\/", "k\u00e9y": "v"})",
        R"([1e3, 1.0, 0.1, 1e-5, 1e16, 1.5e20, 123456789012345678, -0.0, 2.50, 100000.0])",
        R"({"z": 1, "a": 2, "m": {"y": [[], [[]], {"q": {}}]}})",
        R"("just text")",
        R"(-12)",
        R"([])",
        R"({"dup": 1, "other": 2, "dup": 3})",
    };
    for (const std::string& c : cases) {
        // The raw text is read by json_loads here and by json.loads in Python, so a mismatch may
        // come from the reader as well as from the writer.
        const auto v = vx::text::json_loads(c);
        EXPECT_EQ(vx::text::py_json_dumps(v, JsonStyle::Compact), python_dumps(c, false)) << c;
        EXPECT_EQ(vx::text::py_json_dumps(v, JsonStyle::Indent4), python_dumps(c, true)) << c;
    }
}

TEST(PyJson, NonFiniteFloatsAndInvalidUtf8) {
    // Built in code because JSON text has no spelling for these floats.
    nlohmann::ordered_json v = nlohmann::ordered_json::array();
    v.push_back(std::numeric_limits<double>::quiet_NaN());
    v.push_back(std::numeric_limits<double>::infinity());
    v.push_back(-std::numeric_limits<double>::infinity());
    // The literal is split because b is a hex digit and would be taken into the \xff escape. The
    // byte 0xff cannot occur in UTF-8, so the writer puts U+FFFD in its place.
    v.push_back(std::string("a\xff"
                            "b"));
    EXPECT_EQ(vx::text::py_json_dumps(v), R"([NaN, Infinity, -Infinity, "a\ufffdb"])");
}

TEST(JsonLoads, ErrorsNameTheirPlaceAndDepthIsBounded) {
    struct Case {
        const char* name;
        std::string text;
        const char* expectPart; // nullptr: parses
    };
    const std::vector<Case> cases = {
        {"trailing comma", "{\n  \"a\": 1,\n}", "line 3 column 1"},
        {"not json", "hello", "line 1 column 1"},
        {"empty", "", "JSON syntax error"},
        {"nesting at the limit", std::string(256, '[') + std::string(256, ']'), nullptr},
        {"nesting past the limit", std::string(257, '[') + std::string(257, ']'), "nested deeper than 256"},
        {"very deep", std::string(200000, '['), "nested deeper than 256"},
        // numbers beyond a double: no value, the same error as any other unreadable text
        {"number past a double", "[{\"pn\":\"AB-1\",\"qty\":1e400}]", "JSON number out of range"},
        {"negative number past a double", "{\"price\": -1e400}", "JSON number out of range"},
        {"largest double", "[1.7976931348623157e308, 5e-324, 1e-400]", nullptr},
    };
    for (const Case& c : cases) {
        if (!c.expectPart) {
            EXPECT_NO_THROW(vx::text::json_loads(c.text)) << c.name;
            continue;
        }
        // ADD_FAILURE records the miss without throwing, so the remaining cases still run. An
        // exception of another type is not caught here and fails the test.
        try {
            vx::text::json_loads(c.text);
            ADD_FAILURE() << c.name << ": parsed";
        } catch (const vx::text::JsonError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expectPart), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
}
