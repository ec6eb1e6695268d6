// The back end as QML sees it: its context properties, the process end, new records, the
// file slots, settings saving on the real database, the mail seam, and the bundle's contract.
#include "BackendFixture.h"
#include "config/Config.h"
#include "constants.h"
#include "gui/DialogScript.h"
#include "gui/backend/Config.h"
#include "gui/backend/Customer.h"
#include "gui/backend/DBObjectManager.h"
#include "gui/backend/DocumentFactory.h"
#include "gui/backend/Files.h"
#include "gui/backend/Item.h"
#include "gui/backend/TransView.h"
#include "gui/models/BasicTable.h"
#include "gui/models/SortProxyModel.h"
#include "lib/orm/Connection.h"
#include "object/models/CustInvoiceSC.h"
#include "object/models/Customer.h"
#include "object/models/InventoryItem.h"
#include "object/models/InvoiceSC.h"
#include "object/models/ItemDocument.h"
#include "object/models/OPOSC.h"
#include "object/models/POSC.h"
#include "object/models/ProformaInvoiceSC.h"
#include "object/models/QuoteItem.h"
#include "object/models/QuoteSC.h"
#include "object/models/RFQ.h"
#include "object/models/RFQItem.h"
#include "object/models/UserConfig.h"
#include "object/view/av_item/ItemDocumentTable.h"
#include "object/view/av_trans/Batch.h"
#include "object/view/model_list/RecordKinds.h"
#include "object/view/model_list/UserFilters.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"
#include "utils/BackendCommands.h"
#include "utils/FileUtils.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaMethod>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <pqxx/pqxx>

using namespace gui::backend;

namespace {

// Order and repeats are kept, so a property published twice or out of place makes the comparison
// fail.
QStringList names_of(const std::vector<std::pair<QString, QVariant>>& published) {
    QStringList out;
    for (const auto& p : published)
        out << p.first;
    return out;
}

// A company list whose rows are stored company records, as the list of all companies gives them.
class CompanyList : public QStandardItemModel {
public:
    // Owns the records, while the model's items hold bare pointers to them. Row n of the model is
    // `rows[n]`, because add() appends to both.
    std::vector<std::unique_ptr<object::Company>> rows;
    void add(const QString& name) {
        auto c = std::make_unique<object::Company>();
        c->setCompany(name);
        c->set_value("_country", "X");
        c->set_value("_city", "Y");
        c->set_value("_address", "Z");
        c->save();
        auto* item = new QStandardItem;
        // The pointer is taken before `c` is moved into `rows`; moving a unique_ptr leaves the
        // record at its address, so the item's pointer stays good.
        item->setData(QVariant::fromValue<QObject*>(c.get()), Qt::DisplayRole);
        appendRow(item);
        rows.push_back(std::move(c));
    }
};

} // namespace

