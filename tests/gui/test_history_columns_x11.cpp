// The history window's linked columns end to end on an Xvfb display of the binary's own, in-process
// with the real back end on a database of the test cluster: every document kind's page shows, in
// each column that follows a link (contact, its company, bill to, ship to, the answered document),
// the linked record's text as SQL finds it, and nothing where the link is empty; every column of
// a history table whose role is an attribute path is drawn as such. A sort by the Contact or the
// Company column orders the page by those names as SQL does, a search by a company name finds the
// documents of that company's contacts. The Database line names the connection's database. The
// customer window's contact table shows each contact's company the same way.
#include "GuiTestSupport.h"
#include "config/Config.h"
#include "gui/Gui.h"
#include "gui/models/SortProxyModel.h"
#include "object/view/Viewtify.h"
#include "object/view/model_list/ModelList.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <pqxx/pqxx>

namespace {

using guitest::column_of;
using guitest::first_named;
using guitest::history_on;
using guitest::scalar;
using guitest::shown_window;

// Companies, contacts and one or two documents of every kind, stored once; the second quote has no bill-to or
// ship-to party. Keys from 900001 so that each document's own key equals its commit's.
void seed(const QString& db) {
    // SetUp calls this before each test of the fixture, and the fixed keys would collide if the
    // rows were inserted a second time in the same database.
    static bool seeded = false;
    if (seeded)
        return;
    seeded = true;
    pqxx::connection c(vxtest::pg_conninfo(db));
    // One transaction holds all the inserts, so a failing statement leaves no partial data. Rows
    // that others refer to go in first: companies, contacts, RFQs, commits, then the documents.
    pqxx::work w(c);
    w.exec("INSERT INTO company (id, company, country, city, address, date) VALUES "
           "(900001, 'Alpha Aero', 'MT', 'Luqa', 'Hangar 1', now()), "
           "(900002, 'Bravo Avionics', 'IT', 'Rome', 'Via 2', now())");
    // Boris and Cora share a company while Anna has her own, so a search by company must find two
    // contacts' documents and leave out the third's.
    w.exec("INSERT INTO contact (id, contact, email, phone, company_id, date) VALUES "
           "(900001, 'Anna', 'anna@alpha.test', '1', 900001, now()), "
           "(900002, 'Boris', 'boris@bravo.test', '2', 900002, now()), "
           "(900003, 'Cora', 'cora@bravo.test', '3', 900002, now())");
    w.exec("INSERT INTO rfq (id, date, customer_ref, contact_id) VALUES "
           "(900001, now(), 'RFQ-ANNA', 900001), (900002, now() - interval '1 hour', 'RFQ-CORA', 900003)");
    // Commits: 1-3 quotes, 4 PO, 5 OPO, 6 invoice, 7 customs invoice, 8 proforma invoice.
    w.exec(
        "INSERT INTO commit (id, date, contact_id, bill_to, ship_to, prepared_by, fob, terms_of_payment, "
        "misc_charge, tax, freight, currency, minimum_order) VALUES "
        "(900001, now(), 900002, 900001, 900003, 'Sales', 'Origin', 'Net 30', 0, 0, 0, 'USD', '0'), "
        "(900002, now() - interval '1 minute', 900001, NULL, NULL, 'Sales', 'Origin', 'Net 30', 0, 0, 0, "
        "'USD', '0'), "
        "(900003, now() - interval '2 minutes', 900003, 900002, 900002, 'Sales', 'Origin', 'Net 30', 0, 0, "
        "0, 'USD', '0'), "
        "(900004, now(), 900003, 900002, 900001, 'Sales', 'Origin', 'Net 30', 0, 0, 0, 'USD', '0'), "
        "(900005, now(), 900001, NULL, NULL, 'Sales', 'Origin', 'Net 30', 0, 0, 0, 'USD', '0'), "
        "(900006, now(), 900002, 900003, NULL, 'Sales', 'Origin', 'Net 30', 0, 0, 0, 'USD', '0'), "
        "(900007, now(), 900003, NULL, 900001, 'Sales', 'Origin', 'Net 30', 0, 0, 0, 'USD', '0'), "
        "(900008, now(), 900001, 900002, 900003, 'Sales', 'Origin', 'Net 30', 0, 0, 0, 'USD', '0')");
    // Through their commits the quotes belong to Boris, Anna and Cora in key order, and their
    // dates fall in that same order. Neither is alphabetical, so a sort by contact that did
    // nothing would show in the test.
    w.exec("INSERT INTO quote (id, commit_ptr_id, rfq_id, expiry, our_ref) VALUES "
           "(900001, 900001, 900001, interval '30 days', 'Q-BORIS'), "
           "(900002, 900002, 900002, interval '30 days', 'Q-ANNA'), "
           "(900003, 900003, 900002, interval '30 days', 'Q-CORA')");
    // The PO's own contact is Cora, but the quote it answers belongs to Boris. A page that took
    // the contact from the answered quote would therefore show the wrong name.
    w.exec("INSERT INTO po (id, commit_ptr_id, quote_id, customer_ref) VALUES (900004, 900004, 900001, "
           "'PO-CORA')");
    w.exec("INSERT INTO opo (id, commit_ptr_id, supplier_ref, shipping, shipping_notes, our_ref) VALUES "
           "(900005, 900005, 'SUP-1', 'Air', '', 'OPO-1')");
    w.exec("INSERT INTO invoice (id, commit_ptr_id, po_id, paid, our_ref, is_shipped, shipping) VALUES "
           "(900006, 900006, 900004, false, 'INV-1', false, '')");
    w.exec(
        "INSERT INTO cust_invoice (id, commit_ptr_id, our_ref, weight, dim, awb, no_of_pieces, po_id) VALUES "
        "(900007, 900007, 'CI-1', '1', '1x1', 'AWB', 1, 900004)");
    w.exec("INSERT INTO proforma_invoice (id, commit_ptr_id, our_ref, po_id, shipping) VALUES "
           "(900008, 900008, 'PI-1', 900004, '')");
    // The program reads over its own connection and sees none of these rows until this commit;
    // leaving the scope without it would roll them back.
    w.commit();
}

// One page of the history window. The index is passed to history_on to choose the page, and the
// table name is pasted into SQL unquoted, so it has to be a plain identifier.
struct Kind {
    int index;
    const char* table; // the kind's own table
    bool commits;      // its rows extend commit
};
const std::vector<Kind> kinds{{0, "rfq", false},
                              {1, "quote", true},
                              {2, "po", true},
                              {3, "opo", true},
                              {4, "invoice", true},
                              {5, "cust_invoice", true},
                              {6, "proforma_invoice", true}};

// The text SQL gives for an attribute path of the document `id` of a kind (d: the kind's row,
// c: its commit, or the RFQ itself).
std::string path_sql(const Kind& k, const QString& path, const QString& id) {
    // Each expression is a subselect over the aliases d and c, which the FROM clause below
    // supplies. A link that is NULL makes the subselect NULL rather than removing the document's
    // row.
    const std::map<QString, std::string> expr{
        {"contact.contact", "(SELECT contact FROM contact WHERE id = c.contact_id)"},
        {"contact.company.company", "(SELECT co.company FROM contact ct JOIN company co ON co.id = "
                                    "ct.company_id WHERE ct.id = c.contact_id)"},
        {"bill_to.contact", "(SELECT contact FROM contact WHERE id = c.bill_to)"},
        {"ship_to.contact", "(SELECT contact FROM contact WHERE id = c.ship_to)"},
        {"rfq.customer_ref", "(SELECT customer_ref FROM rfq WHERE id = d.rfq_id)"},
        {"quote.our_ref", "(SELECT our_ref FROM quote WHERE id = d.quote_id)"},
        {"po.customer_ref", "(SELECT customer_ref FROM po WHERE id = d.po_id)"}};
    // An unknown path gives an empty string, which the caller asserts against. A new linked column
    // in a history table thus fails the test until its expression is added to the map.
    const auto it = expr.find(path);
    if (it == expr.end())
        return {};
    // An RFQ carries contact_id itself, so its table is joined to itself under the alias c. That
    // lets the contact expressions serve both RFQs and the kinds that extend commit.
    const std::string from =
        k.commits ? std::string(" FROM ") + k.table + " d JOIN commit c ON c.id = d.commit_ptr_id"
                  : std::string(" FROM ") + k.table + " d JOIN rfq c ON c.id = d.id";
    // An empty link must compare equal to an empty cell: quote 900002 has no bill_to, its
    // subselect gives NULL, and coalesce turns that into ''. The id goes in unquoted as a number.
    return "SELECT coalesce(" + it->second + ", '')" + from + " WHERE d.id = " + id.toStdString();
}

// The shown text of each attribute-path cell of the table: (row, role) -> text.
std::map<std::pair<int, QString>, QString> path_cells(QQuickItem* table) {
    // Finds just the cells that exist at the moment of the call, so callers poll until enough are
    // drawn. Keys are unique, so the map's size counts distinct cells, not items met on the walk.
    std::map<std::pair<int, QString>, QString> out;
    // A std::function, because the lambda has to call itself by name. It follows childItems, the
    // visual tree, rather than QObject children.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        // A cell with a negative row stands for no row of the table and is passed over.
        if (item->objectName() == QLatin1String("pathCell") && item->property("row").toInt() >= 0)
            out[{item->property("row").toInt(), item->property("role").toString()}] =
                item->property("text").toString();
        for (QQuickItem* child : item->childItems())
            walk(child);
    };
    walk(table);
    return out;
}

