#pragma once
// A daemon thread made but not started: start() runs the function once on a detached thread that
// the process does not wait for at exit. Whatever the function throws is caught and logged on
// the logger "utils" (an abort as "User aborted"), so nothing leaves the thread.
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <tuple>

namespace morvane::utils {

class BotThread {
public:
    explicit BotThread(std::function<void()> body, QString name = {});
    BotThread(const BotThread&) = delete;
    BotThread& operator=(const BotThread&) = delete;
    // Starts it; a second call does nothing. Answers false when it had started already.
    bool start();
    bool started() const { return m_started.load(); }

private:
    std::function<void()> m_body;
    QString m_name;
    std::atomic<bool> m_started{false};
};

// The thread that runs function(args...) once started.
template <typename F, typename... Args> std::unique_ptr<BotThread> create_thread(F function, Args... args) {
    return std::make_unique<BotThread>(
        [function, tup = std::make_tuple(args...)]() mutable { std::apply(function, tup); });
}

} // namespace morvane::utils
