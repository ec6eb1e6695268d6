/*
 * Checks that DotDict reads, writes and deletes keys by name while it stays usable as a
 * QVariantMap. Reading a missing key is quiet, deleting one throws.
 */
#include "utils/DotDict.h"

#include <gtest/gtest.h>

using utils::DotDict;

TEST(DotDict, MemberReadGivesTheKeyOrNoValue) {
    const DotDict d{{"name", "FAA"}, {"count", 3}};
    EXPECT_EQ(d.attr("name").toString(), "FAA");
    EXPECT_EQ(d.attr("count").toInt(), 3);
    EXPECT_FALSE(d.attr("missing").isValid()) << "a missing key reads as no value, without error";
}

TEST(DotDict, MemberWriteAndDelete) {
    DotDict d;
    d.setAttr("a", 1);
    EXPECT_TRUE(d.contains("a"));
    d.delAttr("a");
    EXPECT_FALSE(d.contains("a"));
    EXPECT_THROW(d.delAttr("a"), utils::DotDictKeyError) << "deleting a missing key is a key error";
}

TEST(DotDict, IsAMappingAndKeepsItsOperations) {
    QVariantMap inner{{"x", 5}};
    // Two keys carry the names of map operations, to show that stored keys and member functions do
    // not get in each other's way.
    DotDict d(QVariantMap{{"value", "v"}, {"contains", "c"}, {"nested", inner}});
    // Keys named like the mapping's operations stay plain keys.
    EXPECT_EQ(d.attr("value").toString(), "v");
    EXPECT_TRUE(d.contains("contains"));
    EXPECT_EQ(d.size(), 3);
    // Nested mappings are not converted, but can be wrapped.
    EXPECT_EQ(d.attr("nested").type(), QVariant::Map);
    EXPECT_EQ(d.sub("nested").attr("x").toInt(), 5);
    // Wrapping a value that is no map, here the string "v", gives an empty DotDict instead of an
    // error.
    EXPECT_TRUE(d.sub("value").isEmpty());
    // Binds without a cast, so a DotDict can be passed where a QVariantMap is expected.
    const QVariantMap& asMap = d;
    EXPECT_EQ(asMap.value("value").toString(), "v");
    EXPECT_EQ(d.toVariant().toMap().size(), 3);
    EXPECT_STREQ(DotDict::DESCRIPTION, "dot.notation access to dictionary attributes");
}