// The roles of the table's columns.
QStringList column_roles(QQuickItem* table) {
    // Keeps the order of columns_of: the sort test takes a role's position in this list as the
    // column number to sort by.
    QStringList roles;
    for (QObject* c : guitest::columns_of(table))
        if (c)
            roles << c->property("role").toString();
    return roles;
}

// Gives the primary key as text, ready to paste into SQL. The result is an empty string if the
// row's item is null or not a Viewtify, since dynamic_cast then returns null.
QString key_of(gui::SortProxyModel* proxy, int row) {
    auto* record = dynamic_cast<object::Viewtify*>(proxy->getItemByIndex(row));
    return record ? record->record().pk().toString() : QString();
}

// The main window on the seeded database, whose name its connection file gives (as the
// program's names the user's).
class HistoryColumnsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "the test binary runs on an Xvfb display";
        // A skip in SetUp also keeps the test body from running. TearDown still runs, and
        // resetting the empty pointers there does nothing.
        if (!guitest::use_database(&db))
            GTEST_SKIP() << "no test PostgreSQL";
        // The folder carries the connection to the test database, so it has to be in place before
        // the GUI object is made and the main window loads. The seeding comes before the load too,
        // so that pages find their rows.
        install = std::make_unique<guitest::InstallFolder>(guitest::connection_to(db));
        seed(db);
        g = std::make_unique<gui::Gui>();
        QQuickWindow* main = guitest::load_main_window(*g);
        ASSERT_TRUE(main);
        home = main->findChild<QObject*>(QStringLiteral("homeTab"));
        ASSERT_TRUE(home);
    }
    void TearDown() override {
        // The GUI object goes first, while the install folder it was started on still exists.
        g.reset();
        install.reset();
    }
    QString db;
    std::unique_ptr<guitest::InstallFolder> install;
    std::unique_ptr<gui::Gui> g;
    // Not owned: it points into the main window's object tree and is invalid once the GUI object
    // is gone.
    QObject* home = nullptr;
};

} // namespace

