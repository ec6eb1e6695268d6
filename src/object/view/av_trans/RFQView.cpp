/*
 * Sets RFQItem as the line type and repeats the level-change hook as text_changed_r.
 */
#include "object/view/av_trans/RFQView.h"

#include "object/models/RFQItem.h"

namespace object {

RFQView::RFQView() {
    init_items(record_kind<RFQItem>());
}

RFQView::~RFQView() = default;

void RFQView::emit_level_changed() {
    emit text_changed_r();
}

} // namespace object
