/*
 * These helpers drive the real program from the GUI tests, from its install folder and database up
 * to its windows and QML objects. InstallFolder supplies the configuration, use_database the data
 * model, and Session::start then loads the main window through load_main_window. The window
 * helpers start an action and hand control to wait_until, which runs the event loop until the
 * result shows or time runs out. The SQL helpers each open a connection of their own, so they see
 * what the program has committed. The test database is shared state: one per process, kept until
 * the application object goes.
 */
#include "GuiTestSupport.h"
#include "support/QuickItems.h"

#include "config/Config.h"
#include "gui/Gui.h"
#include "gui/backend/Backend.h"
#include "gui/backend/DBObjectManager.h"
#include "gui/models/SortProxyModel.h"
#include "lib/orm/Connection.h"
#include "object/models/Models.h"
#include "object/models/UserConfig.h"
#include "object/view/Viewtify.h"
#include "object/view/model_list/ModelList.h"
#include "support/QuickItems.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>
#include <pqxx/pqxx>

namespace guitest {

InstallFolder::InstallFolder(const QVariantMap& connection, bool withPicture) {
    const QString install = vxtest::source_dir() + QStringLiteral("/install/");
    for (const char* f : {"view_config.yaml", "config_schema.json", "initial_config.yaml", "name.png"}) {
        if (!withPicture && QString::fromLatin1(f) == QLatin1String("name.png"))
            continue;
        QFile::copy(install + QLatin1String(f), path(QLatin1String(f)));
        // QFile::copy carries the source's permissions over, so a copy of a read-only install file
        // would be read-only too. Owner write access lets the program save its settings into this
        // folder.
        QFile::setPermissions(path(QLatin1String(f)), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // The connection file is in place before config::init is given the folder.
    if (!connection.isEmpty())
        write_connection(connection);
    config::init(m_dir.path());
}

// An empty `relative` gives the folder itself, without a trailing slash.
QString InstallFolder::path(const QString& relative) const {
    return relative.isEmpty() ? m_dir.path() : m_dir.path() + QLatin1Char('/') + relative;
}

void InstallFolder::write_connection(const QVariantMap& connection) const {
    QDir().mkpath(path(QStringLiteral("config")));
    config::write_yaml(path(QStringLiteral("config/db_config.yaml")), connection, true);
}

QVariantMap connection_to(const QString& database, const QString& password) {
    const auto s = vxtest::pg_server();
    return {{"server", s.host.isEmpty() ? QStringLiteral("127.0.0.1") : s.host},
            {"port", s.port},
            {"name", database},
            {"username", s.user},
            {"password", password.isEmpty() ? s.password : password}};
}

bool use_database(QString* database) {
    if (!vxtest::pg_available())
        return false;
    // Dropped when the application goes (end of main), while the libraries are still there.
    static vxtest::TestDatabase* db = nullptr;
    if (!db) {
        db = new vxtest::TestDatabase();
        // The connection closes before the database is deleted, because PostgreSQL refuses to drop
        // a database that still has sessions.
        qAddPostRoutine([] {
            orm::close_connection();
            delete db;
            db = nullptr;
        });
        // A connection left from earlier work is closed first, so that the models are initialised
        // on the new database.
        orm::close_connection();
        orm::configure(QStringLiteral("default"), db->conninfo());
        object::set_default_cfg_path(vxtest::source_dir() + QStringLiteral("/install/initial_config.yaml"));
        object::init_models();
    }
    if (database)
        *database = db->name();
    return true;
}

bool wait_until(const std::function<bool()>& done, int timeoutMs) {
    return vxtest::wait_until(done, timeoutMs);
}

QMessageBox* visible_box() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
            return b;
    return nullptr;
}

// Samples every second pixel of every second row, so a detail one pixel wide can be missed.
// Counting stops at `limit`: with a limit of 8, a picture of 500 colours answers 8.
int distinct_colours(const QImage& image, int limit) {
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            seen.insert(image.pixel(x, y));
            if (seen.size() >= limit)
                return limit;
        }
    return seen.size();
}

void grab_window(QQuickWindow* window, const QString& name) {
    QString dir = QString::fromLocal8Bit(qgetenv("VX_SCREENSHOT_DIR"));
    if (dir.isEmpty())
        dir = vxtest::bin_dir() + QStringLiteral("/../screenshots");
    QDir().mkpath(dir);
    bool framed = false;
    // The lambda writes to the local `framed`, so the connection has to be cut before this
    // function returns.
    auto c = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { framed = true; });
    window->update();
    wait_until([&] { return framed; }, 5000);
    QObject::disconnect(c);
    const QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_TRUE(image.save(dir + QLatin1Char('/') + name)) << name.toStdString();
    EXPECT_GE(distinct_colours(image), 8) << name.toStdString() << " looks blank";
}