TEST(BackendFacade, PublishesTheContextPropertiesInOrderWithTheirValues) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL (the back end's tables need the data model)";
    guitest::InstallFolder install;
    // The two callbacks below write into these locals by reference, so they are declared before
    // the back end and outlive it.
    std::vector<std::pair<QString, QVariant>> published;
    QByteArray formJson;
    BackendOptions options;
    options.pluginServerPort = 0;
    // The first callback records each name and value in the order of publishing. The second takes
    // the form as JSON and keeps the raw text, because a QVariantMap sorts its keys and would lose
    // the group order checked at the end.
    Backend b([&](const QString& n, const QVariant& v) { published.emplace_back(n, v); },
              [&](const QByteArray& json) {
                  formJson = json;
                  return QVariant(QString::fromUtf8(json));
              },
              options);
    EXPECT_EQ(names_of(published), (QStringList{"backend",
                                                "isDevEnv",
                                                "databaseName",
                                                "startupError",
                                                "backendCommands",
                                                "allCompaniesList",
                                                "companyTableModelProxy",
                                                "contactTableModelProxy",
                                                "cfg",
                                                "viewCfg",
                                                "version",
                                                "buildDate",
                                                "opoTableModel",
                                                "poTableModel",
                                                "rfqTableModel",
                                                "quoteTableModel",
                                                "invoiceTableModel",
                                                "custInvoiceTableModel",
                                                "proformaInvoiceTableModel",
                                                "inventoryTableModel",
                                                "historyKinds",
                                                "kindLabels",
                                                "cfgForm"}));
    // Gives the first value published under `name`, or an invalid QVariant, which converts to
    // null, an empty string or false. A missing property can therefore look like an empty one; the
    // list of names above rules that out.
    auto value = [&](const char* name) {
        for (const auto& p : published)
            if (p.first == QLatin1String(name))
                return p.second;
        return QVariant();
    };
    EXPECT_EQ(value("backend").value<QObject*>(), &b);
    EXPECT_EQ(value("isDevEnv").toBool(), !constants::RELEASE_BUILD);
    EXPECT_EQ(value("databaseName").toString(), config::get_db_cfg().toMap().value("name").toString());
    // Two empty names would pass the comparison above, so the name is also required to be there.
    EXPECT_FALSE(value("databaseName").toString().isEmpty()) << "the connection names its database";
    EXPECT_EQ(value("startupError").toString(), QString());
    EXPECT_EQ(value("backendCommands").value<QObject*>(), b.backend_commands());
    EXPECT_EQ(value("allCompaniesList").value<QObject*>(), b.db_object_manager().all_company_list());
    const std::vector<std::pair<const char*, const char*>> tables = {
        {"companyTableModelProxy", "company"},
        {"contactTableModelProxy", "contact"},
        {"opoTableModel", "opo"},
        {"poTableModel", "po"},
        {"rfqTableModel", "rfq"},
        {"quoteTableModel", "quote"},
        {"invoiceTableModel", "invoice"},
        {"custInvoiceTableModel", "cust_invoice"},
        {"proformaInvoiceTableModel", "proforma_invoice"},
        {"inventoryTableModel", "inventory"}};
    // Ties each QML name to the table of its kind twice, by pointer and by objectName, so two
    // names swapped in the publishing are caught.
    for (const auto& [property, label] : tables) {
        QObject* model = value(property).value<QObject*>();
        EXPECT_EQ(model, b.db_object_manager().table_proxy(label)) << property;
        EXPECT_EQ(model ? model->objectName() : QString(), QString::fromLatin1(label)) << property;
        // With C++ ownership the QML engine's garbage collector leaves the model alone; the back
        // end still needs it after a script has let go of it.
        EXPECT_EQ(QQmlEngine::objectOwnership(model), QQmlEngine::CppOwnership) << property;
    }
    // The history window's kinds, in its order, each holding the very table published under the
    // kind's own name, and every quick filter one the tables know.
    QStringList historyLabels;
    for (const QVariant& entry : value("historyKinds").toList()) {
        const QVariantMap kind = entry.toMap();
        const QString label = kind.value("label").toString();
        historyLabels << label;
        // `tableModelName` is itself the name of a published property, so it is looked up through
        // `value` and must lead to the same object that the entry carries.
        EXPECT_EQ(kind.value("tableModel").value<QObject*>(),
                  value(kind.value("tableModelName").toString().toLatin1().constData()).value<QObject*>())
            << label.toStdString();
        EXPECT_EQ(kind.value("tableModel").value<QObject*>(), b.db_object_manager().table_proxy(label))
            << label.toStdString();
        // `filters` is nested: each entry of the outer list is a map whose own `filters` holds the
        // names to check.
        for (const QVariant& f : kind.value("filters").toList())
            for (const QString& name : f.toMap().value("filters").toStringList())
                EXPECT_TRUE(object::UserFilters::contains(name))
                    << label.toStdString() << " " << name.toStdString();
    }
    EXPECT_EQ(historyLabels,
              (QStringList{"rfq", "quote", "po", "opo", "invoice", "cust_invoice", "proforma_invoice"}));
    // The kind of each name a tab or table shows: every editor tab file's own title leads back to
    // the kind whose tab it is, and every table's name to its kind.
    const QVariantMap kindLabels = value("kindLabels").toMap();
    for (const object::KindFacts& k : object::record_kinds()) {
        // A kind without an editor tab has no QML file to read a title from.
        if (k.tab.isEmpty())
            continue;
        QFile tab(guitest::gui_source_dir() + QStringLiteral("/qml/tabs/%1.qml").arg(k.tab));
        ASSERT_TRUE(tab.open(QIODevice::ReadOnly)) << tab.fileName().toStdString();
        // Takes the text between the quotes of the first transLabel in the file. That title must
        // be a key of `kindLabels` whose value is the kind's label.
        const QRegularExpressionMatch title = QRegularExpression(QStringLiteral("transLabel: \"([^\"]*)\""))
                                                  .match(QString::fromUtf8(tab.readAll()));
        ASSERT_TRUE(title.hasMatch()) << k.tab.toStdString();
        EXPECT_EQ(kindLabels.value(title.captured(1)).toString(), k.label) << k.tab.toStdString();
    }
    // These names are written out by hand, so they are checked without reading a tab file.
    for (const auto& [name, label] :
         std::vector<std::pair<const char*, const char*>>{{"Inventory", "inventory"},
                                                          {"Company", "company"},
                                                          {"Contact", "contact"},
                                                          {"Cust Invoice", "cust_invoice"}})
        EXPECT_EQ(kindLabels.value(QString::fromLatin1(name)).toString(), QString::fromLatin1(label)) << name;
    EXPECT_EQ(QQmlEngine::objectOwnership(&b), QQmlEngine::CppOwnership);
    EXPECT_EQ(value("cfg").toMap(), *object::get_cfg());
    EXPECT_EQ(value("viewCfg"), config::get_view_cfg());
    EXPECT_EQ(value("version").toString(),
              QString::fromUtf8(constants::VERSION.data(), int(constants::VERSION.size())));
    EXPECT_EQ(value("buildDate").toString(),
              QString::fromUtf8(constants::BUILD_DATE.data(), int(constants::BUILD_DATE.size())));
    // The form keeps the schema file's order of settings groups.
    QFile schema(install.path("config_schema.json"));
    ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(schema.readAll());
    QStringList fileOrder;
    // Matches a key indented by exactly two spaces that opens an object. A line `  "main": {`
    // gives main, while a key four spaces deep fails because the quote has to be the third
    // character.
    for (auto it =
             QRegularExpression("^  \"(\\w+)\": \\{", QRegularExpression::MultilineOption).globalMatch(text);
         it.hasNext();)
        fileOrder << it.next().captured(1);
    // If the schema's indentation changed, the pattern would find nothing and the loop below would
    // pass without checking a group.
    ASSERT_GE(fileOrder.size(), 3) << text.left(400).toStdString();
    int last = -1;
    for (const QString& group : fileOrder) {
        // The form's JSON is compact, so a group starts as its quoted name, a colon and a brace
        // with no spaces. Positions such as 1, 40 and 90 pass because they rise. A first group
        // that is missing gives -1, which is not above the starting -1, and fails.
        const int at = formJson.indexOf("\"" + group.toUtf8() + "\":{");
        EXPECT_GT(at, last) << group.toStdString();
        last = at;
    }
}

TEST(BackendFacade, AnUnreadableSchemaFailsTheConstruction) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL (the back end's tables need the data model)";
    guitest::InstallFolder install;
    // The file goes after InstallFolder has called config::init, so the folder is otherwise
    // complete and the missing schema is the one difference from a normal start.
    QFile::remove(install.path("config_schema.json"));
    BackendOptions options;
    options.pluginServerPort = 0;
    EXPECT_THROW(Backend([](const QString&, const QVariant&) {}, nullptr, options), std::runtime_error);
}

