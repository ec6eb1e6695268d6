// Every table of the schema through the layer: a record with a value in every field is saved,
// read back by key and compared field by field; then changed and saved again (update by key).
#include "OrmTestModels.h"
#include "lib/orm/Query.h"
#include "lib/orm/Record.h"

#include <QDate>
#include <QDateTime>

using namespace orm;

namespace {

// Filled records are built from nothing but the descriptors, and the database has to give the same
// values back. make_filled walks the fields of a class, takes plain values from sample and calls
// itself for references, since a reference needs the key of a saved row. The parameterised test
// compares through expect_same twice, after the insert and after an update with variant 2. The
// RecordBasics tests add single rules: NULL against empty text, NUL characters, rows split over a
// parent and a child table, deletion and defaults.
QVariant sample(const Field& f, int variant) {
    switch (f.type) {
    case FieldType::Text:
        return QStringLiteral("it's \"%1\" \\ %_ ünï %2").arg(f.attr).arg(variant);
    case FieldType::Float:
        // 13.5 and 14.5 have exact binary forms, so the round trip involves no rounding.
        return 12.5 + variant;
    case FieldType::Integer:
    case FieldType::BigInteger:
        return 7 + variant;
    case FieldType::Boolean:
        // Variant 1 gives false and variant 2 gives true, so the update flips the value.
        return variant % 2 == 0;
    case FieldType::Date:
        // Starts from a leap day: variant 1 is 1 March 2024, variant 2 is 2 March.
        return QDate(2024, 2, 29).addDays(variant);
    case FieldType::DateTime:
        // The 123 milliseconds would be lost if a conversion cut the time to whole seconds.
        return QDateTime(QDate(2024, 2, 29), QTime(13, 45, 10, 123)).addSecs(variant);
    case FieldType::Interval:
        // Variant 1 is 14 days, 3 seconds and 1 microsecond. The two variants differ by a single
        // microsecond, so a coarser conversion would make them equal.
        return QVariant::fromValue(Duration{Duration::days(14).usecs + 3000000 + variant});
    case FieldType::Binary:
        // The length is passed because the data starts with a zero byte, where a C string would
        // end. Nine counts three bytes, the five characters of " logo" and the literal's closing
        // zero; the variant's digit follows.
        return QByteArray("\x00\xff\x01 logo", 9) + QByteArray::number(variant);
    case FieldType::Json:
        return QVariant::fromValue(
            Json::parse(R"({"b": 1, "a": [true, null, "x"], "n": )" + std::to_string(variant) + "}"));
    default:
        return {};
    }
}

// Fields a row of the class leaves NULL: a line of the shared commit line table is of one kind
// only (here a quote line), the columns of the other kinds stay NULL.
bool left_null(const ModelMeta& m, const Field& f) {
    if (m.table() != QLatin1String("commit_item_rel"))
        return false;
    // The owner test limits the rule to columns the class declares itself, so inherited fields are
    // still filled. Among its own, a column ending in _id or _price stays NULL unless it starts
    // with quote_ or is the link to the parent row.
    return f.owner == &m &&
           (f.column.endsWith(QLatin1String("_id")) || f.column.endsWith(QLatin1String("_price"))) &&
           !f.column.startsWith(QLatin1String("quote_")) && !f.parent_link;
}

// A saved record of the class with every field set; referenced rows are made the same way.
std::unique_ptr<Record> make_filled(const ModelMeta& m, int variant) {
    auto r = m.create();
    for (const Field* f : m.fields()) {
        // These are not set here: a generated key and the parent link get their values from the
        // save, and the columns of other kinds of line have to stay NULL.
        if (f->type == FieldType::Auto || f->parent_link || left_null(m, *f))
            continue;
        // A key that is not generated must be supplied before the save. The variant keeps keys
        // apart: user_1, user_2.
        if (f->primary_key) {
            r->set_value(f->attr, QStringLiteral("user_%1").arg(variant));
            continue;
        }
        if (f->is_relation()) {
            // The referenced row is saved before the row that points to it, and its key is all
            // that is kept; the target object goes away at the end of the block while its row
            // stays. The recursion ends because the references do not lead back to the class they
            // started from; a cycle among filled references would never return.
            auto target = make_filled(target_of(*f), variant);
            r->set_value(f->attr, target->pk());
            continue;
        }
        r->set_value(f->attr, sample(*f, variant));
    }
    r->save();
    return r;
}

// EXPECT rather than ASSERT lets one run list the fields that differ instead of stopping at the
// first. The field's type goes to same_value along with the two values.
void expect_same(const Record& a, const Record& b) {
    for (const Field* f : a.meta().fields())
        EXPECT_TRUE(same_value(a.value(f->attr), b.value(f->attr), f->type))
            << a.meta().name().toStdString() << "." << f->attr.toStdString() << ": saved "
            << a.value(f->attr).toString().toStdString() << ", read back "
            << b.value(f->attr).toString().toStdString();
}

class RoundTrip : public ormtest::OrmDbTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RoundTrip, EveryFieldSurvivesInsertReadAndUpdate) {
    const ModelMeta& m = ormtest::meta(GetParam());
    auto saved = make_filled(m, 1);
    ASSERT_TRUE(saved->has_pk());
    auto loaded = QuerySet(m).filter(QStringLiteral("pk"), saved->pk()).get();
    expect_same(*saved, *loaded);

