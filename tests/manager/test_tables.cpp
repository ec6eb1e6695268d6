// The manager's record tables on the test PostgreSQL: what construction builds, logs and reads,
// the objects QML receives, and the export tables made on demand.
#include "ManagerFixture.h"
#include "adapter/ExcelDB.h"
#include "config/Config.h"
#include "gui/models/BasicList.h"
#include "object/models/ProformaInvoiceSC.h"

#include <QQmlEngine>
#include <gtest/gtest.h>

using gui::backend::clean_trans_type;
using gui::backend::DBObjectManager;

namespace {

// Follows the manager's record tables from construction to their first read. Construction makes
// one table and proxy per label but loads none of them; rows arrive when readAll is called or an
// export table is requested. The generation number of a model's data counts its loads, so the
// tests use it to show that nothing was read too early or twice. Main tables, export tables and
// the company list are separate models, and the proxies belong to C++ even though QML receives
// them.
class Tables : public managertest::ManagerTest {};

// Both casts are checked, so a null model, or one that is not a BasicList, gives null and the
// caller can assert on it.
object::ModelList* list_of(QAbstractItemModel* model) {
    auto* list = dynamic_cast<gui::BasicList*>(model);
    return list ? dynamic_cast<object::ModelList*>(list->get_items()) : nullptr;
}

} // namespace

TEST_F(Tables, ConstructionLogsEveryTableInOrderAndReadsOnlyTheCompanies) {
    const QStringList messages = log_messages();
    // Messages logged before this one are ignored. indexOf gives -1 when the text is absent, which
    // the next line turns into a failure that prints the log.
    const int first = messages.indexOf(QStringLiteral("Reading tables"));
    ASSERT_GE(first, 0) << messages.join('\n').toStdString();
    QStringList expected{"Reading tables"};
    // Each pair is a table's label and its text role, in the order of construction.
    const std::vector<std::pair<const char*, const char*>> order = {
        {"contact", "contact"},      {"company", "company"},
        {"inventory", "our_ref"},    {"quote", "our_ref"},
        {"rfq", "customer_ref"},     {"po", "customer_ref"},
        {"opo", "our_ref"},          {"invoice", "our_ref"},
        {"cust_invoice", "our_ref"}, {"proforma_invoice", "our_ref"}};
    for (const auto& [label, role] : order) {
        // The role follows the word "table" without a space, so the contact table ends with
        // "Finished creating tablecontact".
        expected << QStringLiteral("Creating %1 table").arg(label)
                 << QStringLiteral("Finished creating table") + QLatin1String(role);
    }
    expected << "Finished creating table";
    // The slice has 22 messages: the opening one, two for each of the ten tables, and the closing
    // one. Anything logged later is ignored.
    EXPECT_EQ(messages.mid(first, expected.size()), expected);

    EXPECT_EQ(DBObjectManager::labels().size(), 10);
    for (const auto& [label, role] : order) {
        gui::SortProxyModel* proxy = m().table_proxy(label);
        ASSERT_TRUE(proxy) << label;
        EXPECT_EQ(proxy->objectName(), label);
        // The cast brings both pointers to the same base type before they are compared.
        EXPECT_EQ(proxy->source(), static_cast<gui::RecordModel*>(m().table(label))) << label;
        EXPECT_EQ(QQmlEngine::objectOwnership(proxy), QQmlEngine::CppOwnership) << label;
        EXPECT_EQ(m().table(label)->text_role(), QLatin1String(role)) << label;
        EXPECT_EQ(proxy->_data()->generation(), 0u) << label << " is read only when QML asks for a page";
    }
    object::ModelList* companies = list_of(m().all_company_list());
    ASSERT_TRUE(companies) << "the company list is a list model of its own";
    EXPECT_NE(m().all_company_list(), static_cast<QAbstractItemModel*>(m().table(QStringLiteral("company"))));
    EXPECT_EQ(companies->generation(), 1u) << "the company list is set up once at construction";
    // The one load at construction ran with a limit of 0, so the generation is already 1 although
    // no company was fetched.
    EXPECT_EQ(companies->temp_locals->value(QStringLiteral("limit")).toLongLong(), 0)
        << "start-up reads no company rows";
    // These are filled on demand, so a new manager must start with them empty.
    EXPECT_FALSE(m().temp_inventory_table());
    EXPECT_TRUE(m().temp_trans_table_dict().empty());
    EXPECT_EQ(m().cache_pn_invo_dict().size(), 0u);
    EXPECT_TRUE(m().excel_db().rows_list.empty());
    EXPECT_FALSE(m().export_table_proxy(QStringLiteral("quote")));
}

