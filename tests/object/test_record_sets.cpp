// Pages and sets of the application's records in a fixed number of statements: a page of lines
// with their attached documents, contacts with their companies, the documents of a page with their
// stock lines, the reference checks of a document's lines, the quote-line stock check, the
// deletion check and the save of one document line, whatever the number of rows behind them.
#include "ItemTestFixture.h"
#include "lib/orm/Query.h"
#include "object/models/Customer.h"
#include "object/models/InventoryItem.h"
#include "object/models/ItemDocument.h"
#include "object/models/QuoteItem.h"

using namespace object;

namespace {

// Each test arranges its rows first, then reads orm::statement_count() before and after the call
// under test and compares the difference. Setup statements run before the first reading, so they
// stay out of the measured number.
class RecordSets : public itemtest::ItemDbTest {
protected:
    // `lines` stock lines of part numbers "S-<i>", each with `docsEach` attached files.
    void stock_with_documents(int lines, int docsEach) {
        // One INSERT makes any number of rows. The count travels as a text parameter, which the
        // int4 cast turns back into a number for generate_series.
        orm::exec0("INSERT INTO item (pn) SELECT 'S-' || g FROM generate_series(1, $1::int4) g",
                   {std::to_string(lines)});
        // The SELECT has no filter and takes whatever item holds, so the helper counts on that
        // table being empty when it is called; a second call would pick up the earlier items
        // again.
        orm::exec0("INSERT INTO inventory_item_rel (item_ptr_id, delivery, price, qty, date, location) "
                   "SELECT id, 'Stock', 10, '1', current_date, 'Partners' FROM item");
        // The join without a condition pairs each stock line with each number g: 120 lines and
        // docsEach 2 give 240 documents. Each file is 1000 bytes long, the length that the size
        // checks of the page test expect.
        orm::exec0(
            "INSERT INTO document (name, data, item_id, type, original_name) SELECT 'Doc ' || g, "
            "decode(repeat('ab', 1000), 'hex'), l.id, 'Certificate', 'f.pdf' FROM inventory_item_rel l, "
            "generate_series(1, $1::int4) g",
            {std::to_string(docsEach)});
    }
    void companies_with_contacts(int companies, int each) {
        orm::exec0("INSERT INTO company (company, country, city, address, date) SELECT 'Co ' || g, 'US', "
                   "'Miami', 'x', current_date FROM generate_series(1, $1::int4) g",
                   {std::to_string(companies)});
        // Pairs companies with numbers in the same way, so 40 companies with 3 each give 120
        // contacts. The names P1, P2, P3 repeat from company to company; only company_id tells
        // such contacts apart.
        orm::exec0(
            "INSERT INTO contact (contact, email, phone, company_id, date) SELECT 'P' || g, '', '', c.id, "
            "current_date FROM company c, generate_series(1, $1::int4) g",
            {std::to_string(each)});
    }
};

TEST_F(RecordSets, APageOfRecordsWithTheirRelatedRecordsTakesTheSameFewStatementsAtAnySize) {
    // 120 stock lines, 240 documents and 120 contacts are more than the largest limit of 100, so
    // both sizes get a full page and their statement counts can be compared.
    stock_with_documents(120, 2);
    companies_with_contacts(40, 3);
    for (const int size : {10, 100}) {
        SCOPED_TRACE(size);
        // Stock lines with their attached documents: the page and one query for all documents.
        long long before = orm::statement_count();
        // The stock lines share one date, so the order does not settle which of them make up the
        // page. The checks below therefore rest on counts and not on particular part numbers.
        auto lines = orm::fetch<InventoryItem>(
            InventoryItem::objects().order_by({"-_date"}).limit(size).prefetch_related({"documents"}));
        EXPECT_EQ(orm::statement_count() - before, 2);
        ASSERT_EQ(lines.size(), std::size_t(size));
        for (const auto& line : lines) {
            // A null pointer here would mean nothing was attached under this name; the assertion
            // stops the test before docs is dereferenced.
            const auto* docs = line->attached_all(QStringLiteral("documents"));
            ASSERT_NE(docs, nullptr);
            EXPECT_EQ(docs->size(), 2u);
            EXPECT_FALSE(line->has_changed()) << "attaching marks nothing changed";
        }

        // Contacts with their companies: the company is loaded with the contact.
        before = orm::statement_count();
        auto contacts = orm::fetch<Contact>(Contact::objects().order_by({"_contact"}).limit(size));
        EXPECT_EQ(orm::statement_count() - before, 2);
        // The counter is read again after the fetch, so the loop is measured alone: any company
        // fetched lazily through its property would raise it.
        before = orm::statement_count();
        for (const auto& c : contacts) {
            // The property hands out a plain QObject pointer; qobject_cast gives null both for no
            // object and for an object of another class.
            auto* company = qobject_cast<Company*>(c->property("company").value<QObject*>());
            ASSERT_NE(company, nullptr) << "read from what the page loaded";
            EXPECT_EQ(company->pk(), c->value(QStringLiteral("_company")));
            EXPECT_FALSE(company->city().isEmpty());
        }
        EXPECT_EQ(orm::statement_count(), before) << "reading the companies sends nothing";

        // Attached files of a page with their stock lines, without the files' bytes.
        before = orm::statement_count();
        auto docs = orm::fetch<ItemDocument>(ItemDocument::objects()
                                                 .defer({QStringLiteral("_data")})
                                                 .order_by({"_name"})
                                                 .limit(size)
                                                 .prefetch_related({"_item"}));
        EXPECT_EQ(orm::statement_count() - before, 2);
        for (const auto& d : docs) {
            EXPECT_TRUE(d->data_deferred());
            ASSERT_NE(d->attached(QStringLiteral("_item")), nullptr);
        }
    }
    // Looked up before the counter is read, so that finding the line is not counted as part of
    // list_for_item.
    const QVariant firstLine = InventoryItem::objects().first()->pk();
    const long long before = orm::statement_count();
    auto listed = ItemDocument::list_for_item(firstLine);
    EXPECT_EQ(orm::statement_count() - before, 1) << "a line's documents, with sizes, no bytes";
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]->size(), 1000);
    // Both later counts are measured from the same starting point: one statement for the list,
    // then one more when file_bytes() needs the content that the list left out. size() before it
    // must answer without a statement.
    EXPECT_EQ(listed[0]->file_bytes().size(), 1000);
    EXPECT_EQ(orm::statement_count() - before, 2) << "the bytes of one file when it is opened";
}

