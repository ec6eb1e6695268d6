#pragma once
// The message boxes and the progress display of the notification service. Plain classes, used on
// the GUI thread only: each box wraps one QMessageBox made once and shown again for every message
// of its kind; a progress display wraps one QProgressDialog.
//
// A box already running its modal loop (a second message of its kind arrived meanwhile) only takes
// the new text and returns at once. A box shown without a detail clears the detail of an earlier
// message. Boxes run through gui::run_message_box, so the dialog script answers them in unattended
// runs.
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <atomic>

class QWidget;
class QMainWindow;

namespace gui::backend {

// The first top-level widget that is a QMainWindow (the hidden boot splash), or null.
QMainWindow* findMainWindow();

class _Dialog {
public:
    _Dialog(QWidget* main_window, QMessageBox::Icon icon, const QString& title);
    virtual ~_Dialog();
    _Dialog(const _Dialog&) = delete;
    _Dialog& operator=(const _Dialog&) = delete;

    // Shows the box modally; answers the button code (-1 when it was already open).
    int show(const QString& msg, const QString& detailed_msg = {});
    QMessageBox* box() const { return dlg; }
    bool is_open() const { return m_open; }

protected:
    // Runs the box unless it is already running; the button code, or -1.
    int run();
    QPointer<QMessageBox> dlg;

private:
    bool m_open = false;
};

class _SuccessDialog : public _Dialog {
public:
    explicit _SuccessDialog(QWidget* main_window);
};
class _NotificationDialog : public _Dialog {
public:
    explicit _NotificationDialog(QWidget* main_window);
};
class _ErrorDialog : public _Dialog {
public:
    explicit _ErrorDialog(QWidget* main_window);
};
class _UserAbortedDialog : public _Dialog {
public:
    explicit _UserAbortedDialog(QWidget* main_window);
};

// The three boxes with which issuing reports a saved file: Open shows it in the file manager.
class _ConfirmSaveDialog : public _Dialog {
public:
    _ConfirmSaveDialog(QWidget* main_window, const QString& title, QMessageBox::Icon icon);
    // Shows `text`; Open hands `directory` to the file manager (its failure is raised).
    void show_path(const QString& text, const QString& directory, const QString& detail = {});
};
class _ConfirmSaveFileDialog : public _ConfirmSaveDialog {
public:
    explicit _ConfirmSaveFileDialog(QWidget* main_window);
    void show(const QString& directory);
};
class _ConfirmSavePdfErrorDialog : public _ConfirmSaveDialog {
public:
    explicit _ConfirmSavePdfErrorDialog(QWidget* main_window);
    void show(const QString& directory, const QString& error_string = {});
};
class _ConfirmSaveNoExcelDialog : public _ConfirmSaveDialog {
public:
    explicit _ConfirmSaveNoExcelDialog(QWidget* main_window);
    void show(const QString& directory);
};

// One progress display. States: running -> cancelled (abort, from the dialog's Cancel) ->
// completed, or running -> completed; completed is final. The flags are atomic because workers
// read is_canceled() while the GUI thread writes it. A display whose dialog could not be built
// keeps its flags and values and does nothing else.
class _Progress {
public:
    _Progress(int max, const QString& title, bool is_cancellable, void* p);
    ~_Progress();
    _Progress(const _Progress&) = delete;
    _Progress& operator=(const _Progress&) = delete;

    void set_progress(int value);
    void inc_progress(int steps = 1);
    void complete();
    void abort();
    void close();

    bool is_canceled() const { return m_canceled.load(); }
    bool closed() const { return m_closed.load(); }
    int max() const { return m_max; }
    int value() const { return m_value; }
    QProgressDialog* progress() const { return m_dialog; }
    void* p() const { return m_p; }

private:
    void generate(int max, const QString& title, bool is_cancellable);
    void set_dialog_value(int value);

    QPointer<QProgressDialog> m_dialog;
    QMetaObject::Connection m_cancelConnection;
    int m_max = -1;
    int m_value = 0;
    std::atomic<bool> m_canceled{false};
    std::atomic<bool> m_closed{false};
    bool m_aborting = false;
    void* m_p = nullptr;
};

} // namespace gui::backend
