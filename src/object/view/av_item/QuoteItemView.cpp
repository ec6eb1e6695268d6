#include "object/view/av_item/QuoteItemView.h"

#include "lib/orm/Record.h"

namespace object {

namespace {
QString text_of(const QVariant& v) {
    return orm::is_null(v) ? QString() : v.toString();
}
} // namespace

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
