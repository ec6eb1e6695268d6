/*
 * Turns supplier offers into stock lines, stores them without duplicates and picks lines for
 * quoting. convert_json_arr_to_obj_arr fills unsaved lines and puts unknown keys into extras();
 * update_or_create then takes `cert` from there, checks the price and updates or inserts the
 * matching row. save() stores a line with its waiting documents in one transaction, and
 * update_or_create calls it inside its own. is_lt builds on is_quotable, whose conditions
 * Item::is_in_stock repeats as a query, so those two have to change together.
 */
#include "object/models/InventoryItem.h"

#include "lib/orm/Connection.h"
#include "object/models/ItemDocument.h"
#include "object/models/ItemRules.h"
#include "object/models/ItemSettings.h"
#include "object/models/RFQItem.h"
#include "object/models/Today.h"
#include "object/view/av_item/ItemDocumentTable.h"
#include "utils/NumberText.h"

#include <QDate>
#include <QMetaProperty>

namespace object {

namespace {

// The fields update_or_create copies from an offer to its stored line. `_date` is left out on
// purpose of the update: a line that is found keeps its date. Six of these fields also form the
// match key, which is listed separately there, so a field added here is stored but does not tell
// offers apart.
const QStringList kStoredOfferFields{QStringLiteral("_pn"),       QStringLiteral("_price"),
                                     QStringLiteral("_location"), QStringLiteral("_supplier"),
                                     QStringLiteral("_remarks"),  QStringLiteral("_desc"),
                                     QStringLiteral("_cond"),     QStringLiteral("_cert_source"),
                                     QStringLiteral("_delivery"), QStringLiteral("_qty")};

} // namespace

void InventoryItem::save() {
    // Both facts are taken before anything is stored: saving gives the line and its documents
    // keys, after which new and old could no longer be told apart for the clean-up below.
    const std::vector<ItemDocument*> added = documents_table()->unsaved();
    const bool wasNew = !has_pk();
    try {
        orm::atomic([&] {
            orm::Record::save();
            // Checked like a document saved on its own, now that the line's row exists.
            for (ItemDocument* doc : added) {
                // The reference has to be set before full_clean, which would otherwise check a
                // document without its line.
                doc->set_value(QStringLiteral("_item"), pk());
                doc->full_clean();
                doc->save();
            }
        });
    } catch (...) {
        // Rolled back: nothing of it is stored, so nothing keeps a key of it.
        for (ItemDocument* doc : added) {
            doc->set_value(QStringLiteral("_item"), QVariant());
            doc->set_pk(QVariant());
        }
        // Only a line that was new loses its key; one stored earlier still has its row after the
        // rollback. The documents count as unsaved again, so a second save() picks them up.
        if (wasNew)
            set_pk(QVariant());
        throw;
    }
}

orm::ModelBuilder InventoryItem::describe() {
    orm::ModelBuilder b(QStringLiteral("InventoryItem"), QStringLiteral("inventory_item_rel"));
    // A stock line is two rows: the master fields live in Item's row, reached through `item_ptr`,
    // and the fields below in this table, which has its own key `_av_item_id`. Condition and
    // delivery take their defaults from settings through functions. The price default of 0 keeps
    // an unpriced line out of suggest() and makes is_quotable() false.
    b.parent(Item::staticMeta(), QStringLiteral("item_ptr"), QStringLiteral("item_ptr_id"))
        .text(QStringLiteral("_delivery"), QStringLiteral("delivery"))
        .default_fn(item_settings::bind(QStringLiteral("constants.delivery")))
        .auto_pk(QStringLiteral("_av_item_id"), QStringLiteral("id"))
        .floating(QStringLiteral("_price"), QStringLiteral("price"))
        .default_value(0)
        .text(QStringLiteral("_qty"), QStringLiteral("qty"))
        .default_value(QStringLiteral("0"))
        .date(QStringLiteral("_date"), QStringLiteral("date"))
        .default_fn([] { return QVariant(today()); })
        .text(QStringLiteral("_cond"), QStringLiteral("cond"))
        .null()
        .blank()
        .default_fn(item_settings::bind(QStringLiteral("constants.cond")))
        .text(QStringLiteral("_supplier"), QStringLiteral("supplier"))
        .null()
        .blank()
        .text(QStringLiteral("_location"), QStringLiteral("location"))
        .default_value(QStringLiteral("Partners"))
        .text(QStringLiteral("_remarks"), QStringLiteral("remarks"))
        .null()
        .blank()
        .text(QStringLiteral("_cert_source"), QStringLiteral("cert_source"))
        .null()
        .blank();
    return b;
}

std::vector<std::unique_ptr<InventoryItem>>
InventoryItem::convert_json_arr_to_obj_arr(const orm::Json& offers) {
    std::vector<std::unique_ptr<InventoryItem>> out;
    if (!offers.is_array())
        return out;
    for (const auto& offer : offers) {
        auto line = std::make_unique<InventoryItem>();
        if (offer.is_object()) {
            for (auto it = offer.begin(); it != offer.end(); ++it) {
                const orm::Json& v = it.value();
                // Skipped rather than set, so the field keeps the default of a new line.
                if (v.is_null() || (v.is_string() && v.get<std::string>().empty()))
                    continue;
                const QString key = QString::fromStdString(it.key());
                const QVariant value = orm::json_to_variant(v);
                if (key == QLatin1String("price")) {
                    // A text that spells no one price ("12.50 (MOQ 5)") stays as it came: the
                    // line shows it and storing it fails naming it, never with a made-up number.
                    const auto price = item_rules::parse_price(value);
                    // The price bypasses the property and goes straight into the field. A value
                    // that is neither a readable price nor a text leaves the field null.
                    line->set_value(QStringLiteral("_price"), price ? QVariant(*price)
                                                              : value.userType() == QMetaType::QString
                                                                  ? value
                                                                  : QVariant());
                    continue;
                }
                const QByteArray name = key.toUtf8();
                const int index = line->metaObject()->indexOfProperty(name.constData());
                // A key that names a read-only property is kept in extras() like an unknown one,
                // since setProperty could not store it.
                if (index >= 0 && line->metaObject()->property(index).isWritable()) {
                    QVariant v2 = value;
                    // A floating number meant for a text property is written out by float_text, so
                    // 5.0 arrives as "5.0" and not in Qt's own conversion.
                    if (line->metaObject()->property(index).userType() == QMetaType::QString &&
                        v.is_number_float())
                        v2 = utils::float_text(v.get<double>());
                    line->setProperty(name.constData(), v2);
                } else {
                    line->extras().insert(key, value);
                }
            }
        }
        // An element that is no object still gives a line, left at its defaults, so the result
        // matches the input position by position.
        out.push_back(std::move(line));
    }
    return out;
}

std::pair<std::unique_ptr<InventoryItem>, bool> InventoryItem::update_or_create(InventoryItem& line) {
    if (line.extras().contains(QStringLiteral("cert"))) {
        // Through the property, as a typed certificate: line feeds become blanks.
        const QVariant cert = line.extras().value(QStringLiteral("cert"));
        if (orm::is_null(cert))
            line.set_value(QStringLiteral("_cert_source"), QVariant());
        else
            line.setCert_source(utils::value_text(cert));
    }
    // The stored price counts: an "NQ" offer is matched and stored with its price 0.
    const auto price = item_rules::number_of(line.value(QStringLiteral("_price")));
    if (!price)
        throw orm::FieldError(QStringLiteral("Field '_price' expected a number but got '%1'.")
                                  .arg(line.value(QStringLiteral("_price")).toString())
                                  .toStdString());
    QHash<QString, QVariant> values;
    for (const QString& attr : kStoredOfferFields)
        values.insert(attr, line.value(attr));
    // The checked number and the part number from pn() replace the raw values, so the lock, the
    // search and the stored row all work with the same ones.
    values.insert(QStringLiteral("_price"), *price);
    values.insert(QStringLiteral("_pn"), line.pn());

    std::unique_ptr<InventoryItem> stored;
    bool created = false;
    orm::atomic([&] {
        // Serialises concurrent stores of the same offer until this transaction ends.
        QVariantList key;
        // These six fields have to be the same as in the filter below. The lock comes before the
        // search because a row lock cannot cover a row that does not exist yet: without it, two
        // calls could both find nothing and both insert.
        for (const QString& attr :
             {QStringLiteral("_pn"), QStringLiteral("_price"), QStringLiteral("_supplier"),
              QStringLiteral("_location"), QStringLiteral("_remarks"), QStringLiteral("_qty")})
            key << values.value(attr);
        orm::lock_key(QStringLiteral("offer"), key);
        auto q = objects();
        for (const QString& attr :
             {QStringLiteral("_pn"), QStringLiteral("_price"), QStringLiteral("_supplier"),
              QStringLiteral("_location"), QStringLiteral("_remarks"), QStringLiteral("_qty")})
            q.filter(attr, values.value(attr));
        // Two rows are enough to tell a single match from several. The row found stays locked
        // until the transaction ends.
        q.select_for_update().limit(2);
        auto found = orm::fetch<InventoryItem>(q);
        if (found.size() > 1)
            throw orm::MultipleObjectsReturned(
                "get() returned more than one InventoryItem -- it returned 2!");
        if (found.empty()) {
            stored = std::make_unique<InventoryItem>();
            created = true;
        } else {
            stored = std::move(found.front());
        }
        // For a line that was found, the six key fields are set to what they already match, and
        // the other four are refreshed. An offer with only a new delivery text therefore updates
        // its line, while one whose price went from 12.5 to 13 matches nothing and becomes a new
        // line.
        for (const QString& attr : kStoredOfferFields)
            stored->set_value(attr, values.value(attr));
        stored->save();
    });
    return {std::move(stored), created};
}

std::vector<std::unique_ptr<InventoryItem>> InventoryItem::suggest(const QString& pnPrefix) {
    auto q = objects();
    // The length comes first so that the closest match leads: for "AB1", part "AB1" is listed
    // before "AB12". The key settles the order of lines with the same date.
    q.filter(QStringLiteral("_pn__startswith"), pnPrefix.trimmed())
        .exclude(QStringLiteral("_price"), 0.0)
        .order_by({orm::asc(orm::Expr::length(orm::Expr::field(QStringLiteral("_pn")))),
                   orm::desc(orm::Expr::field(QStringLiteral("_date"))),
                   orm::desc(orm::Expr::field(QStringLiteral("pk")))})
        .limit(10);
    return orm::fetch<InventoryItem>(q);
}

void InventoryItem::get_desc() {
    const QVariant desc = value(QStringLiteral("_desc"));
    if (!orm::is_null(desc) && !desc.toString().isEmpty())
        return;
    auto rfqLine =
        orm::first<RFQItem>(RFQItem::objects().filter(QStringLiteral("_pn"), value(QStringLiteral("_pn"))));
    // Without such an RFQ line the description stays as it was. The value found is taken as it is,
    // even if it is empty too.
    if (rfqLine)
        set_value(QStringLiteral("_desc"), rfqLine->value(QStringLiteral("_desc")));
}

bool InventoryItem::is_quotable() const {
    const QVariant price = value(QStringLiteral("_price"));
    const auto number = item_rules::number_of(price);
    // Only null and 0 are turned away here; a price kept as text that reads as no number passes.
    if (orm::is_null(price) || (number && *number == 0))
        return false;
    const QVariant supplier = value(QStringLiteral("_supplier"));
    if (orm::is_null(supplier) || supplier.toString() == QLatin1String("partsbase"))
        return false;
    const QVariant cond = value(QStringLiteral("_cond"));
    if (orm::is_null(cond) || cond.toString().isEmpty())
        return false;
    const QVariant remarks = value(QStringLiteral("_remarks"));
    return orm::is_null(remarks) || !remarks.toString().contains(QLatin1String("suppliers available"));
}

std::optional<bool> InventoryItem::is_lt() const {
    const QVariant delivery = value(QStringLiteral("_delivery"));
    // No value means that the question does not arise, which callers have to keep apart from
    // false, a short lead time.
    if (!is_quotable() || orm::is_null(delivery) || delivery.toString().isEmpty())
        return std::nullopt;
    return item_rules::is_long_lead_time(delivery.toString());
}

} // namespace object
