// JSON values as Qt values: each kind, and objects' names when many objects share them or one
// object has more names than are kept for reuse.
#include "lib/text/JsonVariant.h"
#include "lib/text/PyJson.h"

#include <QVariantList>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <vector>

namespace {
using Json = nlohmann::ordered_json;
}

TEST(JsonVariant, EachKindAndNestedValues) {
    const Json j = Json::parse(R"({"n": null, "t": true, "i": -3, "u": 18446744073709551615, "f": 0.5,
        "s": "Jörg", "a": [1, "x", {}], "o": {"deep": {"s": ""}}})");
    const QVariantMap m = vx::text::json_to_variant(j).toMap();
    ASSERT_EQ(m.size(), 8);
    EXPECT_FALSE(m[QStringLiteral("n")].isValid());
    EXPECT_EQ(m[QStringLiteral("t")], QVariant(true));
    EXPECT_EQ(m[QStringLiteral("i")], QVariant(qlonglong(-3)));
    EXPECT_EQ(m[QStringLiteral("u")], QVariant(qulonglong(18446744073709551615ULL)));
    EXPECT_EQ(m[QStringLiteral("f")], QVariant(0.5));
    EXPECT_EQ(m[QStringLiteral("s")], QVariant(QStringLiteral("Jörg")));
    EXPECT_EQ(m[QStringLiteral("a")],
              QVariant(QVariantList{qlonglong(1), QStringLiteral("x"), QVariantMap()}));
    EXPECT_EQ(m[QStringLiteral("o")].toMap()[QStringLiteral("deep")].toMap()[QStringLiteral("s")],
              QVariant(QString()));
}

TEST(JsonVariant, SharedAndManyNamesKeepEveryMember) {
    // Rows of the same names, and rows of names of their own beyond the reused ones.
    Json rows = Json::array();
    for (int r = 0; r < 60; ++r) {
        Json row = Json::object();
        for (int k = 0; k < 50; ++k)
            row[(k % 2 ? "shared" : "own" + std::to_string(r) + "_") + std::to_string(k)] = r * 100 + k;
        rows.push_back(row);
    }
    const QVariantList got = vx::text::json_to_variant(rows).toList();
    ASSERT_EQ(got.size(), 60);
    for (int r = 0; r < 60; ++r) {
        const QVariantMap m = got[r].toMap();
        ASSERT_EQ(m.size(), 50) << r;
        for (int k = 0; k < 50; ++k) {
            const QString name =
                (k % 2 ? QStringLiteral("shared") : QStringLiteral("own%1_").arg(r)) + QString::number(k);
            EXPECT_EQ(m.value(name), QVariant(qlonglong(r * 100 + k))) << r << " " << name.toStdString();
        }
    }
}

TEST(JsonVariant, RecordListsReadAsAnyList) {
    const char* const cases[] = {
        R"([{"supplier": "a", "pn": "P1", "status": "Found"}, {"supplier": "b", "pn": "P1", "status": "Found"},
            {"supplier": "b", "pn": "P2", "status": "No results"}, {"supplier": "b", "pn": "P2", "status": "No results"}])",
        // other shapes, texts changing places, values of other kinds where texts were, non-records
        R"([{"a": "x", "b": "y"}, {"b": "x", "a": "y"}, {"a": 1, "b": null}, {"a": "x"}, {"c": "x", "a": "x", "b": "y"},
            "x", ["x", {"a": "x"}], null, {}, {"a": {"a": "x"}, "b": "x"}, {"a": "", "b": ""}, {"a": "", "b": "J\u00f6rg"}])",
        // members that are not texts ahead of or between texts, in records longer than the ones before
        R"([{"qty": 2, "pn": "AB-1"}])",
        R"([{"bot_id": "b1", "desc": "d", "pn": "AB-1", "price": 12.5, "qty": 2, "supplier": "s"},
            {"bot_id": "b1", "desc": "d", "pn": "AB-2", "price": 1, "qty": 3, "supplier": "s"}])",
        R"([{"a": "x"}, {"n1": 1, "n2": 2.5, "n3": true, "n4": null, "n5": [], "n6": {}, "a": "x", "b": "y"}])",
        R"([{"a": 1, "b": "x", "c": 2, "d": "y", "e": 3, "f": "z"}, {"a": "x", "b": 1, "c": "y", "d": 2, "e": "z", "f": 3, "g": "w"}])",
        R"([{}, {"a": 1}, {"a": 1, "b": 2, "c": 3, "d": "x"}, {"d": "x"}, {"a": "x", "b": "x", "c": "x", "d": "x", "e": "x"}])",
        "[]",
        R"({"a": "x"})",
        R"("x")",
    };
    for (const char* text : cases) {
        const Json j = Json::parse(text);
        EXPECT_EQ(vx::text::json_records_to_variant(j), vx::text::json_to_variant(j).toList()) << text;
    }
}

namespace {

// A value of `depth` nested lists (or mappings) around 1. `levels` keeps every level, so that
// the value is freed one level at a time (release_levels) rather than by a recursion as deep.
QVariant nested(int depth, bool maps, std::vector<QVariant>& levels) {
    QVariant v = qlonglong(1);
    for (int i = 0; i < depth; ++i) {
        v = maps ? QVariant(QVariantMap{{QStringLiteral("k"), v}}) : QVariant(QVariantList{v});
        levels.push_back(v);
    }
    return v;
}

void release_levels(std::vector<QVariant>& levels) {
    for (auto it = levels.rbegin(); it != levels.rend(); ++it)
        *it = QVariant();
}

} // namespace

// Both ways the converter takes what the readers take (kMaxJsonDepth levels) and refuses what is
// deeper with JsonError, at any depth (a settings document 100 000 lists deep once ran the stack
// out while it was converted for storing).
TEST(JsonVariant, NestingBeyondTheReadersBoundIsRefusedBothWays) {
    struct Case {
        int depth;
        bool maps;
        bool converts;
    };
    const std::vector<Case> cases = {
        {vx::text::kMaxJsonDepth, false, true},
        {vx::text::kMaxJsonDepth, true, true},
        {vx::text::kMaxJsonDepth + 1, false, false},
        {vx::text::kMaxJsonDepth + 1, true, false},
        {100000, false, false},
        {100000, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.depth) + (c.maps ? " mappings" : " lists"));
        std::vector<QVariant> levels;
        {
            const QVariant value = nested(c.depth, c.maps, levels);
            if (c.converts) {
                const Json j = vx::text::variant_to_json(value);
                EXPECT_EQ(vx::text::json_to_variant(j), value) << "converts back to the same value";
            } else {
                EXPECT_THROW(vx::text::variant_to_json(value), vx::text::JsonError);
                EXPECT_THROW(vx::text::variant_to_json(QVariantMap{{QStringLiteral("setting"), value}}),
                             vx::text::JsonError);
            }
        }
        release_levels(levels);
        // The other way: the same nesting as a JSON value (built and freed without recursion).
        Json j = c.maps ? Json::object() : Json::array();
        Json* inner = &j;
        for (int i = 1; i < c.depth; ++i) {
            if (c.maps)
                inner = &((*inner)["k"] = Json::object());
            else
                inner = &inner->emplace_back(Json::array());
        }
        if (c.maps)
            (*inner)["k"] = 1;
        else
            inner->push_back(1);
        if (c.converts)
            EXPECT_NO_THROW(vx::text::json_to_variant(j));
        else
            EXPECT_THROW(vx::text::json_to_variant(j), vx::text::JsonError);
    }
}
