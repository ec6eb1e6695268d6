// The sort and filter proxy over table and list models: the signal order of a document read, the
// reads it starts (readAll, customSort, refresh), filters and comparisons, row access through
// Qt's mapping, removals refused for dependants, staged removals, two proxies over one table,
// the statistics slot, and Qt's model tester (fatal mode) throughout.
#include "gui/models/BasicList.h"
#include "gui/models/BasicTable.h"
#include "gui/models/SortProxyModel.h"
#include "object/ListTestFixture.h"
#include "object/models/Customer.h"
#include "object/models/InvoiceSC.h"
#include "object/models/QuoteSC.h"
#include "object/models/RFQ.h"
#include "object/models/RFQItem.h"
#include "object/view/av_item/AVItemView.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace object;
using gui::BasicTable;
using gui::SortProxyModel;
using listtest::at;
using Args = ModelList::ReadArgs;

namespace {

// A record list that records the reads it is asked for instead of running them.
class CapturingList : public ModelList {
public:
    using ModelList::ModelList;
    // The base method is not called, so no query runs. The arguments are still put into
    // temp_locals, so that refresh has a last read to repeat.
    void read_all(const ReadArgs& args) override {
        temp_locals = args.to_map();
        reads.push_back(args);
    }
    std::vector<ReadArgs> reads;
};

// A line whose description (kept in its letter case) is `text`.
RecordRef line(const QString& text) {
    auto r = std::make_shared<RFQItem>();
    // The same pn on each line leaves the description as the one thing that tells the lines apart
    // in the filter tests.
    r->setPn(QStringLiteral("PN"));
    r->setDesc(text);
    return r;
}

class SortProxy : public listtest::ListDbTest {
protected:
    void SetUp() override {
        ListDbTest::SetUp();
        qRegisterMetaType<QList<QPersistentModelIndex>>();
        qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
    }
    // Works on any model whose cells hand out the record under the display role, so the same
    // helper reads a proxy in its shown order.
    static QVariantList keys(const QAbstractItemModel& m) {
        QVariantList out;
        for (int r = 0; r < m.rowCount(); ++r)
            out << dynamic_cast<Viewtify*>(m.data(m.index(r, 0)).value<Viewtify*>())->record().pk();
        return out;
    }
    // Reads finish in the background, and their results arrive through the event loop, which
    // qWaitFor keeps running. After 10 seconds it gives up and returns false, so callers assert
    // the result.
    bool wait(const ModelList& list) {
        return QTest::qWaitFor([&] { return !list.reading(); }, 10000);
    }
};

// Members are built from the top down: the list binds itself to the table before the proxy is
// created, because a proxy refuses a source without a record list. Destruction runs the other way,
// so the proxy goes before the table it reads.
struct Lines {
    BasicTable table{nullptr, record_kind<RFQItem>()};
    CapturingList list{record_kind<RFQItem>(), &table};
    SortProxyModel proxy{&table};
    QAbstractItemModelTester tester{&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal};
    // Keeps records alive that a test passes on as raw pointers.
    std::vector<RecordRef> held;
    void add(const QStringList& pns) {
        for (const QString& p : pns)
            list.append(line(p));
    }
    // Valid only for rows the proxy shows: getItemByIndex answers null for others, and the result
    // is used unchecked.
    QString desc(int proxyRow) { return dynamic_cast<AVItemView*>(proxy.getItemByIndex(proxyRow))->desc(); }
};

TEST_F(SortProxy, ADocumentReadSignalsInOrderAndPublishesItsStatistics) {
    // Creates RFQs 2, 3 and 4 dated 1, 2 and 3 March, so the ordering by descending date must list
    // them as 4, 3, 2.
    for (int i = 0; i < 3; ++i)
        new_rfq(2 + i, at(QDate(2024, 3, 1 + i)));
    listtest::Listed<RFQ> l;
    SortProxyModel proxy(&l.table);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(proxy.stats().toMap(), Stats::initial_stats()) << "before any read";
    struct Seen {
        bool loading;
        int rows;
        QVariant count;
        bool operator==(const Seen& o) const {
            return loading == o.loading && rows == o.rows && count == o.count;
        }
    };
    std::vector<Seen> seen;
    // Samples the proxy's state inside the signal, which is what a QML binding would see at that
    // moment. Counting signals alone would miss rows or statistics that come too early or too
    // late.
    QObject::connect(&proxy, &SortProxyModel::changed_signal, [&] {
        seen.push_back({proxy.loading(), proxy.rowCount(), proxy.stats().toMap().value("rows_count")});
    });
    proxy.readAll(0, 100, QVariant(), {}, QStringLiteral("-_date"));
    ASSERT_TRUE(wait(l.list));
    const std::vector<Seen> expected = {
        {true, 0, QString()},  // the read raises loading
        {true, 0, QString()},  // readAll's own signal, before any row
        {false, 0, QString()}, // loading lowered, then the rows appear at once
        {false, 3, qint64(3)}, // the statistics
    };
    // The number of signals has to match before the loop indexes `expected` by position.
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_TRUE(seen[i] == expected[i]) << "signal " << i;
    EXPECT_EQ(keys(proxy), (QVariantList{4, 3, 2}));
    EXPECT_EQ(proxy.dataType(), QStringLiteral("RFQ"));
    EXPECT_EQ(proxy.error(), QString());
    EXPECT_FALSE(proxy.headers().toStringList().isEmpty());

    seen.clear();
    // No row matches, yet this is a successful read: the count becomes the number 0. The failed
    // read further down goes back to the initial statistics, whose count is an empty text.
    proxy.readAll(0, 100, QVariantMap{{"_customer_ref", "none such"}});
    ASSERT_TRUE(wait(l.list));
    EXPECT_EQ(proxy.error(), QString()) << "an empty page is no error";
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.back() == (Seen{false, 0, qint64(0)})) << "an empty page publishes zero statistics";

