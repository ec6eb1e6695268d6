/*
 * Sets ProformaInvoiceItem as the line type, keeps the customer order as a link under "_po" and
 * repeats the kind-change hook as text_changed_i.
 */
#include "object/view/av_trans/ProformaInvoiceView.h"

#include "object/models/POSC.h"
#include "object/models/ProformaInvoiceItem.h"

namespace object {

ProformaInvoiceView::ProformaInvoiceView() {
    init_items(record_kind<ProformaInvoiceItem>());
}

ProformaInvoiceView::~ProformaInvoiceView() = default;

void ProformaInvoiceView::emit_kind_changed() {
    emit text_changed_i();
}

void ProformaInvoiceView::setPo(QObject* po) {
    write_guarded("po", [&] {
        assign_link(QStringLiteral("_po"), po);
        set_changed();
    });
}

POSC* ProformaInvoiceView::po() {
    // The cast answers null for no link as well as for another type.
    return qobject_cast<POSC*>(load_link(QStringLiteral("_po")));
}

} // namespace object