TEST(BackendFacade, FastExitWritesThePendingViewSaveRemovesViewerCopiesAndEnds) {
    vxtest::FakeCommands fakes;
    fakes.add("xdg-open");
    guitest::BackendFixture f;
    utils::os_read_binary_file("bytes", QString("a.txt"));
    ASSERT_FALSE(utils::viewer_copies().isEmpty());
    // The paths are noted now because they are needed after fastExit to see that the files are
    // gone.
    const QStringList copies = utils::viewer_copies();
    const QVariantMap view = {{"view", QVariantMap{{"table", QVariantMap{{"rows", 42}}}}}};
    // The delayed save depends on the event loop, which this test does not run before fastExit.
    // The value found in the file afterwards was therefore written by fastExit itself.
    f.backend->saveConfigDelay(view, true);
    vxtest::CaptureStdout out;
    f.backend->fastExit();
    EXPECT_EQ(out.text(), "Warning - force exit, any cleanups have to be done in here\n");
    // The fixture records the exit code instead of ending the process. The vector must hold
    // exactly one 0, so a second exit call would fail too.
    EXPECT_EQ(f.exits, std::vector<int>{0});
    EXPECT_EQ(config::read_yaml(config::view_config_dir()).toMap(), view) << "the pending save is written";
    for (const QString& c : copies)
        EXPECT_FALSE(QFile::exists(c)) << c.toStdString();
}

TEST(NewRecords, EachCallGivesANewRecordKeptByTheBackEnd) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    guitest::BackendFixture f;
    Backend& b = *f.backend;
    QObject* c1 = b.createNewCompany();
    QObject* c2 = b.createNewCompany();
    ASSERT_TRUE(c1 && c2);
    EXPECT_NE(c1, c2);
    // The size is asserted, not just expected, because the next line indexes the list.
    ASSERT_EQ(b.customer().new_company_arr().size(), 2u);
    EXPECT_EQ(b.customer().new_company_arr()[0].get(), c1);
    EXPECT_EQ(QQmlEngine::objectOwnership(c1), QQmlEngine::CppOwnership);
    // A QObject parent would delete the record as well as the list that already owns it.
    EXPECT_EQ(c1->parent(), nullptr);
    QObject* contact = b.createNewContact();
    ASSERT_TRUE(qobject_cast<object::Contact*>(contact));
    EXPECT_EQ(b.customer().new_contact_arr().size(), 1u);

    QObject* i1 = b.createNewInventoryItem();
    QObject* i2 = b.createNewInventoryItem();
    ASSERT_TRUE(qobject_cast<object::InventoryItem*>(i1));
    EXPECT_EQ(b.item().new_inventory_item_arr().size(), 2u);
    EXPECT_NE(i1, i2);

    QObject* batch = b.createNewBatch();
    ASSERT_TRUE(qobject_cast<object::Batch*>(batch));
    ASSERT_EQ(b.item().new_inventory_item_arr().size(), 3u);
    // The batch is the third entry, after the two inventory items made above.
    EXPECT_EQ(b.item().new_inventory_item_arr()[2].get(), batch) << "batches share the inventory item list";
    // A class without its maker makes nothing (and says so).
    register_document_maker("Batch", {});
    // With an empty maker registered the call answers null, and the list must stay at three
    // entries instead of gaining a null one.
    EXPECT_EQ(b.createNewBatch(), nullptr);
    EXPECT_EQ(b.item().new_inventory_item_arr().size(), 3u);
    // The maker table is shared by the whole process, so the working maker is put back for the
    // tests that follow.
    register_document_maker("Batch",
                            [] { return std::unique_ptr<QObject>(std::make_unique<object::Batch>()); });
    EXPECT_EQ(QQmlEngine::objectOwnership(batch), QQmlEngine::CppOwnership);
}

// The edit windows append a new record to its table after the first save: the table takes a share
// of it, so each record handed out must be held by shared ownership.
TEST(NewRecords, EachNewRecordIsSharedAndBecomesARowOfItsTable) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    guitest::BackendFixture f;
    Backend& b = *f.backend;
    // One kind of record: how QML gets a new one, the table it belongs to, and the values it is
    // given before its first save.
    struct Case {
        const char* name;
        const char* table;
        std::function<QObject*()> make;
        std::vector<std::pair<QString, QVariant>> values;
    };
    const std::vector<Case> cases = {
        {"company",
         "company",
         [&] { return b.createNewCompany(); },
         {{"_company", "Shared Co"},
          {"_country", "Malta"},
          {"_city", "Luqa"},
          {"_address", "1 Hangar Road"}}},
        {"contact",
         "contact",
         [&] { return b.createNewContact(QStringLiteral("Shared Co")); },
         {{"_contact", "Shared Person"}, {"_email", "shared@example.com"}, {"_phone", "+1 555 0100"}}},
        {"inventory item",
         "inventory",
         [&] { return b.createNewInventoryItem(); },
         {{"_pn", "PN-SHARED-1"}, {"_qty", "1"}, {"_cond", "NE"}}},
    };
    for (const Case& c : cases) {
        // The maker returns a QObject, and the cast crosses to the record's Viewtify side at run
        // time. Null means that the record has no such side.
        auto* view = dynamic_cast<object::Viewtify*>(c.make());
        ASSERT_TRUE(view) << c.name;
        // Checked before anything is saved, because the share has to exist from the moment the
        // record is handed out.
        EXPECT_TRUE(view->shared_handle()) << c.name << ": held by shared ownership";
        for (const auto& [attr, value] : c.values)
            view->record().set_value(attr, value);
        // The returned value serves as text for a failure message; whether the save worked is read
        // from isModelSaved.
        const QVariant result = view->write();
        ASSERT_TRUE(view->isModelSaved()) << c.name << " saved: " << result.toString().toStdString() << " "
                                          << view->getValidationMessage().toStdString();
        auto* proxy = b.db_object_manager().table_proxy(c.table);
        ASSERT_TRUE(proxy) << c.table;
        // Counted after the save, so the difference comes from the append alone. With 4 rows
        // before, the table must then have 5 and find the record at index 4, the end.
        const int before = proxy->rowCount();
        proxy->userAppendNewRow(view);
        EXPECT_EQ(proxy->rowCount(), before + 1) << c.name << ": a row appears";
        EXPECT_EQ(proxy->findObject(view), before) << c.name << ": the record is that row";
    }
    auto* batch = dynamic_cast<object::Viewtify*>(b.createNewBatch());
    ASSERT_TRUE(batch);
    EXPECT_TRUE(batch->shared_handle()) << "a batch is held by shared ownership too";
}

