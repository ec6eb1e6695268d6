#pragma once
// Set-up of the issuing, import and export tests: a fresh database of the test cluster per test,
// the data model loaded once per binary with the shipped default settings, settings that point the
// templates and output folders into the test's own folder, stored contacts, and LibreOffice's
// cache folder kept inside the test folder.
#include "AdapterTestSupport.h"
#include "lib/orm/Connection.h"
#include "object/models/Customer.h"
#include "object/models/ItemModels.h"
#include "object/models/Models.h"
#include "object/models/UserConfig.h"
#include "support/ScopedEnv.h"
#include "support/StoredContact.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

namespace adaptertest {

inline void load_models_once() {
    static bool done = false;
    if (done)
        return;
    done = true;
    object::set_default_cfg_path(vxtest::source_dir() + QStringLiteral("/install/initial_config.yaml"));
    object::init_models();
    object::init_item_models();
}

class AdapterDbTest : public ::testing::Test {
public:
    void SetUp() override {
        if (!vxtest::pg_available())
            GTEST_SKIP() << "no test PostgreSQL (run through scripts/test)";
        m_db = std::make_unique<vxtest::TestDatabase>();
        orm::close_connection();
        orm::configure(QStringLiteral("default"), m_db->conninfo());
        load_models_once();
        m_env.set("XDG_CACHE_HOME", m_dir.filePath(QStringLiteral("cache")).toUtf8());
    }
    void TearDown() override {
        if (m_db)
            orm::close_connection();
        m_db.reset();
    }

    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    long long count(const std::string& sql) { return orm::exec(sql)[0][0].as<long long>(); }

    // Replaces the settings document; `change` edits a copy of the current one.
    template <class Fn> void change_settings(Fn&& change) {
        QVariantMap doc = *object::get_cfg();
        change(doc);
        ASSERT_EQ(object::write_cfg(doc), QString()) << "the settings are stored";
    }
    static void set_path(QVariantMap& doc, const QStringList& keys, const QVariant& value) {
        if (keys.size() == 1) {
            doc.insert(keys[0], value);
            return;
        }
        QVariantMap sub = doc.value(keys[0]).toMap();
        set_path(sub, keys.mid(1), value);
        doc.insert(keys[0], sub);
    }
    static void remove_path(QVariantMap& doc, const QStringList& keys) {
        if (keys.size() == 1) {
            doc.remove(keys[0]);
            return;
        }
        QVariantMap sub = doc.value(keys[0]).toMap();
        remove_path(sub, keys.mid(1));
        doc.insert(keys[0], sub);
    }

    // A stored company and contact of that name.
    std::shared_ptr<object::Contact> stored_contact(const QString& name = QStringLiteral("Ann")) {
        return vxtest::stored_contact(name);
    }

    std::unique_ptr<vxtest::TestDatabase> m_db;
    QTemporaryDir m_dir;
    vxtest::ScopedEnv m_env;
};

} // namespace adaptertest
