#pragma once
// Set-up of the record-list tests: the item fixture (data model loaded once, a fresh database per
// test) plus documents inserted by SQL with chosen keys (a commercial document's own key differs
// from its common document key, so a statistic that mixes them up shows), and a table model with
// its record list whose reads the test waits for.
#include "ItemTestFixture.h"
#include "gui/models/BasicTable.h"
#include "object/view/model_list/ModelList.h"
#include "object/view/model_list/UserFilters.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <string>

namespace listtest {

// A local wall-clock instant as the database reads it: ISO text with microseconds and the local
// offset of that moment.
inline QString at(const QDate& day, const QString& time = QStringLiteral("09:00:00.000000")) {
    const QTime t = QTime::fromString(time.left(12), QStringLiteral("HH:mm:ss.zzz"));
    const QDateTime local(day, t.isValid() ? t : QTime(0, 0));
    const int secs = local.offsetFromUtc();
    const int a = secs < 0 ? -secs : secs;
    return day.toString(Qt::ISODate) + QLatin1Char('T') + time +
           QStringLiteral("%1%2:%3")
               .arg(secs < 0 ? QLatin1Char('-') : QLatin1Char('+'))
               .arg(a / 3600, 2, 10, QLatin1Char('0'))
               .arg((a % 3600) / 60, 2, 10, QLatin1Char('0'));
}

inline std::string q(const QString& s) {
    QString out = s;
    out.replace(QLatin1Char('\''), QStringLiteral("''"));
    return "'" + out.toStdString() + "'";
}

class ListDbTest : public itemtest::ItemDbTest {
protected:
    void TearDown() override {
        object::UserFilters::set_clock({});
        ItemDbTest::TearDown();
    }

    int new_company(const QString& name) {
        return itemtest::insert_id("INSERT INTO company (company, country, city, address, date) VALUES (" +
                                   q(name) + ", 'DE', 'Berlin', 'Street 1', current_date) RETURNING id");
    }
    int new_contact(const QString& name, int company) {
        return itemtest::insert_id("INSERT INTO contact (contact, email, phone, company_id, date) VALUES (" +
                                   q(name) + ", 'x@y.z', '1', " + std::to_string(company) +
                                   ", current_date) RETURNING id");
    }
    // The contact of the documents that name none.
    int default_contact() {
        if (!m_contactId)
            m_contactId = new_contact(QStringLiteral("Ann"), new_company(QStringLiteral("ACME")));
        return m_contactId;
    }

