#include "object/view/av_trans/OPOView.h"

#include "object/models/OPOItem.h"

namespace object {

OPOView::OPOView() {
    connect(this, &CommitView::text_changed_c, this, &OPOView::text_changed_p);
    init_items(record_kind<OPOItem>());
}

OPOView::~OPOView() = default;

} // namespace object
