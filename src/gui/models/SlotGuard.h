#pragma once
// The catch at the boundary of the models' slots: an error is logged on the models' logger and
// the slot answers its default; nothing leaves a slot called from QML.
#include "gui/models/BasicModel.h"
#include "logger/Boundary.h"
#include "logger/Logger.h"

#include <exception>
#include <utility>

namespace gui {

template <class Fn, class R = std::invoke_result_t<Fn>>
R guard_slot(const char* slot, Fn&& fn, R fallback = R()) {
    return vx::log::guard(vx::log::log_only(models_log()), slot, std::forward<Fn>(fn), std::move(fallback));
}

template <class Fn> void guard_void_slot(const char* slot, Fn&& fn) {
    vx::log::guard_void(vx::log::log_only(models_log()), slot, std::forward<Fn>(fn));
}

} // namespace gui
