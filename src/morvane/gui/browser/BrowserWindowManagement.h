#pragma once
// One hidden top-level window per bot, each holding that bot's QChromeWidget. The bot monitor shows
// and hides them through the two slots (at most one shown through the manager at a time); a window
// the user closes is only hidden. clean() asks every widget to end its browser and then ends every
// browser the process still has running (hang-up, then kill after 10 s) with its chromedriver, so
// profiles keep their cookies and nothing is orphaned. GUI thread only; the slots never throw.
#include "morvane/obj/Driver.h"

#include <QMainWindow>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace morvane {

class QChromeWidget;

// A bot's window: refuses to close and hides itself through its manager instead.
class BotBrowserWindow : public QMainWindow {
    Q_OBJECT
public:
    BotBrowserWindow(class BrowserWindowManagement* manager, QString label);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    BrowserWindowManagement* m_manager;
    QString m_label;
};

class BrowserWindowManagement : public QObject {
    Q_OBJECT
public:
    // Label to value, in the order the labels were first added.
    template <class T> using Mem = std::vector<std::pair<QString, T>>;

    BrowserWindowManagement();
    ~BrowserWindowManagement() override;

    // Makes one hidden 1600 x 900 window per label (a label again replaces its entries, dropping
    // the earlier window) and answers the manager's own label -> driver mapping.
    const Mem<DriverPtr>& create_bot_web_driver_arr(const QStringList& enabled_host_names,
                                                    bool bogus_browser = false);

    const Mem<QMainWindow*>& browser_window_mem() const { return m_windows; }
    const Mem<QChromeWidget*>& browser_widget_mem() const { return m_widgets; }
    const Mem<DriverPtr>& browser_driver_mem() const { return m_drivers; }
    std::optional<QString> active_browser_window() const { return _active_browser_window; }

    // Ignores its arguments and runs clean() (bound to the interrupt signal).
    template <class... A> void kill_browser_gracefully(A&&...) { clean(); }
    void clean();

public slots:
    // Hides the active window first; shows label's window and makes it active, or prints
    // "Key not existing. GUI dev?" for an unknown label.
    void show_browser_window(const QString& label);
    // Hides label's window; the active label stays. An unknown label is reported on stderr.
    void hide_browser_window(const QString& label);

private:
    template <class T> static T* find(Mem<T>& mem, const QString& label);

    Mem<QMainWindow*> m_windows;
    Mem<QChromeWidget*> m_widgets;
    Mem<DriverPtr> m_drivers;
    std::optional<QString> _active_browser_window;
};

} // namespace morvane