// A document whose lines are the attached files of a page (the lines' references are checked).
class Folder : public Company {
public:
    // Borrowed pointers. The test's docs vector owns the records and is declared before the
    // Folder, so it is destroyed after it.
    std::vector<Viewtify*> lines;
    bool has_items() const override { return true; }
    std::vector<Viewtify*> item_views() override { return lines; }
    // Left empty so that the folder, whose own fields are never filled, adds no message of its own
    // and getValidationMessage() reports on the lines alone.
    void full_clean(const QStringList& = {}, bool = true) override {}
};

TEST_F(RecordSets, TheLinesOfADocumentAreCheckedWithOneReferenceQueryPerTarget) {
    stock_with_documents(60, 1);
    for (const int size : {5, 60}) {
        auto docs = orm::fetch<ItemDocument>(ItemDocument::objects().order_by({"pk"}).limit(size));
        // Only the last document points to a stock line that does not exist. Positions count from
        // 1, so with 5 documents the message must begin with item 5, which also shows that the
        // four before it raised no error.
        docs.back()->set_value(QStringLiteral("_item"), 999999);
        Folder folder;
        for (const auto& d : docs)
            folder.lines.push_back(d.get());
        const long long start = orm::statement_count();
        const QString message = folder.getValidationMessage();
        EXPECT_TRUE(message.startsWith(QStringLiteral("Error in item: %1. \n").arg(size)))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("does not exist"))) << message.toStdString();
        EXPECT_EQ(orm::statement_count() - start, 1)
            << "one query for the stock lines of " << size << " files";
    }
}

