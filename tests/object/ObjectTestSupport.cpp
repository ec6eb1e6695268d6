/*
 * Gives each data-model test its own database and points the record layer's default connection at
 * it, with the log caught in memory and a settings file in a temporary folder. Set-up closes the
 * old connection, configures the new one, writes the settings and then declares the record
 * classes; teardown undoes the log handler, the connection and the database in turn. The integer
 * and text queries open a connection of their own, so they see only what the code under test has
 * committed.
 */
#include "ObjectTestSupport.h"

#include "gui/models/BasicTable.h"
#include "object/models/Models.h"
#include "object/models/UserConfig.h"

#include <QFile>
#include <pqxx/pqxx>

namespace objtest {

void ObjectDbTest::SetUp() {
    if (!vxtest::pg_available())
        GTEST_SKIP() << "no test PostgreSQL (run through scripts/test)";
    m_db = std::make_unique<vxtest::TestDatabase>();
    orm::close_connection();
    orm::configure(QStringLiteral("default"), m_db->conninfo());
    m_log = std::make_shared<vx::log::MemoryHandler>();
    m_log->setFormatter(
        std::make_shared<vx::log::Formatter>(QStringLiteral("%(name)s %(levelname)s %(message)s")));
    vx::log::root_logger().addHandler(m_log);
    vx::log::root_logger().setLevel(vx::log::Level::DEBUG);
    write_defaults("constants:\n  currency: USD\n  document_types: [Certificate]\n"
                   "issuing:\n  quote:\n    confirm_part_availability: false\n");
    object::set_default_cfg_path(m_dir.path() + QStringLiteral("/initial_config.yaml"));
    // The record classes; each test loads the settings store itself when it needs it.
    object::declare_base_models();
    // The documents' line tables, as the user interface makes them.
    gui::install_items_table_maker();
}

void ObjectDbTest::TearDown() {
    // Teardown also runs after a skipped set-up, when neither the handler nor the database was
    // made, hence the null checks.
    if (m_log)
        vx::log::root_logger().removeHandler(m_log);
    // PostgreSQL refuses to drop a database with an open session, so the connection goes first.
    if (m_db)
        orm::close_connection();
    m_db.reset();
}

void ObjectDbTest::write_defaults(const QByteArray& yaml) {
    QFile f(m_dir.path() + QStringLiteral("/initial_config.yaml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(yaml);
}

void ObjectDbTest::sql(const std::string& statement) {
    vxtest::pg_exec(statement, m_db->name());
}

// The query must yield a row with a non-null integer: the conversion throws on NULL.
int ObjectDbTest::sql_int(const std::string& query) {
    pqxx::connection c(vxtest::pg_conninfo(m_db->name()));
    pqxx::nontransaction t(c);
    return t.exec(query)[0][0].as<int>();
}

// No row, NULL and an empty text all give an empty string, so a caller cannot tell them apart.
std::string ObjectDbTest::sql_text(const std::string& query) {
    pqxx::connection c(vxtest::pg_conninfo(m_db->name()));
    pqxx::nontransaction t(c);
    const auto r = t.exec(query);
    return r.empty() || r[0][0].is_null() ? std::string() : r[0][0].c_str();
}

bool ObjectDbTest::logged(const QString& text) const {
    for (const QString& l : m_log->lines())
        if (l.contains(text))
            return true;
    return false;
}

} // namespace objtest
