// Paged reads of the record lists on the test PostgreSQL: search lookups ORed, the placeholder
// record never listed, a document matching through several lines listed once, windows and
// orderings, literal search texts, names that fail a read before anything is sent, the page
// statement's window, prefetched lines, a lost connection, overlapping reads, refresh and the
// table's and sibling lists' reads.
#include "ListTestFixture.h"
#include "constants.h"
#include "gui/models/BasicList.h"
#include "lib/orm/Query.h"
#include "logger/Logger.h"
#include "object/models/Customer.h"
#include "object/models/QuoteItem.h"
#include "object/models/QuoteSC.h"
#include "object/models/RFQ.h"
#include "object/models/RFQItem.h"
#include "object/view/av_item/AVItemView.h"
#include "object/view/av_trans/AVTransView.h"
#include "utils/Utils.h"

#include <QJSEngine>
#include <QThread>
#include <algorithm>
#include <future>
#include <pqxx/pqxx>

using namespace object;
using listtest::at;
using Args = ModelList::ReadArgs;

namespace {

// The tests share one pattern: insert rows with known keys, run an asynchronous read to its end,
// then compare keys, table state and statistics. The helpers below build the data sets that
// several tests use and count the statements a read sends.
class RecordListReads : public listtest::ListDbTest {
protected:
    // Keeps the order of the list, so comparing the result checks the ordering as well as the
    // selection.
    static QVariantList keys(const ModelList& list) {
        QVariantList out;
        for (const RecordRef& r : list)
            out << r->record().pk();
        return out;
    }
    // Leaving out the order leaves order_by unset, which makes the list fall back on the order of
    // its class.
    static Args search(const QVariantMap& filters, std::optional<QString> order = std::nullopt) {
        Args a;
        a.django_filters = filters;
        a.order_by = std::move(order);
        return a;
    }
    // The text a row shows at an attribute path; the row is the one whose attribute `rowName`
    // reads `row`.
    struct PathCase {
        const char* row;
        // A dotted path is followed step by step: contact.company.company goes from the record to
        // its contact, to that contact's company, and to the company's own company text.
        const char* path;
        const char* expected;
    };
    // Reads every record of `list`, then checks each case from memory: no query is sent for it.
    // Answers the statements the read sent.
    long long read_paths(ModelList& list, const char* kind, const char* rowName,
                         const std::vector<PathCase>& cases) {
        const auto text = [](const RecordRef& r, const char* path) {
            return utils::rgetattr(static_cast<QObject*>(r.get()), QString::fromLatin1(path), QVariant())
                .toString();
        };
        // The counter is taken before and after the read. The first difference is the cost of the
        // read; the second value must still hold after all the lookups, which shows that none of
        // them went back to the database.
        const long long before = orm::statement_count();
        EXPECT_TRUE(read(list, search({}))) << kind;
        const long long sent = orm::statement_count();
        for (const PathCase& c : cases) {
            const auto row = std::find_if(list.begin(), list.end(), [&](const RecordRef& r) {
                return text(r, rowName) == QLatin1String(c.row);
            });
            // An ASSERT cannot be used in a function that returns a value, so a missing row is
            // reported here and the check below is skipped rather than dereferencing end().
            EXPECT_NE(row, list.end()) << kind << " " << c.row;
            if (row != list.end()) {
                EXPECT_EQ(text(*row, c.path).toStdString(), c.expected)
                    << kind << " " << c.row << " " << c.path;
            }
        }
        EXPECT_EQ(orm::statement_count(), sent) << kind << ": read from the page, no query";
        return sent - before;
    }
    // Anna of Alpha Aero and Boris of Bravo Avionics; the RFQs R-ANNA (2, 2 January 2024) and
    // R-BORIS (3, 3 January); the quote Q-5 (5, 4 January) of Anna answers R-BORIS, Q-6 (6) of
    // Boris answers R-ANNA.
    void two_customers_documents() {
        // The contacts are crossed on purpose: each quote belongs to one customer and answers the
        // other one's RFQ. Code that took a quote's contact from its RFQ, or mixed up two joined
        // rows, would show the wrong name.
        const int anna = new_contact(QStringLiteral("Anna"), new_company(QStringLiteral("Alpha Aero")));
        const int boris = new_contact(QStringLiteral("Boris"), new_company(QStringLiteral("Bravo Avionics")));
        new_rfq(2, at(QDate(2024, 1, 2)), QStringLiteral("R-ANNA"), anna);
        new_rfq(3, at(QDate(2024, 1, 3)), QStringLiteral("R-BORIS"), boris);
        new_quote(102, 5, 3, at(QDate(2024, 1, 4)), QStringLiteral("Q-5"), anna);
        new_quote(103, 6, 2, at(QDate(2024, 1, 5)), QStringLiteral("Q-6"), boris);
    }
    // RFQs 2..n+1 with one day between their dates (the oldest first).
    void rfqs(int n) {
        // Keys and dates rise together, so rfqs(30) gives keys 2 to 31 and ordering by date gives
        // the same sequence as ordering by key. The tests can then work out a window by
        // arithmetic.
        for (int i = 0; i < n; ++i)
            new_rfq(2 + i, at(QDate(2024, 1, 1).addDays(i)), QStringLiteral("R%1").arg(2 + i));
    }
};

// RFQ 2 matches through its own reference and RFQ 3 only through its contact ZabcZ, so requiring
// both keys at once would list nothing. RFQ 4 matches through neither and shows up only in the
// read without a search.
TEST_F(RecordListReads, SearchKeysAreOredAndThePlaceholderIsNeverListed) {
    const int other = new_contact(QStringLiteral("ZabcZ"), new_company(QStringLiteral("Other")));
    // The placeholder gets a reference that matches the search, so its absence comes from its key
    // and not from the search text.
    new_rfq(constants::UNKNOWN_KEY, at(QDate(2024, 1, 1)), QStringLiteral("ABC placeholder"));
    new_rfq(2, at(QDate(2024, 1, 2)), QStringLiteral("ABC-2"));
    new_rfq(3, at(QDate(2024, 1, 3)), QStringLiteral("x"), other);
    new_rfq(4, at(QDate(2024, 1, 4)), QStringLiteral("none"));
    listtest::Listed<RFQ> l;
    ASSERT_TRUE(
        read(l.list, search({{"_customer_ref__icontains", "abc"}, {"_contact___contact__icontains", "abc"}},
                            QStringLiteral("_date"))));
    EXPECT_EQ(keys(l.list), (QVariantList{2, 3})) << "either key holds; the placeholder is left out";
    ASSERT_TRUE(read(l.list, search({})));
    EXPECT_EQ(keys(l.list), (QVariantList{2, 3, 4})) << "no search: every record but the placeholder";
    EXPECT_EQ(l.table.rowCount(), 3);
    EXPECT_FALSE(l.table.loading());
    EXPECT_EQ(l.table.read_error(), QString());
}

TEST_F(RecordListReads, ADocumentMatchingThroughTwoLinesIsListedOnceWithItsLinesInOrder) {
    new_rfq(2, at(QDate(2024, 1, 1)));
    new_quote(102, 5, 2, at(QDate(2024, 1, 2)), QStringLiteral("Q-5"));
    new_quote(103, 6, 2, at(QDate(2024, 1, 3)), QStringLiteral("Q-6"));
    // The second line is inserted before the first, so the expected sequence can come only from
    // the order value and not from the order of insertion.
    new_line("quote", 5, QStringLiteral("AB3-second"), 2, QStringLiteral("1"), 10);
    new_line("quote", 5, QStringLiteral("AB3-first"), 1, QStringLiteral("1"), 10);
    new_line("quote", 6, QStringLiteral("other"), 1, QStringLiteral("1"), 10);
    listtest::Listed<QuoteSC> l;
    Args a = search({{"av_items___pn__icontains", "ab3"}, {"_our_ref__icontains", "ab3"}});
    a.prefetch_av_items = true;
    ASSERT_TRUE(read(l.list, a));
    ASSERT_EQ(keys(l.list), QVariantList{5}) << "listed once although two lines match";
    auto* doc = dynamic_cast<AVTransView*>(l.list.at(0).get());
    ASSERT_NE(doc, nullptr);
    QStringList pns;
    for (const RecordRef& line : *doc->items())
        pns << dynamic_cast<AVItemView*>(line.get())->pn();
    EXPECT_EQ(pns, (QStringList{"AB3-first", "AB3-second"})) << "the page's lines, in their order";
    EXPECT_EQ(qobject_cast<gui::BasicTable*>(doc->items_model())->rowCount(), 2)
        << "the document's line table shows them";
    EXPECT_FALSE(doc->has_changed()) << "loading lines marks nothing";
    // Only the lines of the listed quote are counted; the line of quote 6 is not on the page.
    EXPECT_EQ(l.list.stats().value("av_items_rows_count"), QVariant(qint64(2)));

    // The search still finds the quote through its lines, because it is evaluated in the database.
    // The flag only decides whether the lines are loaded into the document.
    a.prefetch_av_items = false;
    ASSERT_TRUE(read(l.list, a));
    EXPECT_EQ(dynamic_cast<AVTransView*>(l.list.at(0).get())->items()->size(), 0) << "no prefetch: no lines";
    EXPECT_EQ(l.list.stats().value("av_items_rows_count"), QVariant(qint64(0)));
}

// The start is a zero-based offset into the ordered result, and keys begin at 2, so start 20 gives
// key 22 first. Start 25 with limit 10 gives keys 27 to 31, because only five of the thirty rows
// are left.
TEST_F(RecordListReads, WindowsOfTheOrderedResult) {
    rfqs(30); // keys 2..31, oldest first
    struct Case {
        const char* name;
        qint64 start, limit;
        QVariantList expected;
    };
    // Both ends are included, so run(2, 4) is 2, 3, 4.
    auto run = [](int from, int to) {
        QVariantList v;
        for (int k = from; k <= to; ++k)
            v << k;
        return v;
    };
    // A limit of -1 means no limit, while 0 really means no rows; the two must not be confused.
    const std::vector<Case> cases = {
        {"start 20, every row after it", 20, -1, run(22, 31)},
        {"start 20, ten rows", 20, 10, run(22, 31)},
        {"start 25, ten rows: the five left", 25, 10, run(27, 31)},
        {"start 0, three rows", 0, 3, run(2, 4)},
        {"limit 0: no rows", 0, 0, {}},
        {"a page beyond the end", 40, 10, {}},
    };
    // One list serves all the cases, so each read also has to replace the rows of the one before,
    // even with an empty page.
    listtest::Listed<RFQ> l;
    QSignalSpy changed(&l.table, &gui::BasicTable::changed_signal_b);
    for (const Case& c : cases) {
        Args a = search({}, QStringLiteral("_date"));
        a.start = c.start;
        a.limit = c.limit;
        // The spy outlives the single case, so without clearing it the count of two below would
        // add up from case to case.
        changed.clear();
        ASSERT_TRUE(read(l.list, a)) << c.name;
        EXPECT_EQ(keys(l.list), c.expected) << c.name;
        EXPECT_FALSE(l.table.loading()) << c.name;
        EXPECT_EQ(l.table.read_error(), QString()) << c.name << ": an empty page is no error";
        EXPECT_EQ(l.table.rowCount(), c.expected.size()) << c.name << ": the model is rebound";
        EXPECT_EQ(l.list.stats().value("rows_count"), QVariant(qint64(c.expected.size()))) << c.name;
        EXPECT_EQ(l.list.stats().value("quoted"), QVariant(qint64(0))) << c.name;
        EXPECT_EQ(changed.count(), 2) << c.name << ": raised, then lowered";
    }
}

// Quotes 3 and 4 share the contact Cleo, so the contact alone cannot order them. The key decides,
// ascending even under a descending ordering. Without such a tie-breaker PostgreSQL may return
// equal rows in any order, and a row could appear on two pages or on none.
TEST_F(RecordListReads, OrderingsFollowDottedPathsWithTheKeyAsTieBreaker) {
    const int acme = new_company(QStringLiteral("ACME"));
    const int bert = new_contact(QStringLiteral("Bert"), acme),
              cleo = new_contact(QStringLiteral("Cleo"), acme),
              abel = new_contact(QStringLiteral("Abel"), acme);
    new_rfq(2, at(QDate(2024, 1, 1)));
    new_quote(110, 7, 2, at(QDate(2024, 1, 5)), QStringLiteral("Q7"), bert);
    new_quote(111, 3, 2, at(QDate(2024, 1, 4)), QStringLiteral("Q3"), cleo);
    new_quote(112, 9, 2, at(QDate(2024, 1, 3)), QStringLiteral("Q9"), abel);
    new_quote(113, 4, 2, at(QDate(2024, 1, 2)), QStringLiteral("Q4"), cleo);
    listtest::Listed<QuoteSC> l;
    ASSERT_TRUE(read(l.list, search({}, QStringLiteral("-_contact.contact"))));
    EXPECT_EQ(keys(l.list), (QVariantList{3, 4, 7, 9})) << "Cleo (keys 3, 4), Bert, Abel";
    ASSERT_TRUE(read(l.list, search({}, QStringLiteral("-_date"))));
    EXPECT_EQ(keys(l.list), (QVariantList{7, 3, 9, 4})) << "newest first";
    ASSERT_TRUE(read(l.list, search({})));
    EXPECT_EQ(l.list.size(), 4) << "no ordering: the class's own order";
}

// Each reference with a special character has a neighbour that would match if the character were
// read as a pattern or lost: "50%" as a pattern would also find "5000 off", and "a_b" would also
// find "axb".
TEST_F(RecordListReads, SearchTextsMatchLiterally) {
    const QStringList refs = {"50% off", "5000 off", "a_b",         "axb",
                              "O'Neil",  "ONeil",    "back\\slash", "backslash"};
    for (int i = 0; i < refs.size(); ++i)
        new_rfq(2 + i, at(QDate(2024, 1, 1)), refs[i]);
    // The keys follow from the position in refs plus 2. The empty text matches every reference,
    // and "o'n" finds "O'Neil" in spite of its letter case, but not "ONeil".
    const std::vector<std::pair<QString, QVariantList>> cases = {
        {"50%", {2}}, {"a_b", {4}}, {"o'n", {6}}, {"k\\s", {8}}, {"", {2, 3, 4, 5, 6, 7, 8, 9}}};
    listtest::Listed<RFQ> l;
    for (const auto& [text, expected] : cases) {
        ASSERT_TRUE(read(l.list, search({{"_customer_ref__icontains", text}}, QStringLiteral("id"))));
        EXPECT_EQ(keys(l.list), expected) << text.toStdString();
    }
}

TEST_F(RecordListReads, UnknownNamesFailTheReadBeforeAnythingIsSent) {
    new_rfq(2, at(QDate(2024, 1, 1)));
    // Collects the log lines in memory, so the test can check that a failed read is logged. It
    // must be removed from the logger at the end, because the logger outlives the test.
    auto sink = std::make_shared<vx::log::MemoryHandler>();
    vx::log::get_logger(QStringLiteral("dbmodel")).addHandler(sink);
    struct Case {
        const char* name;
        Args args;
        const char* named;
    };
    Args unknownFilter;
    unknownFilter.user_filters = QStringList{"no_such_filter"};
    Args unknownKey = search({{"_nope__icontains", "x"}});
    // The negate_ prefix is understood in the conditions of quick filters, such as negate__paid,
    // but a search key is taken as a plain name and so is unknown here.
    Args negatedSearch = search({{"negate__remarks__icontains", "x"}});
    Args unknownOrder = search({}, QStringLiteral("-_nope"));
    Args wrongKind;
    // The filter itself exists, so this case fails later than an unknown filter name: only when
    // its condition is matched with the fields of the RFQ.
    wrongKind.user_filters = QStringList{"paid"}; // RFQs have no `_paid`
    const std::vector<Case> cases = {
        {"an unknown search key", unknownKey, "_nope"},
        {"negate_ means nothing in a search", negatedSearch, "negate__remarks"},
        {"an unknown ordering", unknownOrder, "_nope"},
        {"an unknown quick filter", unknownFilter, "no_such_filter"},
        {"a quick filter on a class without its field", wrongKind, "_paid"},
    };
    listtest::Listed<RFQ> l;
    for (const Case& c : cases) {
        // A successful read comes first in each case, so the list has a row and statistics that
        // the failing read must clear. Starting from an empty list would prove nothing.
        ASSERT_TRUE(read(l.list, search({})));
        ASSERT_EQ(l.list.size(), 1);
        QSignalSpy changed(&l.table, &gui::BasicTable::changed_signal_b);
        // Taken after the successful read, so only statements of the failing read could raise the
        // count.
        const long long sent = orm::statement_count();
        sink->clear();
        ASSERT_TRUE(read(l.list, c.args)) << c.name;
        EXPECT_EQ(orm::statement_count(), sent) << c.name << ": nothing is sent";
        EXPECT_TRUE(l.table.read_error().contains(QLatin1String(c.named)))
            << c.name << ": " << l.table.read_error().toStdString();
        EXPECT_FALSE(l.table.loading()) << c.name;
        EXPECT_EQ(l.list.size(), 0) << c.name << ": no rows";
        EXPECT_EQ(l.list.stats(), Stats::initial_stats()) << c.name;
        // At least two notifications are needed, for loading going up and coming down; reporting
        // the error may add more.
        EXPECT_GE(changed.count(), 2) << c.name << ": notified";
        bool logged = false;
        for (const QString& line : sink->lines())
            logged = logged || (line.contains(QLatin1String("Reading RFQ failed")) &&
                                line.contains(QLatin1String("Limit: -1")));
        EXPECT_TRUE(logged) << c.name << ": logged with its arguments";
    }
    // The error text belongs to one read only, so a good read has to empty it again.
    ASSERT_TRUE(read(l.list, search({})));
    EXPECT_EQ(l.list.size(), 1) << "the next read starts afresh";
    EXPECT_EQ(l.table.read_error(), QString());
    vx::log::get_logger(QStringLiteral("dbmodel")).removeHandler(sink);
}

// What the history tables show of a document beyond its own fields comes with the page: its
// contact, that contact's company and the document it answers are read from memory, no query.
TEST_F(RecordListReads, ADocumentPageHoldsItsContactItsCompanyAndTheDocumentItAnswers) {
    two_customers_documents();
    listtest::Listed<RFQ> rfqList;
    read_paths(rfqList.list, "RFQ", "customer_ref",
               {{"R-ANNA", "contact.contact", "Anna"},
                {"R-ANNA", "contact.company.company", "Alpha Aero"},
                {"R-BORIS", "contact.contact", "Boris"},
                {"R-BORIS", "contact.company.company", "Bravo Avionics"}});
    listtest::Listed<QuoteSC> quoteList;
    // Q-5 has to show Anna as its contact and Boris's reference as its RFQ, so both links are
    // followed from the quote itself and not one through the other.
    read_paths(quoteList.list, "quote", "our_ref",
               {{"Q-5", "contact.contact", "Anna"},
                {"Q-5", "contact.company.company", "Alpha Aero"},
                {"Q-5", "rfq.customer_ref", "R-BORIS"},
                {"Q-6", "contact.company.company", "Bravo Avionics"},
                {"Q-6", "rfq.customer_ref", "R-ANNA"}});
}

// The line tables of a part number (the inventory item window) show each line's document, its
// contact, that contact's company and the RFQ a quote answers: the page of lines holds them, read
// in a fixed number of queries whatever the number of lines and documents.
TEST_F(RecordListReads, ALinePageHoldsItsDocumentItsContactItsCompanyAndTheRfqAQuoteAnswers) {
    two_customers_documents();
    // An RFQ line spans two tables: the item row is written first and its new id then links the
    // row in rfq_item_rel. The word order is quoted because it is reserved in SQL.
    const auto rfqLine = [&](int rfq, const QString& pn) {
        const int item = itemtest::insert_id("INSERT INTO item (pn, \"order\") VALUES (" + listtest::q(pn) +
                                             ", 1) RETURNING id");
        orm::exec("INSERT INTO rfq_item_rel (item_ptr_id, rfq_id, qty, target_price) VALUES (" +
                  std::to_string(item) + ", " + std::to_string(rfq) + ", '1', 0)");
    };
    rfqLine(2, QStringLiteral("L-ANNA"));
    rfqLine(3, QStringLiteral("L-BORIS"));
    new_line("quote", 5, QStringLiteral("L-Q5"), 1, QStringLiteral("1"), 10);
    new_line("quote", 6, QStringLiteral("L-Q6"), 1, QStringLiteral("1"), 10);
    // Dates read as day-month-year: the RFQ of 2 January 2024 shows 02-01-2024.
    const std::vector<PathCase> rfqCases = {{"L-ANNA", "trans.date", "02-01-2024"},
                                            {"L-ANNA", "trans.customer_ref", "R-ANNA"},
                                            {"L-ANNA", "trans.contact.contact", "Anna"},
                                            {"L-ANNA", "trans.contact.company.company", "Alpha Aero"},
                                            {"L-BORIS", "trans.customer_ref", "R-BORIS"},
                                            {"L-BORIS", "trans.contact.company.company", "Bravo Avionics"}};
    const std::vector<PathCase> quoteCases = {{"L-Q5", "trans.date", "04-01-2024"},
                                              {"L-Q5", "trans.our_ref", "Q-5"},
                                              {"L-Q5", "trans.rfq.customer_ref", "R-BORIS"},
                                              {"L-Q5", "trans.contact.contact", "Anna"},
                                              {"L-Q5", "trans.contact.company.company", "Alpha Aero"},
                                              {"L-Q6", "trans.rfq.customer_ref", "R-ANNA"},
                                              {"L-Q6", "trans.contact.company.company", "Bravo Avionics"}};
    listtest::Listed<RFQItem> rfqLines;
    // The number of statements for two lines is kept as the yardstick for the larger read further
    // down.
    const long long rfqRead = read_paths(rfqLines.list, "RFQ lines", "pn", rfqCases);
    listtest::Listed<QuoteItem> quoteLines;
    const long long quoteRead = read_paths(quoteLines.list, "quote lines", "pn", quoteCases);

    // More lines on more documents of more contacts and companies: the same number of queries.
    for (int i = 0; i < 6; ++i) {
        // Each round adds a new company, contact, RFQ and quote with a line each, so nothing can
        // be shared between the new lines. The lists grow from two lines to eight, and a query per
        // line, document, contact or company would show in the count.
        const int contact =
            new_contact(QStringLiteral("C%1").arg(i), new_company(QStringLiteral("Co%1").arg(i)));
        new_rfq(10 + i, at(QDate(2024, 2, 1 + i)), QStringLiteral("R%1").arg(i), contact);
        rfqLine(10 + i, QStringLiteral("M-R%1").arg(i));
        new_quote(110 + i, 20 + i, 10 + i, at(QDate(2024, 3, 1 + i)), QStringLiteral("Q%1").arg(i), contact);
        new_line("quote", 20 + i, QStringLiteral("M-Q%1").arg(i), 1, QStringLiteral("1"), 10);
    }
    // The last round gives line M-R5 on RFQ 15, whose contact C5 belongs to Co5, so this path also
    // shows that the larger page was filled in correctly.
    EXPECT_EQ(
        read_paths(rfqLines.list, "RFQ lines", "pn", {{"M-R5", "trans.contact.company.company", "Co5"}}),
        rfqRead)
        << "no query per line";
    EXPECT_EQ(read_paths(quoteLines.list, "quote lines", "pn", {{"M-Q5", "trans.rfq.customer_ref", "R5"}}),
              quoteRead)
        << "no query per line";
}

TEST_F(RecordListReads, OnlyThePageIsFetchedAndBuilt) {
    rfqs(40);
    listtest::Listed<RFQ> l;
    Args a = search({}, QStringLiteral("-_date"));
    a.start = 20;
    a.limit = 10;
    // Only starts the read. Its page statement is sent during the wait below, so the recorder
    // created in between still catches it.
    l.list.read_all(a);
    orm::StatementRecorder sent;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !l.list.reading(); }, 10000));
    // Other statements may mention the table too, so only those that select the columns of t0 from
    // it count as page statements.
    int pages = 0;
    for (const auto& s : sent.statements())
        if (s.sql.find("FROM \"rfq\"") != std::string::npos && s.sql.rfind("SELECT t0.", 0) == 0) {
            ++pages;
            // The window has to be in the SQL itself; cutting it out of a full result would give
            // the same keys but fetch all forty rows.
            EXPECT_NE(s.sql.find("LIMIT 10 OFFSET 20"), std::string::npos) << s.sql;
        }
    EXPECT_EQ(pages, 1) << "one page statement";
    // The forty RFQs have keys 2 to 41. Newest first, the first twenty are 41 to 22, so the window
    // holds 21 to 12.
    EXPECT_EQ(keys(l.list), (QVariantList{21, 20, 19, 18, 17, 16, 15, 14, 13, 12}));
    for (const RecordRef& r : l.list)
        EXPECT_EQ(r->thread(), QThread::currentThread()) << "records live on the list's thread";
}

