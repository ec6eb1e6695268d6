#pragma once
// Fixture of the GUI tests: an install folder the configuration store points at, the data model
// on a database of the test cluster, event-loop waits, the box currently shown, image checks, and
// the pieces the end-to-end tests of the windows share (a session, SQL reads, typing).
#include "gui/Gui.h"

#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QString>
#include <QTemporaryDir>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

class QQuickItem;
class QQuickWindow;

namespace gui {
class SortProxyModel;
}

namespace vxtest {
class TestDatabase;
}

namespace guitest {

// A folder holding the program's install files (view file, schema, splash picture, default
// settings) and, when given, a connection file; config::init points at it.
class InstallFolder {
public:
    explicit InstallFolder(const QVariantMap& connection = {}, bool withPicture = true);
    QString path(const QString& relative = {}) const;
    void write_connection(const QVariantMap& connection) const;

private:
    QTemporaryDir m_dir;
};

// A connection mapping for a database of the test cluster.
QVariantMap connection_to(const QString& database, const QString& password = {});

// The data model on one database of the test cluster for the whole test binary (made on first
// use); false when there is no test cluster. `database` receives its name.
bool use_database(QString* database = nullptr);

// Processes events until `done` holds or the time is up; answers `done()`.
bool wait_until(const std::function<bool()>& done, int timeoutMs = 5000);

// The visible message box among the top-level widgets, or null.
QMessageBox* visible_box();

// Number of distinct colours of an image, counted up to `limit` (a blank grab has one).
int distinct_colours(const QImage& image, int limit = 64);

// Grabs the window's next frame into `name` under VX_SCREENSHOT_DIR (else build/screenshots) and
// checks, as a test expectation, that the picture was taken, saved and is not blank.
void grab_window(QQuickWindow* window, const QString& name);

// The shown top-level window whose objectName is `name` (the last one made), or null.
QQuickWindow* shown_window(const char* name);
// The first item named `name` in the item tree under `item` (itself included), or null.
QQuickItem* first_named(QQuickItem* item, const QString& name);

// The folder of the GUI sources (QML bundle files).
QString gui_source_dir();

// The bundle's main window, loaded by `g` with a back end on any free intake port whose process
// end is only recorded; null when it could not be made or was not shown within 5 s.
QQuickWindow* load_main_window(gui::Gui& g);

// The stored quote whose reference is `ourRef`, selected in the quote table and opened in an
// editor tab of the main window `main` (as the history window's edit opens it); the tab, or null
// when the quote was not found within 10 s or did not open.
QQuickItem* open_stored_quote(gui::Gui& g, QQuickWindow* main, const QString& ourRef);

// --- The end-to-end tests of the windows (an Xvfb display, the real back end)

// The first column of the first row of `sql` on `database` as text ("" for none or NULL).
std::string scalar(const QString& database, const std::string& sql);
// The first column of every row of `sql` on `database` as texts (NULL as "").
QStringList column_of(const QString& database, const std::string& sql);
// Runs the statements on `database` in one transaction.
void exec_all(const QString& database, const std::vector<std::string>& statements);

// Calls the QML function `method` of `o` with up to two arguments and answers its value; that
// the call was made is a test expectation.
QVariant call(QObject* o, const char* method, const QVariantList& args = {});

// Types into `field` as the user would. The window is made active first and the field holds the
// focus before the first key: an activation still on its way from an earlier window would
// otherwise take the focus from the field and the keys would reach nothing.
void type_into(QQuickWindow* window, QQuickItem* field, const QString& text);

// Every item under `root` (itself included).
void each_item(QQuickItem* root, const std::function<void(QQuickItem*)>& visit);

// The columns of a table of the bundle (its getColumn of each index; null where there is none).
QList<QObject*> columns_of(QQuickItem* table);
// The index of the table's column whose role is `role`, or -1.
int column_with_role(QQuickItem* table, const QString& role);

// The history window on the page of `kind`, its first read done; null when it did not show.
QQuickWindow* history_on(QObject* home, int kind, QQuickItem** page, gui::SortProxyModel** proxy);

// The program on a database of the test cluster whose name the test sets in `db` (through
// use_database) before start(): its install folder, its GUI, the main window and its home tab.
struct Session {
    QString db;
    InstallFolder install;
    gui::Gui g;
    QQuickWindow* main = nullptr;
    QObject* home = nullptr;
    // Loads the main window; false when it or its home tab did not show.
    bool start();
};

// An end-to-end test on the Xvfb display: its session `s` (a Session or one derived from it) made
// first, then SetUp checks the display and names the database, skipping the test without a test
// cluster. The test stores what it needs and calls s.start().
template <class S = Session> class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "the test binary runs on an Xvfb display";
        if (!use_database(&s.db))
            GTEST_SKIP() << "no test PostgreSQL";
    }
    S s;
};

} // namespace guitest
