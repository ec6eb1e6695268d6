// Atomic blocks, error mapping, bulk writes and per-thread connections.
#include "OrmTestModels.h"
#include "lib/orm/Bulk.h"
#include "lib/orm/Query.h"

#include <QDate>
#include <QDateTime>
#include <pqxx/pqxx>
#include <thread>

using namespace orm;

namespace {

class Transactions : public ormtest::OrmDbTest {
protected:
    // Returns the record unsaved and owned by the caller, so a test chooses the block in which the
    // insert runs, or empties a column before saving.
    std::unique_ptr<Record> company(const QString& name) {
        auto c = ormtest::meta("TCompany").create();
        c->set_value("_company", name);
        c->set_value("_country", "US");
        c->set_value("_city", "Miami");
        c->set_value("_address", "1 Road");
        return c;
    }
    // Counts on the calling thread's own connection, which would also see uncommitted rows of an
    // open block. The tests therefore call it after the block has ended.
    qint64 companies() { return QuerySet(ormtest::meta("TCompany")).count(); }
};

// An exception type of the tests' own: catching it outside shows that atomic passes on what the
// body threw instead of replacing it.
struct Boom : std::runtime_error {
    Boom() : std::runtime_error("boom") {}
};

TEST_F(Transactions, NestedBlocksRollBackTogetherWhenTheOuterFails) {
    EXPECT_THROW(atomic([&] {
                     company("outer")->save();
                     // By default an inner block is a savepoint, while false as the second
                     // argument joins it to the surrounding transaction. Both inner blocks end
                     // normally here, but their rows still depend on the outer commit, so three
                     // inserts leave a count of 0.
                     atomic([&] { company("inner savepoint")->save(); });
                     atomic([&] { company("inner joined")->save(); }, false);
                     throw Boom();
                 }),
                 Boom);
    EXPECT_EQ(companies(), 0) << "the outer failure undoes the inner blocks";
    EXPECT_FALSE(in_atomic_block());
}

TEST_F(Transactions, ASavepointBlockRollsBackAloneAndTheOuterCommits) {
    atomic([&] {
        company("kept")->save();
        // EXPECT_THROW catches Boom inside the outer body, so the outer block sees no failure and
        // goes on. Only the savepoint is undone: "kept" and "kept too" remain, which gives 2.
        EXPECT_THROW(atomic([&] {
                         company("undone")->save();
                         throw Boom();
                     }),
                     Boom);
        company("kept too")->save();
    });
    EXPECT_EQ(companies(), 2);
    EXPECT_FALSE(QuerySet(ormtest::meta("TCompany")).filter("_company", "undone").exists());
}

TEST_F(Transactions, AJoinedBlockThatFailedDoomsTheWholeTransaction) {
    EXPECT_THROW(atomic([&] {
                     company("a")->save();
                     try {
                         // A joined block has no savepoint to return to, so its failure counts
                         // against the whole transaction even though the body swallows Boom and
                         // returns normally. The outer block then throws TransactionError instead
                         // of committing, and company "a" is lost too.
                         atomic([&] { throw Boom(); }, false);
                     } catch (const Boom&) {
                     }
                 }),
                 TransactionError);
    EXPECT_EQ(companies(), 0);
    company("after")->save();
    EXPECT_EQ(companies(), 1) << "the connection is usable again";
}

TEST_F(Transactions, IntegrityViolationsBecomeIntegrityErrorWithTheirSqlstate) {
    struct Violation {
        const char* name;
        std::function<void()> act;
        const char* sqlstate;
    };
    auto c = company("Acme");
    c->save();
    auto contact = ormtest::meta("TContact").create();
    contact->set_value("_contact", "John");
    contact->set_value("_company", c->pk());
    contact->save();
    auto logo = ormtest::meta("TLogo").create();
    logo->set_value("name", "main");
    logo->set_value("image", QByteArray("x"));
    logo->save();
    // The lambdas hold the locals by reference and run only in the loop below, while those locals
    // are still alive. The codes are PostgreSQL's: 23503 for a foreign key, 23505 for a unique
    // constraint, 23502 for a null in a NOT NULL column.
    const std::vector<Violation> cases = {
        {"reference to a missing row",
         [&] {
             auto x = ormtest::meta("TContact").create();
             x->set_value("_contact", "Ghost");
             x->set_value("_company", 999);
             x->save();
         },
         "23503"},
        {"deleting a company that still has contacts", [&] { c->delete_(); }, "23503"},
        {"duplicate unique name",
         [&] {
             auto x = ormtest::meta("TLogo").create();
             x->set_value("name", "main");
             x->set_value("image", QByteArray("y"));
             x->save();
         },
         "23505"},
        {"null in a required column",
         [&] {
             auto x = company("n");
             x->set_value("_city", QVariant());
             x->save();
         },
         "23502"},
    };
    for (const Violation& v : cases) {
        try {
            v.act();
            ADD_FAILURE() << v.name << ": no error";
        } catch (const IntegrityError& e) {
            EXPECT_EQ(e.sqlstate(), v.sqlstate) << v.name;
            EXPECT_FALSE(e.query().empty()) << v.name;
        }
    }
    // The refused delete must leave the company in place, still found by the key that c carries.
    EXPECT_TRUE(QuerySet(ormtest::meta("TCompany")).filter("pk", c->pk()).exists());
}

TEST_F(Transactions, SelectForUpdateLocksTheRowsInsideABlock) {
    company("locked")->save();
    // Row locks last until the transaction ends, so the check from the second session has to
    // happen inside this lambda. After the block the lock would be gone and the second SELECT
    // would succeed.
    atomic([&] {
        auto rows =
            QuerySet(ormtest::meta("TCompany")).filter("_company", "locked").select_for_update().fetch();
        ASSERT_EQ(rows.size(), 1u);
        // Another session cannot take the same lock while the block is open.
        pqxx::connection other(vxtest::pg_conninfo(m_db->name()));
        pqxx::work t(other);
        // Without a limit the second session would wait for a lock that is released only after
        // this lambda returns, and the test would hang. The timeout turns the wait into an SQL
        // error.
        t.exec("SET lock_timeout = '50ms'");
        EXPECT_THROW(t.exec("SELECT id FROM company WHERE company = 'locked' FOR UPDATE"), pqxx::sql_error);
    });
}

TEST_F(Transactions, BulkUpsertOfAHundredThousandRowsAnswersTheKeysInOrder) {
    const ModelMeta& item = ormtest::meta("TItem");
    const int n = 100000;
    std::vector<std::unique_ptr<Record>> owned;
    std::vector<Record*> rows;
    owned.reserve(n);
    for (int i = 0; i < n; ++i) {
        auto r = item.create();
        r->set_value("_pn", QStringLiteral("P%1").arg(i));
        r->set_value("_order", i);
        // The raw pointer is taken before the move. Moving a unique_ptr leaves the record where it
        // is, so the pointers in rows stay valid as long as owned lives.
        rows.push_back(r.get());
        owned.push_back(std::move(r));
    }
    // The allowed difference does not depend on n: saving row by row would add at least 100000
    // statements.
    const long long before = statement_count();
    const auto keys = bulk_insert(rows);
    EXPECT_LE(statement_count() - before, 2) << "one key draw and one insert";
    ASSERT_EQ(keys.size(), std::size_t(n));
    pqxx::connection c(vxtest::pg_conninfo(m_db->name()));
    // A second connection sees only committed data, which shows that the bulk writes really were
    // stored. The object runs its queries in autocommit and is used again after bulk_save to read
    // the new state.
    pqxx::nontransaction t(c);
    // Each row's order was set to its index, so it links a stored id back to its input row:
    // keys[7] must be the id whose order is 7. The size check also shows that no id occurs twice.
    std::unordered_map<int, int> orderOfKey;
    for (const auto& row : t.exec("SELECT id, \"order\" FROM item"))
        orderOfKey[row[0].as<int>()] = row[1].as<int>();
    ASSERT_EQ(orderOfKey.size(), std::size_t(n));
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(orderOfKey[keys[std::size_t(i)].toInt()], i) << "key " << i << " belongs to row " << i;

    // Upsert by key: every second row changed, plus new rows; existing keys stay.
    std::vector<Record*> mixed;
    // Picks the indexes 0, 2, ... 99998, which makes 50000 changed rows. The fresh record has no
    // key yet and is inserted, so the table ends with 100001 rows.
    for (int i = 0; i < n; i += 2) {
        rows[std::size_t(i)]->set_value("_desc", "changed");
        mixed.push_back(rows[std::size_t(i)]);
    }
    auto fresh = item.create();
    fresh->set_value("_pn", "NEW");
    mixed.push_back(fresh.get());
    const auto keys2 = bulk_save(mixed);
    EXPECT_EQ(keys2.front(), keys.front());
    EXPECT_TRUE(fresh->has_pk());
    EXPECT_EQ(t.exec("SELECT count(*) FROM item WHERE \"desc\" = 'changed'")[0][0].as<int>(), n / 2);
    EXPECT_EQ(t.exec("SELECT count(*) FROM item")[0][0].as<int>(), n + 1);
}

TEST_F(Transactions, BulkUpsertOnAUniqueColumnReadsTheKeysBack) {
    const ModelMeta& logo = ormtest::meta("TLogo");
    auto a = logo.create();
    a->set_value("name", "a");
    a->set_value("image", QByteArray("1"));
    a->save();
    // A separate record with the name already stored and no key set, so only the conflict column
    // can connect it to the row of a.
    auto a2 = logo.create();
    a2->set_value("name", "a");
    a2->set_value("image", QByteArray("2"));
    auto b = logo.create();
    b->set_value("name", "b");
    b->set_value("image", QByteArray("3"));
    BulkWrite w;
    w.fields = QStringList{"name", "image"};
    w.conflict = QStringList{"name"};
    // Keys come back in the order of the input: a2 gets the key a already has, b gets a new one.
    const auto keys = bulk_upsert({a2.get(), b.get()}, w);
    EXPECT_EQ(keys[0], a->pk());
    EXPECT_TRUE(b->has_pk());
    EXPECT_NE(keys[1], keys[0]);
    // The record a still holds image "1" in memory. Only a reload shows the "2" that was written
    // through a2.
    a->refresh_from_db();
    EXPECT_EQ(a->value("image").toByteArray(), QByteArray("2"));
}

// Upserts on a unique column other than the key: each row gets the key of its own row back,
// whatever text form the server prints the column in.
TEST_F(Transactions, BulkUpsertOnAUniqueColumnMatchesEveryTypeAndRefusesRowsWithoutAValue) {
    // Both unique columns allow NULL because each case fills just one of them. PostgreSQL does not
    // treat NULLs as duplicates by default, so two rows without a weight can stand side by side.
    sql("CREATE TABLE stamp (id integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, at timestamptz UNIQUE,"
        " weight double precision UNIQUE, note text)");
    static const ModelMeta& stamp = ModelBuilder("TStamp", "stamp")
                                        .auto_pk("id", "id")
                                        .datetime("at", "at")
                                        .null()
                                        .floating("weight", "weight")
                                        .null()
                                        .text("note", "note")
                                        .null()
                                        .build();
    // PostgreSQL prints a timestamptz in the session's time zone, so with a zone away from UTC the
    // printed text need not look like the value that was sent.
    exec("SET TIME ZONE 'America/Caracas'");
    struct Case {
        const char* conflict;
        QVariant first, second;
    };
    // Values whose text form is easy to get wrong: 5 ms prints as .005, 0.1 + 0.2 needs 17 digits
    // (0.30000000000000004), and 1e-7 prints with an exponent.
    const std::vector<Case> cases = {
        {"at", QDateTime(QDate(2024, 2, 29), QTime(23, 45, 10, 123)),
         QDateTime(QDate(2024, 3, 1), QTime(0, 0, 1, 5))},
        {"weight", 0.1 + 0.2, 1e-7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conflict);
        // Starts each case with an empty table, so the row of stored is the only one that can
        // match.
        exec("DELETE FROM stamp");
        auto stored = stamp.create();
        stored->set_value(c.conflict, c.first);
        stored->set_value("note", "old");
        stored->save();
        auto again = stamp.create();
        again->set_value(c.conflict, c.first);
        again->set_value("note", "new");
        auto other = stamp.create();
        other->set_value(c.conflict, c.second);
        other->set_value("note", "other");
        BulkWrite w;
        w.fields = QStringList{c.conflict, "note"};
        w.conflict = QStringList{c.conflict};
        const auto keys = bulk_upsert({again.get(), other.get()}, w);
        ASSERT_EQ(keys.size(), 2u);
        EXPECT_EQ(keys[0], stored->pk()) << "the existing row's key";
        ASSERT_TRUE(keys[1].isValid()) << "the new row's key";
        EXPECT_NE(keys[1], keys[0]);
        // A new key alone could still belong to the wrong row, so the note stored under it is
        // compared as well.
        EXPECT_EQ(exec("SELECT note FROM stamp WHERE id = $1::int4", {keys[1].toString().toStdString()})[0][0]
                      .as<std::string>(),
                  "other");

        // A row without a conflict value matches nothing: refused before anything is sent.
        auto none = stamp.create();
        none->set_value("note", "none");
        // The count must not move at all: the valid row in the same call is not sent either.
        const long long before = statement_count();
        EXPECT_THROW(bulk_upsert({other.get(), none.get()}, w), FieldError);
        EXPECT_EQ(statement_count(), before);
    }
}

TEST_F(Transactions, EachThreadUsesItsOwnConnection) {
    // The pid names the server process behind a connection, so two different pids mean two
    // different connections.
    auto backend = [] { return exec("SELECT pg_backend_pid()")[0][0].as<int>(); };
    const int mine = backend();
    EXPECT_EQ(backend(), mine) << "the same thread keeps its connection";
    int a = 0, b = 0;
    std::thread t1([&] { a = backend(); });
    std::thread t2([&] { b = backend(); });
    // a and b are written by one thread each and may be read only after both joins.
    t1.join();
    t2.join();
    EXPECT_NE(a, mine);
    EXPECT_NE(b, mine);
    EXPECT_NE(a, b);
}

TEST_F(Transactions, ConnectionFailuresBecomeOperationalError) {
    // Two ways to have no connection: a configured alias whose port has no listener, and an alias
    // that was never configured. Both must give the same error type.
    configure("unreachable",
              "host=127.0.0.1 port=" + std::to_string(vxtest::free_port()) + " dbname=x connect_timeout=5");
    EXPECT_THROW(exec("SELECT 1", {}, "unreachable"), OperationalError);
    EXPECT_THROW(exec("SELECT 1", {}, "never-configured"), OperationalError);

    // A connection that the server ends: the statement fails, the next one reconnects.
    const int pid = exec("SELECT pg_backend_pid()")[0][0].as<int>();
    vxtest::pg_exec("SELECT pg_terminate_backend(" + std::to_string(pid) + ")");
    EXPECT_THROW(exec("SELECT 1"), OperationalError);
    EXPECT_EQ(exec("SELECT 41 + 1")[0][0].as<int>(), 42);

    // Lost inside a block: the block fails, nothing of it is stored, and no statement of the
    // block runs on a new connection in autocommit.
    EXPECT_THROW(atomic([&] {
                     company("before the loss")->save();
                     const int inside = exec("SELECT pg_backend_pid()")[0][0].as<int>();
                     vxtest::pg_exec("SELECT pg_terminate_backend(" + std::to_string(inside) + ")");
                     try {
                         company("after the loss")->save();
                     } catch (const OperationalError&) {
                     }
                     // Had this save reconnected, the new connection would be outside the
                     // transaction and would store the row at once, leaving a count of 1. The body
                     // swallowed the first error, so the expected one has to come from here or
                     // from the end of the block.
                     company("still inside")->save();
                 }),
                 OperationalError);
    EXPECT_FALSE(in_atomic_block());
    EXPECT_EQ(companies(), 0);
}

} // namespace
