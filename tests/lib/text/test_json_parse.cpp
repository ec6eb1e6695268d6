// The faster reader against nlohmann's own (the oracle): the same value, member order and number
// kinds for good text, the same exception and message for bad text.
#include "lib/text/JsonParse.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

namespace {

using Json = nlohmann::ordered_json;

// Equal values of equal kinds at every level, members in the same order.
void expect_same(const Json& got, const Json& want, const std::string& where) {
    // The kind is compared first because nlohmann's == treats 1 and 1.0 as equal. A failed ASSERT
    // ends only this call, and callers further up go on with their next member.
    ASSERT_EQ(got.type(), want.type()) << where;
    if (got.is_object()) {
        ASSERT_EQ(got.size(), want.size()) << where;
        auto g = got.begin();
        // Both iterators advance together, so a member in another place fails on its key. The size
        // check above keeps g from running past its end.
        for (auto w = want.begin(); w != want.end(); ++w, ++g) {
            ASSERT_EQ(g.key(), w.key()) << where;
            expect_same(g.value(), w.value(), where + "." + w.key());
        }
    } else if (got.is_array()) {
        ASSERT_EQ(got.size(), want.size()) << where;
        for (size_t i = 0; i < got.size(); ++i)
            expect_same(got[i], want[i], where + "[" + std::to_string(i) + "]");
    } else {
        // Comparing the dumped text keeps -0.0 apart from 0.0, which == would not.
        EXPECT_EQ(got.dump(), want.dump()) << where;
    }
}

} // namespace

TEST(JsonParse, GoodTextReadsAsTheLibraryReadsIt) {
    // Several numbers sit where the kind changes: 18446744073709551615 is the largest unsigned
    // 64-bit value, and one more is read as a double. The same happens one below
    // -9223372036854775808 on the signed side.
    const char* const cases[] = {
        R"({"a": 1, "b": [1, 2.5, {}], "c": {}, "d": [], "e": null, "f": true, "g": false})",
        R"({"z": 1, "a": 2, "m": {"y": [[], [[]], {"q": {}}]}})",
        // a repeated key keeps its first place and takes the last value, at any depth
        R"({"k": 1, "x": 0, "k": {"k": [1], "j": 2, "k": [2, 3]}, "y": 3})",
        R"([-1, 0, 18446744073709551615, 18446744073709551616, -9223372036854775808,
            -9223372036854775809, 1e3, 1.0, -0.0, 0.1, 1.7976931348623157e308, 5e-324])",
        R"({"name": "J\u00f6rg", "emoji": "\ud83d\ude00", "raw": "Ä ö ß 😀 €", "esc": "\"\\\/\b\f\n\r\t"})",
        R"([0, -0, 7, -7, 999999999999999999, -999999999999999999, 1000000000000000000,
            -1000000000000000000, 1.5, -0.25e-3, 1E+2, 2e0, 0.0000001, 123456789.123456789e-5])",
        "[\"\", \" \", \"\\u0041\", \"tab\\t\", \"quote \\\" in\", \"del \x7f\", \"/\", \"[{,:}]\"]",
        R"({"": 1, " ": {"": []}})",
        R"("just text")",
        "  \n\t 42 \r\n",
        "null",
        "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[{\"deep\":[{}]}]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
        R"({"results": {"PN-1": {"status": "completed", "items": [{"host": "a", "price": 0.01,
            "qty": null}, {"host": "b", "price": 10, "qty": 2}]}, "PN-2": {"status": "still_searching",
            "pending_bots": [{"bot_id": "a", "current_page": 0, "total_pages": 50}]}}})",
    };
    for (const char* text : cases)
        expect_same(vx::text::parse_json(text), Json::parse(text), text);
    // nested past the quick reader's bound, up to the deepest nesting read (the object is one more
    // level)
    for (const int depth : {63, 64, 65, 200, vx::text::kMaxJsonDepth - 1}) {
        const std::string text = std::string(depth, '[') + "{\"a\": 1}" + std::string(depth, ']');
        expect_same(vx::text::parse_json(text), Json::parse(text), std::to_string(depth) + " levels");
    }
}