TEST_F(HistoryColumnsEndToEnd, LinkedColumnsShowTheLinkedRecordsTextSortAndSearchByIt) {

    for (const Kind& k : kinds) {
        QQuickItem* page = nullptr;
        gui::SortProxyModel* proxy = nullptr;
        QQuickWindow* window = history_on(home, k.index, &page, &proxy);
        ASSERT_TRUE(window) << k.table << ": the history window shows the kind's page";
        ASSERT_TRUE(proxy->error().isEmpty()) << k.table << ": " << proxy->error().toStdString();
        auto* table = page->property("tableView").value<QQuickItem*>();
        ASSERT_TRUE(table) << k.table;
        const int rows = proxy->rowCount();
        // The page's row count must equal the number of seeded rows, three for quotes, so a row
        // from elsewhere on the page would fail here too. Both sides are compared as text because
        // scalar returns text.
        ASSERT_EQ(QString::number(rows),
                  QString::fromStdString(
                      scalar(db, std::string("SELECT count(*) FROM ") + k.table + " WHERE id > 900000")))
            << k.table << ": every seeded document on the page";
        // Keeps roles that contain a dot, such as "contact.contact", and drops plain ones such as
        // "our_ref".
        const QStringList paths = column_roles(table).filter(QStringLiteral("."));
        ASSERT_FALSE(paths.isEmpty()) << k.table;
        // The view creates its cells some time after the model has its rows. Three quotes with,
        // say, four path columns need 12 cells before the comparison can start.
        ASSERT_TRUE(guitest::wait_until([&] { return int(path_cells(table).size()) >= rows * paths.size(); }))
            << k.table << ": every path column of every row is drawn as a path";
        const auto cells = path_cells(table);
        bool someName = false;
        for (int r = 0; r < rows; ++r) {
            const QString id = key_of(proxy, r);
            for (const QString& path : paths) {
                const std::string sql = path_sql(k, path, id);
                ASSERT_FALSE(sql.empty()) << k.table << ": no oracle for " << path.toStdString();
                const QString expected = QString::fromStdString(scalar(db, sql));
                const auto cell = cells.find({r, path});
                // A cell that was not drawn fails here, which keeps it distinct from one drawn
                // with empty text for an empty link.
                ASSERT_NE(cell, cells.end()) << k.table << " row " << r << " " << path.toStdString();
                EXPECT_EQ(cell->second.toStdString(), expected.toStdString())
                    << k.table << " " << id.toStdString() << " " << path.toStdString();
                // Remembers whether SQL gave at least one non-empty text for this kind. If all
                // were empty, a page of blank cells would pass every comparison above.
                someName = someName || !expected.isEmpty();
            }
        }
        EXPECT_TRUE(someName) << k.table << ": the page shows linked names";
        if (k.index == 1)
            guitest::grab_window(window, "e2e_history_columns_1_quotes.png");
        if (k.index == 4)
            guitest::grab_window(window, "e2e_history_columns_2_invoices.png");
    }

    // The quote page sorted by its Contact and Company columns: the linked names in SQL's order
    // (an ascending indicator reads "-" first, as every column of the table).
    QQuickItem* page = nullptr;
    gui::SortProxyModel* proxy = nullptr;
    // The loop ended on the last kind, so the quote page is opened again and its page and model
    // are fetched anew.
    QQuickWindow* window = history_on(home, 1, &page, &proxy);
    ASSERT_TRUE(window);
    auto* table = page->property("tableView").value<QQuickItem*>();
    ASSERT_TRUE(table);
    // Reads one column from top to bottom as drawn. A cell not yet there becomes "?", which
    // matches no seeded name, so the polling below goes on; an empty string would look like an
    // empty link.
    const auto shown_in = [&](const QString& role) {
        QStringList out;
        const auto cells = path_cells(table);
        for (int r = 0; r < proxy->rowCount(); ++r) {
            const auto it = cells.find({r, role});
            out << (it == cells.end() ? QStringLiteral("?") : it->second);
        }
        return out;
    };
    const std::string from =
        " FROM quote d JOIN commit c ON c.id = d.commit_ptr_id JOIN contact ct ON ct.id = "
        "c.contact_id JOIN company co ON co.id = ct.company_id WHERE d.id > 900000 ORDER BY ";
    struct Sort {
        const char* role;
        Qt::SortOrder order;
        std::string sql;
    };
    // Ascending is paired with DESC. By contact that gives Cora, Boris, Anna, and descending gives
    // Anna, Boris, Cora. By company, ascending gives Bravo Avionics twice and then Alpha Aero; the
    // tie does no harm, as the two tied texts are equal.
    const std::vector<Sort> sorts{
        {"contact.contact", Qt::AscendingOrder, "SELECT ct.contact" + from + "ct.contact DESC"},
        {"contact.contact", Qt::DescendingOrder, "SELECT ct.contact" + from + "ct.contact"},
        {"contact.company.company", Qt::AscendingOrder, "SELECT co.company" + from + "co.company DESC"},
        {"contact.company.company", Qt::DescendingOrder, "SELECT co.company" + from + "co.company"}};
    for (const Sort& sort : sorts) {
        const int column = int(column_roles(table).indexOf(QString::fromLatin1(sort.role)));
        ASSERT_GE(column, 0) << sort.role;
        // Has to be read before the sort properties change, or a reload that began at once would
        // already be counted and the wait below would time out.
        const quint64 before = proxy->_data()->generation();
        // From the second case on, each case changes at least one of the two properties: the
        // second and fourth flip just the order, the third changes both.
        table->setProperty("sortIndicatorOrder", int(sort.order));
        table->setProperty("sortIndicatorColumn", column);
        // Two waits in this order: first for the reload to begin, then for it to end. Looking at
        // loading alone could succeed before the reload started and leave the old rows to be
        // compared.
        ASSERT_TRUE(guitest::wait_until([&] { return proxy->_data()->generation() > before; }, 3000))
            << sort.sql;
        ASSERT_TRUE(guitest::wait_until([&] { return !proxy->loading(); }, 15000));
        ASSERT_TRUE(proxy->error().isEmpty()) << proxy->error().toStdString();
        const QStringList expected = column_of(db, sort.sql);
        // The cells are redrawn after the model has loaded, so the drawn texts are polled rather
        // than compared once.
        EXPECT_TRUE(guitest::wait_until([&] { return shown_in(QString::fromLatin1(sort.role)) == expected; }))
            << sort.sql << "\nshown: " << shown_in(QString::fromLatin1(sort.role)).join(',').toStdString();
        if (sort.order == Qt::DescendingOrder && QLatin1String(sort.role) == QLatin1String("contact.contact"))
            guitest::grab_window(window, "e2e_history_columns_3_sorted_by_contact.png");
    }

    // A search by a company's name: the quotes of that company's contacts.
    QQuickItem* search = first_named(page, QStringLiteral("searchField"));
    ASSERT_TRUE(search);
    const quint64 before = proxy->_data()->generation();
    // Part of the name in lower case, while the stored name is "Bravo Avionics": the search has to
    // match substrings and ignore case, as ILIKE does in the query below.
    search->setProperty("text", QStringLiteral("bravo av"));
    // An untyped parameter of a QML function is a QVariant to the meta-object system, so the
    // argument has to be passed as one for the call to find the function.
    QMetaObject::invokeMethod(page, "applyFilters", Q_ARG(QVariant, QVariant()));
    ASSERT_TRUE(guitest::wait_until([&] { return proxy->_data()->generation() > before; }, 3000));
    ASSERT_TRUE(guitest::wait_until([&] { return !proxy->loading(); }, 15000));
    ASSERT_TRUE(proxy->error().isEmpty()) << proxy->error().toStdString();
    QStringList found;
    // Read from the model, not from drawn cells, so no wait for the view is needed.
    for (int r = 0; r < proxy->rowCount(); ++r)
        found << proxy->getItemByIndex(r)->property("our_ref").toString();
    // The page still has the last sort, by company, whereas the query orders by our_ref. Sorting
    // the list makes the two comparable: Q-BORIS, Q-CORA.
    found.sort();
    EXPECT_EQ(found.join(',').toStdString(),
              column_of(db, "SELECT d.our_ref FROM quote d JOIN commit c ON c.id = d.commit_ptr_id "
                            "JOIN contact ct ON ct.id = c.contact_id JOIN company co ON co.id = "
                            "ct.company_id WHERE co.company ILIKE '%bravo av%' ORDER BY d.our_ref")
                  .join(',')
                  .toStdString());
    guitest::grab_window(window, "e2e_history_columns_4_searched.png");

    // The Database line (shown in a development run) names the connection's database.
    QQuickItem* label = first_named(window->contentItem(), QStringLiteral("databaseLabel"));
    ASSERT_TRUE(label);
    const std::string shownName = label->property("text").toString().toStdString();
    // Checked against two sources: the program's configuration here, and below the name the
    // fixture was given. The first alone would pass if the program had read a configuration for
    // some other database.
    EXPECT_EQ(shownName,
              "Database: " +
                  config::get_db_cfg().toMap().value(QStringLiteral("name")).toString().toStdString());
    EXPECT_EQ(shownName, "Database: " + db.toStdString());
    window->close();
}

