#pragma once
// The logger of the Proton mail connection (the bridge's IMAP side and its web API).
#include "logger/Logger.h"

#include <QString>

namespace plugin::proton {

inline vx::log::Logger& proton_log() {
    return vx::log::get_logger(QStringLiteral("proton"));
}

} // namespace plugin::proton
