/*
 * Turns an exception into text by rethrowing it, and sends a failure line to the outputs a policy
 * names. report_failure takes its message from exception_message, which relies on exception_text;
 * by default they read the exception being handled, so report_failure belongs inside a catch
 * block.
 */
#include "logger/Boundary.h"

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace vx::log {

ExceptionText exception_text(std::exception_ptr e) {
    if (!e)
        return {};
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        int status = 0;
        char* dem = abi::__cxa_demangle(typeid(ex).name(), nullptr, nullptr, &status);
        ExceptionText t{QString::fromUtf8(status == 0 && dem ? dem : typeid(ex).name()),
                        QString::fromUtf8(ex.what())};
        // __cxa_demangle returns malloc'ed memory, so it takes free; a null result is harmless
        // here.
        std::free(dem);
        return t;
    } catch (...) {
        return {QString(), QStringLiteral("unknown error")};
    }
}

QString exception_message(std::exception_ptr e) {
    const ExceptionText t = exception_text(std::move(e));
    return t.type.isEmpty() ? QStringLiteral("unknown error") : t.message;
}

void report_failure(const ErrorPolicy& policy, const char* slot) {
    const QString why = exception_message();
    if (policy.log)
        LOG_EXCEPTION(*policy.log, QStringLiteral("%1 failed: %2").arg(QLatin1String(slot), why));
    if (policy.standard_error) {
        const QByteArray line = QStringLiteral("%1 failed: %2\n").arg(QLatin1String(slot), why).toUtf8();
        std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
        std::fflush(stderr);
    }
    if (policy.show) {
        try {
            // A throw from the callback ends here; otherwise it would leave guard() from within
            // its own catch block.
            policy.show(why);
        } catch (...) {
        }
    }
}

} // namespace vx::log
