/*
 * Answers each progress call with one debug line and shows nothing. The FlexibleClass methods pass
 * their own name and arguments to attempted(), which renders the arguments through repr() as a
 * Python-style tuple and logs the result. No progress is stored between calls, so they need no
 * particular order.
 */
#include "utils/Progress.h"

#include "logger/Logger.h"

#include <QStringList>

namespace utils {

namespace {

QString repr(const QVariant& v) {
    switch (v.userType()) {
    case QMetaType::QString: {
        QString s = v.toString();
        // Backslashes are doubled before quotes are escaped; the other way round, the backslash
        // added for a quote would be doubled too. The text it's becomes 'it\'s'.
        s.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('\''), QStringLiteral("\\'"));
        return QLatin1Char('\'') + s + QLatin1Char('\'');
    }
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return v.isValid() ? v.toString() : QStringLiteral("None");
    }
}

void attempted(const char* name, const QVariantList& args) {
    static vx::log::Logger& l = vx::log::get_logger(QStringLiteral("issue"));
    // Checked first, so that a disabled debug level costs no formatting of the arguments.
    if (!l.isEnabledFor(vx::log::Level::DEBUG))
        return;
    QStringList parts;
    for (const QVariant& a : args)
        parts << repr(a);
    // A single argument gets a trailing comma, as in ('a.pdf',), which tells a one-element tuple
    // from plain brackets; no arguments give ().
    const QString tuple = parts.size() == 1
                              ? QLatin1Char('(') + parts[0] + QStringLiteral(",)")
                              : QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    LOG_DEBUG(
        l, QStringLiteral("Attempted to call %1 with args: %2 and kwargs: {}, but we replaced the function "
                          "with a flexible class which has all methods")
               .arg(QString::fromLatin1(name), tuple));
}

} // namespace

void FlexibleClass::show_progress(int max, const QString& title, bool is_cancellable) {
    attempted("show_progress", {max, title, is_cancellable});
}
void FlexibleClass::inc_progress() {
    attempted("inc_progress", {});
}
void FlexibleClass::finish_progress(const QString& function_name, const QVariant& /*output*/) {
    attempted("finish_progress", {function_name});
}
void FlexibleClass::complete_progress_save_msg(const QString& path) {
    attempted("complete_progress_save_msg", {path});
}
void FlexibleClass::complete_progress_error_save_pdf_msg(const QString& path, const QString& error_text) {
    attempted("complete_progress_error_save_pdf_msg", {path, error_text});
}
void FlexibleClass::complete_progress_no_excel_in_system(const QString& path) {
    attempted("complete_progress_no_excel_in_system", {path});
}

} // namespace utils
