/*
 * Starts a browser, waits for its X11 window and wraps that window in a child container of this
 * widget. embed() drives the sequence: launch, find the pid, attach, then record pid and driver
 * for kill_browser() to use. A recorded pid of -1 stands for no browser, and kill_browser()
 * returns to that state, so calling it again does nothing.
 */
#include "morvane/gui/browser/QChromeWidget.h"

#include "morvane/chrome_driver/ChromeDriver.h"
#include "morvane/chrome_driver/DeployDriver.h"
#include "morvane/gui/browser/BrowserLog.h"
#include "morvane/gui/browser/X11Windows.h"

#include "logger/Logger.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWindow>

#include <chrono>
#include <iostream>
#include <thread>

namespace morvane {

namespace {

const char* CYAN_BOX = "background-color: rgba(0, 255, 255, 90);";

} // namespace

QChromeWidget::QChromeWidget(const QString&, bool) : QMainWindow(nullptr) {}

void QChromeWidget::embed(const QString& browser_profile_id) {
    LOG_INFO(browser_logger(), QStringLiteral("Starting qt browser widget using callback "));
    DriverPtr d = deploy_driver(browser_profile_id.toStdString());
    long pid = d->browser_pid().value_or(-1);
    // When the driver reports no pid, the process is searched for by its launch marker. If that
    // fails too, pid stays -1 and attach() returns null at once, so the browser runs without being
    // embedded.
    if (pid < 0)
        if (auto c = std::dynamic_pointer_cast<ChromeDriver>(d); c && !c->browser_marker().empty())
            pid = find_browser_proc_id(c->browser_marker()).value_or(-1);
    LOG_INFO(browser_logger(), "Detach process id: " + QString::number(pid));
    LOG_WARNING(browser_logger(), QStringLiteral("Embedding driver to qt"));
    attach(pid);
    auto* box = new QWidget(this);
    box->setMinimumSize(400, 400);
    box->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    box->setStyleSheet(CYAN_BOX);
    // Recorded last, so a launch that throws leaves the previous pid and driver in place.
    browser_proc_id = pid;
    driver = std::move(d);
}

QWidget* QChromeWidget::attach(long pid) {
    if (pid <= 0)
        return nullptr;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(ATTACH_WAIT);
    std::optional<unsigned long> win;
    // Blocks the calling thread while it waits: at 100 ms a pause, about 100 looks in the 10
    // seconds. The search comes before the time check, so a window that is already there costs no
    // pause. The steady clock keeps changes of the system time from altering the wait.
    while (!(win = x11::find_window_of_process(pid)) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(ATTACH_POLL_MS));
    if (!win)
        return nullptr;
    // Changing the flags re-parents the widget, which hides it: a widget that was shown stays so.
    const bool wasVisible = isVisible();
    setWindowFlags(Qt::FramelessWindowHint);
    if (wasVisible)
        show();
    QWindow* foreign = QWindow::fromWinId(static_cast<WId>(*win));
    QWidget* container = QWidget::createWindowContainer(foreign, this);
    container->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A child added to a visible parent stays hidden until it is shown explicitly. If the parent
    // is hidden, the container appears along with it later.
    if (wasVisible)
        container->show();
    LOG_INFO(browser_logger(), QStringLiteral("Adding browser tab"));
    return container;
}

void QChromeWidget::embed_bogus() {
    (new QWidget(this))->setStyleSheet(QStringLiteral("background-color: red;"));
    (new QWidget(this))->setStyleSheet(CYAN_BOX);
}

bool QChromeWidget::eventFilter(QObject* obj, QEvent* event) {
    // The type is tested before the cast, because only mouse events may be read as QMouseEvent.
    // Returning true keeps the click from reaching obj.
    if (event &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        std::cout << "left" << std::endl;
        return true;
    }
    return QObject::eventFilter(obj, event);
}

void QChromeWidget::kill_browser() {
    if (browser_proc_id == -1)
        return;
    std::cout << browser_proc_id << std::endl;
    auto chrome = std::dynamic_pointer_cast<ChromeDriver>(driver);
    // Only a browser whose command line still carries its launch marker is signalled.
    if (chrome && chrome->browser_pid() == browser_proc_id && chrome->hang_up_browser())
        std::cout << "Terminated" << std::endl;
    else
        LOG_WARNING(browser_logger(),
                    "Browser process " + QString::number(browser_proc_id) + " is not running any more");
    // Forgotten whether or not the hang-up succeeded, so a later call cannot signal a process that
    // has since been given the same pid. The chromedriver is ended after the browser has been
    // signalled, and also when the browser was already gone.
    browser_proc_id = -1;
    if (chrome)
        chrome->kill_service_process();
}

} // namespace morvane
