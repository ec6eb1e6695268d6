// The descriptor tables against the live schema: the test models agree with db/schema.sql, and
// each kind of drift made on the database side (a renamed or retyped column, a changed NOT NULL
// rule, a lost or changed foreign key, a missing table) is named.
#include "OrmTestModels.h"
#include "lib/orm/SchemaCheck.h"

using namespace orm;

namespace {

// The registered descriptors are compared with live databases, and the reported lines are checked
// word for word. One test expects no difference on the fixture's database; the other takes a list
// of alterations, applies each to a database of its own and points the layer's default connection
// there. That connection is shared state, so it is closed around each switch and set back to the
// fixture's database at the end.
class Schema : public ormtest::OrmDbTest {};

QString joined(const QStringList& l) {
    return l.join(QLatin1Char('\n'));
}

TEST_F(Schema, EveryTestModelMatchesTheLiveSchema) {
    const QStringList differences = schema_differences(Registry::instance().models());
    EXPECT_TRUE(differences.isEmpty()) << joined(differences).toStdString();
}

TEST_F(Schema, EachDriftOnTheDatabaseSideIsNamed) {
    struct Case {
        const char* name;
        std::string alteration;
        QStringList expected; // lines (or parts of lines) the check must report
    };
    // The expected lines depend on which side knows the column. A renamed column gives two, one
    // for the declared name that is gone and one for the new name nobody declares; an added
    // reference gives just the undeclared column. The dropped constraints go by the name
    // PostgreSQL gives an unnamed foreign key: table, column, then fkey.
    const std::vector<Case> cases = {
        {"renamed column",
         "ALTER TABLE company RENAME COLUMN city TO town",
         {"TCompany._city (column company.city): the column does not exist",
          "column company.town is declared by no record class"}},
        {"retyped column",
         "ALTER TABLE company ALTER COLUMN date TYPE timestamptz",
         {"TCompany._date (column company.date): type timestamptz, declared date"}},
        {"NOT NULL dropped",
         "ALTER TABLE contact ALTER COLUMN email DROP NOT NULL",
         {"TContact._email (column contact.email): accepts NULL, declared NOT NULL"}},
        {"NOT NULL added",
         "ALTER TABLE rfq ALTER COLUMN remarks SET NOT NULL",
         {"TRFQ._remarks (column rfq.remarks): NOT NULL, declared to accept no value"}},
        {"delete rule changed",
         "ALTER TABLE rfq_item_rel DROP CONSTRAINT rfq_item_rel_rfq_id_fkey; ALTER TABLE rfq_item_rel ADD "
         "FOREIGN KEY (rfq_id) REFERENCES rfq (id) ON DELETE CASCADE",
         {"TRFQItem._trans (column rfq_item_rel.rfq_id): deletes CASCADE, declared SET NULL"}},
        {"foreign key lost",
         "ALTER TABLE contact DROP CONSTRAINT contact_company_id_fkey",
         {"TContact._company (column contact.company_id): declared as a reference, but the column has no "
          "foreign key"}},
        {"foreign key to another table",
         "ALTER TABLE contact DROP CONSTRAINT contact_company_id_fkey; ALTER TABLE contact ADD FOREIGN KEY "
         "(company_id) REFERENCES logo (id)",
         {"TContact._company (column contact.company_id): refers to logo.id, declared company.id"}},
        {"undeclared foreign key",
         "ALTER TABLE company ADD COLUMN logo_id integer REFERENCES logo (id)",
         {"column company.logo_id is declared by no record class"}},
        {"key without identity",
         "ALTER TABLE logo ALTER COLUMN id DROP IDENTITY",
         {"TLogo.id (column logo.id): declared as a generated key, but the column has no identity"}},
        {"missing table", "DROP TABLE logo", {"TLogo: table logo does not exist"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new database per case keeps alterations from adding up; otherwise the renamed column
        // would appear in the cases after it too.
        vxtest::TestDatabase db;
        vxtest::pg_exec(c.alteration, db.name());
        // Closed before configuring, so that the check cannot go on over a connection to the
        // previous database.
        orm::close_connection();
        orm::configure(QStringLiteral("default"), db.conninfo());
        const QStringList differences = schema_differences(Registry::instance().models());
        // QStringList::contains compares whole strings, so an expected entry has to be the
        // complete line.
        for (const QString& line : c.expected)
            EXPECT_TRUE(differences.contains(line)) << "expected: " << line.toStdString() << "\ngot:\n"
                                                    << joined(differences).toStdString();
        // With the lines above found, an equal count rules out extra reports, such as a second
        // complaint about the same column.
        EXPECT_EQ(differences.size(), c.expected.size()) << joined(differences).toStdString();
        // The connection ends while db still exists, as db is destroyed at the end of this round.
        orm::close_connection();
    }
    orm::configure(QStringLiteral("default"), m_db->conninfo());
}

} // namespace
