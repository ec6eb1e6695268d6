#pragma once
// The logger of the monitor window and its models.
#include "logger/Logger.h"

#include <QString>

namespace morvane::monitor {

inline vx::log::Logger& monitor_log() {
    return vx::log::get_logger(QStringLiteral("gui"));
}

} // namespace morvane::monitor
