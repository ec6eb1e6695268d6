#pragma once
// The fixed waits of the site adapters, in one place so that tests and benchmarks can scale them.
//   plain(s)              a sleep of the bot's thread: it does not notice the bot's pause or abort
//   interruptible(p, s)   the scraper's _wait: held while the bot is paused, cut short by a pause
// The scale (1 by default) multiplies every wait; an observer, when set, sees every wait with the
// seconds the adapter asked for.
#include <functional>

namespace morvane {
class Scraper;
}

namespace plugin::providers::waits {

void plain(double seconds);
void interruptible(morvane::Scraper& page, double seconds);

void set_scale(double scale);
double scale();
using Observer = std::function<void(double seconds, bool interruptible)>;
void set_observer(Observer observer);

// Sets a scale (and optionally an observer) for the life of the object, then restores the old.
class ScopedScale {
public:
    explicit ScopedScale(double s, Observer observer = {});
    ~ScopedScale();
    ScopedScale(const ScopedScale&) = delete;
    ScopedScale& operator=(const ScopedScale&) = delete;

private:
    double m_old;
};

} // namespace plugin::providers::waits
