/*
 * Caches the current date per thread, with no locking needed.
 */
#include "object/models/Today.h"

#include <QDateTime>

namespace object {

QDate today() {
    thread_local QDate cached;
    thread_local qint64 validUntil = 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The second test catches a clock set back: a read at 5000 is valid from 5000 up to 6000.
    if (now >= validUntil || now < validUntil - 1000) {
        cached = QDate::currentDate();
        validUntil = now + 1000;
    }
    return cached;
}

} // namespace object
