// The start-up path of the data model: the database settings configure the record layer's
// per-thread connections, the check opens the calling thread's default connection, and loading
// the data model reads the settings document through it. The password never reaches a log.
#include "ObjectTestSupport.h"
#include "config/Config.h"
#include "dbconfig/DbConfig.h"
#include "lib/orm/Connection.h"
#include "object/models/Models.h"
#include "object/models/UserConfig.h"

#include <QDir>
#include <QFile>
#include <thread>

namespace {

class DataModelBoot : public objtest::ObjectDbTest {
protected:
    // Builds a whole settings folder, with the test database's real server, name and user but the
    // password the caller chooses. The initialisation comes last because it is given the folder
    // the files must already be in.
    void point_store_at(const QString& password) {
        const auto s = vxtest::pg_server();
        for (const char* f : {"/view_config.yaml", "/config_schema.json", "/config_schema.yaml"}) {
            QFile file(m_store.path() + f);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(f).endsWith("json") ? "{}" : "view: {}\n");
        }
        QDir().mkpath(m_store.path() + "/config");
        config::write_yaml(m_store.path() + "/config/db_config.yaml",
                           QVariantMap{{"server", s.host},
                                       {"port", s.port},
                                       {"name", m_db->name()},
                                       {"username", s.user},
                                       {"password", password}},
                           true);
        config::init(m_store.path());
    }
    QTemporaryDir m_store;
};

TEST_F(DataModelBoot, TheConnectionCheckConfiguresEveryThreadsConnections) {
    // Drops the configuration made by the set-up, so the later queries can succeed only through
    // what the connection check itself configures.
    orm::unconfigure_all();
    orm::close_connection();
    point_store_at(vxtest::pg_server().password);
    ASSERT_NO_THROW(dbconfig::init_django());
    EXPECT_TRUE(orm::configured());
    EXPECT_EQ(QString::fromStdString(orm::exec("SELECT current_database()")[0][0].c_str()), m_db->name());
    int other = 0;
    // A backend's process id identifies its connection. A different id in the second thread shows
    // that it got a connection of its own from the shared configuration, not the one of this
    // thread.
    std::thread t([&] { other = orm::exec("SELECT pg_backend_pid()")[0][0].as<int>(); });
    t.join();
    EXPECT_NE(other, orm::exec("SELECT pg_backend_pid()")[0][0].as<int>());

    object::init_models();
    // Counted over a separate connection, so the settings row must be committed, not merely
    // visible to the session that inserted it.
    EXPECT_EQ(sql_int("SELECT count(*) FROM config"), 1)
        << "the settings row is created through the same connection";
    EXPECT_TRUE(object::get_cfg()->contains("issuing"));
    for (const QString& l : log_lines())
        EXPECT_FALSE(l.contains(vxtest::pg_server().password)) << l.toStdString();
}

TEST_F(DataModelBoot, AFailedCheckIsTheSettingsOperationalError) {
    point_store_at("definitely-wrong");
    // Closes the thread's connection so that one opened with the right password cannot hide the
    // wrong one.
    orm::close_connection();
    try {
        dbconfig::init_django();
        FAIL() << "a wrong password must fail";
    } catch (const dbconfig::OperationalError& e) {
        EXPECT_TRUE(dbconfig::is_connection_failure(e.what())) << e.what();
        // The error text is checked as well as the log, since both could carry the password.
        EXPECT_FALSE(QString(e.what()).contains("definitely-wrong"));
    }
    for (const QString& l : log_lines())
        EXPECT_FALSE(l.contains("definitely-wrong")) << l.toStdString();
}

} // namespace
