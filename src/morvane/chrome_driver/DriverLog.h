#pragma once
// The logger of the browser-driver layer: start-up, deployment, profile preferences and the fake
// driver all log under one name.
#include "logger/Logger.h"

#include <QString>

namespace morvane {

inline vx::log::Logger& driver_logger() {
    return vx::log::get_logger(QStringLiteral("undetected_chromedriver"));
}

} // namespace morvane
