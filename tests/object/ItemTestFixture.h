#pragma once
// Shared set-up of the item-record tests: the data model loaded once per test binary with the
// shipped default settings, a fresh database per test, and helpers that insert document rows
// (RFQs, quotes, orders, invoices) directly.
#include "gui/models/BasicTable.h"
#include "lib/orm/Connection.h"
#include "object/models/ItemModels.h"
#include "object/models/Models.h"
#include "object/models/UserConfig.h"
#include "support/TestSupport.h"

#include <QVariantMap>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace itemtest {

inline void load_models_once() {
    static bool done = false;
    if (done)
        return;
    done = true;
    object::set_default_cfg_path(vxtest::source_dir() + QStringLiteral("/install/initial_config.yaml"));
    object::init_models();
    object::init_item_models();
    // The documents' line tables, as the user interface makes them.
    gui::install_items_table_maker();
}

inline int insert_id(const std::string& sql) {
    return orm::exec1(sql)[0].as<int>();
}

class ItemDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vxtest::pg_available())
            GTEST_SKIP() << "no test PostgreSQL (run through scripts/test)";
        m_db = std::make_unique<vxtest::TestDatabase>();
        orm::close_connection();
        orm::configure(QStringLiteral("default"), m_db->conninfo());
        load_models_once();
    }
    void TearDown() override {
        if (m_db)
            orm::close_connection();
        m_db.reset();
    }

    long long count(const std::string& sql) { return orm::exec(sql)[0][0].as<long long>(); }

    int contact() {
        if (m_contact)
            return m_contact;
        const int company =
            insert_id("INSERT INTO company (company, country, city, address, date) "
                      "VALUES ('ACME', 'DE', 'Berlin', 'Street 1', current_date) RETURNING id");
        m_contact = insert_id("INSERT INTO contact (contact, email, phone, company_id, date) VALUES ('Ann', "
                              "'ann@acme.de', '1', " +
                              std::to_string(company) + ", current_date) RETURNING id");
        return m_contact;
    }
    int rfq() {
        return insert_id("INSERT INTO rfq (date, customer_ref, contact_id) VALUES (now(), 'REF', " +
                         std::to_string(contact()) + ") RETURNING id");
    }
    int commit_row() {
        return insert_id(
            "INSERT INTO commit (date, contact_id, prepared_by, fob, terms_of_payment, misc_charge, tax, "
            "freight, currency, minimum_order) VALUES (now(), " +
            std::to_string(contact()) + ", 'me', 'FOB', 'net 30', 0, 0, 0, 'USD', '0') RETURNING id");
    }
    // A quote (with its own id given, so ids of different kinds can be made equal).
    int quote(int id) {
        return insert_id("INSERT INTO quote (id, commit_ptr_id, rfq_id, expiry, our_ref) VALUES (" +
                         std::to_string(id) + ", " + std::to_string(commit_row()) + ", " +
                         std::to_string(rfq()) + ", interval '30 days', 'Q') RETURNING id");
    }
    int po(int id) {
        return insert_id("INSERT INTO po (id, commit_ptr_id, customer_ref) VALUES (" + std::to_string(id) +
                         ", " + std::to_string(commit_row()) + ", 'PO') RETURNING id");
    }
    int invoice(int id, int poId = 0) {
        return insert_id(
            "INSERT INTO invoice (id, commit_ptr_id, po_id, paid, our_ref, is_shipped, shipping) VALUES (" +
            std::to_string(id) + ", " + std::to_string(commit_row()) + ", " +
            (poId ? std::to_string(poId) : std::string("NULL")) + ", false, 'INV', false, '') RETURNING id");
    }

    // Replaces the settings document (the defaults bound at start-up stay as they were).
    void change_settings(const QString& group, const QString& key, const QVariant& value) {
        QVariantMap doc = *object::get_cfg();
        QVariantMap g = doc.value(group).toMap();
        g.insert(key, value);
        doc.insert(group, g);
        ASSERT_EQ(object::write_cfg(doc), QString()) << "the settings are stored";
    }

    std::unique_ptr<vxtest::TestDatabase> m_db;
    int m_contact = 0;
};

} // namespace itemtest
