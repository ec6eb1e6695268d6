#pragma once
// Fixture of the GUI tests: an install folder the configuration store points at, the data model
// on a database of the test cluster, event-loop waits, the box currently shown, and image checks.
#include <QImage>
#include <QMessageBox>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>
#include <functional>
#include <memory>

class QQuickItem;
class QQuickWindow;

namespace gui {
class Gui;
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

} // namespace guitest
