#pragma once
// Insert notifications per record space: a table model that shows one space registers a pair of
// callbacks (before an insert, with the row after which the record goes; after it) and the record
// store calls them around every add. A second, single-callback registry (attach/notify) is kept
// for other subscribers.
//
// The registries are process-wide (shared by every Observer and by the store) and have a lock of
// their own. A notification copies the space's list under that lock and calls the subscribers
// after releasing it, in registration order, on the notifying thread; a subscriber may register
// further subscribers meanwhile. A subscriber that throws stops the notification and the error
// reaches the notifier. Logs go to the logger "observer".
#include <QString>
#include <QVariantList>
#include <functional>

namespace morvane {

using Subscriber = std::function<void(const QVariantList& args)>;

struct BeginEndSubscriber {
    std::function<void(int row)> begin; // before the insert: the row the new record follows
    std::function<void()> end;          // after the insert
};

class Observer {
public:
    Observer() = default;
    virtual ~Observer() = default;

    void attach(Subscriber subscriber, const QString& space);
    void attach_begin_end(BeginEndSubscriber subscriber, const QString& space);

    // Logs "Observing changes" (warning), then calls every subscriber of the space with args.
    // A space nobody attached to (other than the initial "space") throws KeyError.
    void notify(const QString& space, const QVariantList& args = {});
    // Log "Observing begin" / "Observing end" (warning), then call the pairs of the space.
    void notify_begin(const QString& space, int row);
    void notify_end(const QString& space);

    // Writes "Whayyy " to standard output.
    void test();
};

} // namespace morvane