TEST(NewRecords, ADocumentBelongsToItsItemAndIsNotYetAmongItsStoredDocuments) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    guitest::BackendFixture f;
    auto* item = qobject_cast<object::InventoryItem*>(f.backend->createNewInventoryItem());
    item->set_value("_pn", "PN-DOC-1");
    // The item is saved first so that it has a primary key for the document's `_item` to refer to.
    item->save();
    auto* doc = qobject_cast<object::ItemDocument*>(f.backend->createNewItemDocument(item));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->value("_item"), item->pk());
    // Asking for the item's stored documents finds none because the new one is unsaved, while the
    // item's own table below already shows it in its first row.
    EXPECT_TRUE(object::ItemDocument::list_for_item(item->pk()).empty());
    EXPECT_EQ(item->documents_table()->get(0), doc) << "the item's documents box shows it";
    // A company is a valid record of the wrong class, so this covers the type check and not just a
    // null argument.
    EXPECT_EQ(f.backend->createNewItemDocument(f.backend->createNewCompany()), nullptr)
        << "a document needs an inventory item";
}

TEST(NewRecords, ANamedContactGetsTheOneCompanyOfExactlyThatName) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    guitest::BackendFixture f;
    // Twice Ltd is stored two times on purpose, to make a name that does not identify one company.
    for (const char* name : {"Only One Ltd", "Twice Ltd", "Twice Ltd"}) {
        object::Company c;
        c.setCompany(name);
        c.set_value("_country", "X");
        c.set_value("_city", "Y");
        c.set_value("_address", "Z");
        c.save();
    }
    struct Case {
        const char* name;
        bool linked;
    };
    // Only One Ltd matches a single company and is linked. The lower-case spelling differs in
    // case, Twice Ltd matches two and Nobody Ltd none, so these three contacts stay without a
    // company.
    for (const Case& c : std::vector<Case>{
             {"Only One Ltd", true}, {"only one ltd", false}, {"Twice Ltd", false}, {"Nobody Ltd", false}}) {
        auto* contact = qobject_cast<object::Contact*>(f.backend->createNewContact(QString(c.name)));
        ASSERT_TRUE(contact) << c.name;
        object::Company* company = contact->company();
        // A contact without a match is still created; just its company is null.
        EXPECT_EQ(company != nullptr, c.linked) << c.name;
        if (company) {
            EXPECT_EQ(company->company(), c.name);
        }
    }
}

TEST(NewRecords, SelectingACompanyRowSetsTheContactsCompanyOnce) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    guitest::BackendFixture f;
    CompanyList list;
    list.add("Alpha");
    list.add("Beta");
    // The back end is given a pointer to a list on this function's stack, which is why the last
    // line of the test takes it away again.
    f.backend->db_object_manager().set_all_company_list(&list);
    auto* contact = qobject_cast<object::Contact*>(f.backend->createNewContact());
    // The spy starts after the contact is made, so signals from its creation are not counted.
    QSignalSpy changed(contact, &object::ContactView::text_changed);
    f.backend->selectContactCompany(list.index(1, 0), contact);
    // Row 1 is Beta, the second company added. The very object held by the list is expected, not
    // an equal copy.
    EXPECT_EQ(contact->company_object(), list.rows[1].get());
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(contact->has_changed());
    // The model has two rows, so index(5, 0) is already an invalid index. This call and the next
    // thus give the same kind of input, one from a row past the end and one from no selection.
    f.backend->selectContactCompany(list.index(5, 0), contact);
    f.backend->selectContactCompany(QModelIndex(), contact);
    EXPECT_EQ(contact->company_object(), list.rows[1].get()) << "a row past the end changes nothing";
    EXPECT_EQ(changed.size(), 1);
    f.backend->db_object_manager().set_all_company_list(nullptr);
}

TEST(FileSlots, OpenFileAndOpenDirHandThePathToTheDesktop) {
    vxtest::FakeCommands fakes;
    fakes.add("xdg-open");
    fakes.add("nautilus");
    guitest::BackendFixture f;
    // A relative path is resolved against the program's folder and an absolute one is passed on
    // unchanged, as the expected calls below show.
    f.backend->openFile("out/Q-1.pdf");
    f.backend->openFile("/srv/Q-2.pdf");
    f.backend->openDir("/srv/out/Q-1.xlsx");
    const QString programDir = QFileInfo(QCoreApplication::arguments().front()).absolutePath();
    EXPECT_EQ(fakes.calls("xdg-open"), (QStringList{programDir + "/out/Q-1.pdf", "/srv/Q-2.pdf"}));
    // The file manager runs as a process of its own and may log its call a little later, so the
    // test waits for the first entry.
    guitest::wait_until([&] { return !fakes.calls("nautilus").isEmpty(); });
    // The fake's log joins arguments with the character 0x1f. The option and the path are
    // therefore two separate arguments, and a path with spaces would stay whole.
    EXPECT_EQ(fakes.calls("nautilus"), QStringList{QStringLiteral("--select\x1f/srv/out/Q-1.xlsx")});
}

