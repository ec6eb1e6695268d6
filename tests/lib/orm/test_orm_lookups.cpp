// The lookup table: each lookup, the negate_/OR rules of filter dictionaries, relation paths and
// reverse relations, compared with the rows the same question asked in plain SQL returns.
#include "OrmTestModels.h"
#include "lib/orm/Query.h"

#include <QDate>
#include <pqxx/pqxx>
#include <set>

using namespace orm;

namespace {

class Lookups : public ormtest::OrmDbTest {
protected:
    // Loads four companies, contacts and RFQs that pair up one to one, so an RFQ's id also tells
    // its contact and company. The expected numbers in all tests below are counted from these
    // rows.
    void SetUp() override {
        OrmDbTest::SetUp();
        // The base's skip does not end this function, and sql() would use a database that was not
        // created.
        if (IsSkipped())
            return;
        sql(R"(
INSERT INTO company (id, company, country, city, address, date) VALUES
 (1, 'Acme 100% Parts', 'US', 'Miami', '1 Road', '2024-01-01'),
 (2, 'Beta_Aero', 'DE', 'Berlin', 'x', '2024-01-02'),
 (3, 'acme lower', 'us', 'Paris', '', '2024-01-03'),
 (4, 'Gamma 100 Parts', 'FR', 'Paris', 'y', '2024-01-04');
INSERT INTO contact (id, contact, email, phone, company_id, date) VALUES
 (1, 'John', 'john@acme.com', '', 1, '2024-01-01'),
 (2, 'Mary', 'mary@beta.de', '123', 2, '2024-01-02'),
 (3, 'Ann O''Neil', '', '', 3, '2024-01-03'),
 (4, 'Zed', 'z@g.fr', '', 4, '2024-01-04');
INSERT INTO rfq (id, date, customer_ref, contact_id, remarks) VALUES
 (1, '2024-01-10 10:00+00', 'REF-1', 1, 'issued. '),
 (2, '2024-02-10 10:00+00', NULL, 2, NULL),
 (3, '2024-03-10 10:00+00', 'ref-3', 3, 'x'),
 (4, '2024-04-10 10:00+00', '', 4, 'ISSUED twice');
INSERT INTO item (id, pn) VALUES (1, 'PN-A'), (2, 'PN-B');
INSERT INTO rfq_item_rel (item_ptr_id, rfq_id, qty, target_price) VALUES (1, 1, '1', 1), (2, 1, '2', 2), (2, 3, '3', 3);
)");
    }