    seen.clear();
    // The name is not a known user filter, so the read fails. The error has to reach the proxy,
    // and the rows of earlier reads must not linger.
    proxy.readAll(0, 100, QVariant(), QVariantList{"no_such_filter"});
    ASSERT_TRUE(wait(l.list));
    EXPECT_FALSE(proxy.error().isEmpty()) << "a failed read is the proxy's error";
    EXPECT_EQ(proxy.rowCount(), 0);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.back() == (Seen{false, 0, QString()})) << "notified with the initial statistics";
}

TEST_F(SortProxy, ReadsItStartsCarryTheirArguments) {
    Lines l;
    QSignalSpy changed(&l.proxy, &SortProxyModel::changed_signal);
    // Page 2 at 50 records a page starts at 2 * 50 = 100. The list only captures the read and
    // emits nothing, so the one signal counted below is readAll's own.
    l.proxy.readAll(2, 50, QVariantMap{{"_pn__icontains", "x"}}, QVariantList{"today"},
                    QStringLiteral("-_date"));
    ASSERT_EQ(l.list.reads.size(), 1u);
    EXPECT_EQ(l.list.reads[0].start, 100);
    EXPECT_EQ(l.list.reads[0].limit, 50);
    EXPECT_EQ(l.list.reads[0].django_filters, (QVariantMap{{"_pn__icontains", "x"}}));
    EXPECT_EQ(l.list.reads[0].user_filters, QStringList{"today"});
    EXPECT_EQ(l.list.reads[0].order_by, std::optional<QString>(QStringLiteral("-_date")));
    EXPECT_EQ(changed.count(), 1) << "readAll's signal";
    l.proxy.readAll(0, 100);
    EXPECT_TRUE(l.list.reads[1].django_filters.isEmpty());
    EXPECT_TRUE(l.list.reads[1].user_filters.isEmpty());
    EXPECT_FALSE(l.list.reads[1].order_by.has_value()) << "no ordering: the class's own";

    changed.clear();
    struct Case {
        QString role;
        Qt::SortOrder order;
        QString ordering;
    };
    // Each part of the role gets a leading underscore and the parts are joined by two more, so
    // "contact.contact" becomes "_contact___contact". Descending order puts a minus in front.
    for (const Case& c : {Case{"contact.contact", Qt::DescendingOrder, "-_contact___contact"},
                          Case{"pn", Qt::AscendingOrder, "_pn"}}) {
        l.proxy.customSort(c.role, c.order);
        const Args& a = l.list.reads.back();
        EXPECT_EQ(a.order_by, std::optional<QString>(c.ordering)) << c.role.toStdString();
        // Sorting starts over at the first page of 100 and drops the filters of the read before
        // it.
        EXPECT_EQ(a.start, 0);
        EXPECT_EQ(a.limit, 100);
        EXPECT_TRUE(a.django_filters.isEmpty() && a.user_filters.isEmpty());
    }
    EXPECT_EQ(changed.count(), 0) << "customSort emits nothing itself";

    const std::size_t before = l.list.reads.size();
    // The last read was customSort's, so its ordering "_pn" is the one repeated, not that of the
    // earlier readAll.
    l.proxy.refresh();
    EXPECT_EQ(l.list.reads.size(), before + 1) << "refresh repeats the last read";
    EXPECT_EQ(l.list.reads.back().order_by, std::optional<QString>(QStringLiteral("_pn")));
}

