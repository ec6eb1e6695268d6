/*
 * Reads and writes a line's delivery text, answering "NQ" in place of the stored value while
 * is_nq() holds, and passes text_changed on as text_changed_q.
 */
#include "object/view/av_item/QuoteItemView.h"

#include "lib/orm/Record.h"

namespace object {

QuoteItemView::QuoteItemView() {
    connect(this, &AVItemView::text_changed, this, &QuoteItemView::text_changed_q);
}

QString QuoteItemView::delivery() const {
    return is_nq() ? QStringLiteral("NQ") : text_of(field(QStringLiteral("_delivery")));
}

void QuoteItemView::setDelivery(const QString& value) {
    write_guarded("delivery", [&] { store_and_mark(QStringLiteral("_delivery"), value); });
}

} // namespace object