    // Gathers the keys in a set, so the order of rows and repeats play no part in the comparisons;
    // tests of ordering collect into a vector instead.
    std::set<int> via_layer(const QuerySet& q) {
        std::set<int> ids;
        for (const auto& r : q.fetch())
            ids.insert(r->pk().toInt());
        return ids;
    }
    // Goes past the ORM on a connection of its own, which makes it an independent witness but also
    // means it sees committed changes alone. The first column of the query has to be an integer
    // key.
    std::set<int> via_sql(const std::string& query) {
        pqxx::connection c(vxtest::pg_conninfo(m_db->name()));
        pqxx::nontransaction t(c);
        std::set<int> ids;
        for (const auto& row : t.exec(query))
            ids.insert(row[0].as<int>());
        return ids;
    }
};

// One question asked twice: as an ORM condition and as the SQL text behind WHERE. The name appears
// in the message when the two answers differ.
struct Case {
    const char* name;
    Q q;
    const char* where; // on rfq r, contact c, company co
};

QVariant d(int y, int m, int day) {
    return QDate(y, m, day);
}

TEST_F(Lookups, EachLookupSelectsTheRowsSqlSelects) {
    const ModelMeta& rfq = ormtest::meta("TRFQ");
    // Three underscores step through a relation, two introduce a lookup, and a plain name means
    // equality. For the negated case, the remarks are "issued. ", NULL, "x" and "ISSUED twice", so
    // the answer is RFQs 2 and 3: a bare NOT would yield NULL for RFQ 2 and lose it, hence the
    // coalesce. A list as the value of a plain name, or a list of ranges, is read as alternatives.
    const std::vector<Case> cases = {
        {"exact", Q("_customer_ref", "REF-1"), "r.customer_ref = 'REF-1'"},
        {"exact on the empty text", Q("_customer_ref", QString("")), "r.customer_ref = ''"},
        {"exact null means is null", Q("_customer_ref", QVariant()), "r.customer_ref IS NULL"},
        {"iexact", Q("_customer_ref__iexact", "ref-1"), "upper(r.customer_ref) = 'REF-1'"},
        {"contains", Q("_customer_ref__contains", "REF"), "r.customer_ref LIKE '%REF%'"},
        {"icontains", Q("_customer_ref__icontains", "ref"), "r.customer_ref ILIKE '%ref%'"},
        {"startswith", Q("_customer_ref__startswith", "ref"), "r.customer_ref LIKE 'ref%'"},
        {"in on the key", Q("pk__in", QVariantList{1, 3, 99}), "r.id IN (1, 3, 99)"},
        {"in empty", Q("id__in", QVariantList{}), "false"},
        {"gt", Q("_date__gt", QDateTime(QDate(2024, 2, 10), QTime(10, 0), Qt::UTC)),
         "r.date > '2024-02-10 10:00+00'"},
        {"gte", Q("_date__gte", QDateTime(QDate(2024, 2, 10), QTime(10, 0), Qt::UTC)),
         "r.date >= '2024-02-10 10:00+00'"},
        {"lt", Q("_date__lt", d(2024, 3, 1)), "r.date < '2024-03-01'"},
        {"lte", Q("id__lte", 2), "r.id <= 2"},
        {"range", Q("_date__range", QVariantList{d(2024, 1, 1), d(2024, 3, 1)}),
         "r.date BETWEEN '2024-01-01' AND '2024-03-01'"},
        {"isnull true", Q("_customer_ref__isnull", true), "r.customer_ref IS NULL"},
        {"isnull false", Q("_remarks__isnull", false), "r.remarks IS NOT NULL"},
        {"reference by key", Q("_contact", 2), "r.contact_id = 2"},
        {"raw key in", Q("_contact_id__in", QVariantList{1, 2}), "r.contact_id IN (1, 2)"},
        {"one step path", Q("_contact___contact", "Mary"), "c.contact = 'Mary'"},
        {"two step path", Q("_contact___company___company__icontains", "acme"), "co.company ILIKE '%acme%'"},
        {"path to a key", Q("_contact___company", 3), "c.company_id = 3"},
        {"reverse relation", Q("av_items___pn__icontains", "pn-b"),
         "EXISTS (SELECT 1 FROM rfq_item_rel l JOIN item i ON i.id = l.item_ptr_id WHERE l.rfq_id = r.id AND "
         "i.pn ILIKE '%pn-b%')"},
        {"negate with null counted as not matching", all_of({{"negate__remarks__icontains", "issued"}}),
         "NOT coalesce(r.remarks ILIKE '%issued%', false)"},
        {"negate of a key list", all_of({{"negate_id__in", QVariantList{1, 2}}}), "r.id NOT IN (1, 2)"},
        {"and of the dictionary keys",
         all_of({{"_remarks__icontains", "issued"}, {"_contact___company___country", "US"}}),
         "r.remarks ILIKE '%issued%' AND co.country = 'US'"},
        {"or of several values", all_of({{"_customer_ref", QVariantList{"REF-1", "ref-3"}}}),
         "r.customer_ref IN ('REF-1', 'ref-3')"},
        {"or of several ranges",
         all_of({{"_date__range", QVariantList{QVariantList{d(2024, 1, 1), d(2024, 1, 31)},
                                               QVariantList{d(2024, 3, 1), d(2024, 3, 31)}}}}),
         "r.date BETWEEN '2024-01-01' AND '2024-01-31' OR r.date BETWEEN '2024-03-01' AND '2024-03-31'"},
        {"search group is an or",
         any_of({{"_customer_ref__icontains", "ref-1"}, {"_contact___contact__icontains", "mary"}}),
         "r.customer_ref ILIKE '%ref-1%' OR c.contact ILIKE '%mary%'"},
        {"explicit not of an or", ~(Q("id", 1) | Q("id", 2)), "NOT (r.id = 1 OR r.id = 2)"},
    };
    for (const Case& c : cases) {
        // The inner joins are the same for all cases and drop no RFQ, since each has one contact
        // and each contact one company. The condition comes last and is the whole WHERE clause, so
        // an OR in it needs no parentheses.
        const std::set<int> expected =
            via_sql(std::string("SELECT r.id FROM rfq r JOIN contact c ON c.id = r.contact_id JOIN company "
                                "co ON co.id = c.company_id WHERE ") +
                    c.where);
        EXPECT_EQ(via_layer(QuerySet(rfq).filter(c.q)), expected) << c.name;
    }
}

// In LIKE patterns % and _ are wildcards and the backslash is the escape character, so the layer
// has to escape all three in a search text.
TEST_F(Lookups, SearchTextsMatchPercentAndUnderscoreLiterally) {
    const ModelMeta& company = ormtest::meta("TCompany");
    // As a wildcard, % would match all four companies; taken literally, it occurs in company 1
    // alone.
    EXPECT_EQ(via_layer(QuerySet(company).filter("_company__icontains", "%")), (std::set<int>{1}));
    // Company 4 is the near miss: "Gamma 100 Parts" contains 100 with no percent sign and would
    // match if % still worked as a wildcard.
    EXPECT_EQ(via_layer(QuerySet(company).filter("_company__icontains", "100%")), (std::set<int>{1}));
    EXPECT_EQ(via_layer(QuerySet(company).filter("_company__contains", "_")), (std::set<int>{2}));
    EXPECT_EQ(via_layer(QuerySet(company).filter("_company__startswith", "%")), (std::set<int>{}));
    // No company name has a backslash, so the right answer is the empty set and not an error from
    // an unfinished escape.
    EXPECT_EQ(via_layer(QuerySet(company).filter("_company__icontains", "\\")), (std::set<int>{}));
    EXPECT_EQ(via_layer(QuerySet(company).filter("_company__iexact", "ACME LOWER")), (std::set<int>{3}));
}

TEST_F(Lookups, UnknownNamesAreRefusedBeforeAnythingReachesTheDatabase) {
    const ModelMeta& rfq = ormtest::meta("TRFQ");
    // Taken before the first refused call and compared after the last one, so a statement sent by
    // any of them is noticed.
    const long long before = statement_count();
    // The wrong part sits in a different place each time: the first name, a name behind a
    // reference or a reverse relation, the lookup itself, or something after a valid lookup. The
    // entry customer_ref is the column's name, and conditions accept attribute names.
    const std::vector<QString> badLookups = {"_nope",
                                             "_contact___nope",
                                             "_customer_ref__regex",
                                             "_customer_ref__icontains__x",
                                             "av_items___nope__icontains",
                                             "customer_ref",
                                             "_contact___company___company__foo"};
    for (const QString& l : badLookups)
        EXPECT_THROW(QuerySet(rfq).filter(l, "x"), FieldError) << l.toStdString();
    // Besides unknown names, this covers a reverse relation, which has many rows per RFQ and thus
    // no single value to sort by, and a minus sign with no name behind it.
    const std::vector<QStringList> badOrders = {
        {"-_nope"}, {"_date", "_contact___nope"}, {"av_items"}, {"-"}};
    for (const QStringList& o : badOrders)
        EXPECT_THROW(QuerySet(rfq).order_by(o), FieldError) << o.join(",").toStdString();
    EXPECT_THROW(QuerySet(rfq).values_list({"_nope"}), FieldError);
    EXPECT_THROW(QuerySet(rfq).sum("_nope"), FieldError);
    EXPECT_THROW(QuerySet(rfq).update({{"_nope", 1}}), FieldError);
    EXPECT_EQ(statement_count(), before) << "a refused name must not send any statement";
}

TEST_F(Lookups, OrderingPagingCountsSumsAndValues) {
    const ModelMeta& rfq = ormtest::meta("TRFQ");
    QuerySet q(rfq);
    // The calls change q itself, so their result can be dropped. Newest first the RFQs run 4, 3,
    // 2, 1; skipping one and taking two leaves 3 and 2.
    q.order_by({"-_date"}).offset(1).limit(2);
    std::vector<int> ids;
    for (const auto& r : q.fetch())
        ids.push_back(r->pk().toInt());
    EXPECT_EQ(ids, (std::vector<int>{3, 2}));
    // The count respects offset and limit: two rows, although the table holds four.
    EXPECT_EQ(q.count(), 2);
    EXPECT_EQ(QuerySet(rfq).count(), 4);
    EXPECT_TRUE(QuerySet(rfq).filter("_customer_ref", "REF-1").exists());
    EXPECT_FALSE(QuerySet(rfq).filter("_customer_ref", "none").exists());

    std::vector<int> byCompany;
    // The names mix upper and lower case, so their order depends on the database's collation; that
    // is why the expected list comes from SQL and is not written out. The second key would decide
    // between RFQs of the same company.
    for (const auto& r : QuerySet(rfq).order_by({"_contact___company___company", "-id"}).fetch())
        byCompany.push_back(r->pk().toInt());
    std::vector<int> bySql;
    {
        pqxx::connection c(vxtest::pg_conninfo(m_db->name()));
        pqxx::nontransaction t(c);
        for (const auto& row :
             t.exec("SELECT r.id FROM rfq r JOIN contact c ON c.id = r.contact_id "
                    "JOIN company co ON co.id = c.company_id ORDER BY co.company, r.id DESC"))
            bySql.push_back(row[0].as<int>());
    }
    EXPECT_EQ(byCompany, bySql) << "ordered through two references";

    const ModelMeta& line = ormtest::meta("TRFQItem");
    // The target prices are 1, 2 and 3, which makes 6 in all and 3 for the two lines of RFQ 1.
    EXPECT_DOUBLE_EQ(QuerySet(line).sum("_price").toDouble(), 6.0);
    EXPECT_DOUBLE_EQ(QuerySet(line).filter("_trans", 1).sum("_price").toDouble(), 3.0);
    // In SQL, a SUM over no rows is NULL and not 0, and that arrives as an invalid QVariant.
    // Callers have to tell it from a real zero.
    EXPECT_FALSE(QuerySet(line).filter("_trans", 2).sum("_price").isValid()) << "no rows: no sum";
    // One row per line by rising price, with values from three tables: the part number from the
    // parent item and the reference text from the RFQ. The middle row, PN-B with REF-1, is not
    // checked.
    const auto rows = QuerySet(line).order_by({"_price"}).values_list({"_pn", "_trans___customer_ref"});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (QVariantList{"PN-A", "REF-1"}));
    EXPECT_EQ(rows[2], (QVariantList{"PN-B", "ref-3"}));

