#pragma once
// Set-up of the document tests: the item fixture (data model loaded once with the shipped
// settings, a fresh database per test) plus stored contacts, documents and stock offers made
// through the record classes, and counters of the statements the server receives per table.
#include "ItemTestFixture.h"
#include "gui/models/BasicTable.h"
#include "lib/orm/Query.h"
#include "object/models/Customer.h"
#include "object/models/InventoryItem.h"
#include "object/view/av_item/AVItemView.h"
#include "object/view/av_trans/AVTransView.h"
#include "object/view/av_trans/CommitView.h"
#include "object/view/model_list/ModelList.h"
#include "support/StoredContact.h"

#include <memory>
#include <string>

namespace doctest {

class DocumentDbTest : public itemtest::ItemDbTest {
protected:
    // A stored company and contact of that name (the contact's name is what links documents).
    std::shared_ptr<object::Contact> stored_contact(const QString& name = QStringLiteral("Ann")) {
        return vxtest::stored_contact(name);
    }

    // Addresses a commitment (quote, order, invoice) to a contact: its contact, ship-to and bill-to.
    void address_to(object::CommitView& doc, object::Contact* contact) {
        doc.setContact(contact);
        doc.setShip_to(contact);
        doc.setBill_to(contact);
    }

    // A new line of the document's line class with a part number and an order, appended.
    template <class Line> Line* add_line(object::AVTransView& doc, const QString& pn, int order = 0) {
        auto line = std::make_shared<Line>();
        line->setPn(pn);
        if (order)
            line->setOrder(order);
        doc.items()->append(line);
        return line.get();
    }

    // The first column of the first row as text (empty for NULL).
    std::string sql_text(const std::string& query) {
        const auto r = orm::exec(query);
        return r[0][0].is_null() ? std::string() : std::string(r[0][0].c_str());
    }

    // A stored stock offer.
    void stored_offer(const QString& pn, const QString& cond, const QString& price,
                      const QString& supplier = QStringLiteral("Aero Parts")) {
        object::InventoryItem offer;
        offer.setPn(pn);
        offer.setCond(cond);
        offer.setPrice(price);
        offer.setSupplier(supplier);
        offer.save();
    }

    // Counts the INSERT statements (not rows) the server runs on `table` from now on.
    void count_inserts(const std::string& table) {
        orm::exec("CREATE TABLE IF NOT EXISTS test_statements (tbl text, n integer)");
        orm::exec("CREATE OR REPLACE FUNCTION test_count_statement() RETURNS trigger LANGUAGE plpgsql AS $$ "
                  "BEGIN INSERT INTO test_statements VALUES (TG_TABLE_NAME, 1); RETURN NULL; END $$");
        orm::exec("CREATE TRIGGER test_count_" + table + " AFTER INSERT ON " + table +
                  " FOR EACH STATEMENT EXECUTE FUNCTION test_count_statement()");
    }
    long long inserts_on(const std::string& table) {
        return count("SELECT count(*) FROM test_statements WHERE tbl = '" + table + "'");
    }
    void reset_insert_counts() { orm::exec("DELETE FROM test_statements"); }
};

} // namespace doctest
