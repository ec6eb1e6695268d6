#include "gui/backend/Status.h"

#include "gui/backend/Backend.h"
#include "logger/Boundary.h"
#include "utils/Worker.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <utility>

namespace gui::backend {

namespace {

bool on_gui_thread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// "Type: message" of the exception being handled.
QString exception_report() {
    std::exception_ptr e = std::current_exception();
    if (!e)
        return QStringLiteral("No error is being handled.");
    const vx::log::ExceptionText t = vx::log::exception_text(e);
    return QStringLiteral("Traceback (most recent call last):\n") +
           (t.type.isEmpty() ? t.message : t.type + QStringLiteral(": ") + t.message);
}

} // namespace

// Emits one of the back end's signals on the back end's own thread: at once when called there,
// else handed over to that thread through post_to, so that every receiver runs there and the
// arguments reach it as the caller left them. A receiver connected by a queued connection is
// called one turn of that thread later; a worker's next step there (utils::run_on_thread_of)
// still comes after it. Steps counted before the call go first.
void Status::post(std::function<void()> emit_signal) {
    int steps = 0;
    {
        std::lock_guard<std::mutex> g(m_stepMx);
        steps = std::exchange(m_pendingSteps, 0); // a hand-over on its way then finds none
    }
    Backend* b = &m_b;
    if (QThread::currentThread() == b->thread()) {
        if (steps > 0)
            emit b->inc_progress_signal(steps);
        emit_signal();
        return;
    }
    utils::post_to(b, [b, steps, emit_signal = std::move(emit_signal)] {
        if (steps > 0)
            emit b->inc_progress_signal(steps);
        emit_signal();
    });
}

Status::Status(Backend& backend) : m_b(backend) {
    QWidget* main_window = findMainWindow();
    m_error = std::make_unique<_ErrorDialog>(main_window);
    m_success = std::make_unique<_SuccessDialog>(main_window);
    m_userAborted = std::make_unique<_UserAbortedDialog>(main_window);
    m_notification = std::make_unique<_NotificationDialog>(main_window);
    m_confirmSave = std::make_unique<_ConfirmSaveFileDialog>(main_window);
    m_confirmSavePdfError = std::make_unique<_ConfirmSavePdfErrorDialog>(main_window);
    m_confirmSaveNoExcel = std::make_unique<_ConfirmSaveNoExcelDialog>(main_window);
}

Status::~Status() {
    {
        std::lock_guard<std::mutex> g(m_waitMx);
        m_shuttingDown = true;
    }
    m_waitCv.notify_all();
}

void Status::show_error(const QString& msg, const QString& detailed_msg) {
    post([b = &m_b, msg, detailed_msg] { emit b->show_error_signal(msg, detailed_msg); });
}

void Status::show_exception(const QString& msg) {
    // The report is taken here, on the thread that handles the error.
    post([b = &m_b, msg, report = exception_report()] { emit b->show_error_signal(msg, report); });
}

void Status::show_success(const QString& msg) {
    post([b = &m_b, msg] { emit b->show_success_signal(msg); });
}

void Status::show_user_aborted(const QString& msg) {
    post([b = &m_b, msg] { emit b->show_user_aborted_signal(msg); });
}

quint64 Status::new_waiter() {
    std::lock_guard<std::mutex> g(m_waitMx);
    const quint64 id = m_nextWaiter++;
    m_waiters[id] = false;
    return id;
}

void Status::release(const std::vector<quint64>& waiters) {
    {
        std::lock_guard<std::mutex> g(m_waitMx);
        for (quint64 id : waiters)
            if (auto it = m_waiters.find(id); it != m_waiters.end())
                it->second = true;
    }
    m_waitCv.notify_all();
}

void Status::show_notification(const QString& msg) {
    const auto start = std::chrono::steady_clock::now();
    const quint64 id = new_waiter();
    const bool gui = on_gui_thread();
    post([b = &m_b, msg, id] { emit b->show_notification_signal(msg, id); });
    std::unique_lock<std::mutex> lk(m_waitMx);
    if (!gui) {
        // A worker returns once its box has closed, and never before 1 s after the call.
        m_waitCv.wait(lk, [&] { return m_shuttingDown || m_waiters[id]; });
        lk.unlock();
        std::this_thread::sleep_until(start + std::chrono::seconds(1));
        lk.lock();
    }
    // On the GUI thread the box has run inside the emit (or joined one that is open further up
    // this thread's stack, which must not be waited for here).
    m_waiters.erase(id);
}

void Status::show_notification_box(const QString& msg, quint64 waiter) {
    if (m_notification->is_open()) {
        // The open box takes the new text and closes for both callers.
        m_openBoxWaiters.push_back(waiter);
        m_notification->show(msg);
        return;
    }
    m_openBoxWaiters = {waiter};
    try {
        m_notification->show(msg);
    } catch (...) {
        release(m_openBoxWaiters);
        m_openBoxWaiters.clear();
        throw;
    }
    const std::vector<quint64> done = std::move(m_openBoxWaiters);
    m_openBoxWaiters.clear();
    release(done);
}

void Status::show_progress(int max, const QString& title, bool is_cancellable) {
    {
        std::lock_guard<std::mutex> g(m_progressMx);
        m_replaced = true;
    }
    post(
        [b = &m_b, max, title, is_cancellable] { emit b->show_progress_signal(max, title, is_cancellable); });
}

void Status::cancel_check() {
    {
        std::lock_guard<std::mutex> g(m_progressMx);
        if (m_replaced || !m_progress || !m_progress->is_canceled())
            return;
    }
    post([b = &m_b] { emit b->finish_progress_signal(); });
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> g(m_hookMx);
        hook = std::move(m_hook);
        m_hook = nullptr;
        m_hookOwner = nullptr;
    }
    if (hook)
        hook();
    throw UserAborted();
}

