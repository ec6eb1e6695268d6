#pragma once
// The boundary helpers of slots, queued calls and thread entries (no exception crosses Qt's event
// dispatch): the text of an exception, and the guard that runs a slot's body and turns any error
// into a log line with its trace (and a box, when the policy says so) and the slot's neutral answer.
#include "logger/Logger.h"

#include <QString>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace vx::log {

// The type and message of an exception.
struct ExceptionText {
    QString type;    // demangled ("orm::IntegrityError"); empty for an exception of no std::exception type
    QString message; // what(); "unknown error" for those
};
// Of the exception being handled by default; both empty without one.
ExceptionText exception_text(std::exception_ptr e = std::current_exception());
// Only the message, "unknown error" for an exception of no std::exception type.
QString exception_message(std::exception_ptr e = std::current_exception());

// What a guard does with an error: it logs "<slot> failed: <message>" with its trace on `log`
// (or, with `standard_error` set, writes that line alone to the standard error stream), then, when
// `show` is set, shows the message to the user (a box).
struct ErrorPolicy {
    Logger* log;
    std::function<void(const QString& message)> show; // empty: log only
    bool standard_error = false;
};
inline ErrorPolicy log_only(Logger& log) {
    return {&log, {}};
}
inline ErrorPolicy log_and_show(Logger& log, std::function<void(const QString& message)> show) {
    return {&log, std::move(show)};
}
// The line goes to the standard error stream in one write, past every logger and handler.
inline ErrorPolicy to_standard_error() {
    return {nullptr, {}, true};
}

// Called inside a catch block: logs and shows the error being handled as the policy says.
void report_failure(const ErrorPolicy& policy, const char* slot);

// Runs fn; any error is reported by the policy and the slot answers `fallback`.
template <class Fn, class R = std::invoke_result_t<Fn>>
R guard(const ErrorPolicy& policy, const char* slot, Fn&& fn, R fallback = R()) {
    try {
        return fn();
    } catch (...) {
        report_failure(policy, slot);
    }
    return fallback;
}

template <class Fn> void guard_void(const ErrorPolicy& policy, const char* slot, Fn&& fn) {
    try {
        fn();
    } catch (...) {
        report_failure(policy, slot);
    }
}

} // namespace vx::log
