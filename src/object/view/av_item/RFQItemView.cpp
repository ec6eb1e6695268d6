/*
 * Reads and writes a line's priority, remarks and certificate source in its record and holds the
 * stock offer in a member. Setters do their work inside write_guarded, and text_changed is passed
 * on as text_changed_r, the signal that these properties announce.
 */
#include "object/view/av_item/RFQItemView.h"

#include "lib/orm/Record.h"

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
    write_guarded("priority", [&] {
        if (!record().meta().find(QStringLiteral("_priority")))
            return;
        store_and_mark(QStringLiteral("_priority"), value);
    });
}

void RFQItemView::setInventory_item(QObject* offer) {
    write_guarded("inventory_item", [&] {
        // The QPointer does not own the offer and turns null when the offer is deleted. No field
        // is written here, so set_changed() is called directly.
        m_inventoryItem = offer;
        set_changed();
    });
}

QString RFQItemView::remarks() const {
    const QVariant v = field(QStringLiteral("_remarks"));
    return orm::is_null(v) ? QString() : v.toString();
}

void RFQItemView::setRemarks(const QString& value) {
    write_guarded("remarks", [&] { store_and_mark(QStringLiteral("_remarks"), value); });
}

QString RFQItemView::cert_source() const {
    if (is_nq())
        return QStringLiteral("None");
    const QVariant v = field(QStringLiteral("_cert_source"));
    return orm::is_null(v) ? QString() : v.toString();
}

void RFQItemView::setCert_source(const QString& value) {
    write_guarded("cert_source", [&] { store_and_mark(QStringLiteral("_cert_source"), value); });
}

} // namespace object