    // A sub-select as the operand of in: RFQs that have lines.
    const auto withLines =
        via_layer(QuerySet(rfq).filter("id__in", QVariant::fromValue(QuerySet(line).values("_trans_id"))));
    EXPECT_EQ(withLines, (std::set<int>{1, 3}));
    // The lines name RFQs 1, 1 and 3, which leaves 2 and 4. None of them has a NULL rfq_id; in
    // plain SQL a NULL in the list would make NOT IN select nothing.
    const auto without = via_layer(QuerySet(rfq).filter(
        all_of({{"negate_id__in", QVariant::fromValue(QuerySet(line).values("_trans_id"))}})));
    EXPECT_EQ(without, (std::set<int>{2, 4}));
}

TEST_F(Lookups, UpdateAndDeleteActOnTheMatchingRows) {
    const ModelMeta& rfq = ormtest::meta("TRFQ");
    // The condition runs through two references and ignores case, so US and us both match:
    // companies 1 and 3, hence RFQs 1 and 3.
    EXPECT_EQ(
        QuerySet(rfq).filter("_contact___company___country__iexact", "us").update({{"_remarks", "bulk"}}), 2);
    EXPECT_EQ(via_sql("SELECT id FROM rfq WHERE remarks = 'bulk'"), (std::set<int>{1, 3}));
    const ModelMeta& line = ormtest::meta("TRFQItem");
    EXPECT_EQ(QuerySet(line).filter("_pn", "PN-B").update({{"_desc", "changed"}, {"_qty", "9"}}), 2);
    EXPECT_EQ(via_sql("SELECT id FROM item WHERE \"desc\" = 'changed'"), (std::set<int>{2}));
    // With true, the line rows go and the item rows stay, so PN-B remains in item without a line.
    EXPECT_EQ(QuerySet(line).filter("_pn", "PN-B").delete_all(true), 2);
    EXPECT_EQ(via_sql("SELECT id FROM item"), (std::set<int>{1, 2})) << "parents kept";
    // Without the argument the parent goes too: the last line takes item 1 with it. Item 2
    // survives because its lines were already deleted.
    EXPECT_EQ(QuerySet(line).delete_all(), 1);
    EXPECT_EQ(via_sql("SELECT id FROM item"), (std::set<int>{2}));
}