TEST(FileSlots, AStoredFileOpensThroughACopyWithASafeExtension) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    vxtest::FakeCommands fakes;
    // The fake opener copies the file it is given to `seen` beside its log, so the test can read
    // what the viewer would have read at that moment.
    fakes.add("xdg-open", 0, "cp \"$1\" \"$(dirname \"$log\")/seen\"");
    guitest::BackendFixture f;
    struct Case {
        QString name;
        const char* suffix; // of the temporary copy ("" none)
    };
    // The suffix is what follows the last dot, so x.tar.gz gives .gz. Ten letters or digits are
    // still accepted and eleven are not. A space or semicolon, an empty suffix, a name that just
    // starts with a dot, and a dot in a folder name all give a copy without an extension.
    const std::vector<Case> cases = {
        {"report.final.PDF", ".PDF"},
        {"scan.pdf", ".pdf"},
        {".bashrc", ""},
        {"noext", ""},
        {"", ""},
        {"a.abcdefghijk", ""},
        {"x.tar.gz", ".gz"},
        {"a.p df", ""},
        {"a.pdf;rm -rf", ""},
        {"dir.d/file", ""},
        {"trail.", ""},
        {"a.0123456789", ".0123456789"},
    };
    for (const Case& c : cases) {
        object::ItemDocument doc;
        doc.set_value("_data", QByteArray("%PDF-bytes"));
        doc.set_value("_original_name", c.name);
        // The log grows over all cases, so each case compares with its own starting count: exactly
        // one new call must follow.
        const int before = fakes.calls("xdg-open").size();
        f.backend->osReadBinary(&doc, "_data", "_original_name");
        const QStringList calls = fakes.calls("xdg-open");
        ASSERT_EQ(calls.size(), before + 1) << c.name.toStdString();
        const QString opened = calls.last();
        const QString base = QFileInfo(opened).fileName();
        // An empty suffix starts with the terminating zero and so is false here; those cases must
        // have no dot anywhere in the file name.
        if (*c.suffix) {
            EXPECT_TRUE(base.endsWith(QString::fromLatin1(c.suffix)))
                << c.name.toStdString() << " -> " << base.toStdString();
        } else {
            EXPECT_FALSE(base.contains('.')) << c.name.toStdString() << " -> " << base.toStdString();
        }
        // The copy must lie in the temporary folder, even for the stored name that contains a
        // slash.
        EXPECT_TRUE(opened.startsWith(QDir::tempPath() + "/")) << opened.toStdString();
        QFile seen(fakes.dir() + "/seen");
        ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
        // `seen` is overwritten by each call, and the bytes must arrive unchanged whatever the
        // name was.
        EXPECT_EQ(seen.readAll(), QByteArray("%PDF-bytes"));
    }
    // Without the name key the copy has no extension.
    object::ItemDocument doc;
    doc.set_value("_data", QByteArray("x"));
    // The record does have a name with an extension, so the missing extension below comes from
    // leaving out the key and not from an empty field.
    doc.set_value("_original_name", "a.pdf");
    f.backend->osReadBinary(&doc, "_data");
    EXPECT_FALSE(QFileInfo(fakes.calls("xdg-open").last()).fileName().contains('.'));
    // A failing opener or a missing field is reported, not raised into QML.
    f.backend->osReadBinary(&doc, "_no_such_field", "_original_name");
    // No expectation follows these two calls because returning is the check: an exception that
    // escapes one of them fails the test.
    f.backend->osReadBinary(nullptr, "_data", "");
}

TEST(FileSlots, UriToPathAndTheControlKey) {
    guitest::BackendFixture f;
    // The escape %20 becomes a space. In the next case the host part of the address is dropped and
    // just the path is left.
    EXPECT_EQ(f.backend->uriToPath("file:///tmp/a%20b.pdf"), "/tmp/a b.pdf");
    EXPECT_EQ(f.backend->uriToPath("file://host/srv/x.pdf"), "/srv/x.pdf");
    // Text without a scheme is taken as a path relative to the working directory, whereas openFile
    // resolves against the program's folder.
    EXPECT_EQ(f.backend->uriToPath("rel/x.pdf"), QDir::current().absoluteFilePath("rel/x.pdf"));
    QWindow w;
    w.show();
    struct Case {
        Qt::KeyboardModifiers mods;
        bool ctrl;
    };
    // Control counts alone or together with other modifiers; Shift without it does not count.
    for (const Case& c : std::vector<Case>{{Qt::ControlModifier | Qt::ShiftModifier, true},
                                           {Qt::ShiftModifier, false},
                                           {Qt::ControlModifier | Qt::AltModifier, true},
                                           {Qt::NoModifier, false}}) {
        QTest::keyPress(&w, Qt::Key_A, c.mods);
        // Read between press and release, while the modifiers are still down.
        EXPECT_EQ(f.backend->isCtrlPressed(), c.ctrl) << int(c.mods);
        QTest::keyRelease(&w, Qt::Key_A, c.mods);
    }
}