    // Change every plain field and save again: the same row is updated, no new row appears.
    const qint64 before = QuerySet(m).count();
    // Keys, links and references keep their values, so the save still addresses the same row. The
    // cases in sample give different values for 1 and 2, so a column forgotten by the update shows
    // up in the comparison below.
    for (const Field* f : m.fields())
        if (!f->is_relation() && f->type != FieldType::Auto && !f->primary_key && !f->parent_link &&
            !left_null(m, *f))
            loaded->set_value(f->attr, sample(*f, 2));
    loaded->save();
    EXPECT_EQ(QuerySet(m).count(), before) << "an update by key must not insert";
    // A fresh read is needed here: loaded already holds the new values in memory and would prove
    // nothing about the table.
    auto again = QuerySet(m).filter(QStringLiteral("pk"), saved->pk()).get();
    expect_same(*loaded, *again);
}

// Each name becomes a test of its own and is looked up through ormtest::meta. The list is kept by
// hand, so a new class is covered once its name is added.
INSTANTIATE_TEST_SUITE_P(AllTables, RoundTrip,
                         ::testing::Values("TCompany", "TContact", "TItem", "TInventoryItem", "TRFQ",
                                           "TRFQItem", "TCommit", "TQuote", "TOPO", "TPO", "TInvoice",
                                           "TCustInvoice", "TProformaInvoice", "TCommitItem", "TDocument",
                                           "TConfig", "TLogo"));

using RecordBasics = ormtest::OrmDbTest;

TEST_F(RecordBasics, NullStaysDistinctFromTheEmptyText) {
    const ModelMeta& m = ormtest::meta("TItem");
    auto empty = m.create();
    empty->set_value(QStringLiteral("_pn"), QStringLiteral("A"));
    // QString("") is empty but not null; the record below gets an invalid QVariant instead, which
    // stands for NULL.
    empty->set_value(QStringLiteral("_desc"), QString(""));
    empty->save();
    auto null = m.create();
    null->set_value(QStringLiteral("_pn"), QStringLiteral("B"));
    null->set_value(QStringLiteral("_desc"), QVariant());
    null->save();
    EXPECT_EQ(QuerySet(m).filter(QStringLiteral("_desc__isnull"), true).count(), 1);
    auto a = QuerySet(m).filter(QStringLiteral("_pn"), QStringLiteral("A")).get();
    auto b = QuerySet(m).filter(QStringLiteral("_pn"), QStringLiteral("B")).get();
    // Validity is what tells the two apart. Comparing texts would not, since an invalid QVariant
    // also converts to an empty string and Qt holds null and empty strings equal.
    EXPECT_TRUE(a->value(QStringLiteral("_desc")).isValid());
    EXPECT_EQ(a->value(QStringLiteral("_desc")).toString(), QString());
    EXPECT_FALSE(b->value(QStringLiteral("_desc")).isValid());
}

TEST_F(RecordBasics, ATextWithANulCharacterIsRefusedNotCut) {
    const ModelMeta& m = ormtest::meta("TItem");
    // Code that treated this as a C string would stop at the zero character and keep just "PN".
    const QString withNul = QStringLiteral("PN") + QChar(0) + QStringLiteral("-TAIL");
    auto r = m.create();
    r->set_value(QStringLiteral("_pn"), withNul);
    EXPECT_THROW(r->save(), FieldError);
    // Building and running the query both sit inside the macro, so the refusal may come from
    // filter() or from count().
    for (const char* lookup : {"_pn", "_pn__icontains", "_pn__iexact", "_pn__startswith"})
        EXPECT_THROW(QuerySet(m).filter(QString::fromLatin1(lookup), withNul).count(), FieldError) << lookup;
    EXPECT_EQ(QuerySet(m).count(), 0) << "nothing stored under a shortened text";
}

