/*
 * Adds the order link and the two flags to the commercial document; each setter stores inside
 * write_guarded, then marks the change, which CommitView announces through emit_kind_changed.
 */
#include "object/view/av_trans/InvoiceView.h"

#include "object/models/InvoiceItem.h"
#include "object/models/POSC.h"

namespace object {

InvoiceView::InvoiceView() {
    init_items(record_kind<InvoiceItem>());
}

InvoiceView::~InvoiceView() = default;

void InvoiceView::emit_kind_changed() {
    emit text_changed_i();
}

void InvoiceView::setPo(QObject* po) {
    write_guarded("po", [&] {
        assign_link(QStringLiteral("_po"), po);
        set_changed();
    });
}

POSC* InvoiceView::po() {
    // The cast also gives null when the linked object is no POSC, so callers must test the result.
    return qobject_cast<POSC*>(load_link(QStringLiteral("_po")));
}

void InvoiceView::setPaid(bool value) {
    write_guarded("paid", [&] {
        store_attr(QStringLiteral("_paid"), value);
        set_changed();
    });
}

void InvoiceView::setIs_shipped(bool value) {
    write_guarded("is_shipped", [&] {
        store_attr(QStringLiteral("_is_shipped"), value);
        set_changed();
    });
}

} // namespace object
