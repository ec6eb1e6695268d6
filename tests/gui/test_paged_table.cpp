// The paged table over the real quote table on 10 000 stored quotes (a database of the test
// cluster of its own): each page holds its 100 rows and the list only its page; paging, a search
// and a sort on every column read without an error (the lists refuse unknown keys), and the
// search finds what it asks for.
#include "BackendFixture.h"
#include "gui/models/SortProxyModel.h"
#include "support/TestSupport.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <gtest/gtest.h>
#include <pqxx/pqxx>

namespace {

void seed_quotes(const QString& db, int count) {
    pqxx::connection c(vxtest::pg_conninfo(db));
    pqxx::work w(c);
    w.exec("INSERT INTO company (company, country, city, address, date) VALUES "
           "('Paged Aero', 'MT', 'Luqa', 'Hangar 1', now())");
    w.exec("INSERT INTO contact (contact, email, phone, company_id, date) "
           "SELECT 'Paula', 'paula@paged.aero', '1', max(id), now() FROM company");
    w.exec(
        "INSERT INTO rfq (date, customer_ref, contact_id) SELECT now(), 'PAGED-RFQ', max(id) FROM contact");
    w.exec_params(
        "INSERT INTO commit (id, date, contact_id, prepared_by, fob, terms_of_payment, misc_charge, tax, "
        "freight, currency, minimum_order) "
        "SELECT 100000 + g, now() - g * interval '1 minute', (SELECT max(id) FROM contact), 'Sales', "
        "'Origin', 'Net 30', 0, 0, 0, 'USD', '0' FROM generate_series(1, $1) g",
        count);
    w.exec_params(
        "INSERT INTO quote (commit_ptr_id, rfq_id, expiry, our_ref) "
        "SELECT 100000 + g, (SELECT max(id) FROM rfq), interval '30 days', 'PQ' || lpad(g::text, 5, '0') "
        "FROM generate_series(1, $1) g",
        count);
    w.commit();
}

const char* kWindow = R"(
import QtQuick 2.15
import "qrc:/qml/primitives"
Item {
    width: 1400; height: 800
    property alias big: big
    BigDataTable {
        id: big
        anchors.fill: parent
        modelName: "Quote"
        tableModel: quoteTableModel
        tableComponentSource: probeTable
    }
}
)";

} // namespace

TEST(PagedTable, TenThousandQuotesPageSearchAndSortWithoutError) {
    QString db;
    if (!guitest::use_database(&db))
        GTEST_SKIP() << "no test PostgreSQL";
    seed_quotes(db, 10000);
    guitest::BackendFixture f;
    QQmlEngine engine;
    QQmlContext* c = engine.rootContext();
    f.backend->publish_context_properties(
        [c](const QString& name, const QVariant& value) { c->setContextProperty(name, value); });
    c->setContextProperty(
        QStringLiteral("probeTable"),
        QUrl::fromLocalFile(vxtest::source_dir() + "/tests/gui/qml/trans/QuoteProbeTable.qml"));
    QQmlComponent component(&engine);
    component.setData(kWindow, QUrl());
    std::unique_ptr<QObject> window(component.create());
    ASSERT_NE(window, nullptr) << component.errorString().toStdString();
    QObject* big = window->property("big").value<QObject*>();
    auto* proxy = c->contextProperty(QStringLiteral("quoteTableModel")).value<gui::SortProxyModel*>();
    ASSERT_TRUE(big && proxy);
    const auto settle = [&] {
        return QTest::qWaitFor([&] { return !proxy->loading(); }, 20000) && proxy->error().isEmpty();
    };
    const auto apply = [&](const QString& order) {
        QMetaObject::invokeMethod(big, "applyFilters", Q_ARG(QVariant, order));
        return settle();
    };

    ASSERT_TRUE(apply(QStringLiteral("-_date"))) << proxy->error().toStdString();
    ASSERT_EQ(proxy->rowCount(), 100) << "the first page";
    ASSERT_TRUE(proxy->sourceModel());
    EXPECT_EQ(proxy->sourceModel()->rowCount(), 100) << "the table model holds only its page";
    const QString first = proxy->getItemByIndex(0)->property("our_ref").toString();
    EXPECT_EQ(first, "PQ00001") << "newest first";

    QObject* pageField = big->property("pageField").value<QObject*>();
    pageField->setProperty("text", QStringLiteral("2"));
    ASSERT_TRUE(apply(QStringLiteral("-_date")));
    ASSERT_EQ(proxy->rowCount(), 100) << "the second page holds its 100 rows";
    EXPECT_EQ(proxy->getItemByIndex(0)->property("our_ref").toString(), "PQ00101");

    // Every column of the table sorts without error, both ways.
    for (const char* role : {"our_ref", "rfq.customer_ref", "contact.company.company", "contact.contact"}) {
        for (int order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            QVariant text;
            QMetaObject::invokeMethod(big, "sortOrder", Q_RETURN_ARG(QVariant, text), Q_ARG(QVariant, role),
                                      Q_ARG(QVariant, order));
            EXPECT_TRUE(apply(text.toString()))
                << role << " " << text.toString().toStdString() << ": " << proxy->error().toStdString();
            EXPECT_EQ(proxy->rowCount(), 100) << role;
        }
    }

    // A search over every column (and the lines' headers) finds the one quote.
    QObject* search = big->property("searchField").value<QObject*>();
    search->setProperty("text", QStringLiteral("PQ04242"));
    pageField->setProperty("text", QStringLiteral("1"));
    ASSERT_TRUE(apply(QStringLiteral("-_date"))) << proxy->error().toStdString();
    ASSERT_EQ(proxy->rowCount(), 1);
    EXPECT_EQ(proxy->getItemByIndex(0)->property("our_ref").toString(), "PQ04242");
}
