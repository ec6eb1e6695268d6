#include "object/view/customer/CompanyView.h"

namespace object {

CompanyView::CompanyView() {
    connect(this, &Viewtify::has_changed_signal, this, &CompanyView::text_changed);
}

} // namespace object