QQuickWindow* shown_window(const char* name) {
    QQuickWindow* found = nullptr;
    // The loop runs on after a match, so the last matching window in the list wins.
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            found = qobject_cast<QQuickWindow*>(w);
    return found;
}

QQuickItem* first_named(QQuickItem* item, const QString& name) {
    return vxtest::find_item(item, name);
}

QString gui_source_dir() {
    return QStringLiteral(VX_GUI_SOURCE_DIR);
}

QQuickWindow* load_main_window(gui::Gui& g) {
    gui::backend::BackendOptions options;
    // Port 0 lets the system choose a free port, so test binaries running side by side do not
    // collide.
    options.pluginServerPort = 0;
    options.exitFunction = [](int) {};
    auto* main = qobject_cast<QQuickWindow*>(g.load(nullptr, {}, options));
    if (!main || !wait_until([main] { return main->isExposed(); }))
        return nullptr;
    return main;
}

QQuickItem* open_stored_quote(gui::Gui& g, QQuickWindow* main, const QString& ourRef) {
    gui::SortProxyModel* quotes = g.backend()->db_object_manager().table_proxy(QStringLiteral("quote"));
    QObject* layout = main ? main->findChild<QObject*>(QStringLiteral("homeLayout")) : nullptr;
    if (!quotes || !layout)
        return nullptr;
    quotes->readAll(0, 100, QVariantMap{{QStringLiteral("_our_ref__icontains"), ourRef}}, {},
                    QStringLiteral("-_date"));
    // The filter matches references that contain `ourRef`, so exactly one row is required: with
    // Q-1 and Q-10 both stored, asking for Q-1 finds two rows and ends in null after the timeout.
    if (!wait_until([&] { return !quotes->loading() && quotes->rowCount() == 1; }, 10000))
        return nullptr;
    // The row is selected before the tab is asked for. Row 0 is certain to be the quote, as the
    // wait above saw a single row.
    g.backend()->setSelectedTrans(quotes, 0);
    QVariant opened;
    QMetaObject::invokeMethod(layout, "addTransTabButton", Q_RETURN_ARG(QVariant, opened),
                              Q_ARG(QVariant, QStringLiteral("quote")), Q_ARG(QVariant, 1));
    return opened.value<QQuickItem*>();
}

// The transaction is never committed, so it rolls back on return and a statement that changes data
// leaves nothing behind. SQL errors reach the caller as exceptions.
std::string scalar(const QString& database, const std::string& sql) {
    pqxx::connection c(vxtest::pg_conninfo(database));
    pqxx::work w(c);
    const pqxx::result r = w.exec(sql);
    return r.empty() || r[0][0].is_null() ? std::string() : r[0][0].as<std::string>();
}

QStringList column_of(const QString& database, const std::string& sql) {
    pqxx::connection c(vxtest::pg_conninfo(database));
    pqxx::work w(c);
    QStringList out;
    for (const auto& row : w.exec(sql))
        out << QString::fromStdString(row[0].is_null() ? std::string() : row[0].as<std::string>());
    return out;
}

