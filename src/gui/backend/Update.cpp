/*
 * Runs the update client for the rest of the back end and gives each run one reported outcome.
 * updateApp() makes a Task, publishes it under m_mx and starts the worker; end() and cancel() then
 * compete to move the task's state away from 0. The loser returns before it touches the progress
 * display.
 */
#include "gui/backend/Update.h"

#include "gui/backend/Backend.h"
#include "gui/backend/Status.h"
#include "gui/backend/UpdateClient.h"
#include "utils/Worker.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace gui::backend {

Update::Update(Backend& backend, std::shared_ptr<IUpdateClient> client)
    : m_b(backend), m_client(client ? std::move(client) : std::make_shared<HttpUpdateClient>()) {}

Update::~Update() {
    m_b.status().clear_clean_progress_func(this);
}

QString Update::checkUpdates() {
    try {
        return m_client->check_latest_version();
    } catch (const std::exception&) {
        m_b.show_exception(QStringLiteral("Cannot check for updates"));
        return QStringLiteral("-1");
    }
}

bool Update::running() const {
    std::lock_guard<std::mutex> g(m_mx);
    return update_task && update_task->state.load() == 0;
}

void Update::updateApp() {
    // Cleared before the worker starts; otherwise a cancel of an earlier run would stop this one
    // at its first progress step.
    _abort = false;
    auto task = std::make_shared<Task>();
    {
        std::lock_guard<std::mutex> g(m_mx);
        update_task = task;
    }
    utils::Task<void>([this] {
        m_b.status().set_clean_progress_func([this] { abortUpdate(); }, this);
        m_client->update(m_b);
    })
        .then(
            &m_b, [this, task] { end(task, nullptr); }, [this, task](std::exception_ptr e) { end(task, e); });
}

void Update::end(const std::shared_ptr<Task>& task, std::exception_ptr error) {
    if (!task->resolve(1))
        return; // cancelled earlier: the worker's outcome is discarded
    m_b.status().clear_clean_progress_func(this);
    if (!error)
        return;
    // UserAborted arrives here when the worker saw _abort before cancel() had settled the task, so
    // the text matches the one cancel() shows.
    try {
        std::rethrow_exception(error);
    } catch (const UserAborted&) {
        m_b.abort_progress(QStringLiteral("Update cancelled."));
    } catch (const std::exception& e) {
        m_b.abort_progress(QStringLiteral("Update failed"), QString::fromUtf8(e.what()));
    } catch (...) {
        m_b.abort_progress(QStringLiteral("Update failed"), QStringLiteral("unknown error"));
    }
}

void Update::cancel(const std::shared_ptr<Task>& task) {
    if (!task->resolve(2))
        return;
    m_b.status().clear_clean_progress_func(this);
    m_b.abort_progress(QStringLiteral("Update cancelled."));
}

void Update::abortUpdate() {
    // The flag stops the download, while the task's state ends the wait; a cancel needs both.
    _abort = true;
    std::shared_ptr<Task> task;
    {
        std::lock_guard<std::mutex> g(m_mx);
        task = update_task;
    }
    // Only a shortcut: the task may still finish before the posted call runs, so cancel() decides
    // again through resolve().
    if (!task || task->state.load() != 0)
        return;
    // The wait belongs to the GUI thread; a cancel from the worker is handed over to it.
    QPointer<Backend> guard(&m_b);
    utils::post_to(&m_b, [this, guard, task] {
        if (guard)
            cancel(task);
    });
}

} // namespace gui::backend
