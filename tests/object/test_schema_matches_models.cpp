// Every record class of the application against the live schema that db/schema.sql gives: its
// table, columns, types, NOT NULL rules, foreign keys and their delete rules.
#include "ItemTestFixture.h"
#include "lib/orm/SchemaCheck.h"

namespace {

using itemtest::ItemDbTest;

TEST_F(ItemDbTest, EveryRecordClassMatchesTheSchema) {
    const auto classes = orm::Registry::instance().models();
    ASSERT_GE(classes.size(), 14u) << "the settings store, customers, item lines and attached documents";
    const QStringList differences = orm::schema_differences(classes);
    EXPECT_TRUE(differences.isEmpty()) << differences.join('\n').toStdString();
}

} // namespace
