#pragma once
// IntakeGate: how many tabs and batches the intake server may still open. Any web page the user
// opens can post to the intake server (its replies allow every origin, as the browser extension
// needs), and every post of a page opens a tab or a batch that stays until the user saves or
// closes it: without a bound, a page posting in a loop grows the desktop without end. The gate
// counts the places taken, the posts admitted whose receivers have not run yet and the tabs they
// opened that are still open and unsaved, and admits a post that would open one only while fewer
// than limit() are taken. A refused post opens nothing; the server answers that the desktop is
// busy (busy_text).
//
// Threads: admit() runs on the intake server's thread, the rest on the GUI thread; every call
// takes the gate's lock.
#include <QString>

#include <mutex>

namespace utils {

// Unsaved tabs and batches that posts of the intake may keep open at once.
inline constexpr int INTAKE_OPEN_LIMIT = 20;

class IntakeGate {
public:
    explicit IntakeGate(int limit = INTAKE_OPEN_LIMIT);

    int limit() const;
    // A smaller or larger bound (at least 1); tests use it to fill the gate with a few posts.
    void set_limit(int limit);

    enum class Admission {
        Admitted,
        Refused,      // every place taken: the first refusal since a post was last admitted
        RefusedAgain, // every place still taken (nothing to report again)
    };
    // Server thread: takes a place for a post about to open a tab, or refuses it (nothing taken)
    // when all places are taken. A page posting in a loop is reported once, not at every post.
    Admission admit();
    // GUI thread, once the receivers of an admitted post have run: its place is now held by the tab
    // it opened (counted by set_open) or, when it opened none, free again.
    void delivered();
    // GUI thread: the tabs and batches opened from posts that are open and unsaved now.
    void set_open(int open);

    int open() const;
    // Posts admitted whose receivers have not run yet.
    int queued() const;
    // Every place is taken: the next post is refused.
    bool full() const;

    // What a refused post is told and the status bar shows while the gate is full.
    static QString busy_text(int limit);

private:
    mutable std::mutex m_mx;
    int m_limit;
    int m_queued = 0;
    int m_open = 0;
    bool m_refusing = false; // a post was refused since the last one admitted
};

} // namespace utils