TEST_F(RecordListReads, ALostConnectionFailsTheReadAndTheNextOneWorks) {
    rfqs(3);
    listtest::Listed<RFQ> l;
    ASSERT_TRUE(read(l.list, search({})));
    ASSERT_EQ(l.list.size(), 3);
    // Asks for the server process behind the connection of this thread, the one the read is
    // expected to use. It has to be fetched before the read starts, as it names the process to
    // end.
    const int pid = orm::exec1("SELECT pg_backend_pid()")[0].as<int>();
    l.list.read_all(search({}));
    {
        // Ending the process takes a second connection, because the first one is the victim and
        // could not report the outcome. The block closes it again before the wait.
        pqxx::connection admin(vxtest::pg_conninfo(m_db->name()));
        pqxx::nontransaction t(admin);
        // Waits (up to 5 s) until the backend has ended: the read's queries come after it.
        ASSERT_TRUE(
            t.exec("SELECT pg_terminate_backend(" + std::to_string(pid) + ", 5000)")[0][0].as<bool>());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !l.list.reading(); }, 10000));
    EXPECT_FALSE(l.table.read_error().isEmpty()) << "the failure is the table's error";
    EXPECT_FALSE(l.table.loading());
    // The list held three rows before, so zero also shows that the former page does not linger
    // beside an error.
    EXPECT_EQ(l.list.size(), 0) << "nothing partial";
    EXPECT_EQ(l.table.rowCount(), 0);
    ASSERT_TRUE(read(l.list, search({})));
    EXPECT_EQ(l.list.size(), 3) << "the next read reconnects";
    EXPECT_EQ(l.table.read_error(), QString());
}