TEST_F(Tables, TheInventoryTableFiltersByTheStockLocationsOfTheSettings) {
    new_offer({.pn = "PN-1", .location = "Main Warehouse"});
    new_offer({.pn = "PN-2", .location = "Consignment"});
    new_offer({.pn = "PN-3", .location = "Partners"});
    gui::SortProxyModel* proxy = m().table_proxy(QStringLiteral("inventory"));
    // A filter is the location's name followed by "_inventory". The offer at Partners matches
    // neither filter, so a filter that was ignored would give three rows instead of one.
    for (const auto& [filter, pn] : std::vector<std::pair<const char*, const char*>>{
             {"Main Warehouse_inventory", "PN-1"}, {"Consignment_inventory", "PN-2"}}) {
        proxy->readAll(0, 100, {}, QVariantList{QString::fromLatin1(filter)});
        ASSERT_TRUE(loaded(proxy)) << filter;
        ASSERT_EQ(proxy->rowCount(), 1) << filter;
        EXPECT_EQ(proxy->getItemByIndex(0)->property("pn").toString(), pn) << filter;
    }
}

TEST_F(Tables, QmlReceivesTheManagersObjectsAndTheCompaniesArrive) {
    const int company = new_company(QStringLiteral("Zed Air"));
    new_contact(QStringLiteral("Bo"), company);
    // An unknown name gives a null pointer, which then fails the comparison with the real object.
    // The cast on that null is needed because the returns of a lambda without a declared type must
    // agree.
    auto published = [&](const char* name) {
        for (const auto& p : m_published)
            if (p.first == QLatin1String(name))
                return p.second.value<QObject*>();
        return static_cast<QObject*>(nullptr);
    };
    EXPECT_EQ(published("allCompaniesList"), m().all_company_list());
    const std::vector<std::pair<const char*, const char*>> tables = {
        {"companyTableModelProxy", "company"},
        {"contactTableModelProxy", "contact"},
        {"rfqTableModel", "rfq"},
        {"quoteTableModel", "quote"},
        {"poTableModel", "po"},
        {"opoTableModel", "opo"},
        {"invoiceTableModel", "invoice"},
        {"custInvoiceTableModel", "cust_invoice"},
        {"proformaInvoiceTableModel", "proforma_invoice"},
        {"inventoryTableModel", "inventory"}};
    for (const auto& [property, label] : tables)
        EXPECT_EQ(published(property), m().table_proxy(label)) << property;

    // A page asked for by QML fills the very proxy QML was given.
    gui::SortProxyModel* proxy = m().table_proxy(QStringLiteral("contact"));
    // The contact was inserted after the manager was built and still appears, because the table is
    // read only now.
    proxy->readAll(0, 100);
    ASSERT_TRUE(loaded(proxy));
    EXPECT_EQ(proxy->rowCount(), 1);
    EXPECT_EQ(published("contactTableModelProxy"), proxy);
}

TEST_F(Tables, TheCompanyListReadsEveryCompanyOnFirstUseOnly) {
    for (int i = 0; i < 3; ++i)
        new_company(QStringLiteral("Co %1").arg(i));
    auto* list = dynamic_cast<gui::BasicList*>(m().all_company_list());
    ASSERT_TRUE(list);
    object::ModelList* companies = list_of(list);
    // The load begun at construction has to end first, so that the next generation can only come
    // from the refresh.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !companies->reading(); }, 10000));
    list->refreshIfNeedRefresh();
    // The generation and the reading flag are awaited together, so the rows are counted only after
    // the second load has finished.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return companies->generation() == 2u && !companies->reading(); }, 10000));
    EXPECT_EQ(list->rowCount(), 3);
    list->refreshIfNeedRefresh();
    EXPECT_EQ(companies->generation(), 2u) << "a second drop-down reuses the rows read";
}

// The function needs neither a database nor a manager, so this is a plain TEST. Capitals become
// small letters and spaces underscores; a name that is already a label, or empty, comes back
// unchanged.
TEST(TransTypeNames, DisplayNamesBecomeLabels) {
    const std::vector<std::pair<const char*, const char*>> cases = {{"RFQ", "rfq"},
                                                                    {"Cust Invoice", "cust_invoice"},
                                                                    {"Proforma Invoice", "proforma_invoice"},
                                                                    {"cust_invoice", "cust_invoice"},
                                                                    {"Inventory", "inventory"},
                                                                    {"", ""}};
    for (const auto& [dirty, clean] : cases)
        EXPECT_EQ(clean_trans_type(dirty), clean) << dirty;
}

