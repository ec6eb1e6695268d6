/*
 * Builds a window around a QChromeWidget for each label and files window, widget and driver under
 * that label in three parallel lists. Showing and hiding work on the window list alone, and a
 * user's close request is turned into a hide by the same route. Shutdown goes through the widget
 * list first and then through the process-wide launch registry.
 */
#include "morvane/gui/browser/BrowserWindowManagement.h"

#include "morvane/chrome_driver/LaunchRegistry.h"
#include "morvane/gui/browser/BrowserLog.h"
#include "morvane/gui/browser/QChromeWidget.h"
#include "morvane/utils/Text.h"

#include "logger/Logger.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include <iostream>

namespace morvane {

namespace {

// Overwrites in place, so a label occurs once and keeps its original position when its value is
// replaced.
template <class T> void put(BrowserWindowManagement::Mem<T>& mem, const QString& label, T value) {
    for (auto& [l, v] : mem)
        if (l == label) {
            v = std::move(value);
            return;
        }
    mem.emplace_back(label, std::move(value));
}

} // namespace

BotBrowserWindow::BotBrowserWindow(BrowserWindowManagement* manager, QString label)
    : QMainWindow(nullptr), m_manager(manager), m_label(std::move(label)) {}

void BotBrowserWindow::closeEvent(QCloseEvent* event) {
    // The close is refused and the window hidden through its manager, under its own label.
    utils::multiple_statements(
        [event](auto&&...) { event->ignore(); },
        [this](const QString& label = QString()) { m_manager->hide_browser_window(label); },
        std::optional<QString>(), std::optional<QString>(m_label));
}

BrowserWindowManagement::BrowserWindowManagement() : QObject(nullptr) {}

// The windows have no parent, so they are deleted here, and each takes the QChromeWidget inside it
// along. clean() must therefore run before this, while the widgets still exist.
BrowserWindowManagement::~BrowserWindowManagement() {
    for (auto& [label, w] : m_windows)
        delete w;
}

// The result points into the vector: a later put() that appends may move the elements and leave it
// dangling.
template <class T> T* BrowserWindowManagement::find(Mem<T>& mem, const QString& label) {
    for (auto& [l, v] : mem)
        if (l == label)
            return &v;
    return nullptr;
}

const BrowserWindowManagement::Mem<DriverPtr>&
BrowserWindowManagement::create_bot_web_driver_arr(const QStringList& enabled_host_names,
                                                   bool bogus_browser) {
    for (const QString& label : enabled_host_names) {
        auto* widget = new QChromeWidget(label, bogus_browser);
        auto* window = new BotBrowserWindow(this, label);
        window->resize(QSize(1600, 900));
        auto* central = new QWidget;
        window->setCentralWidget(central);
        auto* layout = new QVBoxLayout(central);
        // The layout makes the widget a child of central, so deleting the window later deletes the
        // widget too.
        layout->addWidget(widget);
        // After this delete, the old entries in m_windows and m_widgets dangle until the put()
        // calls below overwrite them, so nothing may look this label up in between. A label listed
        // twice builds two windows and keeps the second.
        if (QMainWindow** old = find(m_windows, label))
            delete *old; // the earlier window (and the widget inside it) is dropped
        put<QMainWindow*>(m_windows, label, window);
        put<QChromeWidget*>(m_widgets, label, widget);
        put<DriverPtr>(m_drivers, label, widget->driver);
    }
    return m_drivers;
}

void BrowserWindowManagement::show_browser_window(const QString& label) {
    try {
        // Happens before the label is looked up. With "a" active and an unknown "b" requested, "a"
        // is hidden, the message is printed and "a" remains the active label, though no window is
        // shown.
        if (_active_browser_window)
            hide_browser_window(*_active_browser_window);
        if (QMainWindow** w = find(m_windows, label)) {
            (*w)->show();
            _active_browser_window = label;
        } else {
            std::cout << "Key not existing. GUI dev?" << std::endl;
        }
    } catch (const std::exception& e) {
        LOG_ERROR(browser_logger(), "Showing the browser window failed: " + QString::fromUtf8(e.what()));
    }
}

void BrowserWindowManagement::hide_browser_window(const QString& label) {
    try {
        if (QMainWindow** w = find(m_windows, label))
            (*w)->hide();
        else
            std::cerr << "KeyError: '" << label.toStdString() << "'" << std::endl;
    } catch (const std::exception& e) {
        LOG_ERROR(browser_logger(), "Hiding the browser window failed: " + QString::fromUtf8(e.what()));
    }
}

void BrowserWindowManagement::clean() {
    for (auto& [label, widget] : m_widgets) {
        if (!widget)
            continue;
        try {
            widget->kill_browser();
        } catch (const std::exception& e) {
            // One widget's failure does not keep the others' browsers running.
            LOG_ERROR(browser_logger(),
                      "Stopping the browser of " + label + " failed: " + QString::fromUtf8(e.what()));
        }
    }
    // Reached even when a widget failed with a std::exception, because the loop catches those one
    // by one; the sweep then covers whatever browser that widget left running.
    LaunchRegistry::instance().end_all();
}

} // namespace morvane
