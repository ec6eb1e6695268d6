/*
 * Shows reusable modal message boxes and a progress display that keeps its state even without a
 * dialog. The constructors of the box classes fix title, icon and buttons; each message then sets
 * the texts and goes through run(), and the save boxes act on the button it answers. A progress
 * display is built by generate(), moved by set_progress() or inc_progress(), and ended by
 * complete() or close(). Dialogs are held through QPointer, so one deleted by its parent window
 * reads as null and later calls skip it.
 */
#include "gui/backend/Dialogs.h"

#include "gui/DialogScript.h"
#include "utils/FileUtils.h"

#include <QApplication>
#include <QMainWindow>

namespace gui::backend {

QMainWindow* findMainWindow() {
    // Widgets exist only under a QApplication. With a plain core application, or none, the cast
    // gives null and the callers build their dialogs without a parent.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMainWindow*>(w))
            return m;
    return nullptr;
}

_Dialog::_Dialog(QWidget* main_window, QMessageBox::Icon icon, const QString& title)
    : dlg(new QMessageBox(main_window)) {
    dlg->setWindowTitle(title);
    dlg->setIcon(icon);
    dlg->setWindowFlags(dlg->windowFlags() | Qt::WindowStaysOnTopHint);
}

// If the main window was destroyed first, it took the box along and `dlg` is already null here.
_Dialog::~_Dialog() {
    // A box with a parent belongs to it; one without is ours.
    if (dlg && !dlg->parent())
        delete dlg.data();
}

int _Dialog::run() {
    // The modal loop keeps processing events, so another message can reach this box while it is
    // open. Running it again would nest a second loop on the same box; -1 tells the caller that no
    // button was pressed.
    if (!dlg || m_open)
        return -1;
    m_open = true;
    const int r = run_message_box(*dlg);
    m_open = false;
    return r;
}

int _Dialog::show(const QString& msg, const QString& detailed_msg) {
    if (!dlg)
        return -1;
    dlg->setText(msg);
    dlg->setDetailedText(detailed_msg.isEmpty() ? QString() : detailed_msg);
    return run();
}

_SuccessDialog::_SuccessDialog(QWidget* w) : _Dialog(w, QMessageBox::NoIcon, QStringLiteral("Success")) {}
_NotificationDialog::_NotificationDialog(QWidget* w)
    : _Dialog(w, QMessageBox::Question, QStringLiteral("Help vandrelix")) {}
_ErrorDialog::_ErrorDialog(QWidget* w) : _Dialog(w, QMessageBox::Critical, QStringLiteral("Error")) {}
_UserAbortedDialog::_UserAbortedDialog(QWidget* w)
    : _Dialog(w, QMessageBox::Information, QStringLiteral("Aborted by user")) {}

_ConfirmSaveDialog::_ConfirmSaveDialog(QWidget* w, const QString& title, QMessageBox::Icon icon)
    : _Dialog(w, icon, title) {
    // These boxes keep Qt's window flags.
    dlg->setWindowFlags(dlg->windowFlags() & ~Qt::WindowStaysOnTopHint);
    // Replaces the default OK button, so that show_path() can tell Open from a mere dismissal.
    dlg->setStandardButtons(QMessageBox::Open | QMessageBox::Close);
}

void _ConfirmSaveDialog::show_path(const QString& text, const QString& directory, const QString& detail) {
    if (!dlg)
        return;
    dlg->setText(text);
    dlg->setDetailedText(detail);
    // Close, and the -1 of a box already open, both fall through without opening anything.
    if (run() == QMessageBox::Open)
        utils::open_focus_file(directory);
}

_ConfirmSaveFileDialog::_ConfirmSaveFileDialog(QWidget* w)
    : _ConfirmSaveDialog(w, QStringLiteral("File saved successfully"), QMessageBox::NoIcon) {}

void _ConfirmSaveFileDialog::show(const QString& directory) {
    show_path(directory + QStringLiteral("  saved successfully!. Click to open the file"), directory);
}

_ConfirmSavePdfErrorDialog::_ConfirmSavePdfErrorDialog(QWidget* w)
    : _ConfirmSaveDialog(w, QStringLiteral("PDF Error - Excel Saved"), QMessageBox::Warning) {}

// An error text of nothing but blanks is passed on as no detail, so the box offers no empty
// details section; any other text keeps its spacing.
void _ConfirmSavePdfErrorDialog::show(const QString& directory, const QString& error_string) {
    show_path(QStringLiteral("Due to an unknown error, the PDF couldn't be saved, but Excel file was saved "
                             "successfully!\n\n") +
                  directory + QStringLiteral("\n\nClick to open the Excel file"),
              directory, error_string.trimmed().isEmpty() ? QString() : error_string);
}

_ConfirmSaveNoExcelDialog::_ConfirmSaveNoExcelDialog(QWidget* w)
    : _ConfirmSaveDialog(w, QStringLiteral("Excel Not Installed - Excel Saved"), QMessageBox::Information) {}

void _ConfirmSaveNoExcelDialog::show(const QString& directory) {
    show_path(
        QStringLiteral("Excel is not installed on this system. Couldn't convert Excel to PDF, but Excel "
                       "file was saved successfully!\n\n") +
            directory + QStringLiteral("\n\nClick to open the Excel file"),
        directory);
}

// `p` is only stored and handed back by p(); the display neither uses nor frees it.
_Progress::_Progress(int max, const QString& title, bool is_cancellable, void* p) : m_p(p) {
    generate(max, title, is_cancellable);
}

_Progress::~_Progress() {
    // The dialog may belong to the hidden main window; either way it goes with its display (and
    // on its own thread when the last holder of the display is a worker).
    if (m_dialog) {
        // The connection's lambda holds `this`, and the dialog lives on until its event loop
        // handles deleteLater(). Cutting the connection first keeps a late cancel from reaching a
        // destroyed display.
        QObject::disconnect(m_cancelConnection);
        m_dialog->deleteLater();
    }
}

void _Progress::generate(int max, const QString& title, bool is_cancellable) {
    try {
        m_max = max;
        QWidget* parent = findMainWindow();
        m_dialog = new QProgressDialog(title, QStringLiteral("Cancel"), 0, max, parent);
        m_dialog->setObjectName(QStringLiteral("progressDialog"));
        // Without a cancel button no connection is made; disconnecting the empty one later does
        // nothing.
        if (!is_cancellable)
            m_dialog->setCancelButton(nullptr);
        else
            m_cancelConnection =
                QObject::connect(m_dialog.data(), &QProgressDialog::canceled, [this] { abort(); });
        m_dialog->setWindowTitle(QStringLiteral("Please wait..."));
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setWindowFlags(m_dialog->windowFlags() | Qt::WindowStaysOnTopHint);
        // A single step is not worth a dialog, so a maximum of 1 is not shown here. A maximum of 0
        // is Qt's busy indicator, for work of unknown length.
        if (max > 1 || max == 0)
            m_dialog->show();
    } catch (...) {
        // A display that cannot be built shows nothing; its operations still work.
    }
}

void _Progress::set_dialog_value(int value) {
    if (m_dialog)
        m_dialog->setValue(value);
}

// The value is stored and shown even on a closed display; only the closing is skipped. Reaching
// the maximum closes it, and so does the first call after a cancel, whatever its value.
void _Progress::set_progress(int value) {
    m_value = value;
    set_dialog_value(value);
    if (m_closed)
        return;
    if (value == m_max)
        close();
    if (m_canceled)
        close();
}

// Moves the value without closing at the maximum or after a cancel; that is left to
// set_progress(), complete() or close(). With a maximum of 10, going from 8 by 5 shows 10 and then
// 13.
void _Progress::inc_progress(int steps) {
    const int from = m_value;
    m_value += steps;
    // Steps handed over together pass the maximum as single steps do: the dialog sees the maximum
    // itself (where it resets and hides) before the value past it.
    if (from < m_max && m_value > m_max)
        set_dialog_value(m_max);
    set_dialog_value(m_value);
}

void _Progress::complete() {
    // On an open display this call reaches close(), which runs complete() once more; the inner run
    // finds m_closed set and stops there. The steps below then run twice, which does no harm.
    set_progress(m_max);
    m_closed = true;
    if (m_dialog) {
        // Closing emits canceled(); the display is already completed, so abort() ignores it.
        QObject::disconnect(m_cancelConnection);
        m_dialog->close();
    }
}

void _Progress::close() {
    if (m_closed)
        return;
    // Has to be set before complete(): otherwise set_progress() would find the maximum reached and
    // call close() again without end.
    m_closed = true;
    complete();
}

void _Progress::abort() {
    if (m_closed || m_aborting)
        return;
    // Closing a QProgressDialog emits canceled(), which leads back into this method; the flag
    // makes that inner call return. m_closed stays false, so the display still has to be completed
    // by a later call.
    m_aborting = true;
    if (m_dialog)
        m_dialog->close();
    m_canceled = true;
    m_aborting = false;
}

} // namespace gui::backend