TEST(SettingsSaving, SavedSettingsArePublishedAndARefusedSaveKeepsTheOldDocument) {
    QString dbName;
    if (!guitest::use_database(&dbName))
        GTEST_SKIP() << "no test PostgreSQL";
    guitest::BackendFixture f;
    Backend& b = *f.backend;
    // A copy of the current settings, so the edits below do not touch the document that the
    // program holds.
    QVariantMap doc = *object::get_cfg();
    doc.remove("logo_bin");
    doc["main"] = QVariantMap{{"default-prepared-by", "Tester One"}};
    // Construction has already published `cfg`, so the test counts from here instead of from zero.
    const int before = f.count("cfg");
    EXPECT_EQ(b.saveConfig(doc), "");
    EXPECT_EQ(f.count("cfg"), before + 1);
    EXPECT_EQ(f.last("cfg").toMap().value("main").toMap().value("default-prepared-by").toString(),
              "Tester One");
    doc["main"] = QVariantMap{{"default-prepared-by", "Tester Two"}};
    // The second argument turns publishing off, which leaves the count where the first save put
    // it.
    EXPECT_EQ(b.saveConfig(doc, false), "");
    EXPECT_EQ(f.count("cfg"), before + 1) << "saved without publishing";
    // A document that lacks a whole settings group must come back with a message. The next call
    // shows that a value which is no mapping is refused with its own text.
    QVariantMap broken = doc;
    broken.remove("issuing");
    EXPECT_FALSE(b.saveConfig(broken).isEmpty());
    EXPECT_EQ(b.saveConfig(QVariant("not a mapping")), "The settings must be a mapping of settings groups.");

    // A user who may not change the settings row: the database's text, nothing published, the
    // document in memory unchanged.
    const std::string role = "vx_cfg_ro_" + std::to_string(::getpid());
    vxtest::pg_exec("CREATE ROLE " + role + " LOGIN PASSWORD 'ro-pw'");
    // Reading and inserting are granted but UPDATE is not, so the settings can be loaded while
    // changing the existing row is refused.
    vxtest::pg_exec("GRANT SELECT, INSERT ON config TO " + role, dbName);
    // The open connection belongs to the normal user; it is closed so that the next access logs in
    // with the restricted role.
    orm::close_connection();
    orm::configure("default", vxtest::pg_conninfo(dbName, QString::fromStdString(role), "ro-pw"));
    const auto held = object::get_cfg();
    doc["main"] = QVariantMap{{"default-prepared-by", "Refused"}};
    // The answer is kept and checked after the clean-up, when the normal connection is back and
    // the role is gone.
    const QString refused = b.saveConfig(doc);
    orm::close_connection();
    orm::configure("default", vxtest::pg_conninfo(dbName));
    // The rights go before the role, because PostgreSQL does not drop a role that still holds
    // privileges. The connection that used the role was closed above.
    vxtest::pg_exec("REVOKE ALL ON config FROM " + role, dbName);
    vxtest::pg_exec("DROP ROLE " + role);
    EXPECT_TRUE(refused.contains("permission denied")) << refused.toStdString();
    EXPECT_EQ(f.count("cfg"), before + 1);
    // `held` was fetched before the refused save, so it still has the earlier values to compare
    // with.
    EXPECT_EQ(object::get_cfg()->value("main"), held->value("main")) << "the old document is kept everywhere";
}

// The settings window hands an empty field's text over as a null QString: it is stored as the
// empty text it is, not as null (which reads back as no value and is refused at the next save).
// A real no value (QML's null) is refused, and nothing is stored.
TEST(SettingsSaving, AnEmptyFieldIsStoredAsAnEmptyTextAndNullIsRefused) {
    QString dbName;
    if (!guitest::use_database(&dbName))
        GTEST_SKIP() << "no test PostgreSQL";
    guitest::BackendFixture f;
    Backend& b = *f.backend;
    // Starts from the settings as they are at each call. QVariantMap::value returns a copy, so the
    // changed group has to be inserted back into the document.
    const auto with_token = [](QVariant token) {
        QVariantMap doc = *object::get_cfg();
        QVariantMap adv = doc.value("advanced_settings").toMap();
        adv.insert("con_search_token", token);
        doc.insert("advanced_settings", adv);
        return doc;
    };
    // Gives the JSON type and the text joined by a colon. An empty text reads as `string:`. A
    // stored JSON null has no text, which makes the whole concatenation NULL, and scalar answers
    // an empty string, so the two cannot be confused.
    const std::string stored =
        "SELECT jsonb_typeof(setting #> '{advanced_settings,con_search_token}') || ':' || "
        "(setting #>> '{advanced_settings,con_search_token}') FROM config";
    EXPECT_EQ(b.saveConfig(with_token(QString())), "");
    EXPECT_EQ(guitest::scalar(dbName, stored), "string:");
    EXPECT_EQ(b.saveConfig(with_token(QStringLiteral("f3c9a1"))), "");
    // This is a QVariant holding a null pointer value, unlike the QString() above, which is a null
    // string but still a string.
    EXPECT_EQ(b.saveConfig(with_token(QVariant::fromValue(nullptr))),
              "The setting 'advanced_settings.con_search_token' has no value (null value not allowed).");
    // The token from the second save is still there, so the refused document did not reach the
    // row.
    EXPECT_EQ(guitest::scalar(dbName, stored), "string:f3c9a1") << "the stored document is kept";
}

