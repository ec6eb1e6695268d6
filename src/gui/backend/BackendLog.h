#pragma once
// What the back end's files share for logging: the loggers by the name each part logs under, the
// console lines of the document slots, and the boundary of the slots of the documents' views.
#include "logger/Boundary.h"
#include "logger/Logger.h"

#include <QString>
#include <iostream>
#include <utility>

namespace gui::backend {

inline vx::log::Logger& avtrans_log() {
    return vx::log::get_logger(QStringLiteral("avtrans"));
}
inline vx::log::Logger& backend_log() {
    return vx::log::get_logger(QStringLiteral("backend"));
}
inline vx::log::Logger& gui_log() {
    return vx::log::get_logger(QStringLiteral("gui"));
}
inline vx::log::Logger& plugin_log() {
    return vx::log::get_logger(QStringLiteral("plugin"));
}

// A line on standard output, flushed.
inline void say(const QString& line) {
    std::cout << line.toStdString() << std::endl;
}

// The slots' boundary of the documents' views: an error is logged and goes no further.
template <class Fn> void avtrans_guarded(const char* slot, Fn&& fn) {
    vx::log::guard_void(vx::log::log_only(avtrans_log()), slot, std::forward<Fn>(fn));
}

} // namespace gui::backend