void Status::set_progress(int value) {
    cancel_check();
    post([b = &m_b, value] { emit b->set_progress_signal(value); });
}

bool Status::inc_progress() {
    cancel_check();
    if (QThread::currentThread() == m_b.thread()) {
        post([b = &m_b] { emit b->inc_progress_signal(1); });
        return true;
    }
    bool postNow = false;
    {
        std::lock_guard<std::mutex> g(m_stepMx);
        ++m_pendingSteps;
        postNow = !std::exchange(m_stepsPosted, true);
    }
    if (postNow)
        utils::post_to(&m_b, [b = &m_b] { b->status().hand_over_steps(); });
    return true;
}

void Status::hand_over_steps() {
    const auto now = std::chrono::steady_clock::now();
    if (now < m_nextHandOver) {
        // Too soon after the last: again once its time has come, behind what is queued by then.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_nextHandOver - now);
        QTimer::singleShot(int(wait.count()), &m_b,
                           [b = &m_b] { utils::post_to(b, [b] { b->status().hand_over_steps(); }); });
        return;
    }
    int steps = 0;
    {
        std::lock_guard<std::mutex> g(m_stepMx);
        steps = std::exchange(m_pendingSteps, 0);
        m_stepsPosted = false;
    }
    if (steps == 0)
        return; // another call took them over first
    m_nextHandOver = now + std::chrono::milliseconds(kStepIntervalMs);
    emit m_b.inc_progress_signal(steps);
}

void Status::progress_hook(double bytes_downloaded, double bytes_expected) {
    cancel_check();
    if (bytes_expected == 0)
        throw std::domain_error("float division by zero");
    const int percent = int(std::trunc((bytes_downloaded / bytes_expected) * 100));
    post([b = &m_b, percent] { emit b->set_progress_signal(percent); });
}

void Status::complete_progress(const QString& msg, bool show_success_dialog) {
    post([b = &m_b] { emit b->finish_progress_signal(); });
    if (show_success_dialog)
        show_success(msg);
}

void Status::abort_progress(const QString& msg, const QString& details) {
    post([b = &m_b] { emit b->finish_progress_signal(); });
    show_error(msg, details);
}

void Status::finish_progress(const QString& function_name, const QVariant& output) {
    post([b = &m_b, function_name, output] { emit b->finished(function_name, output); });
}

void Status::complete_progress_save_msg(const QString& directory) {
    post([b = &m_b] { emit b->finish_progress_signal(); });
    post([b = &m_b, directory] { emit b->show_confirm_save_signal(directory); });
}

void Status::complete_progress_error_save_pdf_msg(const QString& directory, const QString& error_string) {
    post([b = &m_b] { emit b->finish_progress_signal(); });
    post([b = &m_b, directory, error_string] {
        emit b->show_confirm_save_pdf_error_signal(directory, error_string);
    });
}

void Status::complete_progress_no_excel_in_system(const QString& directory) {
    post([b = &m_b] { emit b->finish_progress_signal(); });
    post([b = &m_b, directory] { emit b->show_confirm_save_no_excel_signal(directory); });
}

void Status::set_clean_progress_func(std::function<void()> fn, const void* owner) {
    std::lock_guard<std::mutex> g(m_hookMx);
    m_hook = std::move(fn);
    m_hookOwner = owner;
}

void Status::clear_clean_progress_func(const void* owner) {
    std::lock_guard<std::mutex> g(m_hookMx);
    if (m_hook && m_hookOwner == owner) {
        m_hook = nullptr;
        m_hookOwner = nullptr;
    }
}

bool Status::has_clean_progress_func() const {
    std::lock_guard<std::mutex> g(m_hookMx);
    return bool(m_hook);
}

std::shared_ptr<_Progress> Status::progress() const {
    std::lock_guard<std::mutex> g(m_progressMx);
    return m_progress;
}

void Status::build_progress(int max_value, const QString& title, bool is_cancellable) {
    auto display = std::make_shared<_Progress>(max_value, title, is_cancellable, this);
    std::shared_ptr<_Progress> old;
    {
        std::lock_guard<std::mutex> g(m_progressMx);
        old = std::move(m_progress);
        m_progress = std::move(display);
        m_replaced = false;
    }
    m_nextHandOver = {}; // a new display's first steps show at once
    // A display that is still open is not closed when a new one takes its place: it is kept
    // until the user closes it.
    std::erase_if(m_superseded, [](const std::shared_ptr<_Progress>& d) {
        return d->closed() || d->is_canceled() || !d->progress() || !d->progress()->isVisible();
    });
    if (old && !old->closed() && old->progress() && old->progress()->isVisible())
        m_superseded.push_back(std::move(old));
}

void Status::step_progress(int value) {
    if (auto d = progress())
        d->set_progress(value);
}

void Status::increment_progress(int steps) {
    if (auto d = progress())
        d->inc_progress(steps);
}

void Status::finish_current_progress() {
    if (auto d = progress())
        d->complete();
}

} // namespace gui::backend