void exec_all(const QString& database, const std::vector<std::string>& statements) {
    pqxx::connection c(vxtest::pg_conninfo(database));
    pqxx::work w(c);
    for (const std::string& sql : statements)
        w.exec(sql);
    // Reached when every statement has succeeded; an exception before it rolls back all of them.
    w.commit();
}

QVariant call(QObject* o, const char* method, const QVariantList& args) {
    QVariant result;
    // Unused entries stay empty, which invokeMethod takes as no argument. Arguments past the
    // second are dropped without a message.
    QGenericArgument a[2];
    for (int i = 0; i < args.size() && i < 2; ++i)
        a[i] = Q_ARG(QVariant, args[i]);
    EXPECT_TRUE(QMetaObject::invokeMethod(o, method, Q_RETURN_ARG(QVariant, result), a[0], a[1])) << method;
    return result;
}

void type_into(QQuickWindow* window, QQuickItem* field, const QString& text) {
    window->requestActivate();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window, 5000)) << "the window becomes active";
    QMetaObject::invokeMethod(field, "forceActiveFocus");
    EXPECT_TRUE(wait_until([&] { return field->hasActiveFocus(); })) << "the field takes the focus";
    // Select all and Delete empty the field, so an empty `text` just clears it. The keys are sent
    // as Latin-1, so `text` has to stay within that set.
    QMetaObject::invokeMethod(field, "selectAll");
    QTest::keyClick(window, Qt::Key_Delete);
    for (const QChar ch : text)
        QTest::keyClick(window, ch.toLatin1());
}

void each_item(QQuickItem* root, const std::function<void(QQuickItem*)>& visit) {
    // The parent is visited before its children are listed, so children that `visit` adds to it
    // are walked as well.
    visit(root);
    for (QQuickItem* child : root->childItems())
        each_item(child, visit);
}

QList<QObject*> columns_of(QQuickItem* table) {
    QList<QObject*> out;
    for (int i = 0; i < table->property("columnCount").toInt(); ++i) {
        QVariant column;
        QMetaObject::invokeMethod(table, "getColumn", Q_RETURN_ARG(QVariant, column), Q_ARG(QVariant, i));
        // A missing column is kept as null, so positions in the list stay equal to the table's
        // column indexes.
        out << column.value<QObject*>();
    }
    return out;
}

int column_with_role(QQuickItem* table, const QString& role) {
    const QList<QObject*> columns = columns_of(table);
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i] && columns[i]->property("role").toString() == role)
            return i;
    return -1;
}

// `page` and `proxy` must not be null. They are written once the window has shown; before that
// they keep the caller's values.
QQuickWindow* history_on(QObject* home, int kind, QQuickItem** page, gui::SortProxyModel** proxy) {
    QMetaObject::invokeMethod(home, "openHistory", Q_ARG(QVariant, kind));
    QQuickWindow* window = nullptr;
    if (!wait_until([&] { return (window = shown_window("historyWindow")) != nullptr; }))
        return nullptr;
    QVariant made;
    QMetaObject::invokeMethod(window, "page", Q_RETURN_ARG(QVariant, made), Q_ARG(QVariant, kind));
    *page = made.value<QQuickItem*>();
    *proxy = *page ? qobject_cast<gui::SortProxyModel*>((*page)->property("tableModel").value<QObject*>())
                   : nullptr;
    if (!*proxy || !(*proxy)->_data())
        return nullptr;
    const bool read = wait_until(
        [&] {
            // Not reading is also true before the first read has begun, so a generation above zero
            // is required too.
            return (*proxy)->_data()->generation() > 0 && !(*proxy)->_data()->reading() &&
                   !(*proxy)->loading();
        },
        15000);
    return read ? window : nullptr;
}

// A missing main window leaves `home` null, so one test of `home` covers both failures.
bool Session::start() {
    main = load_main_window(g);
    home = main ? main->findChild<QObject*>(QStringLiteral("homeTab")) : nullptr;
    return home != nullptr;
}

} // namespace guitest
