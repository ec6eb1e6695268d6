/*
 * Holds the one message sink of the process and supplies the default. That one prints a line when
 * there are no widgets, hands the box to the GUI thread when called from another, and otherwise
 * runs it through gui::run_message_box(), where a dialog script can answer it. g_mx guards only
 * the pointer and is not held while a box is open.
 */
#include "gui/MessageSink.h"

#include "gui/DialogScript.h"
#include "utils/OnThread.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <cstdio>
#include <mutex>

namespace {

class DefaultSink : public MessageSink {
public:
    int show(Icon icon, const QString& title, const QString& text, int buttons) override {
        QCoreApplication* app = QCoreApplication::instance();
        // Widgets need a QApplication, not just a QCoreApplication. The cast fails for null too,
        // so app can be used below.
        if (!qobject_cast<QApplication*>(app)) {
            const QByteArray line = (title + QStringLiteral(" | ") + text).toUtf8() + '\n';
            std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
            std::fflush(stderr);
            // Nobody can answer, so consent is assumed: Yes|No gives Yes, and Ok|Cancel gives Ok.
            return buttons & Yes ? Yes : Ok;
        }
        if (QThread::currentThread() != app->thread()) {
            // Widgets live on the GUI thread only: the box is built there, this thread waits.
            int answer = Ok;
            // When the call cannot be run over there, the caller gets Ok without a box having been
            // shown.
            if (!utils::run_on_thread_of(app, [&] { answer = showHere(icon, title, text, buttons); }))
                return Ok;
            return answer;
        }
        return showHere(icon, title, text, buttons);
    }

private:
    static int showHere(Icon icon, const QString& title, const QString& text, int buttons) {
        QMessageBox::Icon qi = QMessageBox::Information;
        switch (icon) {
        case Icon::Information:
            qi = QMessageBox::Information;
            break;
        case Icon::Warning:
            qi = QMessageBox::Warning;
            break;
        case Icon::Critical:
            qi = QMessageBox::Critical;
            break;
        case Icon::Question:
            qi = QMessageBox::Question;
            break;
        }
        QMessageBox::StandardButtons sb;
        if (buttons & Ok)
            sb |= QMessageBox::Ok;
        if (buttons & Cancel)
            sb |= QMessageBox::Cancel;
        if (buttons & Yes)
            sb |= QMessageBox::Yes;
        if (buttons & No)
            sb |= QMessageBox::No;
        QMessageBox box(qi, title, text, sb);
        const int r = gui::run_message_box(box);
        switch (r) {
        case QMessageBox::Cancel:
            return Cancel;
        case QMessageBox::Yes:
            return Yes;
        case QMessageBox::No:
            return No;
        // Takes in Ok and also a box closed without a known button.
        default:
            return Ok;
        }
    }
};

std::mutex g_mx;
std::shared_ptr<MessageSink> g_sink;

} // namespace

std::shared_ptr<MessageSink> message_sink() {
    std::lock_guard<std::mutex> g(g_mx);
    // Made on first use, and made anew after the sink was set to null.
    if (!g_sink)
        g_sink = std::make_shared<DefaultSink>();
    return g_sink;
}

void set_message_sink(std::shared_ptr<MessageSink> sink) {
    std::lock_guard<std::mutex> g(g_mx);
    g_sink = std::move(sink);
}

int RecordingMessageSink::show(Icon icon, const QString& title, const QString& text, int buttons) {
    std::lock_guard<std::mutex> g(m_mx);
    boxes.push_back({icon, title, text, buttons});
    if (answers.empty())
        return Ok;
    // Handed out as queued, without a check that the box offered this button.
    const int a = answers.front();
    answers.erase(answers.begin());
    return a;
}
