/*
 * Repeats the base's has_changed_signal as text_changed and sends the view's log lines to the
 * "customer" logger.
 */
#include "object/view/customer/CompanyView.h"

#include "logger/Logger.h"

namespace object {

CompanyView::CompanyView() {
    connect(this, &Viewtify::has_changed_signal, this, &CompanyView::text_changed);
}

vx::log::Logger& CompanyView::view_log() const {
    static vx::log::Logger& l = vx::log::get_logger(QStringLiteral("customer"));
    return l;
}

} // namespace object