TEST_F(RecordBasics, MultiTableRecordWritesParentFirstAndReadsBothRowsJoined) {
    const ModelMeta& inv = ormtest::meta("TInventoryItem");
    auto line = inv.create();
    line->set_value(QStringLiteral("_pn"), QStringLiteral("PN-1"));
    line->set_value(QStringLiteral("_desc"), QStringLiteral("valve"));
    line->save();
    ASSERT_TRUE(line->has_pk());
    // The child row has no separate number: its link to the parent row serves as its key, and the
    // save has to fill in both.
    EXPECT_EQ(line->value(QStringLiteral("item_ptr")), line->value(QStringLiteral("id")));
    // The lookup goes by a field that belongs to the parent class, so it works only if the query
    // joins the item row.
    auto back = QuerySet(inv).filter(QStringLiteral("_pn"), QStringLiteral("PN-1")).get();
    EXPECT_EQ(back->value(QStringLiteral("_desc")).toString(), QStringLiteral("valve"));
    EXPECT_EQ(back->value(QStringLiteral("_location")).toString(), QStringLiteral("Partners"));
    // Deleting the line with its parent kept leaves the master row.
    back->delete_(true);
    EXPECT_EQ(QuerySet(inv).count(), 0);
    EXPECT_EQ(QuerySet(ormtest::meta("TItem")).count(), 1);
}

TEST_F(RecordBasics, DeletingACommitKindRemovesBothRowsUnlessTheParentIsKept) {
    auto q1 = make_filled(ormtest::meta("TPO"), 1);
    auto q2 = make_filled(ormtest::meta("TPO"), 2);
    // Taken after both records exist, so the checks do not depend on how many commit rows
    // make_filled wrote. From n rows, the first delete leaves n - 1 and the second, keeping its
    // parent, still n - 1.
    const qint64 commits = QuerySet(ormtest::meta("TCommit")).count();
    q1->delete_();
    EXPECT_EQ(QuerySet(ormtest::meta("TCommit")).count(), commits - 1);
    q2->delete_(true);
    EXPECT_EQ(QuerySet(ormtest::meta("TCommit")).count(), commits - 1);
    EXPECT_EQ(QuerySet(ormtest::meta("TPO")).count(), 0);
}

// A default is taken when a record is made, never for a record read from its table: a default
// that reads the settings is not evaluated per fetched row, and one that cannot be evaluated
// does not keep stored records from loading.
TEST_F(RecordBasics, RecordsReadFromTheTableTakeNoDefault) {
    // Static variables can be used by the default function without a capture, and they stay alive
    // as long as the static descriptor that holds that function.
    static int calls = 0;
    static bool broken = false;
    static const ModelMeta& m = ModelBuilder("TCountedLogo", "logo")
                                    .auto_pk("id", "id")
                                    .text("name", "name")
                                    .default_fn([] {
                                        // Counted before the throw, so even a failing evaluation
                                        // would show in calls.
                                        ++calls;
                                        if (broken)
                                            throw std::runtime_error("no such setting");
                                        return QVariant(QStringLiteral("from default"));
                                    })
                                    .binary("image", "image")
                                    .build();
    auto fresh = m.create();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(fresh->value("name").toString(), QStringLiteral("from default"));
    fresh->set_value("image", QByteArray("x"));
    fresh->save();
    auto other = m.create();
    other->set_value("name", "stored");
    other->set_value("image", QByteArray("y"));
    other->save();
    // Both create() calls above evaluated the default, the second one although its name was then
    // replaced. The count starts again here so that it covers reading alone.
    calls = 0;
    broken = true;
    std::vector<std::unique_ptr<Record>> rows;
    ASSERT_NO_THROW(rows = QuerySet(m).order_by({"id"}).fetch());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->value("name").toString(), QStringLiteral("from default"));
    EXPECT_EQ(rows[1]->value("name").toString(), QStringLiteral("stored"));
    ASSERT_NO_THROW(fresh->refresh_from_db());
    EXPECT_EQ(calls, 0) << "no default evaluated for a record read from the table";
    // Has to come after the count is checked, because this create() evaluates the default and
    // raises calls to 1.
    EXPECT_THROW(m.create(), std::runtime_error) << "a new record still takes its default";
    broken = false;
}

TEST_F(RecordBasics, ANewRecordTakesTheDeclaredAndTheLayersDefaults) {
    const ModelMeta& m = ormtest::meta("TInventoryItem");
    auto r = m.create();
    EXPECT_EQ(r->value(QStringLiteral("_pn")).toString(), QString()) << "text without NULL starts empty";
    // Asked separately because NULL would also read as an empty text in the line above.
    EXPECT_TRUE(r->value(QStringLiteral("_pn")).isValid());
    EXPECT_FALSE(r->value(QStringLiteral("_supplier")).isValid())
        << "nullable text without default starts NULL";
    EXPECT_EQ(r->value(QStringLiteral("_location")).toString(), QStringLiteral("Partners"));
    EXPECT_EQ(r->value(QStringLiteral("_date")).toDate(), QDate::currentDate());
    EXPECT_FALSE(r->has_pk());
    EXPECT_EQ(r->repr(), QStringLiteral("TInventoryItem object (None)"));
}

} // namespace