// An update that touches both tables of a multi-table record changes the same records in both,
// even when it changes the very column its condition tests. Each case runs in a block that is
// rolled back afterwards, and is checked on the layer's own connection inside it.
TEST_F(Lookups, AnUpdateOfBothTablesChangesTheSameRecordsInEach) {
    const ModelMeta& line = ormtest::meta("TRFQItem");
    // Line ids and item ids are kept apart because they differ: two lines can stand on one item,
    // as with lines {2, 3} and items {2} in the first case.
    struct UpdateCase {
        const char* name;
        const char* lookup;
        QVariant value;
        Conditions assign;
        qint64 count;
        const char* linesSql; // line ids that must carry the new line value
        std::set<int> lines;
        const char* itemsSql; // master ids that must carry the new master value
        std::set<int> items;
    };
    const std::vector<UpdateCase> cases = {
        {"master column in the condition, changed first",
         "_pn",
         "PN-B",
         {{"_pn", "PN-C"}, {"_qty", "9"}},
         2,
         "SELECT id FROM rfq_item_rel WHERE qty = '9'",
         {2, 3},
         "SELECT id FROM item WHERE pn = 'PN-C'",
         {2}},
        {"line column in the condition, changed first",
         "_qty",
         "2",
         {{"_qty", "5"}, {"_desc", "d"}},
         1,
         "SELECT id FROM rfq_item_rel WHERE qty = '5'",
         {2},
         "SELECT id FROM item WHERE \"desc\" = 'd'",
         {2}},
        {"condition through a reference",
         "_trans___remarks__icontains",
         "ISSUED",
         {{"_cond", "NE"}, {"_mfg", "M"}},
         2,
         "SELECT id FROM rfq_item_rel WHERE cond = 'NE'",
         {1, 2},
         "SELECT id FROM item WHERE mfg = 'M'",
         {1, 2}},
    };
    // Carries no data; its own type lets the catch below swallow this one exception while a real
    // error still fails the test.
    struct Rollback {};
    // Has to use the layer's connection: the changes are not committed yet, and via_sql with its
    // separate connection would still see the old rows.
    auto ids = [](const char* query) {
        std::set<int> out;
        for (const auto& row : exec(query))
            out.insert(row[0].as<int>());
        return out;
    };
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            atomic([&] {
                EXPECT_EQ(QuerySet(line).filter(c.lookup, c.value).update(c.assign), c.count);
                EXPECT_EQ(ids(c.linesSql), c.lines);
                EXPECT_EQ(ids(c.itemsSql), c.items);
                // Leaving the block by an exception undoes its changes, so each case starts from
                // the rows of SetUp. Otherwise PN-B would be renamed for those that follow.
                throw Rollback{};
            });
        } catch (const Rollback&) {
        }
    }
}

} // namespace

