#include "object/view/av_item/RFQItemView.h"

#include "lib/orm/Record.h"
#include "utils/Utils.h"

namespace object {

RFQItemView::RFQItemView() {
    connect(this, &AVItemView::text_changed, this, &RFQItemView::text_changed_r);
}

QString RFQItemView::priority() const {
    if (!record().meta().find(QStringLiteral("_priority")))
        return QString();
    const QVariant v = field(QStringLiteral("_priority"));
    return orm::is_null(v) ? QString() : v.toString();
}

void RFQItemView::setPriority(const QString& value) {
    if (!record().meta().find(QStringLiteral("_priority")))
        return;
    setField(QStringLiteral("_priority"), utils::sanitize_value(value));
    set_changed();
}

void RFQItemView::setInventory_item(QObject* offer) {
    m_inventoryItem = offer;
    set_changed();
}

} // namespace object
