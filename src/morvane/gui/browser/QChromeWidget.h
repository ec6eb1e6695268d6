#pragma once
// The Qt widget standing for one bot's browser in the bot engine's browser windows. Constructing
// it starts nothing. embed() starts a Chrome for a profile (deploy_driver) and takes the browser's
// top-level X11 window into the widget (attach()); embed_bogus() shows coloured placeholders
// instead; kill_browser() ends the embedded browser with a hang-up, so its profile keeps its
// cookies, and always ends its chromedriver. Logs go to "Browser QT". GUI thread only.
#include "morvane/obj/Driver.h"

#include <QMainWindow>
#include <QString>

namespace morvane {

class QChromeWidget : public QMainWindow {
    Q_OBJECT
public:
    // How long attach() looks for the browser's window, and how often.
    static constexpr double ATTACH_WAIT = 10;
    static constexpr int ATTACH_POLL_MS = 100;

    // The profile id and the flag are accepted and not used: construction starts no browser.
    explicit QChromeWidget(const QString& browser_profile_id = {}, bool bogus_driver = false);

    // Starts a browser under that profile, embeds its window and records its pid and driver.
    // Errors of the launch reach the caller and leave the widget as it was.
    void embed(const QString& browser_profile_id);
    // Looks for the viewable X11 window owned by that process (every ATTACH_POLL_MS, at most
    // ATTACH_WAIT seconds) and wraps it in a container child widget; null when none appeared.
    QWidget* attach(long browser_proc_id);
    // Two placeholder children (red, then translucent cyan above it) in place of a browser.
    void embed_bogus();
    // A left-button press or double click prints "left" and is consumed; anything else goes to
    // QObject's filter.
    bool eventFilter(QObject* obj, QEvent* event) override;
    // With a recorded browser: prints its pid, sends it a hang-up (after its marker is checked),
    // prints "Terminated", forgets the pid and kills the driver's chromedriver. Otherwise nothing.
    void kill_browser();

    long browser_proc_id = -1;
    DriverPtr driver;
};

} // namespace morvane
