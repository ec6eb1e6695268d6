// The sealed, set-wise layer: its own result types with the expected row count, the statement
// counter, the advisory key lock, stable pages, ordering by expressions, deferred fields,
// prefetching of related records and reference checks with one query per relation whatever the
// number of records, and lookup values of the wrong kind refused before anything is sent.
#include "OrmTestModels.h"
#include "lib/orm/Query.h"
#include "lib/orm/Record.h"

#include <QDate>
#include <pqxx/pqxx>
#include <set>

using namespace orm;

namespace {

// Much of the set-wise behaviour is checked by counting: statement_count() is read before and
// after a step, and the difference has to match a fixed number. The counter keeps running, so
// setup and extra queries must stay outside the measured stretch. Rows come from
// companies_with_contacts or from direct INSERT statements. Where the layer's answer needs an
// independent witness, plain SQL runs over a separate pqxx connection, which bypasses the layer.
// Refusals are expected while a query is still being built, and an unchanged counter shows that
// nothing was sent.
class SetWise : public ormtest::OrmDbTest {
protected:
    // n companies, each with `contactsEach` contacts; answers the company keys.
    std::vector<int> companies_with_contacts(int n, int contactsEach) {
        std::vector<int> keys;
        for (int i = 0; i < n; ++i) {
            // RETURNING gives exactly one row, which is what exec1 insists on.
            const int c =
                exec1("INSERT INTO company (company, country, city, address, date) VALUES ($1, 'US', "
                      "'Miami', 'x', DATE '2024-01-01') RETURNING id",
                      {"Co " + std::to_string(i)})[0]
                    .as<int>();
            // Keys stay in the order of insertion, so keys[i] belongs to "Co i" and its contacts
            // "Pi-0", "Pi-1" and so on.
            keys.push_back(c);
            // The company key is passed as text, hence the cast to int4 in the statement.
            for (int k = 0; k < contactsEach; ++k)
                exec0("INSERT INTO contact (contact, email, phone, company_id, date) VALUES ($1, '', '', "
                      "$2::int4, "
                      "DATE '2024-01-01')",
                      {"P" + std::to_string(i) + "-" + std::to_string(k), std::to_string(c)});
        }
        return keys;
    }
    std::set<int> via_sql(const std::string& query) {
        pqxx::connection c(vxtest::pg_conninfo(m_db->name()));
        pqxx::nontransaction t(c);
        std::set<int> ids;
        for (const auto& row : t.exec(query))
            ids.insert(row[0].as<int>());
        return ids;
    }
};

TEST_F(SetWise, ResultsStateTheRowsTheyExpect) {
    companies_with_contacts(2, 0);
    EXPECT_EQ(exec1("SELECT count(*) FROM company")[0].as<long long>(), 2);
    EXPECT_THROW(exec1("SELECT id FROM company"), DatabaseError) << "two rows where one is expected";
    EXPECT_THROW(exec1("SELECT id FROM company WHERE false"), DatabaseError)
        << "no row where one is expected";
    EXPECT_THROW(exec0("SELECT id FROM company"), DatabaseError);
    // An UPDATE without RETURNING yields no result rows, which satisfies exec0 however many rows
    // it changes.
    EXPECT_NO_THROW(exec0("UPDATE company SET city = 'Tampa'"));

    // The result is a temporary that is gone after this statement, and the checks below still read
    // the row. The casts fix the column types, so the conversions are tested against known ones.
    const Row kept = exec("SELECT NULL::int4 AS n, 'x'::text AS t, 2.5::float8 AS f, true AS b")[0];
    EXPECT_TRUE(kept[0].is_null()) << "a row outlives the result it came from";
    EXPECT_THROW(kept[0].as<int>(), DatabaseError) << "a NULL is no number";
    EXPECT_EQ(kept[1].as<QString>(), QStringLiteral("x"));
    EXPECT_EQ(kept[2].as<double>(), 2.5);
    EXPECT_TRUE(kept[3].as<bool>());
    EXPECT_EQ(kept[2].value(FieldType::Float), QVariant(2.5));
    // value() turns NULL into an invalid QVariant, where as<int>() above throws.
    EXPECT_FALSE(kept[0].value(FieldType::Integer).isValid());
    EXPECT_EQ(exec("UPDATE company SET city = 'Berlin'").affected_rows(), 2);
    EXPECT_EQ(current_user(), vxtest::pg_server().user);
}

TEST_F(SetWise, TheStatementCounterCountsTransactionControlToo) {
    struct Case {
        const char* name;
        std::function<void()> run;
        long long statements;
    };
    // The counts add up from the control statements. The nested case sends BEGIN, SAVEPOINT,
    // SELECT, RELEASE and COMMIT, which is 5; passing false makes the inner block join the outer
    // one, which drops the savepoint pair and leaves 3.
    const std::vector<Case> cases = {
        {"a plain statement", [] { exec("SELECT 1"); }, 1},
        {"a block with one statement: BEGIN, it, COMMIT", [] { atomic([] { exec("SELECT 1"); }); }, 3},
        {"a savepoint inside: SAVEPOINT and RELEASE as well",
         [] { atomic([] { atomic([] { exec("SELECT 1"); }); }); }, 5},
        {"a joined block adds none", [] { atomic([] { atomic([] { exec("SELECT 1"); }, false); }); }, 3},
        {"a failed block: BEGIN, the statement, ROLLBACK",
         [] {
             // The exception is there to force the rollback; it is caught here so that it does not
             // end the loop over the cases.
             try {
                 atomic([] {
                     exec("SELECT 1");
                     throw std::runtime_error("x");
                 });
             } catch (const std::runtime_error&) {
             }
         },
         3},
    };
    for (const Case& c : cases) {
        // The counter is never reset, so each case is measured as a difference.
        const long long before = statement_count();
        c.run();
        EXPECT_EQ(statement_count() - before, c.statements) << c.name;
    }
}

TEST_F(SetWise, KeyLocksHoldUntilTheTransactionEndsAndTellNoValueFromTheEmptyText) {
    EXPECT_THROW(lock_key("scope", {1}), TransactionError) << "outside a block the lock would end at once";
    // pg_locks shows the locks of other sessions as well, so a second connection can see those
    // held by the block while its transaction is still open.
    auto advisory_locks = [&] {
        pqxx::connection c(vxtest::pg_conninfo(m_db->name()));
        pqxx::nontransaction t(c);
        // This test's database only: tests running beside it on the cluster take locks too.
        return t
            .exec("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND database = "
                  "(SELECT oid FROM pg_database WHERE datname = current_database())")[0][0]
            .as<int>();
    };
    // Four calls give three locks: the second and third name the same key, and pg_locks lists a
    // lock taken twice by one session once.
    atomic([&] {
        lock_key("scope", {QVariant()});
        lock_key("scope", {QString("")});
        lock_key("scope", {QString("")}); // the same key again: no new lock
        lock_key("other scope", {QString("")});
        EXPECT_EQ(advisory_locks(), 3) << "no value, the empty text and another scope are three keys";
    });
    EXPECT_EQ(advisory_locks(), 0) << "released with the transaction";
}

TEST_F(SetWise, ConsecutivePagesOfRowsSharingTheirOrderingValueNeitherOverlapNorSkip) {
    // The rows agree in name and date, so neither field can order them. SQL leaves the order of
    // ties open, and two page queries could then resolve them differently.
    for (int i = 0; i < 230; ++i)
        exec0(
            "INSERT INTO company (company, country, city, address, date) VALUES ('Same', 'US', 'Miami', 'x', "
            "DATE '2024-01-01')");
    const ModelMeta& company = ormtest::meta("TCompany");
    // The orderings cover a single tied field, two tied fields and one that ends in the key
    // itself.
    for (const QStringList& ordering :
         {QStringList{"_date"}, QStringList{"-_date", "_company"}, QStringList{"-_date", "-pk"}}) {
        // A multiset keeps repeats. If one row came twice and another were skipped, it would still
        // hold 230 entries, and only the set built from it would show 229.
        std::multiset<int> seen;
        // Offsets 0, 50, 100, 150 and 200 make four pages of 50 and a last one of 30.
        for (int offset = 0; offset < 230; offset += 50)
            for (const auto& r : QuerySet(company).order_by(ordering).offset(offset).limit(50).fetch())
                seen.insert(r->pk().toInt());
        EXPECT_EQ(seen.size(), 230u) << ordering.join(',').toStdString();
        EXPECT_EQ(std::set<int>(seen.begin(), seen.end()).size(), 230u)
            << ordering.join(',').toStdString() << ": a row on two pages";
    }
    // The descending order of the date does not carry over to the added key, which is ascending.
    const std::string sql = QuerySet(company).order_by({"-_date"}).compile().sql;
    EXPECT_NE(sql.find("ORDER BY t0.\"date\" DESC, t0.\"id\" ASC"), std::string::npos) << sql;
    // The key is already unique and sorted descending here, so an ascending id in the text could
    // only come from an added tie-breaker.
    const std::string byKey = QuerySet(company).order_by({"-pk"}).compile().sql;
    EXPECT_EQ(byKey.find("\"id\" ASC"), std::string::npos) << "an ordering by the key needs no tie-breaker";
}

TEST_F(SetWise, OrderingByAnExpressionOrdersAsSqlDoes) {
    companies_with_contacts(1, 0);
    // "Mid name" and "Also mid" both have 8 characters and the same date, so the key has to decide
    // between them. The full order by length is B (1), "Co 0" (4), the two with 8, then the long
    // name (26).
    for (const char* name : {"A much longer company name", "Mid name", "B", "Also mid"})
        exec0("INSERT INTO company (company, country, city, address, date) VALUES ($1, 'US', 'M', 'x', "
              "current_date)",
              {std::string(name)});
    const ModelMeta& company = ormtest::meta("TCompany");
    std::vector<int> layer;
    for (const auto& r :
         QuerySet(company)
             .order_by({asc(Expr::length(Expr::field("_company"))), desc(Expr::field("_date"))})
             .fetch())
        layer.push_back(r->pk().toInt());
    pqxx::connection c(vxtest::pg_conninfo(m_db->name()));
    pqxx::nontransaction t(c);
    std::vector<int> sql;
    // The trailing id repeats the tie-breaker the layer adds by itself; without it the two names
    // of equal length could come in either order.
    for (const auto& row : t.exec("SELECT id FROM company ORDER BY length(company), date DESC, id"))
        sql.push_back(row[0].as<int>());
    EXPECT_EQ(layer, sql);
    // No fetch follows, so the error has to come from order_by itself, which checks the expression
    // against the field types.
    EXPECT_THROW(QuerySet(company).order_by({asc(Expr::length(Expr::field("_date")))}), FieldError)
        << "the length of a date";
    EXPECT_THROW(QuerySet(company).order_by({asc(Expr::field("_nope"))}), FieldError);
}

TEST_F(SetWise, DeferredFieldsAreReadWhenAskedAndNeverWrittenBackEmpty) {
    const ModelMeta& logo = ormtest::meta("TLogo");
    const QByteArray big(300000, 'x');
    auto stored = logo.create();
    stored->set_value("name", "big");
    stored->set_value("image", big);
    stored->save();

    const long long before = statement_count();
    // The size is computed by the database, so the length of the image is known although its bytes
    // stay unread.
    auto listed = QuerySet(logo)
                      .defer({"image"})
                      .annotate("size", Expr::length(Expr::field("image")), FieldType::BigInteger)
                      .get();
    EXPECT_EQ(statement_count() - before, 1);
    EXPECT_TRUE(listed->is_deferred("image"));
    // An invalid value alone could also mean a stored NULL; is_deferred is what tells the two
    // apart.
    EXPECT_FALSE(listed->value("image").isValid()) << "not read";
    EXPECT_EQ(listed->extras().value("size").toLongLong(), 300000);
    EXPECT_NE(QuerySet(logo).defer({"image"}).compile().sql.find("NULL"), std::string::npos);

    // Changes a different field, so the save has to cope with an image it has never seen.
    listed->set_value("name", "renamed");
    listed->save(); // reads the bytes first
    EXPECT_FALSE(listed->is_deferred("image"));
    EXPECT_EQ(QuerySet(logo).get()->value("image").toByteArray(), big) << "the bytes are kept";

    auto other = QuerySet(logo).defer({"image"}).get();
    // Setting the value ends the deferral. The old bytes are then of no use, which is why the save
    // below takes one statement and no read before it.
    other->set_value("image", QByteArray("new"));
    EXPECT_FALSE(other->is_deferred("image")) << "a value set is known";
    const long long beforeSave = statement_count();
    other->save();
    EXPECT_EQ(statement_count() - beforeSave, 1) << "nothing is read for a value that was set";
    EXPECT_EQ(QuerySet(logo).get()->value("image").toByteArray(), QByteArray("new"));

    // The record is fetched first and its row deleted afterwards, so the later read finds nothing
    // to load.
    auto gone = QuerySet(logo).defer({"image"}).get();
    exec0("DELETE FROM logo");
    EXPECT_THROW(gone->load_deferred(), DoesNotExist);
    // The table is empty by now, but the refusal comes from defer() and needs no row.
    EXPECT_THROW(QuerySet(logo).defer({"id"}), FieldError) << "the key is always read";
}

TEST_F(SetWise, PrefetchLoadsEachRelationWithOneQueryWhateverTheNumberOfRecords) {
    // 30 companies with 3 contacts each make 90 contacts; the statements below add one RFQ per
    // contact and one line per RFQ, so the larger size of 90 takes in all of them.
    const std::vector<int> keys = companies_with_contacts(30, 3);
    exec0("INSERT INTO rfq (date, contact_id) SELECT now(), id FROM contact");
    // The RFQ key is written into the part number so that the next statement can pair each item
    // with its RFQ.
    exec0("INSERT INTO item (pn) SELECT 'PN-' || id FROM rfq");
    exec0("INSERT INTO rfq_item_rel (item_ptr_id, rfq_id, qty, target_price) SELECT i.id, r.id, '1', 1 FROM "
          "rfq r "
          "JOIN item i ON i.pn = 'PN-' || r.id");
    const ModelMeta& contact = ormtest::meta("TContact");
    const ModelMeta& company = ormtest::meta("TCompany");
    const ModelMeta& rfq = ormtest::meta("TRFQ");
    // The same counts are expected for 5 and for 90 records, so a query per record would fail at
    // either size.
    for (const int size : {5, 90}) {
        SCOPED_TRACE(size);
        long long before = statement_count();
        // Five contacts in key order belong to two companies, three to the first and two to the
        // second, so several records share one attached target.
        auto contacts = QuerySet(contact).order_by({"pk"}).limit(size).prefetch_related({"_company"}).fetch();
        EXPECT_EQ(statement_count() - before, 2) << "the page and its companies";
        for (const auto& k : contacts) {
            Record* c = k->attached("_company");
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->pk(), k->value("_company"));
        }
        before = statement_count();
        auto lines = QuerySet(ormtest::meta("TRFQItem")).order_by({"pk"}).limit(size).fetch();
        // Steps of a path are joined by two underscores and the field names begin with one, hence
        // three in a row: _trans, _contact, _company. Both paths start with _trans, which is
        // loaded once, so three relations and the lines themselves make 4 statements.
        prefetch(lines, {"_trans", "_trans___contact___company"});
        EXPECT_EQ(statement_count() - before, 4) << "lines, their RFQs, the RFQs' contacts, their companies";
        for (const auto& l : lines) {
            Record* r = l->attached("_trans");
            // ASSERT stops the test here, because the next line would follow a null pointer.
            ASSERT_NE(r, nullptr);
            ASSERT_NE(r->attached("_contact"), nullptr);
            EXPECT_NE(r->attached("_contact")->attached("_company"), nullptr);
        }
        before = statement_count();
        // Size 5 gives a limit of 2 and size 90 a limit of 31, which is above the 30 companies
        // there are.
        auto page = QuerySet(company).order_by({"pk"}).limit(size / 3 + 1).fetch();
        prefetch(page, {"contact_list"});
        EXPECT_EQ(statement_count() - before, 2) << "the companies and all their contacts";
        for (const auto& co : page) {
            const auto* list = co->attached_all("contact_list");
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->size(), 3u);
        }
    }
    // An RFQ with no lines gets an empty list; a reference without key gets nothing.
    exec0("INSERT INTO rfq (date, contact_id) VALUES (now(), $1::int4)",
          {exec1("SELECT min(id) FROM contact")[0].as<std::string>()});
    // The RFQ just inserted has the highest key, so descending order with a limit of 1 picks it.
    auto last = QuerySet(rfq).order_by({"-pk"}).limit(1).prefetch_related({"av_items"}).fetch();
    ASSERT_EQ(last.size(), 1u);
    // The list has to be there and be empty: a null pointer would not say that the relation was
    // loaded and had no rows.
    ASSERT_NE(last[0]->attached_all("av_items"), nullptr);
    EXPECT_TRUE(last[0]->attached_all("av_items")->empty());
    auto unlinked = ormtest::meta("TRFQItem").create();
    // Plain pointers are enough for prefetch; unlinked keeps ownership and outlives the vector's
    // use.
    std::vector<Record*> one{unlinked.get()};
    const long long before = statement_count();
    prefetch(one, {"_trans"});
    EXPECT_EQ(statement_count(), before) << "no key, no query";
    EXPECT_EQ(unlinked->attached("_trans"), nullptr);
    EXPECT_THROW(QuerySet(rfq).prefetch_related({"_remarks"}), FieldError);
    // The first step is a real relation and the second names no field, so the path has to be
    // checked beyond its start.
    EXPECT_THROW(prefetch(one, {"_trans___nope"}), FieldError);
    EXPECT_EQ(statement_count(), before) << "a wrong path sends nothing";
    (void)keys;
}