TEST(JsonParse, NestingDeeperThanTheBoundIsRefusedBeforeItIsBuilt) {
    // one level past the bound, an engine reply nested 200 000 deep (400 KB, also unclosed), and a
    // bound of the caller's own
    struct Case {
        std::string text;
        int bound;
    };
    const std::string deepReply = "{\"message\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
    // Opens 100000 objects and closes none, so the text is also incomplete. The depth error has to
    // win, which means the bound must act before the end of the text is reached.
    std::string objects;
    for (int i = 0; i < 100000; ++i)
        objects += "{\"k\": ";
    // Lists and objects count alike, and an empty innermost one is a level too: the first case has
    // kMaxJsonDepth lists plus {}, one too many. With a bound of 2, both [[[1]]] and the object
    // holding an object holding a list open a third level.
    const Case cases[] = {
        {std::string(vx::text::kMaxJsonDepth, '[') + "{}" + std::string(vx::text::kMaxJsonDepth, ']'),
         vx::text::kMaxJsonDepth},
        {std::string(vx::text::kMaxJsonDepth + 1, '[') + std::string(vx::text::kMaxJsonDepth + 1, ']'),
         vx::text::kMaxJsonDepth},
        {deepReply, vx::text::kMaxJsonDepth},
        {std::string(200000, '['), vx::text::kMaxJsonDepth},
        {objects, vx::text::kMaxJsonDepth},
        {"[[[1]]]", 2},
        {"{\"a\": {\"b\": [1.5e3, \"\\u00e9\"]}}", 2},
    };
    for (const Case& c : cases) {
        try {
            const Json j = vx::text::parse_json(c.text, c.bound);
            ADD_FAILURE() << c.text.substr(0, 40) << " read";
        } catch (const vx::text::JsonError& e) {
            // The message must name the bound that was passed in, so the last two cases say 2
            // rather than the default. Only the first 40 characters of the text are shown, as some
            // texts are hundreds of kilobytes long.
            EXPECT_EQ(std::string(e.what()), "JSON nested deeper than " + std::to_string(c.bound) + " levels")
                << c.text.substr(0, 40);
        }
    }
    // Exactly two levels pass with a bound of 2, so the bound itself is still allowed.
    EXPECT_EQ(vx::text::parse_json("[[1]]", 2), Json::parse("[[1]]"));
}

TEST(JsonParse, BadTextFailsAsTheLibraryFails) {
    // Not all of these are syntax errors: [1e400] is well formed but beyond the range of a double,
    // for which nlohmann throws out_of_range instead of parse_error. This is why the exception
    // type is compared along with the message.
    const char* const cases[] = {
        "",
        "   ",
        "{",
        "[1, 2",
        "{\"a\" 1}",
        "{\"a\": 1,}",
        "[1,]",
        "tru",
        "01",
        "1.",
        "-",
        "\"open",
        "\"bad \\x escape\"",
        "\"\xff\xfe\"",
        "\"\\ud83d alone\"",
        "{\"a\": 1} trailing",
        "[1e400]",
        "-a",
        "1.5.3",
        "1e",
        "1e+",
        ".5",
        "+1",
        "[1 2]",
        "{\"a\":1 \"b\":2}",
        "[true false]",
        "nul",
        "[1,,2]",
        "{\"a\"}",
        "1x",
        "[00]",
        "[-01]",
        "\"\x01\"",
        "[1]]",
        "{\"a\": [}",
        "{1: 2}",
        "\"tab\there\"",
        "// no comments\n1",
    };
    for (const char* text : cases) {
        // Declared anew for each text, so a reader that does not throw leaves its strings empty
        // instead of keeping those of the text before.
        std::string want, wantType, got, gotType;
        try {
            const Json j = Json::parse(text);
            ADD_FAILURE() << text << " read as " << j.dump();
        } catch (const std::exception& e) {
            want = e.what();
            // Through a reference to a polymorphic class, typeid gives the type actually thrown,
            // not std::exception.
            wantType = typeid(e).name();
        }
        try {
            const Json j = vx::text::parse_json(text);
            ADD_FAILURE() << text << " read as " << j.dump();
        } catch (const std::exception& e) {
            got = e.what();
            gotType = typeid(e).name();
        }
        // If the library itself accepted the text, there is nothing to compare with, and the test
        // stops here.
        ASSERT_FALSE(want.empty()) << text;
        // nlohmann's parse errors include the position and the text last read, so equal messages
        // also mean that both readers stopped at the same place.
        EXPECT_EQ(got, want) << text;
        EXPECT_EQ(gotType, wantType) << text;
    }
}
