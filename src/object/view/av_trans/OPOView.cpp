/*
 * Sets OPOItem as the line type and repeats the kind-change hook as text_changed_p.
 */
#include "object/view/av_trans/OPOView.h"

#include "object/models/OPOItem.h"

namespace object {

OPOView::OPOView() {
    init_items(record_kind<OPOItem>());
}

OPOView::~OPOView() = default;

void OPOView::emit_kind_changed() {
    emit text_changed_p();
}

} // namespace object