// The older read is held back inside a quick filter while the newer one runs to its end. Once
// released, the older result arrives last and has to be thrown away, or it would replace the rows
// the user asked for later.
TEST_F(RecordListReads, OverlappingReadsShowOnlyTheNewest) {
    new_rfq(2, at(QDate(2024, 1, 1)), QStringLiteral("older"));
    new_rfq(3, at(QDate(2024, 1, 2)), QStringLiteral("newer"));
    new_quote(103, 5, 3, at(QDate(2024, 1, 3)));
    std::promise<void> release;
    // The filter function is copyable and has to keep the future, which takes a shared_future; a
    // plain future can only be moved.
    std::shared_future<void> latch = release.get_future().share();
    // Blocks whichever read uses this filter until the promise is fulfilled. The filter it then
    // returns is empty and narrows nothing, so the older read still finds RFQ 2 through its own
    // search.
    UserFilters::add(QStringLiteral("test_latch"), [latch](const QDate&) {
        latch.wait();
        return QuickFilter{};
    });
    auto sink = std::make_shared<vx::log::MemoryHandler>();
    auto& log = vx::log::get_logger(QStringLiteral("dbmodel"));
    log.addHandler(sink);
    // Dropping a read changes nothing visible, so the log line is the only sign to wait for. The
    // level is lowered so that the message passes even as a debug message.
    log.setLevel(vx::log::Level::DEBUG);

    listtest::Listed<RFQ> l;
    Args older = search({{"_customer_ref", "older"}});
    older.user_filters = QStringList{"test_latch"};
    l.list.read_all(older);
    // This returns although the older read is still blocked, so a list counts as reading only for
    // its newest read.
    ASSERT_TRUE(read(l.list, search({{"_customer_ref", "newer"}})));
    EXPECT_EQ(keys(l.list), QVariantList{3});
    EXPECT_FALSE(l.table.loading()) << "loading falls when the newest read ends";
    // RFQ 3 has a quote and RFQ 2 has none, so this figure tells the two reads apart: 1 belongs to
    // the newer page, and 0 would come from the older one.
    EXPECT_EQ(l.list.stats().value("quoted"), QVariant(qint64(1)));
    // Has to come after the checks above, which describe the state while the older read is still
    // held.
    release.set_value();
    const bool dropped = QTest::qWaitFor(
        [&] {
            for (const QString& line : sink->lines())
                if (line.contains(QLatin1String("Dropped the rows of an older read of RFQ")))
                    return true;
            return false;
        },
        10000);
    EXPECT_TRUE(dropped);
    // Checked only once the drop is logged; any earlier, the older read might not have finished
    // and the check would say nothing.
    EXPECT_EQ(keys(l.list), QVariantList{3}) << "the older page never shows";
    EXPECT_EQ(l.list.stats().value("rows_count"), QVariant(qint64(1)));
    EXPECT_EQ(l.list.stats().value("quoted"), QVariant(qint64(1))) << "nor its statistics";
    EXPECT_FALSE(l.table.loading());
    log.removeHandler(sink);
    UserFilters::remove(QStringLiteral("test_latch"));
}

