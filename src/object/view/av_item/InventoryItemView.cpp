/*
 * Adds the stock and offer fields to an item line and keeps a table of the documents attached to
 * it. The plain text fields share one pattern, text_of when read and store_and_mark inside
 * write_guarded when written, while the date is parsed before it is stored. The document table is
 * created with the line and filled when fetchDocuments() is called, which needs the line's stored
 * key.
 */
#include "object/view/av_item/InventoryItemView.h"

#include "lib/orm/Record.h"
#include "logger/Logger.h"
#include "object/models/ItemDocument.h"
#include "object/view/av_item/ItemDocumentTable.h"
#include "utils/DateParser.h"
#include "utils/Utils.h"

#include <QDate>

namespace object {

// The table gets the line as its QObject parent and is deleted with it.
InventoryItemView::InventoryItemView() : m_documentsModel(new ItemDocumentTable(this)) {
    // The base class announces changes through text_changed, but the properties declared here
    // notify through text_changed_ir. Without this forwarding, QML bindings to delivery, date and
    // the others would keep showing old values.
    connect(this, &AVItemView::text_changed, this, &InventoryItemView::text_changed_ir);
}

InventoryItemView::~InventoryItemView() = default;

QString InventoryItemView::delivery() const {
    return text_of(field(QStringLiteral("_delivery")));
}
void InventoryItemView::setDelivery(const QString& value) {
    write_guarded("delivery", [&] { store_and_mark(QStringLiteral("_delivery"), value); });
}
QString InventoryItemView::supplier() const {
    return text_of(field(QStringLiteral("_supplier")));
}
void InventoryItemView::setSupplier(const QString& value) {
    write_guarded("supplier", [&] { store_and_mark(QStringLiteral("_supplier"), value); });
}
QString InventoryItemView::cert_source() const {
    return text_of(field(QStringLiteral("_cert_source")));
}
void InventoryItemView::setCert_source(const QString& value) {
    write_guarded("cert_source", [&] { store_and_mark(QStringLiteral("_cert_source"), value); });
}
QString InventoryItemView::location() const {
    return text_of(field(QStringLiteral("_location")));
}
void InventoryItemView::setLocation(const QString& value) {
    write_guarded("location", [&] { store_and_mark(QStringLiteral("_location"), value); });
}
QString InventoryItemView::remarks() const {
    return text_of(field(QStringLiteral("_remarks")));
}
void InventoryItemView::setRemarks(const QString& value) {
    write_guarded("remarks", [&] { store_and_mark(QStringLiteral("_remarks"), value); });
}

QString InventoryItemView::date() const {
    const QVariant v = field(QStringLiteral("_date"));
    if (v.userType() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    if (v.userType() == QMetaType::QDateTime)
        return v.toDateTime().date().toString(QStringLiteral("yyyy-MM-dd"));
    return text_of(v);
}

// A text the parser rejects throws and is refused before the stored date is touched.
void InventoryItemView::setDate(const QString& value) {
    write_guarded("date", [&] {
        QVariant stored;
        try {
            stored = utils::date_field_manager(utils::sanitize_value(value));
        } catch (const std::exception& e) {
            refuse_write("date", QStringLiteral("Date refused: ") + QString::fromUtf8(e.what()));
            return;
        }
        // A parsed result in ISO form is stored as a real QDate, which date() formats again on
        // reading. A null result is stored as no date, and a result that is not valid ISO stays as
        // the parser returned it.
        if (!orm::is_null(stored)) {
            const QDate d = QDate::fromString(stored.toString(), Qt::ISODate);
            if (d.isValid())
                stored = d;
        }
        store_field(QStringLiteral("_date"), stored);
        set_changed();
    });
}

QObject* InventoryItemView::documents_model() const {
    return m_documentsModel;
}

void InventoryItemView::fetchDocuments() {
    const QVariant key = field(QStringLiteral("_av_item_id"));
    if (orm::is_null(key)) {
        // Documents added to the new line stay; they are stored with its first save.
        LOG_WARNING(avitem_log(),
                    QStringLiteral("Documents of a stock line that was never saved cannot be listed"));
        return;
    }
    try {
        m_documentsModel->replace_stored(ItemDocument::list_for_item(key));
    } catch (const std::exception& e) {
        // The stored documents are taken out when the list cannot be read, so the table shows no
        // outdated rows. replace_stored still keeps the documents that were added and not yet
        // saved.
        m_documentsModel->replace_stored({});
        LOG_ERROR(avitem_log(), QStringLiteral("Documents cannot be listed: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace object