namespace {

TEST_F(Lookups, AnnotationsAggregatesAndDistinctCounts) {
    // Header and quote ids are given so that quote 1 stands on commit 1 and so on. The last
    // statement gives the line priced 2 a quantity with a unit, for the product sum further down.
    sql(R"(
INSERT INTO commit (id, date, contact_id, prepared_by, fob, terms_of_payment, misc_charge, tax, freight, currency, minimum_order)
VALUES (1, '2024-01-01 12:00+00', 1, 'p', 'f', 't', 1, 2, 3, 'USD', '0'),
       (2, '2024-01-05 12:00+00', 2, 'p', 'f', 't', 10, 20, 30, 'USD', '0'),
       (3, '2024-01-09 12:00+00', 2, 'p', 'f', 't', 0, 0, 0, 'USD', '0');
INSERT INTO quote (id, commit_ptr_id, rfq_id, expiry, our_ref) VALUES
 (1, 1, 1, '14 days', 'Q1'), (2, 2, 1, '2 days', 'Q2'), (3, 3, 3, '30 days', 'Q3');
UPDATE rfq_item_rel SET qty = '2 EA' WHERE target_price = 2;
)");
    const ModelMeta& quote = ormtest::meta("TQuote");
    QuerySet q(quote);
    // Adds a computed value to each record from two tables: _date comes from the commit header,
    // _expiry from the quote. q itself is changed, so the checks below work on copies of it.
    q.annotate("expired", Expr::field("_date") + Expr::field("_expiry"), FieldType::Date);
    // Q1 ends 2024-01-15 12:00, Q2 2024-01-07 12:00, Q3 2024-02-08 12:00 (UTC).
    const auto before = [&](QDate d) {
        std::set<int> ids;
        for (const auto& r : QuerySet(q).filter("expired__lt", d).fetch())
            ids.insert(r->value("_our_ref").toString().mid(1).toInt());
        return ids;
    };
    EXPECT_EQ(before(QDate(2024, 1, 15)), (std::set<int>{2}))
        << "a validity ending during the day is not expired";
    // Q1 ends on the 15th at noon, so it counts as expired from the 16th on. Q3 runs into February
    // and stays out.
    EXPECT_EQ(before(QDate(2024, 1, 16)), (std::set<int>{1, 2}));
    auto ordered = QuerySet(q).order_by({"-expired"}).fetch();
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered[0]->value("_our_ref").toString(), QStringLiteral("Q3"));
    // Computed values are read through extras() and not through value(). Q3 starts on 9 January,
    // and 30 days later is 8 February.
    EXPECT_EQ(ordered[0]->extras().value("expired").toDate(), QDate(2024, 2, 8));
    EXPECT_EQ(QuerySet(q).values_list({"_our_ref", "expired"}).size(), 3u);
    EXPECT_THROW(QuerySet(quote).annotate("x", Expr::field("_nope"), FieldType::Date), FieldError);
    // A computed value must not take the name of an existing field, or a filter on _our_ref could
    // mean either.
    EXPECT_THROW(QuerySet(quote).annotate("_our_ref", Expr::field("_date"), FieldType::Date), FieldError);