// Newest first, the five RFQs are 6, 5, 4, 3, 2, so start 1 with limit 2 gives 5 and 4. After RFQ
// 7 is added in front, the same window gives 6 and 5, which shows that the refresh reads the
// database again and keeps search, order and window.
TEST_F(RecordListReads, RefreshRepeatsTheLastReadAndBeforeAnyReadOnlyLogs) {
    rfqs(5);
    listtest::Listed<RFQ> l;
    const long long sent = orm::statement_count();
    l.list.refresh();
    EXPECT_FALSE(l.list.reading()) << "nothing to repeat";
    // With no earlier arguments to repeat, refresh must not fall back on a default read, so the
    // count stays where it was.
    EXPECT_EQ(orm::statement_count(), sent);
    Args a = search({{"_customer_ref__icontains", "r"}}, QStringLiteral("-_date"));
    a.start = 1;
    a.limit = 2;
    ASSERT_TRUE(read(l.list, a));
    EXPECT_EQ(keys(l.list), (QVariantList{5, 4}));
    new_rfq(7, at(QDate(2025, 1, 1)), QStringLiteral("R7"));
    l.list.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !l.list.reading(); }, 10000));
    EXPECT_EQ(keys(l.list), (QVariantList{6, 5})) << "the same search, order and window, read again";
}

