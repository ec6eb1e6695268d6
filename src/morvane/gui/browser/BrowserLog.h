#pragma once
// The logger of the browser windows (the embedded browser and the window management).
#include "logger/Logger.h"

#include <QString>

namespace morvane {

inline vx::log::Logger& browser_logger() {
    return vx::log::get_logger(QStringLiteral("Browser QT"));
}

} // namespace morvane