TEST(SettingsSaving, ABurstOfViewChangesIsOneWriteOfTheLastValue) {
    // The program waits 1000 ms after the last change; here a quarter of that, the steps in scale.
    constexpr int delay = 250;
    guitest::BackendFixture f({}, {}, delay);
    Backend& b = *f.backend;
    // The file's bytes before any change; comparing the bytes also shows a rewrite that would
    // parse to the same values.
    const QByteArray original = [] {
        QFile v(config::view_config_dir());
        v.open(QIODevice::ReadOnly);
        return v.readAll();
    }();
    auto view = [](int w) { return QVariantMap{{"view", QVariantMap{{"width", w}}}}; };
    // The clock starts before the first call, so the elapsed time covers the whole burst.
    QElapsedTimer t;
    t.start();
    // The calls come at about 0, 75 and 150 ms, and the file is read at about 325 ms. A delay
    // counted from the first call would have ended at 250 ms; counted from the last it ends at 400
    // ms, so an unchanged file shows that each call restarts the wait.
    b.saveConfigDelay(view(1), false);
    QTest::qWait(delay * 3 / 10);
    b.saveConfigDelay(view(2), false);
    QTest::qWait(delay * 3 / 10);
    b.saveConfigDelay(view(3), true);
    QTest::qWait(delay * 7 / 10);
    QFile v(config::view_config_dir());
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    EXPECT_EQ(v.readAll(), original)
        << "nothing is written before the delay has passed since the last change";
    v.close();
    // Construction published `viewCfg` once, so a count above 1 means that the delayed write has
    // been published.
    ASSERT_TRUE(vxtest::wait_until([&] { return f.count("viewCfg") > 1; }, 3000));
    // The third call comes after 150 ms and the delay adds 250, which makes 400 ms, or 16 tenths
    // of the delay. The 20 ms taken off allow for timer inaccuracy.
    EXPECT_GE(t.elapsed(), delay * 16 / 10 - 20);
    EXPECT_EQ(config::read_yaml(config::view_config_dir()).toMap(), view(3));
    EXPECT_EQ(f.last("viewCfg").toMap(), view(3));
    // Waits 300 ms, longer than the delay, so a second write left over from the first two calls
    // would have shown by now.
    QTest::qWait(delay * 12 / 10);
    EXPECT_EQ(f.count("viewCfg"), 2) << "one write, published once (the setting of the last call)";
    // No value: nothing written.
    b.saveConfigDelay(QVariant(), true);
    QTest::qWait(delay * 12 / 10);
    EXPECT_EQ(f.count("viewCfg"), 2);
    // Without the flag the value is written but not published.
    b.saveConfigDelay(view(4));
    // Nothing is published in this case, so there is no count to wait for and the file itself is
    // polled.
    ASSERT_TRUE(vxtest::wait_until(
        [&] { return config::read_yaml(config::view_config_dir()).toMap() == QVariantMap(view(4)); }, 3000));
    EXPECT_EQ(f.count("viewCfg"), 2);
    // This save is not delayed: the count is one higher as soon as the call returns, with no event
    // loop run in between.
    EXPECT_EQ(b.saveViewConfig(view(5)), "");
    EXPECT_EQ(f.count("viewCfg"), 3);
}

TEST(BundleContract, TheEmailMembersOfTheIndexAreInvokable) {
    // (name, parameter types): the slots QML calls and the two reply tasks that return at once.
    const std::vector<std::pair<const char*, QList<int>>> members{
        {"sendRfqEmail", {QMetaType::QString, QMetaType::QString, QMetaType::QString, QMetaType::QString}},
        {"sendReplyEmail", {QMetaType::QObjectStar, QMetaType::QString, QMetaType::Int}},
        {"reply_to_partsbase_rfq_wrapper", {QMetaType::QString, QMetaType::QString, QMetaType::QString}},
        {"reply_to_proton_rfq_wrapper",
         {QMetaType::QString, QMetaType::QString, QMetaType::QString, QMetaType::QString, QMetaType::Bool}},
    };
    for (const auto& [name, types] : members)
        EXPECT_TRUE(guitest::backend_has_method(name, types)) << name << " with its parameters";
}

TEST(BundleContract, TheIntakeMembersOfTheIndexHaveTheirKindAndArguments) {
    struct Member {
        const char* name;
        QMetaMethod::MethodType kind;
        QList<int> types;
    };
    // parseWorkFlow is listed with four and with five parameters because the meta-object has a
    // separate entry for each count, and both forms must be callable. The last three entries have
    // to be signals, not plain methods.
    const std::vector<Member> members{
        {"parseWorkFlow",
         QMetaMethod::Method,
         {QMetaType::QObjectStar, QMetaType::QString, QMetaType::QString, QMetaType::QString}},
        {"parseWorkFlow",
         QMetaMethod::Method,
         {QMetaType::QObjectStar, QMetaType::QString, QMetaType::QString, QMetaType::QString,
          QMetaType::Bool}},
        {"set_signal", QMetaMethod::Signal, {}},
        {"new_ads_parsed", QMetaMethod::Signal, {QMetaType::QVariantList}},
        {"new_work_flow_page_pulled", QMetaMethod::Signal, {QMetaType::QObjectStar}},
    };
    const QMetaObject& meta = gui::backend::Backend::staticMetaObject;
    for (const Member& m : members) {
        bool found = false;
        for (int i = 0; i < meta.methodCount() && !found; ++i) {
            const QMetaMethod mm = meta.method(i);
            // Name, kind and number of parameters are compared first, so the loop below can index
            // the types without going past the end. An entry that differs is passed over, as an
            // overload may follow.
            if (mm.name() != m.name || mm.methodType() != m.kind || mm.parameterCount() != m.types.size())
                continue;
            bool same = true;
            for (int k = 0; k < m.types.size(); ++k)
                same = same && mm.parameterType(k) == m.types[k];
            found = same;
        }
        EXPECT_TRUE(found) << m.name << " with " << m.types.size() << " arguments";
    }
}

TEST(IntakeAndBotSeams, EachSaysWhatIsMissingAndChangesNothing) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    guitest::BackendFixture f;
    // Each box closes as with Escape.
    gui::DialogScript::install({});
    // The null first argument is the missing document; the other arguments are filled in so that
    // nothing else is lacking.
    f.backend->parseWorkFlow(nullptr, "<html></html>", "", "127.0.0.1");
    f.backend->morvaneAddTransAsTask(nullptr, false);
    f.backend->morvaneAddTask("PN1");
    // The boxes need not all appear during the calls, so events are processed until three are in
    // the transcript, for at most 20 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(gui::DialogScript::active()->transcript().size(), 3, 20000);
    const QStringList shown = gui::DialogScript::active()->transcript();
    // The script is removed before the checks, so that a failed assertion does not leave it
    // answering the boxes of later tests. The transcript was copied out beforehand.
    gui::DialogScript::uninstall();
    ASSERT_EQ(shown.size(), 3) << shown.join("\n").toStdString();
    // No document to read into: the reader's box, nothing read.
    EXPECT_TRUE(shown[0].contains("Cannot read email due to error in parsing email. Try browsing an email"))
        << shown[0].toStdString();
    // The shipped settings leave price search off: a document's search and a part number queued
    // by hand each say so at once and ask no engine.
    EXPECT_TRUE(shown[1].contains("Price search is off")) << shown[1].toStdString();
    EXPECT_TRUE(shown[2].contains("Price search is off")) << shown[2].toStdString();
}