TEST_F(Tables, AnExportTableIsMadeOnceAndLoadsItsFirstPageWithLines) {
    for (int i = 1; i <= 3; ++i) {
        // Each document gets two lines, which lets the test tell documents loaded with their lines
        // from bare ones.
        const int pf = new_proforma(100 + i, 200 + i, QVariant(), listtest::at(QDate(2024, 1, i)));
        new_commit_line("proforma_invoice", pf, QStringLiteral("PN-%1").arg(i));
        new_commit_line("proforma_invoice", pf, QStringLiteral("PN-X%1").arg(i));
    }
    QObject* first = b().getExportTable(QStringLiteral("Proforma Invoice"));
    gui::SortProxyModel* proxy = m().export_table_proxy(QStringLiteral("proforma_invoice"));
    ASSERT_TRUE(proxy);
    EXPECT_EQ(first, proxy);
    EXPECT_EQ(QQmlEngine::objectOwnership(proxy), QQmlEngine::CppOwnership);
    ASSERT_TRUE(loaded(proxy));
    // The arguments of the last read are copied, so the later calls cannot change what is checked
    // here.
    const QVariantMap args = *proxy->_data()->temp_locals;
    EXPECT_TRUE(args.value(QStringLiteral("prefetch_av_items")).toBool());
    EXPECT_EQ(args.value(QStringLiteral("limit")).toLongLong(), 100)
        << "the first page size of the view settings";
    ASSERT_EQ(proxy->rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        auto* doc = qobject_cast<object::AVTransView*>(proxy->getItemByIndex(row));
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->items()->size(), 2) << "documents come with their lines";
    }
    EXPECT_NE(proxy, m().table_proxy(QStringLiteral("proforma_invoice"))) << "not the main table";

    // Different capitals lead to the same label, so the existing proxy is found again.
    EXPECT_EQ(b().getExportTable(QStringLiteral("proforma invoice")), first) << "the same proxy";
    EXPECT_EQ(proxy->_data()->generation(), 1u) << "and no second load";

    gui::SortProxyModel* companies = m().getExportTable(QStringLiteral("Company"));
    ASSERT_TRUE(loaded(companies));
    // Companies have no lines to fetch. value() gives an invalid variant for an absent key, so the
    // check passes whether the flag is false or was not set.
    EXPECT_FALSE(companies->_data()->temp_locals->value(QStringLiteral("prefetch_av_items")).toBool());
}

TEST_F(Tables, AnExportTableOfNoLabelOrWithoutAPageSizeIsNotKept) {
    // An unknown name gives null and one message with the name as typed, and no entry is kept
    // under its label.
    EXPECT_EQ(b().getExportTable(QStringLiteral("Nothing")), nullptr);
    EXPECT_FALSE(m().export_table_proxy(QStringLiteral("nothing")));
    ASSERT_EQ(shown().size(), 1);
    EXPECT_EQ(shown().front(), "Error | Cannot open the export table of Nothing");

    QVariantMap view = config::get_view_cfg().toMap();
    // The settings are kept whole so that they can be written back before the last call.
    const QVariantMap original = view;
    QVariantMap inner = view.value("view").toMap();
    QVariantMap table = inner.value("table").toMap();
    table.remove("pagination");
    // toMap() returns copies, so removing the key from table changes nothing until each level is
    // put back into the one above it.
    inner.insert("table", table);
    view.insert("view", inner);
    ASSERT_EQ(config::write_view_cfg(view), QString());
    EXPECT_THROW(m().getExportTable(QStringLiteral("RFQ")), std::out_of_range);
    // The exception must not leave a half-made proxy behind, or the later call would return it
    // instead of building a new one.
    EXPECT_FALSE(m().export_table_proxy(QStringLiteral("rfq")));

    ASSERT_EQ(config::write_view_cfg(original), QString());
    gui::SortProxyModel* rfq = m().getExportTable(QStringLiteral("RFQ"));
    ASSERT_TRUE(rfq) << "a later call starts afresh";
    EXPECT_TRUE(loaded(rfq));
}
