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
#include <gtest/gtest.h>

namespace guitest {

InstallFolder::InstallFolder(const QVariantMap& connection, bool withPicture) {
    const QString install = vxtest::source_dir() + QStringLiteral("/install/");
    for (const char* f : {"view_config.yaml", "config_schema.json", "initial_config.yaml", "name.png"}) {
        if (!withPicture && QString::fromLatin1(f) == QLatin1String("name.png"))
            continue;
        QFile::copy(install + QLatin1String(f), path(QLatin1String(f)));
        QFile::setPermissions(path(QLatin1String(f)), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    if (!connection.isEmpty())
        write_connection(connection);
    config::init(m_dir.path());
}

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
        qAddPostRoutine([] {
            orm::close_connection();
            delete db;
            db = nullptr;
        });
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
    if (!wait_until([&] { return !quotes->loading() && quotes->rowCount() == 1; }, 10000))
        return nullptr;
    g.backend()->setSelectedTrans(quotes, 0);
    QVariant opened;
    QMetaObject::invokeMethod(layout, "addTransTabButton", Q_RETURN_ARG(QVariant, opened),
                              Q_ARG(QVariant, QStringLiteral("quote")), Q_ARG(QVariant, 1));
    return opened.value<QQuickItem*>();
}

} // namespace guitest