TEST_F(RecordSets, TheQuoteLineStockCheckIsOneQueryWhateverTheStockHolds) {
    // 400 stock lines of the part number: other conditions, higher prices, too few pieces,
    // suppliers that do not count; one line covers the quote line.
    for (int i = 0; i < 400; ++i) {
        // Every fourth line is NE at 100 + i, so 100 to 496, and the rest are OH at 20. The quote
        // line below asks for two NE pieces at 1000, so price rules out none of the NE lines;
        // their quantity of 1 does.
        InventoryItem s;
        s.set_value(QStringLiteral("_pn"), QStringLiteral("Q-1"));
        s.set_value(QStringLiteral("_cond"), i % 4 == 0 ? QStringLiteral("NE") : QStringLiteral("OH"));
        s.set_value(QStringLiteral("_price"), i % 4 == 0 ? 100.0 + i : 20.0);
        s.set_value(QStringLiteral("_qty"), QStringLiteral("1"));
        s.set_value(QStringLiteral("_supplier"),
                    i % 3 == 0 ? QStringLiteral("partsbase") : QStringLiteral("Acme"));
        s.save();
    }
    QuoteItem line;
    line.set_value(QStringLiteral("_pn"), QStringLiteral("Q-1"));
    line.set_value(QStringLiteral("_cond"), QStringLiteral("NE"));
    line.set_value(QStringLiteral("_qty"), QStringLiteral("2"));
    line.set_value(QStringLiteral("_price"), 1000.0);
    long long before = orm::statement_count();
    EXPECT_FALSE(line.validate_quote_item_availability()) << "no stock line has two pieces";
    EXPECT_EQ(orm::statement_count() - before, 1);

    InventoryItem covering;
    covering.set_value(QStringLiteral("_pn"), QStringLiteral("Q-1"));
    covering.set_value(QStringLiteral("_cond"), QStringLiteral("NE"));
    // Just under the quote line's 1000, so the line covers it; lowering the quote line to 998
    // further down is enough to turn the answer round.
    covering.set_value(QStringLiteral("_price"), 999.0);
    // Quantities are stored as text. The 5 in front of the unit has to be read as a number for
    // this line to cover two pieces.
    covering.set_value(QStringLiteral("_qty"), QStringLiteral("5 EA"));
    covering.set_value(QStringLiteral("_supplier"), QStringLiteral("Acme"));
    covering.save();
    std::unique_ptr<InventoryItem> found;
    before = orm::statement_count();
    // With the optional argument the check also hands over the matching record, owned by the
    // caller, still within the one statement.
    EXPECT_TRUE(line.validate_quote_item_availability(&found));
    EXPECT_EQ(orm::statement_count() - before, 1);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pk(), covering.pk());
    line.set_value(QStringLiteral("_price"), 998.0);
    EXPECT_FALSE(line.validate_quote_item_availability())
        << "a stock price above the line's does not cover it";
    before = orm::statement_count();
    EXPECT_TRUE(covering.is_in_stock());
    EXPECT_EQ(orm::statement_count() - before, 1);
}

TEST_F(RecordSets, TheDeletionCheckCountsDependantsAndReadsOnlyTheNamedOnes) {
    companies_with_contacts(1, 150);
    auto company =
        orm::get<Company>(Company::objects().filter(QStringLiteral("_company"), QStringLiteral("Co 1")));
    const long long before = orm::statement_count();
    const QStringList deps = company->is_deletable();
    EXPECT_LE(orm::statement_count() - before, 3) << "a count and one short page, not 150 rows";
    // Four contacts by name plus one closing entry for the rest: 150 - 4 = 146.
    ASSERT_EQ(deps.size(), 5);
    EXPECT_EQ(deps.back(), QStringLiteral(" and 146 other transactions"));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(deps[i].startsWith(QStringLiteral("Contact object ("))) << deps[i].toStdString();
}

TEST_F(RecordSets, SavingOneDocumentLineTakesABoundedNumberOfStatements) {
    const int q = quote(1);
    // The counter is read after the fields are set, so only save() is measured. Each call builds a
    // new line on the same quote and part number.
    auto save_line = [&] {
        QuoteItem line;
        line.set_value(QStringLiteral("_pn"), QStringLiteral("B-1"));
        line.set_value(QStringLiteral("_trans"), q);
        const long long before = orm::statement_count();
        line.save();
        return orm::statement_count() - before;
    };
    const long long first = save_line(); // also adds the automatic stock line
    for (int i = 0; i < 200; ++i)
        save_line();
    const long long later = save_line();
    EXPECT_LE(first, 12);
    EXPECT_LE(later, first) << "the same few statements with 200 lines of the part number stored";
    // After 202 saves there is still one stock line: the first save added it and the later ones
    // found the part number already in stock.
    EXPECT_EQ(count("SELECT count(*) FROM inventory_item_rel"), 1);
}

} // namespace
