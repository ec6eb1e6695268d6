#pragma once
// The About box's update check and download. checkUpdates asks the client on the GUI thread;
// updateApp runs the client's blocking update on the default executor and waits for it without
// blocking the GUI. Cancel (the progress display's button, through the clean-up hook, or
// abortUpdate) ends the wait at once with "Update cancelled."; the worker notices at its next
// progress step and stops the download.
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

namespace gui::backend {

class Backend;
class IUpdateClient;

class Update {
public:
    Update(Backend& backend, std::shared_ptr<IUpdateClient> client);
    ~Update();

    QString checkUpdates();
    void updateApp();
    void abortUpdate();

    bool aborted() const { return _abort.load(); }
    // Whether an install is being waited for.
    bool running() const;
    IUpdateClient& client() const { return *m_client; }

private:
    struct Task {
        std::atomic<int> state{0}; // 0 pending, 1 finished, 2 cancelled
        bool resolve(int to) {
            int expected = 0;
            return state.compare_exchange_strong(expected, to);
        }
    };
    void end(const std::shared_ptr<Task>& task, std::exception_ptr error);
    void cancel(const std::shared_ptr<Task>& task);

    Backend& m_b;
    std::shared_ptr<IUpdateClient> m_client;
    std::atomic<bool> _abort{false};
    mutable std::mutex m_mx;
    std::shared_ptr<Task> update_task;
};

} // namespace gui::backend