TEST_F(RecordListReads, TheTablesReadTurnsPagesIntoWindowsAndSiblingListsReadEveryRecordOnRefresh) {
    rfqs(12);
    listtest::Listed<RFQ> l;
    // The filters are passed as a JavaScript object, the form in which QML hands them over. The
    // engine has to stay alive as long as the value is used.
    QJSEngine js;
    const QJSValue filters = js.evaluate(QStringLiteral("({_customer_ref__icontains: 'r'})"));
    // Pages count from zero, so page 2 of size 5 starts at 2 * 5 = 10. Of the twelve RFQs, keys 2
    // to 13, just 12 and 13 are left for it.
    l.table.readAll(2, 5, QVariant::fromValue(filters), {}, QStringLiteral("_date"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !l.list.reading(); }, 10000));
    EXPECT_EQ(keys(l.list), (QVariantList{12, 13})) << "page 2 of 5: start 10";
    EXPECT_EQ(l.table.temp_locals->value("order_by"), QVariant(QStringLiteral("_date")));
    EXPECT_EQ(l.table.temp_locals->value("page_size"), QVariant(qint64(5)));

    // The argument limits the first read of the sibling list: one row by default, all rows with -1
    // and no rows with 0.
    gui::BasicList* firstOnly = l.table.init_sibling_list();
    gui::BasicList* every = l.table.init_sibling_list(-1);
    gui::BasicList* none = l.table.init_sibling_list(0);
    auto* firstRecords = dynamic_cast<ModelList*>(firstOnly->get_items());
    auto* everyRecords = dynamic_cast<ModelList*>(every->get_items());
    auto* noRecords = dynamic_cast<ModelList*>(none->get_items());
    // Each sibling list reads on its own, so all three have to end before their row counts mean
    // anything.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !firstRecords->reading() && !everyRecords->reading() && !noRecords->reading(); },
        10000));
    EXPECT_EQ(firstOnly->rowCount(), 1);
    EXPECT_EQ(every->rowCount(), 12);
    EXPECT_EQ(none->rowCount(), 0);
    // Adding a row in the main table marks the sibling lists as out of date; they read again only
    // when refreshIfNeedRefresh is called. The new row is not in the database yet, so the count
    // below is 12 and not 13.
    l.table.userAppendNewRow();
    firstOnly->refreshIfNeedRefresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !firstRecords->reading(); }, 10000));
    EXPECT_EQ(firstOnly->rowCount(), 12) << "the refresh reads page 0 of 9 999 999 999";
    // The limit is beyond the 32-bit range, which ends at 2 147 483 647, so it has to travel as a
    // 64-bit value all the way.
    EXPECT_EQ(firstRecords->temp_locals->value("limit"), QVariant(qlonglong(9999999999LL)));
    EXPECT_FALSE(firstOnly->need_refresh);
}

} // namespace