TEST_F(SortProxy, RefreshBeforeAnyReadAnnouncesNothing) {
    listtest::Listed<RFQ> l;
    // The silent append tells the table nothing; binding the list again in the next line resets
    // the table, so the proxy starts with one row that no read produced.
    l.list.append(std::make_shared<RFQ>(), true);
    l.table.set_data_manager(&l.list);
    SortProxyModel proxy(&l.table);
    QSignalSpy removed(&proxy, &QAbstractItemModel::rowsRemoved);
    // There is no earlier read to repeat. The call must neither clear the row nor start a read,
    // otherwise the unsaved record would vanish from the view.
    proxy.refresh();
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(proxy.rowCount(), 1);
    EXPECT_FALSE(l.list.reading());
}

TEST_F(SortProxy, FiltersAndComparisons) {
    Lines l;
    l.add({"xABCy", "ab c", "abc", "ABC", "xabc", "a.c"});
    // The blanks around the pattern are trimmed. "xABCy", "abc", "ABC" and "xabc" contain it,
    // while "ab c" and "a.c" do not, which leaves four rows.
    l.proxy.filter_data(QStringLiteral("  abc  "), QStringLiteral("desc"));
    ASSERT_EQ(l.proxy.rowCount(), 4);
    EXPECT_EQ(l.desc(0), QStringLiteral("xABCy")) << "contains, letter case ignored";
    l.proxy.filter_data_strict(QStringLiteral("abc"), QStringLiteral("desc"));
    ASSERT_EQ(l.proxy.rowCount(), 2);
    EXPECT_EQ(l.desc(0), QStringLiteral("abc"));
    EXPECT_EQ(l.desc(1), QStringLiteral("ABC")) << "the whole value, letter case ignored";
    // The value acts as a regular expression over the whole text: "abc", "ABC" and "a.c" fit its
    // three characters, and "ab c" with four does not.
    l.proxy.filter_data_strict(QStringLiteral("a.c"), QStringLiteral("desc"));
    EXPECT_EQ(l.proxy.rowCount(), 3) << "the value is no escaped text: '.' matches any character";
    const int role = l.proxy.filterRole();
    // The call is ignored as a whole: role and pattern both stay, so the three rows of the strict
    // filter are still shown.
    l.proxy.filter_data(QStringLiteral("x"), QStringLiteral("no_such_role"));
    EXPECT_EQ(l.proxy.filterRole(), role) << "an unknown key keeps the filter";
    EXPECT_EQ(l.proxy.rowCount(), 3);
    l.proxy.filter_data(QString());
    EXPECT_EQ(l.proxy.filterRole(), gui::TEXT_ROLE_INDEX + 1) << "no key: the first column's role";
    EXPECT_EQ(l.proxy.rowCount(), 6) << "an empty pattern accepts every row";

    // Comparisons along sort_header: greater-than.
    l.proxy.sort_header = QStringLiteral("mixed");
    // Puts the two values on the first two records under a property named "mixed", so that values
    // of any type can be compared. lessThan takes indexes of the source table, not of the proxy.
    auto cmp = [&](const QVariant& a, const QVariant& b) {
        l.list.at(0)->setProperty("mixed", a);
        l.list.at(1)->setProperty("mixed", b);
        return l.proxy.lessThan(l.table.index(0, 0), l.table.index(1, 0));
    };
    struct Case {
        const char* name;
        QVariant a, b;
        bool answer;
    };
    // The answer is whether the left value is greater, the reverse of what lessThan usually means.
    // A number against a text answers true on either side, and an earlier date answers true
    // against a later one, so true does not always mean a greater left value.
    const std::vector<Case> cases = {
        {"pear > Apple", "pear", "Apple", true},
        {"apple, Apple: equal", "apple", "Apple", false},
        {"5 > 3", 5, 3, true},
        {"3, 3", 3, 3, false},
        {"true counts as 1", true, 0, true},
        {"5 against a text", 5, "x", true},
        {"a text against 5", "x", 5, true},
        {"two dates", QDate(2024, 1, 1), QDate(2024, 1, 2), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cmp(c.a, c.b), c.answer) << c.name;
}

TEST_F(SortProxy, RowsAreAddressedThroughTheMapping) {
    Lines l;
    l.add({"keep-1", "drop", "keep-2"});
    // The filter hides source row 1, so proxy rows 0 and 1 stand for source rows 0 and 2. The
    // checks below rely on this shift: code that passed proxy rows on unmapped would hit "drop".
    l.proxy.filter_data(QStringLiteral("keep"), QStringLiteral("desc"));
    ASSERT_EQ(l.proxy.rowCount(), 2);
    EXPECT_EQ(l.desc(1), QStringLiteral("keep-2"));
    EXPECT_EQ(l.proxy.getItemByIndex(2), nullptr) << "a row the proxy does not show";
    EXPECT_EQ(l.proxy.getItemAttr(l.proxy.index(1, 0), QStringLiteral("desc")),
              QVariant(QStringLiteral("keep-2")));
    EXPECT_EQ(l.proxy.findObject(l.list.at(2).get()), 1) << "the proxy row of the record";

    QSignalSpy changed(&l.table, &QAbstractItemModel::dataChanged);
    l.proxy.updateEntry(1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), l.table.index(2, 0)) << "the source row of proxy row 1";
    EXPECT_EQ(changed.at(0).at(1).toModelIndex(), l.table.index(2, l.table.columnCount() - 1));
    l.proxy.updateEntry(7);
    EXPECT_EQ(changed.count(), 1) << "no row, no notice";

    // Proxy row 1 is "keep-2" in source row 2. "keep-1" and "drop" have to remain; an unmapped
    // removal would have taken "drop".
    EXPECT_EQ(l.proxy.removeItemByIndex(1), QVariantList{true});
    EXPECT_EQ(l.list.size(), 2);
    EXPECT_EQ(dynamic_cast<AVItemView*>(l.list.at(1).get())->desc(), QStringLiteral("drop"))
        << "the record of the row the user chose is removed";
    EXPECT_FALSE(l.proxy.removeItemByIndex(5).value(0).toBool());
    EXPECT_EQ(l.list.size(), 2);
    EXPECT_FALSE(l.proxy.insertRows(0, 1)) << "Qt's form inserts nothing";

    QSignalSpy proxyChanged(&l.proxy, &SortProxyModel::changed_signal);
    auto fresh = std::make_shared<RFQItem>();
    fresh->setDesc(QStringLiteral("keep-new"));
    // userAppendNewRow receives a bare pointer, so a shared owner is kept in the fixture for as
    // long as the test runs.
    l.held.push_back(fresh);
    l.proxy.userAppendNewRow(fresh.get());
    EXPECT_EQ(l.list.at(l.list.size() - 1).get(), fresh.get());
    EXPECT_EQ(proxyChanged.count(), 1);
    // The call goes to the table, whose signal the proxy relays. A second signal from the proxy
    // itself would make the count 3.
    l.proxy.setLoading(false);
    EXPECT_FALSE(l.table.loading());
    EXPECT_EQ(proxyChanged.count(), 2) << "an assignment through the proxy notifies once";
}