TEST_F(HistoryColumnsEndToEnd, TheContactTableShowsEachContactsCompany) {
    QMetaObject::invokeMethod(home, "openCustomers", Q_ARG(QVariant, 1));
    QQuickWindow* window = nullptr;
    // The condition also stores the window it finds, so the pointer is set once the wait succeeds.
    ASSERT_TRUE(guitest::wait_until([&] { return (window = shown_window("customerWindow")) != nullptr; }));
    QQuickItem* contacts = first_named(window->contentItem(), QStringLiteral("contactTable"));
    ASSERT_TRUE(contacts);
    // The property holds a plain QObject pointer; qobject_cast gives null if it is some other
    // model, which the next line catches.
    auto* proxy = qobject_cast<gui::SortProxyModel*>(contacts->property("tableModel").value<QObject*>());
    ASSERT_TRUE(proxy);
    // The row count is part of the condition because a model that has not begun to load may also
    // report that it is not loading.
    ASSERT_TRUE(guitest::wait_until([&] { return !proxy->loading() && proxy->rowCount() >= 3; }, 15000))
        << "the seeded contacts, got " << proxy->rowCount();
    auto* table = contacts->property("tableView").value<QQuickItem*>();
    ASSERT_TRUE(table);
    const int rows = proxy->rowCount();
    // One cell per row is enough here, as this test looks at a single path column,
    // company.company.
    ASSERT_TRUE(guitest::wait_until([&] { return int(path_cells(table).size()) >= rows; }))
        << "the Company column is drawn as a path";
    const auto cells = path_cells(table);
    for (int r = 0; r < rows; ++r) {
        const QString id = key_of(proxy, r);
        const auto cell = cells.find({r, QStringLiteral("company.company")});
        ASSERT_NE(cell, cells.end()) << "row " << r;
        // Here the query starts from the contact itself, not from a document's commit. Anna's row
        // must show Alpha Aero, those of Boris and Cora Bravo Avionics.
        EXPECT_EQ(cell->second.toStdString(),
                  scalar(db, "SELECT co.company FROM contact ct JOIN company co ON co.id = ct.company_id "
                             "WHERE ct.id = " +
                                 id.toStdString()))
            << "contact " << id.toStdString();
    }
    guitest::grab_window(window, "e2e_history_columns_5_contacts.png");
    window->close();
}