// The history tables' search with an empty field: one empty lookup per column and per line
// header, ORed. A document saved without lines still has a value in its other columns, so it
// stays listed; a text keeps the documents matching through a column or a line.
TEST_F(RecordListReads, AnEmptySearchKeepsDocumentsWithoutLines) {
    // Both quotes answer the same RFQ, so "cref" finds both through it, and only quote 5 has a
    // line. Quote 6 therefore shows whether the join to the lines keeps a document that has none.
    new_rfq(2, at(QDate(2024, 1, 1)), QStringLiteral("CREF"));
    new_quote(102, 5, 2, at(QDate(2024, 1, 2)), QStringLiteral("Q-5"));
    new_quote(103, 6, 2, at(QDate(2024, 1, 3)), QStringLiteral("Q-6"));
    new_line("quote", 5, QStringLiteral("PN-5"), 1, QStringLiteral("1"), 10);
    const struct {
        const char* text;
        QVariantList expected;
    } cases[] = {
        {"", {5, 6}},
        {"pn-5", {5}},
        {"q-6", {6}},
        {"cref", {5, 6}},
    };
    for (const auto& c : cases) {
        // The same text goes under each key, and one match is enough. For quote 6 the two line
        // lookups have no value to test, so with an empty text it is the other columns that keep
        // it listed.
        QVariantMap mapping;
        for (const char* key : {"_our_ref__icontains", "_rfq___customer_ref__icontains", "_expiry__icontains",
                                "_remarks__icontains", "_date__icontains", "_contact___contact__icontains",
                                "_contact___company___company__icontains", "av_items___pn__icontains",
                                "av_items___desc__icontains"})
            mapping.insert(key, QString::fromLatin1(c.text));
        // A new list for each text, so no rows or error of the previous case can be mistaken for
        // the result.
        listtest::Listed<QuoteSC> l;
        Args a = search(mapping, QStringLiteral("_date"));
        a.prefetch_av_items = true;
        ASSERT_TRUE(read(l.list, a)) << c.text;
        EXPECT_EQ(l.table.read_error(), QString()) << c.text;
        EXPECT_EQ(keys(l.list), c.expected) << "search text '" << c.text << "'";
    }
}
