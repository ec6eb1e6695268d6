// Values printed as Python prints them, and values nested deeper than any JSON text that is read
// (an engine reply 200 000 deep) printed within a bounded stack.
#include "lib/text/PyJson.h"
#include "lib/text/PyText.h"

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;

Json nested(int depth, bool objects) {
    Json j = Json::array();
    for (int i = 0; i < depth; ++i) {
        Json outer = objects ? Json::object() : Json::array();
        if (objects)
            outer["k"] = std::move(j);
        else
            outer.push_back(std::move(j));
        j = std::move(outer);
    }
    return j;
}

} // namespace

TEST(PyText, ValuesAsPythonWritesThem) {
    const struct {
        const char* json;
        const char* str;
        const char* repr;
    } cases[] = {
        {"null", "None", "None"},
        {"true", "True", "True"},
        {"-3", "-3", "-3"},
        {"12.5", "12.5", "12.5"},
        {"1e22", "1e+22", "1e+22"},
        {R"("it's")", "it's", R"("it's")"},
        {R"("a\nb")", "a\nb", R"('a\nb')"},
        {R"(["A1", 2, null])", "['A1', 2, None]", "['A1', 2, None]"},
        {R"({"status": "ok", "bots": {"b": [1, {}]}})", "{'status': 'ok', 'bots': {'b': [1, {}]}}",
         "{'status': 'ok', 'bots': {'b': [1, {}]}}"},
    };
    for (const auto& c : cases) {
        const Json j = Json::parse(c.json);
        EXPECT_EQ(vx::text::py_str(j).toStdString(), c.str) << c.json;
        EXPECT_EQ(vx::text::py_repr(j).toStdString(), c.repr) << c.json;
    }
}

TEST(PyText, DeepValuesAreCutAtTheReadingBound) {
    // As deep as a reply may be read: printed whole.
    const Json readable = nested(vx::text::kMaxJsonDepth - 1, false);
    const QString whole = vx::text::py_repr(readable);
    EXPECT_EQ(whole, QString(vx::text::kMaxJsonDepth, QLatin1Char('[')) +
                         QString(vx::text::kMaxJsonDepth, QLatin1Char(']')));
    // Deeper (made in code, never read from text): cut where the bound is reached.
    for (const bool objects : {false, true}) {
        const QString cut = vx::text::py_repr(nested(200000, objects));
        EXPECT_LT(cut.size(), 10 * vx::text::kMaxJsonDepth) << objects;
        EXPECT_TRUE(cut.contains(QLatin1String(objects ? "{...}" : "[...]"))) << objects;
        EXPECT_EQ(cut.count(QLatin1Char(objects ? '{' : '[')), cut.count(QLatin1Char(objects ? '}' : ']')));
    }
}
