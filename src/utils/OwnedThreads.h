#pragma once
// Threads of our own that may outlive what started them (the bot-engine pass loop of a back end
// being destroyed, a status call whose client was let go), owned by the process instead of
// detached: a thread left running at exit would still be working while the process tears down
// what it uses. Quitting waits for them a bounded time (wait_for_owned_threads), and an owner that
// ends first waits for its own one a bounded time (OwnedThread::wait_for); a thread that does not
// end by then is left to finish on its own (each bounds its work, e.g. by its requests' whole-call
// limits) and is still waited for at quitting.
//
// What the function throws is caught and logged on "utils.Worker"; nothing leaves the thread.
// The registry is never destroyed, so a thread still running at exit is never joined by a
// destructor.
#include <QString>

#include <functional>
#include <memory>

namespace utils {

class OwnedThread {
public:
    virtual ~OwnedThread() = default;
    // Waits until the function has returned (and what it captured is gone), at most msecs; true
    // once it has, the thread then joined.
    virtual bool wait_for(int msecs) = 0;
    virtual bool ended() const = 0;
};

// Runs fn on a new thread (named `name` in the log lines, when given) that the process owns.
std::shared_ptr<OwnedThread> start_owned_thread(std::function<void()> fn, const QString& name = {});

// Waits until every owned thread has ended, at most msecs in all; true when they all did. The
// ones that end while waited for are joined (one that ends while nobody waits lets go of itself),
// the others stay owned.
bool wait_for_owned_threads(int msecs);

// How many owned threads are still at work.
int owned_threads_running();

} // namespace utils