TEST_F(SetWise, ReferenceChecksOfManyRecordsTakeOneQueryPerTargetClass) {
    const std::vector<int> keys = companies_with_contacts(20, 0);
    const ModelMeta& contact = ormtest::meta("TContact");
    std::vector<std::unique_ptr<Record>> records;
    std::vector<const Record*> raw;
    for (int i = 0; i < 100; ++i) {
        auto r = contact.create();
        r->set_value("_contact", QStringLiteral("C%1").arg(i));
        // Every tenth record refers to a company that does not exist: 9 gets key 900009, 19 gets
        // 900019. The others go round the 20 real companies, so 23 gets keys[3]. Nothing is saved,
        // so the foreign key in the database never comes into play.
        r->set_value("_company", i % 10 == 9 ? QVariant(900000 + i) : QVariant(keys[std::size_t(i % 20)]));
        // Taken before the move. The pointer stays good afterwards, since moving a unique_ptr
        // hands over ownership and leaves the record where it is.
        raw.push_back(r.get());
        records.push_back(std::move(r));
    }
    const long long before = statement_count();
    const auto messages = clean_all(raw);
    EXPECT_EQ(statement_count() - before, 1) << "one query for the companies of a hundred contacts";
    // The answers line up with the input by position, with an empty entry for a record without
    // faults, so messages[i] speaks of raw[i].
    ASSERT_EQ(messages.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        if (i % 10 == 9) {
            ASSERT_EQ(messages[std::size_t(i)].size(), 1u) << i;
            // value(0) gives an empty text when there is no message, so a missing one shows as a
            // failed comparison and not as an access out of range.
            EXPECT_EQ(messages[std::size_t(i)][0].second.value(0).toStdString(),
                      QStringLiteral("t company instance with id %1 does not exist.")
                          .arg(900000 + i)
                          .toStdString());
        } else {
            EXPECT_TRUE(messages[std::size_t(i)].empty()) << i;
        }
    }
    const long long alone = statement_count();
    records[0]->clean_fields();
    EXPECT_EQ(statement_count() - alone, 1) << "outside a bulk check a record asks for itself";
}