TEST_F(SortProxy, ARemovalRefusedForDependantsChangesNothing) {
    for (int k = 2; k <= 5; ++k)
        new_rfq(k, at(QDate(2024, 3, k)));
    new_quote(102, 9, 2, at(QDate(2024, 3, 9))); // RFQ 2 has a dependant
    listtest::Listed<RFQ> l;
    SortProxyModel proxy(&l.table);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    proxy.readAll(0, 100, QVariant(), {}, QStringLiteral("id"));
    ASSERT_TRUE(wait(l.list));
    ASSERT_EQ(keys(proxy), (QVariantList{2, 3, 4, 5}));

    // The result holds false and the list of dependants. The rows, the stage and the database must
    // all be as they were, so the check has to come before the row is taken out.
    const QVariantList refused = proxy.removeItemByIndex(0);
    ASSERT_EQ(refused.value(0), QVariant(false));
    EXPECT_FALSE(refused.value(1).toStringList().isEmpty()) << "the dependants are the reason";
    EXPECT_EQ(keys(proxy), (QVariantList{2, 3, 4, 5}));
    EXPECT_TRUE(l.list.delete_stage_ids.isEmpty());
    EXPECT_EQ(count("SELECT count(*) FROM rfq WHERE id = 2"), 1);

    // No save of a top-level table follows, so the stage flag cannot leave the deletion for later.
    EXPECT_EQ(proxy.removeItemByIndex(1, true), QVariantList{true});
    EXPECT_TRUE(l.list.delete_stage_ids.isEmpty());
    EXPECT_EQ(count("SELECT count(*) FROM rfq WHERE id = 3"), 0) << "deleted at once, stage flag or not";
    ASSERT_EQ(keys(proxy), (QVariantList{2, 4, 5}));
    // Reading again from the database shows that row 3 is really gone and was not just hidden in
    // the table.
    proxy.refresh();
    ASSERT_TRUE(wait(l.list));
    EXPECT_EQ(keys(proxy), (QVariantList{2, 4, 5})) << "the next read does not bring it back";
    EXPECT_EQ(proxy.removeItemByIndex(1), QVariantList{true});
    EXPECT_EQ(count("SELECT count(*) FROM rfq WHERE id = 4"), 0) << "deleted at once";
    ASSERT_EQ(keys(proxy), (QVariantList{2, 5}));
    // Called on the table and not through the proxy, this takes away just the row: RFQ 5 is
    // neither deleted nor staged, and its database row remains.
    l.table.removeRows(1, 1);
    EXPECT_TRUE(l.list.delete_stage_ids.isEmpty()) << "a plain removal of a top-level table stages nothing";
    EXPECT_EQ(count("SELECT count(*) FROM rfq WHERE id = 5"), 1);
}

