#include "object/models/ItemDocument.h"

#include "lib/orm/Connection.h"
#include "lib/orm/Query.h"
#include "logger/Logger.h"
#include "object/models/Item.h"
#include "object/models/ItemSettings.h"

#include <pqxx/pqxx>

namespace object {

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

qint64 ItemDocument::size() const {
    return m_deferred ? m_storedSize : DocumentView::size();
}

void ItemDocument::load_data() {
    if (!m_deferred || !has_pk())
        return;
    const pqxx::result r =
        orm::exec("SELECT data FROM document WHERE id = $1::integer", {pk().toString().toStdString()});
    if (r.empty())
        throw orm::DoesNotExist("ItemDocument matching query does not exist.");
    const pqxx::binarystring bytes(r[0][0]);
    set_value(QStringLiteral("_data"),
              QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())));
    m_deferred = false;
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
    load_data();
    orm::Record::full_clean(exclude, validateUnique);
}

void ItemDocument::save() {
    load_data();
    orm::Record::save();
}

std::vector<std::unique_ptr<ItemDocument>> ItemDocument::list_for_item(const QVariant& itemKey) {
    const pqxx::result r =
        orm::exec("SELECT id, name, octet_length(data), item_id, type, original_name FROM document "
                  "WHERE item_id = $1::integer ORDER BY id",
                  {itemKey.toString().toStdString()});
    std::vector<std::unique_ptr<ItemDocument>> out;
    out.reserve(r.size());
    for (const auto& row : r) {
        std::unique_ptr<ItemDocument> doc;
        {
            // A stored document takes no default: its type is the stored one, the settings are not read.
            const orm::LoadingScope loading(staticMeta());
            doc = std::make_unique<ItemDocument>();
        }
        doc->set_value(QStringLiteral("id"), row[0].as<int>());
        doc->set_value(QStringLiteral("_name"), QString::fromStdString(row[1].as<std::string>()));
        doc->set_value(QStringLiteral("_data"), QByteArray());
        doc->set_value(QStringLiteral("_item"), row[3].as<int>());
        doc->set_value(QStringLiteral("_type"), QString::fromStdString(row[4].as<std::string>()));
        doc->set_value(QStringLiteral("_original_name"), QString::fromStdString(row[5].as<std::string>()));
        doc->m_storedSize = row[2].as<qint64>();
        doc->m_deferred = true;
        out.push_back(std::move(doc));
    }
    return out;
}

} // namespace object
