/*
 * Fills a test database with quotes in a single transaction, parents before children. The company,
 * contact and RFQ rows are linked through max(id), so each insert picks up the row written just
 * before it. Commits, quotes, items and lines take fixed keys counted up from 500000, which lets
 * the rows of one quote or one line be paired without reading any key back.
 */
#include "support/SeededQuotes.h"

#include "support/TestSupport.h"

#include <pqxx/pqxx>

namespace vxtest {

void seed_quotes(const QString& database, int count, int lines) {
    pqxx::connection c(pg_conninfo(database));
    pqxx::work w(c);
    w.exec("INSERT INTO company (company, country, city, address, date) VALUES "
           "('Seeded Aero', 'MT', 'Luqa', 'Hangar 2', now())");
    w.exec("INSERT INTO contact (contact, email, phone, company_id, date) "
           "SELECT 'Sam', 'sam@seeded.aero', '1', max(id), now() FROM company");
    w.exec(
        "INSERT INTO rfq (date, customer_ref, contact_id) SELECT now(), 'SEEDED-RFQ', max(id) FROM contact");
    // now() is the transaction's start, so the ages are exact: g = 1 is one minute old, g = 3
    // three minutes. These rows precede the quotes, which point at them by the same key.
    w.exec_params(
        "INSERT INTO commit (id, date, contact_id, prepared_by, fob, terms_of_payment, misc_charge, tax, "
        "freight, currency, minimum_order) "
        "SELECT 500000 + g, now() - g * interval '1 minute', (SELECT max(id) FROM contact), 'Sales', "
        "'Origin', 'Net 30', 0, 0, 0, 'USD', '0' FROM generate_series(1, $1) g",
        count);
    w.exec_params("INSERT INTO quote (id, commit_ptr_id, rfq_id, expiry, our_ref) "
                  "SELECT 500000 + g, 500000 + g, (SELECT max(id) FROM rfq), interval '30 days', "
                  "'PQ' || lpad(g::text, 5, '0') FROM generate_series(1, $1) g",
                  count);
    // Each line is an item row of its own.
    w.exec_params("INSERT INTO item (id, pn, \"desc\", \"order\") "
                  "SELECT 500000 + g, 'PQ-LINE-' || g, 'Valve', g FROM generate_series(1, $1) g",
                  lines);
    // With lines = 3 the prices are 10, 20 and 30, all on quote 500001. With 0 the series is empty
    // and nothing is inserted.
    w.exec_params(
        "INSERT INTO commit_item_rel (item_ptr_id, delivery, cond, qty, cert_source, quote_id, quote_price) "
        "SELECT 500000 + g, 'Stock', 'NE', '1', 'FAA', 500001, 10 * g FROM generate_series(1, $1) g",
        lines);
    // Without this the transaction rolls back when w goes, leaving no rows.
    w.commit();
}

} // namespace vxtest
