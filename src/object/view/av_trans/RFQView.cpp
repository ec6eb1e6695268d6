#include "object/view/av_trans/RFQView.h"

#include "object/models/RFQItem.h"

namespace object {

RFQView::RFQView() {
    connect(this, &AVTransView::text_changed, this, &RFQView::text_changed_r);
    init_items(record_kind<RFQItem>());
}

RFQView::~RFQView() = default;

} // namespace object