TEST_F(SetWise, ALookupValueOfTheWrongKindIsTheLayersFieldErrorBeforeAnythingIsSent) {
    const ModelMeta& rfq = ormtest::meta("TRFQ");
    const ModelMeta& company = ormtest::meta("TCompany");
    const ModelMeta& quote = ormtest::meta("TQuote");
    struct Case {
        const char* name;
        std::function<void()> use;
    };
    // The cases stop at building the query: none of them fetches or counts, so the value has to be
    // judged by filter, sum or annotate. 2024-02-30 has the right form but names no day, and the
    // range and list cases hold one good value beside the bad one, so checking the first element
    // is not enough.
    const std::vector<Case> refused = {
        {"a text that is no date on a date", [&] { QuerySet(company).filter("_date", "soon"); }},
        {"an impossible date", [&] { QuerySet(company).filter("_date__gte", "2024-02-30"); }},
        {"a text that is no date on a time", [&] { QuerySet(rfq).filter("_date__lt", "yesterday"); }},
        {"a range with one bad bound",
         [&] {
             QuerySet(rfq).filter("_date__range", QVariantList{"2024-01-01", "x"});
         }},
        {"a list with one bad date",
         [&] {
             QuerySet(company).filter("_date__in", QVariantList{"2024-01-01", "no"});
         }},
        {"a word on a number", [&] { QuerySet(company).filter("id__gt", "many"); }},
        {"a word on a reference", [&] { QuerySet(rfq).filter("_contact", "Mary"); }},
        {"a duration without a number", [&] { QuerySet(quote).filter("_expiry__gt", "long"); }},
        {"a sum over a text", [&] { QuerySet(company).sum("_company"); }},
        {"a sum over a date", [&] { QuerySet(company).sum("_date"); }},
        {"arithmetic on a text", [&] { QuerySet(company).sum(Expr::field("_company") * Expr::field("id")); }},
        {"a bound value of the wrong kind",
         [&] {
             QuerySet(company).annotate("x", Expr::field("id") + Expr::value("one", FieldType::Integer),
                                        FieldType::Integer);
         }},
    };
    // Read once for the whole list, since a single statement sent by one of the cases would
    // already change it.
    const long long before = statement_count();
    for (const Case& c : refused)
        EXPECT_THROW(c.use(), FieldError) << c.name;
    EXPECT_EQ(statement_count(), before) << "nothing was sent";

    companies_with_contacts(2, 0);
    EXPECT_EQ(QuerySet(company).filter("_date", "2024-01-01").count(), 2) << "an ISO date text is a date";
    // There are no RFQs here, so 0 says just that a text with a time and an offset is accepted for
    // a timestamp.
    EXPECT_EQ(QuerySet(rfq).filter("_date__lt", "2999-01-01T10:00:00+02:00").count(), 0);
    EXPECT_EQ(QuerySet(company).filter("id__gt", "0").count(), 2) << "a number text is a number";
    // "Co 0" and "Co 1" contain digits but do not begin with one, so there is nothing to add up,
    // and the sum of nothing is an invalid QVariant, not 0.
    EXPECT_EQ(QuerySet(company).sum(Expr::number(Expr::field("_company"))), QVariant())
        << "no leading number in the names";
}

} // namespace