    // The three charges are added within each row and then over all rows: 6 + 60 + 0.
    EXPECT_DOUBLE_EQ(QuerySet(quote)
                         .sum(Expr::field("_misc_charge") + Expr::field("_tax") + Expr::field("_freight"))
                         .toDouble(),
                     66.0);
    // Quantities are texts that may carry units: their leading number is used (1*1 + 2*2 + 3*3).
    const ModelMeta& line = ormtest::meta("TRFQItem");
    // Without the number conversion, "2 EA" could not be multiplied by a price.
    EXPECT_DOUBLE_EQ(QuerySet(line).sum(Expr::number(Expr::field("_qty")) * Expr::field("_price")).toDouble(),
                     14.0);
    EXPECT_FALSE(QuerySet(line)
                     .filter("_trans", 2)
                     .sum(Expr::field("_price") * Expr::value(2, FieldType::Float))
                     .isValid());

    const ModelMeta& rfq = ormtest::meta("TRFQ");
    EXPECT_EQ(QuerySet(rfq).count_distinct("_contact___company"), 4);
    // RFQs 1 and 2 lead to US and DE.
    EXPECT_EQ(
        QuerySet(rfq).filter("pk__in", QVariantList{1, 2}).count_distinct("_contact___company___country"), 2);
    // The four values are REF-1, NULL, ref-3 and the empty text. SQL's COUNT(DISTINCT ...) passes
    // over NULL and would give 3, so the layer has to count it separately.
    EXPECT_EQ(QuerySet(rfq).count_distinct("_customer_ref"), 4) << "NULL counts as one value";
}

} // namespace

namespace {

TEST_F(Lookups, RelatedRecordsOfAPageLoadInOneQueryEach) {
    const ModelMeta& rfq = ormtest::meta("TRFQ");
    const long long before = statement_count();
    // Fetches the lines of several RFQs at once and groups them by the parent's key written as
    // text. The ordering applies inside each group: RFQ 1 has prices 1 and 2, so falling order
    // puts PN-B first.
    auto lines = related_records(rfq, "av_items", {1, 2, 3}, {"-_price"});
    EXPECT_EQ(statement_count() - before, 1);
    ASSERT_EQ(lines.count("1"), 1u);
    ASSERT_EQ(lines["1"].size(), 2u);
    EXPECT_EQ(lines["1"][0]->value("_pn").toString(), QStringLiteral("PN-B")) << "ordered within the parent";
    EXPECT_EQ(lines["3"].size(), 1u);
    // A parent without lines has no entry at all. This asks with count() because operator[] would
    // add an empty one.
    EXPECT_EQ(lines.count("2"), 0u);

    // The null key is left out and the repeated 3 is asked for once, so four keys give two
    // contacts with a single further statement.
    auto contacts = referenced_records(rfq, "_contact", {1, 3, QVariant(), 3});
    EXPECT_EQ(statement_count() - before, 2);
    ASSERT_EQ(contacts.size(), 2u);
    EXPECT_EQ(contacts["3"]->value("_contact").toString(), QStringLiteral("Ann O'Neil"));
    EXPECT_THROW(related_records(rfq, "nope", {1}), FieldError);
    // _remarks is a real field but not a reference, so it is refused just like an unknown name.
    EXPECT_THROW(referenced_records(rfq, "_remarks", {1}), FieldError);
}

} // namespace
