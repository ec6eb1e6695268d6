// A descriptor that drifted from db/schema.sql (a column renamed in the descriptor, a reference
// declared with another delete rule, a type changed) is named by the schema check, while the
// same table stays correct for the classes that agree with it.
#include "OrmTestModels.h"
#include "lib/orm/SchemaCheck.h"

using namespace orm;

namespace {

class SchemaDrift : public ormtest::OrmDbTest {};

TEST_F(SchemaDrift, ADescriptorThatDriftedFromTheSchemaIsNamed) {
    static const ModelMeta& drifted = ModelBuilder("TDriftedContact", "contact")
                                          .auto_pk("id", "id")
                                          .text("_contact", "contact")
                                          .text("_mail", "mail") // the column is "email"
                                          .text("_phone", "phone")
                                          .floating("_date", "date") // a date column
                                          .reference("_company", "company_id", "TCompany", OnDelete::Cascade)
                                          .build();
    const QStringList differences = schema_differences({&drifted, &ormtest::meta("TContact")});
    const QStringList expected = {
        "TDriftedContact._mail (column contact.mail): the column does not exist",
        "TDriftedContact._date (column contact.date): type date, declared float8",
        "TDriftedContact._company (column contact.company_id): deletes NO ACTION, declared CASCADE",
    };
    EXPECT_EQ(differences, expected) << differences.join('\n').toStdString();
    EXPECT_TRUE(schema_differences({&ormtest::meta("TContact")}).isEmpty());
    const QStringList alone = schema_differences({&drifted});
    EXPECT_TRUE(alone.contains("column contact.email is declared by no record class"))
        << alone.join('\n').toStdString();
}

} // namespace