namespace {

// Collects methods, signals, slots and properties in one set, inherited ones included, because QML
// writes them all with the same dot. A name counts as present when at least one of the given
// classes has it.
QSet<QString> member_names(std::initializer_list<const QMetaObject*> metas) {
    QSet<QString> members;
    for (const QMetaObject* meta : metas) {
        for (int i = 0; i < meta->methodCount(); ++i)
            members.insert(QString::fromLatin1(meta->method(i).name()));
        for (int i = 0; i < meta->propertyCount(); ++i)
            members.insert(QString::fromLatin1(meta->property(i).name()));
    }
    return members;
}

// Every `receiver.name` of the bundle's files whose receiver is one of `receivers`, with the file.
std::vector<std::pair<QString, QString>> bundle_uses(const QStringList& receivers) {
    std::vector<std::pair<QString, QString>> uses;
    // For the receivers dbModel and record the pattern is \b(?:dbModel|record)\.(\w+), so
    // `record.save()` yields save. The word boundary keeps myrecord.save out, but x.record.save
    // still matches, and so does text inside QML comments.
    const QRegularExpression re("\\b(?:" + receivers.join('|') + ")\\.(\\w+)");
    QDirIterator it(guitest::gui_source_dir() + "/qml", {"*.qml", "*.js"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        // A file that cannot be opened is passed over; the caller notices when nothing at all was
        // found.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = re.globalMatch(text); m.hasNext();)
            uses.emplace_back(it.fileName(), m.next().captured(1));
    }
    return uses;
}

} // namespace

// The editors call the document view, the records and the record models by name; each name must
// be a member of the real classes (a misspelt one only shows when the user clicks).
TEST(BundleContract, EveryViewRecordAndModelMemberTheBundleCallsExists) {
    // One group of names that the bundle uses for the same sort of object, with the members such
    // an object may have.
    struct Case {
        const char* what;
        QStringList receivers;
        QSet<QString> members;
    };
    // The record names are used for documents of several classes, so their members are pooled.
    // This finds a name that none of the classes has, but not one called on the wrong class.
    const std::vector<Case> cases = {
        {"document view", {"transViewObject"}, member_names({&gui::backend::TransView::staticMetaObject})},
        {"record",
         {"dbModel", "record", "document", "line"},
         member_names({&object::Company::staticMetaObject, &object::Contact::staticMetaObject,
                       &object::InventoryItem::staticMetaObject, &object::ItemDocument::staticMetaObject,
                       &object::Batch::staticMetaObject, &object::RFQ::staticMetaObject,
                       &object::QuoteSC::staticMetaObject, &object::POSC::staticMetaObject,
                       &object::OPOSC::staticMetaObject, &object::InvoiceSC::staticMetaObject,
                       &object::CustInvoiceSC::staticMetaObject, &object::ProformaInvoiceSC::staticMetaObject,
                       &object::RFQItem::staticMetaObject, &object::QuoteItem::staticMetaObject})},
        {"record model",
         {"tableModel", "itemsModel", "dbModelTable"},
         member_names({&gui::SortProxyModel::staticMetaObject, &gui::BasicTable::staticMetaObject})},
    };
    // Read only where a record has it: a tab's text adds the document's quote_id when there is one.
    const QSet<QString> optional = {"quote_id"};
    for (const Case& c : cases) {
        const auto uses = bundle_uses(c.receivers);
        // Without a match the loop below would pass unchecked, for example after a receiver was
        // renamed throughout the bundle.
        EXPECT_FALSE(uses.empty()) << c.what << ": the scan found the bundle's calls";
        for (const auto& [file, name] : uses)
            EXPECT_TRUE(c.members.contains(name) || optional.contains(name))
                << file.toStdString() << " calls " << name.toStdString() << " on a " << c.what;
    }
}

// The same scan for the single receiver `backend`, compared with the members of Backend alone and
// without exceptions.
TEST(BundleContract, EveryBackendMemberTheBundleCallsExists) {
    const QMetaObject& meta = gui::backend::Backend::staticMetaObject;
    QSet<QString> members;
    for (int i = 0; i < meta.methodCount(); ++i)
        members.insert(QString::fromLatin1(meta.method(i).name()));
    for (int i = 0; i < meta.propertyCount(); ++i)
        members.insert(QString::fromLatin1(meta.property(i).name()));
    QDirIterator it(guitest::gui_source_dir() + "/qml", {"*.qml", "*.js"}, QDir::Files,
                    QDirIterator::Subdirectories);
    int uses = 0;
    while (it.hasNext()) {
        QFile f(it.next());
        // Here an unreadable file ends the test, unlike in bundle_uses, which skips it.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = QRegularExpression("\\bbackend\\.(\\w+)").globalMatch(text); m.hasNext();) {
            const QString name = m.next().captured(1);
            // Counts every use, repeats included, for the check after the loop that the scan did
            // find something.
            ++uses;
            EXPECT_TRUE(members.contains(name))
                << it.fileName().toStdString() << " calls backend." << name.toStdString();
        }
    }
    EXPECT_GE(uses, 3) << "the scan found the bundle's calls";
}
