/*
 * Maps a stored file to its row in `document` and puts off reading the bytes. A listing leaves
 * `_data` unread and carries its length as an extra value; size() answers from that extra for as
 * long as the column is deferred, and from the base class otherwise. full_clean() holds back a
 * document whose stock line has no key yet.
 */
#include "object/models/ItemDocument.h"

#include "logger/Logger.h"
#include "object/models/Item.h"
#include "object/models/ItemSettings.h"

namespace object {

// The default of `_type` is bound while this runs, so the settings document must already be loaded
// when the class is declared.
orm::ModelBuilder ItemDocument::describe() {
    orm::ModelBuilder b(QStringLiteral("ItemDocument"), QStringLiteral("document"));
    b.auto_pk(QStringLiteral("id"), QStringLiteral("id"))
        .text(QStringLiteral("_name"), QStringLiteral("name"))
        .default_value(QString(QLatin1String("")))
        .binary(QStringLiteral("_data"), QStringLiteral("data"))
        .default_value(QByteArray(""))
        .reference(QStringLiteral("_item"), QStringLiteral("item_id"), QStringLiteral("InventoryItem"),
                   orm::OnDelete::Cascade, QStringLiteral("documents"))
        .text(QStringLiteral("_type"), QStringLiteral("type"))
        .default_fn(item_settings::bind(QStringLiteral("constants.document_types")))
        .text(QStringLiteral("_original_name"), QStringLiteral("original_name"))
        .default_value(QString(QLatin1String("")));
    return b;
}

QString ItemDocument::repr() const {
    return QStringLiteral("Document: %1 %2")
        .arg(value(QStringLiteral("_type")).toString(), value(QStringLiteral("_name")).toString());
}

namespace {
// Name shared by the annotation in list_for_item() and the lookup in size(); with a different name
// on either side, listed documents would show no size.
const QString kStoredSize = QStringLiteral("stored_size");
} // namespace

qint64 ItemDocument::size() const {
    return data_deferred() ? extras().value(kStoredSize).toLongLong() : DocumentView::size();
}

void ItemDocument::load_data() {
    orm::Record::load_deferred();
}

QByteArray ItemDocument::file_bytes() {
    try {
        load_data();
    } catch (const std::exception& e) {
        LOG_ERROR(
            django_log(),
            QStringLiteral("The file of %1 cannot be read: %2").arg(repr(), QString::fromUtf8(e.what())));
        return {};
    }
    return value(QStringLiteral("_data")).toByteArray();
}

void ItemDocument::full_clean(const QStringList& exclude, bool validateUnique) {
    // Once `_item` holds a key the flag has no effect and the ordinary check runs.
    if (m_waitsForItem && orm::is_null(value(QStringLiteral("_item")))) {
        // Its own faults first (name, file), then the wait for the item.
        QStringList without = exclude;
        // Keeps the empty item link from being reported by the column check in place of the
        // message thrown below.
        without << QStringLiteral("_item");
        orm::Record::full_clean(without, validateUnique);
        throw orm::ValidationError(
            QStringLiteral("The document is stored with its item: it is saved when the item is saved"));
    }
    orm::Record::full_clean(exclude, validateUnique);
}

std::vector<std::unique_ptr<ItemDocument>> ItemDocument::list_for_item(const QVariant& itemKey) {
    auto q = objects();
    // The database computes the length, so the size is known without transferring the file.
    q.filter(QStringLiteral("_item"), itemKey)
        .defer({QStringLiteral("_data")})
        .annotate(kStoredSize, orm::Expr::length(orm::Expr::field(QStringLiteral("_data"))),
                  orm::FieldType::BigInteger)
        .order_by({QStringLiteral("pk")});
    return orm::fetch<ItemDocument>(q);
}

} // namespace object
