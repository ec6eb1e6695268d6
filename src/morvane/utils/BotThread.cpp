/*
 * Hands a stored function to a detached thread at most once; an atomic flag decides which of
 * several callers starts it.
 */
#include "morvane/utils/BotThread.h"

#include "logger/Logger.h"
#include "morvane/obj/Exception.h"

#include <thread>

namespace morvane::utils {

BotThread::BotThread(std::function<void()> body, QString name)
    : m_body(std::move(body)), m_name(std::move(name)) {}

bool BotThread::start() {
    if (m_started.exchange(true))
        return false;
    // The lambda owns copies of the function and the name, so the BotThread object may be
    // destroyed while the thread still runs.
    std::thread([body = m_body, name = m_name] {
        if (!name.isEmpty())
            vx::log::set_thread_name(name);
        vx::log::Logger& lg = vx::log::get_logger(QStringLiteral("utils"));
        try {
            body();
        } catch (const UserAbortError&) {
            LOG_INFO(lg, QStringLiteral("User aborted"));
        } catch (...) {
            LOG_EXCEPTION(lg, QStringLiteral("Thread ended with an error"));
        }
    }).detach();
    return true;
}

} // namespace morvane::utils
