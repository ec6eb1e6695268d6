/*
 * Keeps two maps from a space name to its callbacks, one of single callbacks and one of begin/end
 * pairs, behind one mutex. Attaching appends to a space's list and creates the list on first use.
 * Notifying copies that list under the lock and then runs the copy unlocked. An Observer holds no
 * state itself, so a callback attached through one object is reached through another.
 */
#include "morvane/obj/Observer.h"

#include "logger/Logger.h"
#include "morvane/KeyError.h"

#include <iostream>
#include <map>
#include <mutex>
#include <vector>

namespace morvane {

namespace {

struct Registries {
    std::mutex mx;
    std::map<QString, std::vector<Subscriber>> subscriber_arr{{QStringLiteral("space"), {}}};
    std::map<QString, std::vector<BeginEndSubscriber>> begin_end_subscriber_arr{
        {QStringLiteral("space"), {}}};
};

// Never destroyed: bot threads may still insert while the process exits.
Registries& registries() {
    static Registries* r = new Registries;
    return *r;
}

vx::log::Logger& observer_logger() {
    static vx::log::Logger& lg = vx::log::get_logger(QStringLiteral("observer"));
    return lg;
}

std::vector<BeginEndSubscriber> pairs_of(const QString& space) {
    Registries& r = registries();
    std::lock_guard<std::mutex> g(r.mx);
    // Looked up with find, since operator[] would add an entry for an unknown space. Such a space
    // gives an empty list, so notify_begin() and notify_end() call nothing, where notify() throws.
    auto it = r.begin_end_subscriber_arr.find(space);
    return it == r.begin_end_subscriber_arr.end() ? std::vector<BeginEndSubscriber>() : it->second;
}

} // namespace

void Observer::attach(Subscriber subscriber, const QString& space) {
    Registries& r = registries();
    std::lock_guard<std::mutex> g(r.mx);
    r.subscriber_arr[space].push_back(std::move(subscriber));
}

void Observer::attach_begin_end(BeginEndSubscriber subscriber, const QString& space) {
    Registries& r = registries();
    std::lock_guard<std::mutex> g(r.mx);
    r.begin_end_subscriber_arr[space].push_back(std::move(subscriber));
}

void Observer::notify(const QString& space, const QVariantList& args) {
    LOG_WARNING(observer_logger(), QStringLiteral("Observing changes"));
    std::vector<Subscriber> subs;
    {
        Registries& r = registries();
        std::lock_guard<std::mutex> g(r.mx);
        auto it = r.subscriber_arr.find(space);
        if (it == r.subscriber_arr.end())
            throw KeyError(space, QStringLiteral("subscribers"));
        // The mutex is not recursive, so a callback that attaches would deadlock if the lock were
        // still held. What it adds is first called by the next notification.
        subs = it->second;
    }
    for (const Subscriber& s : subs)
        if (s)
            s(args);
}

void Observer::notify_begin(const QString& space, int row) {
    LOG_WARNING(observer_logger(), QStringLiteral("Observing begin"));
    for (const BeginEndSubscriber& p : pairs_of(space))
        if (p.begin)
            p.begin(row);
}

void Observer::notify_end(const QString& space) {
    LOG_WARNING(observer_logger(), QStringLiteral("Observing end"));
    // This is a fresh copy, not the one notify_begin() used: a pair attached between the two calls
    // gets its end without a begin.
    for (const BeginEndSubscriber& p : pairs_of(space))
        if (p.end)
            p.end();
}

void Observer::test() {
    std::cout << "Whayyy \n" << std::flush;
}

} // namespace morvane
