#pragma once
// The notification service: every public operation may be called from any thread. It never
// touches a widget itself; it emits a signal of the back end, whose slot (on the GUI thread) shows
// the box or updates the progress display. Two things happen on the calling thread: the cancel
// check of the progress steps, which fails the worker with UserAborted ("Operation aborted by
// user") once the user cancelled the display (running the installed clean-up hook once first),
// and the wait of show_notification, which holds a worker until its box has been closed.
//
// Shared state: the current display is a shared_ptr under a mutex (workers read its cancel flag
// while the GUI thread replaces it); show_progress marks the display replaced at once, so a check
// made before the GUI thread has built the new display never sees the old one's cancel; the hook
// sits under a mutex too.
//
// Steps are counted where they are made and handed to the GUI thread together: a worker's step
// posts only when no hand-over is on its way, and hand-overs come at most once per
// kStepIntervalMs (a new display's first at once), so a worker stepping thousands of times a
// second (an AI stream's events) costs the GUI thread a few posts a second. The last steps always
// arrive (the hand-over waits for its time, it is not dropped), and every other call of the
// service hands the steps counted before it over first, so the display sees them in the order
// they were made.
#include "gui/backend/Dialogs.h"

#include <QString>
#include <QVariant>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace gui::backend {

class Backend;

// The user cancelled the progress display of the running operation.
class UserAborted : public std::runtime_error {
public:
    UserAborted() : std::runtime_error("Operation aborted by user") {}
};

class Status {
public:
    explicit Status(Backend& backend);
    ~Status();

    // Operations (see Backend for the list and their defaults).
    void show_error(const QString& msg, const QString& detailed_msg = {});
    void show_exception(const QString& msg);
    void show_success(const QString& msg);
    void show_user_aborted(const QString& msg);
    void show_notification(const QString& msg);
    void show_progress(int max, const QString& title, bool is_cancellable);
    void set_progress(int value);
    bool inc_progress();
    void progress_hook(double bytes_downloaded, double bytes_expected);
    void complete_progress(const QString& msg, bool show_success_dialog);
    void abort_progress(const QString& msg, const QString& details);
    void finish_progress(const QString& function_name, const QVariant& output);
    void complete_progress_save_msg(const QString& directory);
    void complete_progress_error_save_pdf_msg(const QString& directory, const QString& error_string);
    void complete_progress_no_excel_in_system(const QString& directory);

    // The clean-up hook run once, on the checking thread, when a cancelled display is found.
    // `owner` tags it so that its owner can remove it again without touching another's hook.
    void set_clean_progress_func(std::function<void()> fn, const void* owner = nullptr);
    void clear_clean_progress_func(const void* owner);
    bool has_clean_progress_func() const;

    // The current display (null before the first show_progress was handled).
    std::shared_ptr<_Progress> progress() const;

    // The boxes, for the slots and tests.
    _ErrorDialog& error_message() { return *m_error; }
    _SuccessDialog& success_message() { return *m_success; }
    _UserAbortedDialog& user_aborted_message() { return *m_userAborted; }
    _NotificationDialog& notification() { return *m_notification; }
    _ConfirmSaveFileDialog& confirm_save_message() { return *m_confirmSave; }
    _ConfirmSavePdfErrorDialog& confirm_save_pdf_error_message() { return *m_confirmSavePdfError; }
    _ConfirmSaveNoExcelDialog& confirm_save_no_excel_message() { return *m_confirmSaveNoExcel; }

    // Slot bodies (GUI thread).
    void show_notification_box(const QString& msg, quint64 waiter);
    void build_progress(int max_value, const QString& title, bool is_cancellable);
    void step_progress(int value);
    void increment_progress(int steps);
    void finish_current_progress();
    // Hands the steps counted on workers to the display (GUI thread), or waits for its time.
    void hand_over_steps();

    // The shortest time between two hand-overs of steps.
    static constexpr int kStepIntervalMs = 50;

private:
    void cancel_check();
    // Emits on the back end's thread (at once when there, else posted), the steps counted before
    // it first.
    void post(std::function<void()> emit_signal);
    quint64 new_waiter();
    void release(const std::vector<quint64>& waiters);

    Backend& m_b;
    std::unique_ptr<_ErrorDialog> m_error;
    std::unique_ptr<_SuccessDialog> m_success;
    std::unique_ptr<_UserAbortedDialog> m_userAborted;
    std::unique_ptr<_NotificationDialog> m_notification;
    std::unique_ptr<_ConfirmSaveFileDialog> m_confirmSave;
    std::unique_ptr<_ConfirmSavePdfErrorDialog> m_confirmSavePdfError;
    std::unique_ptr<_ConfirmSaveNoExcelDialog> m_confirmSaveNoExcel;

    mutable std::mutex m_progressMx;
    std::shared_ptr<_Progress> m_progress;
    bool m_replaced = false;
    std::vector<std::shared_ptr<_Progress>> m_superseded; // GUI thread only

    std::mutex m_stepMx;
    int m_pendingSteps = 0;                                 // counted, not handed over yet
    bool m_stepsPosted = false;                             // a hand-over is on its way
    std::chrono::steady_clock::time_point m_nextHandOver{}; // GUI thread only

    mutable std::mutex m_hookMx;
    std::function<void()> m_hook;
    const void* m_hookOwner = nullptr;

    // Notification waits: one per call, released when the box that showed (or took over) its
    // message closes.
    std::mutex m_waitMx;
    std::condition_variable m_waitCv;
    quint64 m_nextWaiter = 1;
    std::map<quint64, bool> m_waiters;     // id -> released
    std::vector<quint64> m_openBoxWaiters; // GUI thread only
    bool m_shuttingDown = false;
};

} // namespace gui::backend
