/*
 * Gives each editor test its own database, settings and back end, and dismantles them in an order
 * that respects who uses what. SetUp points the data layer at the new database before the models
 * load, stores the shipped settings there, and only then builds the back end. The connection, root
 * logger, dialog script and thread pools belong to the whole process, so TearDown lets reads
 * finish, restores the logger, waits for the pools and closes the connection before the database
 * object goes. The other helpers change settings, collect boxes and log lines, and query the
 * database.
 */
#include "EditorFixture.h"
#include "support/StoredContact.h"

#include "lib/orm/Query.h"
#include "lib/orm/Values.h"
#include "object/models/Models.h"
#include "object/models/UserConfig.h"
#include "support/WaitUntil.h"
#include "utils/Worker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThreadPool>

namespace editortest {

namespace {

// The settings document as the shipped defaults give it, kept from the first load.
QVariantMap& shipped_settings() {
    static QVariantMap doc;
    return doc;
}

// Runs its body once per process although SetUp calls it for each test. The settings are copied by
// value at the end, so later write_cfg calls leave the kept defaults untouched.
void load_models_once() {
    static bool done = false;
    if (done)
        return;
    done = true;
    object::set_default_cfg_path(vxtest::source_dir() + QStringLiteral("/install/initial_config.yaml"));
    object::init_models();
    shipped_settings() = *object::get_cfg();
}

// Recurses one key at a time on copies and returns the changed document: path a, b with value 2
// turns {a: {b: 1, c: 3}} into {a: {b: 2, c: 3}}. An invalid QVariant removes the last key
// instead, and a missing step on the way becomes a new map. The path needs at least one key.
QVariantMap with_path(QVariantMap doc, const QStringList& path, const QVariant& value) {
    if (path.size() == 1) {
        if (value.isValid())
            doc.insert(path[0], value);
        else
            doc.remove(path[0]);
        return doc;
    }
    doc.insert(path[0], with_path(doc.value(path[0]).toMap(), path.mid(1), value));
    return doc;
}

} // namespace

void EditorTest::SetUp() {
    VX_REQUIRE_PG();
    m_db = std::make_unique<vxtest::TestDatabase>();
    // A connection kept from an earlier test would lead to that test's database, so it is closed
    // before the new target is configured.
    orm::close_connection();
    orm::configure(QStringLiteral("default"), m_db->conninfo());
    load_models_once();
    ASSERT_EQ(object::write_cfg(shipped_settings()), QString()) << "the shipped settings are put back";
    m_log = std::make_shared<vx::log::MemoryHandler>();
    vx::log::root_logger().addHandler(m_log);
    m_rootLevel = vx::log::root_logger().level();
    vx::log::root_logger().setLevel(vx::log::Level::DEBUG);
    gui::DialogScript::install({});
    before_backend();
    // An ASSERT inside before_backend() leaves only that function, so its failure is checked here.
    // m_backend then stays null, which TearDown allows for.
    if (HasFatalFailure())
        return;
    m_backend = std::make_unique<guitest::BackendFixture>();
    auto tables = std::make_unique<EditorTables>(!wants_tables());
    // The manager takes ownership two lines down; this plain pointer serves tables() and has to be
    // taken before the move empties the unique_ptr.
    m_tables = tables.get();
    manager().set_tables(std::move(tables));
    settle();
}

// GoogleTest calls this even after a fatal failure in SetUp, hence the null checks on the back
// end, the log handler and the database.
void EditorTest::TearDown() {
    if (m_backend) {
        settle();
        m_backend.reset();
        // Objects released with deleteLater() would otherwise wait for an event loop; this
        // destroys them while the database still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    gui::DialogScript::uninstall();
    if (m_log) {
        vx::log::root_logger().removeHandler(m_log);
        vx::log::root_logger().setLevel(m_rootLevel);
    }
    // The workers' threads end (their connections to this test's database close with them), so
    // that the next test's work opens connections to its own database.
    utils::default_executor().waitForDone();
    QThreadPool::globalInstance()->waitForDone();
    if (m_db)
        orm::close_connection();
    m_db.reset();
}

bool EditorTest::wait_for(const std::function<bool()>& done, int timeoutMs) {
    return vxtest::wait_until(done, timeoutMs);
}

void EditorTest::settle() {
    // A read is done when its rows were handed over: nothing of the tables or views still loads.
    const auto busy = [&] {
        for (const char* label : {"contact", "company", "inventory", "rfq", "quote", "po", "opo", "invoice",
                                  "cust_invoice", "proforma_invoice"})
            if (auto* proxy = tables().record_table_proxy(QLatin1String(label)))
                if (proxy->_data() && proxy->_data()->reading())
                    return true;
        if (auto* companies = qobject_cast<gui::SortProxyModel*>(tables().all_company_list()))
            if (companies->_data() && companies->_data()->reading())
                return true;
        for (const auto& view : manager().trans_arr())
            for (const auto& [list, table] : view->sibling_list_arr())
                if (list && list->get_items()) {
                    // A list that is not a ModelList casts to null and counts as idle.
                    auto* records = dynamic_cast<object::ModelList*>(list->get_items());
                    if (records && records->reading())
                        return true;
                }
        for (const auto& view : manager().trans_for_import_arr())
            for (const auto& [list, table] : view->sibling_list_arr())
                if (auto* records = list ? dynamic_cast<object::ModelList*>(list->get_items()) : nullptr)
                    if (records->reading())
                        return true;
        return false;
    };
    // On a timeout EXPECT records the failure and lets the test go on.
    EXPECT_TRUE(wait_for([&] { return !busy(); }, 10000)) << "the record lists finish reading";
}

void EditorTest::restore_settings() {
    ASSERT_EQ(object::write_cfg(shipped_settings()), QString()) << "the shipped settings are put back";
}

void EditorTest::set_setting(const QStringList& path, const QVariant& value) {
    // write_cfg answers an empty string on success, so any text it returns fails the assertion and
    // is printed.
    ASSERT_EQ(object::write_cfg(with_path(*object::get_cfg(), path, value)), QString())
        << "the settings are stored";
}

void EditorTest::store_setting_as_is(const QStringList& path, const QVariant& value) {
    QVariantMap doc = with_path(*object::get_cfg(), path, value);
    // The logo bytes live only in memory.
    QVariantMap profiles = doc.value(QStringLiteral("profile")).toMap();
    for (auto it = profiles.begin(); it != profiles.end(); ++it) {
        // toMap() yields a copy, so the trimmed profile is assigned back, and only when remove()
        // found the key.
        QVariantMap p = it.value().toMap();
        if (p.remove(QStringLiteral("logo_bin")))
            it.value() = p;
    }
    doc.insert(QStringLiteral("profile"), profiles);
    // Through the data model's own connection, past write_cfg's checks.
    orm::QuerySet(object::UserConfig::staticMeta())
        .update({{QStringLiteral("setting"), QVariant::fromValue(orm::variant_to_json(doc))}});
    // The row was changed behind the settings store, so the document in memory is loaded again.
    object::load_cfg();
}

QStringList EditorTest::boxes() const {
    auto* script = gui::DialogScript::active();
    return script ? script->transcript() : QStringList();
}

QString EditorTest::error_detail() {
    return backend().status().error_message().box()->detailedText();
}

QStringList EditorTest::messages(const QString& logger, vx::log::Level level) const {
    QStringList out;
    for (const vx::log::Record& r : m_log->records())
        if ((logger.isEmpty() || r.name == logger) && (level == vx::log::Level::NOTSET || r.level == level))
            out << r.message;
    return out;
}

std::shared_ptr<object::Contact> EditorTest::stored_contact(const QString& name, const QString& company) {
    return vxtest::stored_contact(name, company);
}

// Only the results 0 and 1 count as saved; otherwise the failure output carries the document's
// write and validation messages.
void EditorTest::save(object::AVTransView& doc) {
    const QVariant result = doc.write();
    ASSERT_TRUE(result == QVariant(0) || result == QVariant(1))
        << doc.repr_text().toStdString() << ": " << result.toString().toStdString() << " "
        << doc.getWriteMessage().toStdString() << " " << doc.getValidationMessage().toStdString();
}

// Reads the first column of the first row, so the query must yield a row with a number, as
// count(*) does.
long long EditorTest::count(const std::string& sql) {
    return orm::exec(sql)[0][0].as<long long>();
}

// No row and a NULL both give an empty string, so a caller can't tell them apart.
std::string EditorTest::text(const std::string& sql) {
    const auto r = orm::exec(sql);
    return r.empty() || r[0][0].is_null() ? std::string() : std::string(r[0][0].c_str());
}

} // namespace editortest