TEST_F(SortProxy, TwoProxiesOverOneTableAndTheStatisticsSlot) {
    new_invoice(301, 11, QVariant(), at(QDate(2024, 3, 1)), false, false, 5, 0, 0);
    listtest::Listed<InvoiceSC> l;
    SortProxyModel first(&l.table);
    SortProxyModel second(&l.table);
    QSignalSpy a(&first, &SortProxyModel::changed_signal), b(&second, &SortProxyModel::changed_signal);
    // The table's flag is raised once, and each proxy passes the signal on to its own listeners.
    l.table.setLoading(true);
    EXPECT_EQ(a.count(), 1);
    EXPECT_EQ(b.count(), 1) << "both relay the table's signal";
    ASSERT_TRUE(read(l.list, {}));
    a.clear();
    b.clear();
    EXPECT_EQ(second.stats().toMap().value("paid"), QVariant(qint64(0)));
    // Changed by SQL behind the loaded record's back, so the new figures can only come from a
    // fresh calculation in the database.
    orm::exec("UPDATE invoice SET paid = true WHERE id = 11");
    second.calc_stats(); // the invoice panel's "Calculate"
    // The first proxy shows the new figures without having been notified, because both read the
    // same statistics. A view bound to it will not update by itself.
    EXPECT_EQ(first.stats().toMap().value("paid"), QVariant(qint64(1)));
    EXPECT_EQ(first.stats().toMap().value("paid_amount"), QVariant(5.0));
    EXPECT_EQ(a.count(), 0) << "only the proxy built last is notified";
    EXPECT_EQ(b.count(), 1);
}

TEST_F(SortProxy, AProxyOverAPickList) {
    new_placeholder_company();
    new_company(QStringLiteral("ACME"));
    new_company(QStringLiteral("Zeta"));
    // Given a record class instead of a model, the proxy sets up its own pick list with "company"
    // as the text, which the test reaches through _data().
    SortProxyModel proxy(record_kind<Company>(), QStringLiteral("company"));
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changed(&proxy, &SortProxyModel::changed_signal);
    // The "e" is found in ACME and in Zeta, so letter case does not count in this filter.
    proxy.readAll(0, 99999, QVariantMap{{"_company__icontains", "e"}}, {});
    ASSERT_TRUE(wait(*proxy._data()));
    EXPECT_EQ(proxy.rowCount(), 2) << "ACME and Zeta; the placeholder is never listed";
    EXPECT_EQ(changed.count(), 1) << "a list relays nothing: readAll's signal only";
    EXPECT_FALSE(proxy.headers().isValid()) << "a list has no headers";
    EXPECT_EQ(proxy.dataType(), QString());
    // The cast is needed to pick the constructor that takes a model, since a bare nullptr names no
    // type.
    EXPECT_THROW(SortProxyModel(static_cast<gui::RecordModel*>(nullptr)), std::invalid_argument);
    gui::BasicList unbound;
    // Braces are needed: with parentheses the statement would declare a reference named `unbound`
    // instead of building a proxy.
    EXPECT_THROW(SortProxyModel{&unbound}, std::invalid_argument)
        << "a source must be bound to a record list";
}

} // namespace
