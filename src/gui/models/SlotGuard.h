#pragma once
// The catch at the boundary of the models' slots: an error is logged on the models' logger and
// the slot answers its default; nothing leaves a slot called from QML.
#include "gui/models/BasicModel.h"
#include "logger/Logger.h"

#include <exception>
#include <utility>

namespace gui {

template <class Fn, class R = std::invoke_result_t<Fn>>
R guard_slot(const char* slot, Fn&& fn, R fallback = R()) {
    try {
        return fn();
    } catch (const std::exception& e) {
        LOG_EXCEPTION(models_log(),
                      QStringLiteral("%1 failed: %2").arg(QLatin1String(slot), QString::fromUtf8(e.what())));
    } catch (...) {
        LOG_ERROR(models_log(), QStringLiteral("%1 failed").arg(QLatin1String(slot)));
    }
    return fallback;
}

template <class Fn> void guard_void_slot(const char* slot, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        LOG_EXCEPTION(models_log(),
                      QStringLiteral("%1 failed: %2").arg(QLatin1String(slot), QString::fromUtf8(e.what())));
    } catch (...) {
        LOG_ERROR(models_log(), QStringLiteral("%1 failed").arg(QLatin1String(slot)));
    }
}

} // namespace gui
