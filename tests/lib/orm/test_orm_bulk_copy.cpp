// Bulk writes travel as COPY data: every value a record can hold arrives as it was (texts with
// tabs, line feeds, backslashes and "\N", bytes with zeros, documents, no value against the empty
// text), by insert and by upsert, in a fixed number of statements whatever the number of rows.
#include "OrmTestModels.h"
#include "lib/orm/Bulk.h"
#include "lib/orm/Errors.h"
#include "lib/orm/Query.h"
#include "lib/orm/Values.h"

#include <QDate>
#include <QDateTime>

using namespace orm;

namespace {

class BulkCopy : public ormtest::OrmDbTest {};

// Writes nine contacts in one call, reads each back by its key, then changes one field and sends
// the same records through the upsert. The same check serves both rounds, comparing the stored row
// with the record in memory.
TEST_F(BulkCopy, AwkwardValuesArriveAsTheyWereByInsertAndByUpsert) {
    const ModelMeta& contact = ormtest::meta("TContact");
    auto company = ormtest::meta("TCompany").create();
    for (const char* f : {"_company", "_country", "_city", "_address"})
        company->set_value(f, "x");
    company->save();
    // These are the characters that carry meaning in COPY's text format: a tab parts columns, a
    // line feed ends a row, \N stands for NULL, \. ends the data and a backslash starts an escape.
    // Any of them sent without escaping would shift columns, split a row or turn a text into NULL.
    const std::vector<QString> texts = {
        QStringLiteral("tab\there"),
        QStringLiteral("line\nfeed\r\nend"),
        QStringLiteral("back\\slash \\N"),
        QStringLiteral("\\N"),
        QStringLiteral(""),
        QStringLiteral("ünïcödé ✓ 😀"),
        QStringLiteral("quote \" and '"),
        QStringLiteral("\\."),
        QStringLiteral("ends with a backslash\\"),
    };
    // The bulk calls take raw pointers, so this vector keeps the records alive meanwhile. Moving a
    // unique_ptr into it does not move the record, and the pointers in rows stay valid.
    std::vector<std::unique_ptr<Record>> owned;
    std::vector<Record*> rows;
    for (const QString& t : texts) {
        auto r = contact.create();
        r->set_value("_contact", t);
        r->set_value("_email", t);
        r->set_value("_phone", QString(""));
        r->set_value("_company", company->pk());
        r->set_value("_date", QDate(2024, 2, 29));
        rows.push_back(r.get());
        owned.push_back(std::move(r));
    }
    // The counter runs on across calls, so the difference is what counts. Nine rows cost two
    // statements; a cost per row would show up here. The keys are drawn first, which gives each
    // record the pk used in the check.
    long long before = statement_count();
    bulk_insert(rows);
    EXPECT_EQ(statement_count() - before, 2) << "the key draw and one COPY";
    auto check = [&](const char* when) {
        for (Record* r : rows) {
            auto stored = QuerySet(contact).filter("pk", r->pk()).get();
            EXPECT_EQ(stored->value("_contact").toString().toStdString(),
                      r->value("_contact").toString().toStdString())
                << when;
            EXPECT_EQ(stored->value("_email").toString().toStdString(),
                      r->value("_email").toString().toStdString())
                << when;
            // Needs a test of its own because toString() yields an empty string for NULL as well,
            // so a comparison of texts would not notice the difference.
            EXPECT_FALSE(is_null(stored->value("_phone"))) << when << ": the empty text is no NULL";
        }
    };
    check("insert");
    // The keys stay as they are, so each row meets its stored twin and is updated. The new email
    // has a tab again: the contact \N gets \N, a tab and 2.
    for (Record* r : rows)
        r->set_value("_email", r->value("_contact").toString() + QStringLiteral("\t2"));
    before = statement_count();
    bulk_upsert(rows);
    EXPECT_EQ(statement_count() - before, 5)
        << "BEGIN, the staging table, COPY, INSERT ... ON CONFLICT, COMMIT";
    check("upsert");

    // Bytes, documents, times and no value through the settings and logo tables.
    const ModelMeta& logo = ormtest::meta("TLogo");
    auto l = logo.create();
    l->set_value("name", "zero\tbytes");
    // The length is given because the first byte is zero: without it QByteArray would stop there
    // and hold nothing. The six bytes are 00, 01, a backslash, a tab, a line feed and ff.
    l->set_value("image", QByteArray("\x00\x01\\\t\n\xff", 6));
    std::vector<Record*> logos{l.get()};
    bulk_insert(logos);
    EXPECT_EQ(QuerySet(logo).get()->value("image").toByteArray(), QByteArray("\x00\x01\\\t\n\xff", 6));
    const ModelMeta& config = ormtest::meta("TConfig");
    auto c = config.create();
    c->set_value("username", "u\tser");
    // In the raw string, \t and \\N are JSON escapes, so the parsed document holds a real tab and
    // the text \N next to a true null.
    c->set_value("setting", QVariant::fromValue(Json::parse(R"({"a": "tab\there", "b": [null, "\\N"]})")));
    // The 250 milliseconds make the comparison below fail if the fraction of a second is lost on
    // the way.
    c->set_value("created_at", QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 250)));
    std::vector<Record*> configs{c.get()};
    bulk_upsert(configs);
    auto stored = QuerySet(config).get();
    EXPECT_EQ(stored->value("username").toString(), QStringLiteral("u\tser"));
    EXPECT_TRUE(same_value(stored->value("setting"), c->value("setting"), FieldType::Json));
    EXPECT_EQ(stored->value("created_at").toDateTime(), c->value("created_at").toDateTime());
}

// A text leaves as UTF-8, plain ASCII or not; a NUL character is refused wherever it stands.
TEST(TextValues, LeaveAsUtf8AndANulCharacterIsRefused) {
    // An empty optional means that to_sql must throw. A null QString is expected to give the empty
    // text and not a missing value. The lengths passed to fromUtf8 count bytes, so that the NUL is
    // kept: é takes two, which makes 13 for the last two texts.
    const std::vector<std::pair<QString, std::optional<std::string>>> cases{
        {QStringLiteral("plain ascii"), std::string("plain ascii")},
        {QString(), std::string()},
        {QStringLiteral("ünï ✓"), std::string("\xc3\xbcn\xc3\xaf \xe2\x9c\x93")},
        {QStringLiteral("ascii first, then é"), std::string("ascii first, then \xc3\xa9")},
        {QString::fromUtf8("nul\0inside", 10), std::nullopt},
        {QString::fromUtf8("\0", 1), std::nullopt},
        {QString::fromUtf8("é then nul \0", 13), std::nullopt},
        {QString::fromUtf8("nul \0 then é", 13), std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        if (expected) {
            EXPECT_EQ(to_sql(text, FieldType::Text), expected) << text.toStdString();
        } else {
            EXPECT_THROW(to_sql(text, FieldType::Text), FieldError) << text.toStdString();
        }
    }
}

} // namespace