    int new_rfq(int id, const QString& date, const QString& ref = QStringLiteral("REF"), int contact = 0,
                const QVariant& remarks = {}) {
        return itemtest::insert_id(
            "INSERT INTO rfq (id, date, customer_ref, contact_id, remarks) VALUES (" + std::to_string(id) +
            ", " + q(date) + ", " + q(ref) + ", " + std::to_string(contact ? contact : default_contact()) +
            ", " + (remarks.isValid() ? q(remarks.toString()) : std::string("NULL")) + ") RETURNING id");
    }
    // A common document row with its charges.
    int new_commit(int id, const QString& date, int contact = 0, const QVariant& remarks = {},
                   double misc = 0, double tax = 0, double freight = 0) {
        return itemtest::insert_id(
            "INSERT INTO commit (id, date, contact_id, prepared_by, fob, terms_of_payment, misc_charge, tax, "
            "freight, currency, minimum_order, remarks) VALUES (" +
            std::to_string(id) + ", " + q(date) + ", " +
            std::to_string(contact ? contact : default_contact()) + ", 'me', 'FOB', 'net 30', " +
            std::to_string(misc) + ", " + std::to_string(tax) + ", " + std::to_string(freight) +
            ", 'USD', '0', " + (remarks.isValid() ? q(remarks.toString()) : std::string("NULL")) +
            ") RETURNING id");
    }
    // A quote: its common row `commitId`, its own key `id`, valid for `days`.
    int new_quote(int commitId, int id, int rfq, const QString& date,
                  const QString& ourRef = QStringLiteral("Q"), int contact = 0, const QVariant& remarks = {},
                  int days = 30) {
        new_commit(commitId, date, contact, remarks);
        return itemtest::insert_id("INSERT INTO quote (id, commit_ptr_id, rfq_id, expiry, our_ref) VALUES (" +
                                   std::to_string(id) + ", " + std::to_string(commitId) + ", " +
                                   std::to_string(rfq) + ", interval '" + std::to_string(days) + " days', " +
                                   q(ourRef) + ") RETURNING id");
    }
    int new_po(int commitId, int id, const QVariant& quote, const QString& date) {
        new_commit(commitId, date);
        return itemtest::insert_id("INSERT INTO po (id, commit_ptr_id, quote_id, customer_ref) VALUES (" +
                                   std::to_string(id) + ", " + std::to_string(commitId) + ", " +
                                   (quote.isValid() ? quote.toString().toStdString() : std::string("NULL")) +
                                   ", 'PO') RETURNING id");
    }
    int new_invoice(int commitId, int id, const QVariant& po, const QString& date, bool paid, bool shipped,
                    double misc = 0, double tax = 0, double freight = 0) {
        new_commit(commitId, date, 0, {}, misc, tax, freight);
        return itemtest::insert_id(
            "INSERT INTO invoice (id, commit_ptr_id, po_id, paid, our_ref, is_shipped, shipping) VALUES (" +
            std::to_string(id) + ", " + std::to_string(commitId) + ", " +
            (po.isValid() ? po.toString().toStdString() : std::string("NULL")) + ", " +
            (paid ? "true" : "false") + ", 'INV', " + (shipped ? "true" : "false") + ", '') RETURNING id");
    }
    int new_proforma(int commitId, int id, const QVariant& po, const QString& date) {
        new_commit(commitId, date);
        return itemtest::insert_id(
            "INSERT INTO proforma_invoice (id, commit_ptr_id, our_ref, po_id, shipping) "
            "VALUES (" +
            std::to_string(id) + ", " + std::to_string(commitId) + ", 'PF', " +
            (po.isValid() ? po.toString().toStdString() : std::string("NULL")) + ", '') RETURNING id");
    }
    // A line of a commercial document of `kind` ("quote", "invoice"...).
    void new_line(const std::string& kind, int document, const QString& pn, int order, const QString& qty,
                  double price) {
        const int item = itemtest::insert_id("INSERT INTO item (pn, \"order\") VALUES (" + q(pn) + ", " +
                                             std::to_string(order) + ") RETURNING id");
        orm::exec("INSERT INTO commit_item_rel (item_ptr_id, delivery, cond, qty, cert_source, " + kind +
                  "_id, " + kind + "_price) VALUES (" + std::to_string(item) + ", 'Stock', 'NE', " + q(qty) +
                  ", 'FAA', " + std::to_string(document) + ", " + std::to_string(price) + ")");
    }

    // Starts the read and waits until it has ended (rows shown or failure): on the table's change
    // signal when a table shows the list.
    bool read(object::ModelList& list, const object::ModelList::ReadArgs& args, int timeoutMs = 10000) {
        auto* table = dynamic_cast<gui::BasicTable*>(list.items_model());
        if (!table) {
            list.read_all(args);
            return QTest::qWaitFor([&] { return !list.reading(); }, timeoutMs);
        }
        QSignalSpy changed(table, &gui::BasicTable::changed_signal_b);
        list.read_all(args);
        QElapsedTimer clock;
        clock.start();
        while (list.reading() && clock.elapsed() < timeoutMs)
            changed.wait(int(timeoutMs - clock.elapsed()));
        return !list.reading();
    }

    int m_contactId = 0;
};

// A table over a record class with its record list.
template <class T> struct Listed {
    gui::BasicTable table{nullptr, object::record_kind<T>()};
    object::ModelList list{object::record_kind<T>(), &table};
};

} // namespace listtest
