// DBObjectManager: part-number suggestions, filling a document line from an offer, the lookup
// tables of one part number's offers and lines, and the quote-sheet preselection of the
// inventory export table. All on the GUI thread; the lookup tables load in the background.
#include "gui/backend/Backend.h"
#include "gui/backend/DBObjectManagerPrivate.h"
#include "gui/backend/ManagerKinds.h"
#include "lib/orm/Query.h"
#include "logger/Logger.h"
#include "object/models/InventoryItem.h"
#include "object/view/QmlHandOver.h"
#include "object/view/Viewtify.h"
#include "utils/Data.h"

#include <QRegularExpression>
#include <QSet>
#include <stdexcept>

namespace gui::backend {

namespace {

// Row limit for the first load of a lookup table, handed to read_all(); later loads of the same
// table go through its proxy with the page size below.
constexpr qint64 kFirstLookupLimit = 999999;
constexpr int kLookupReloadPageSize = 9999;
constexpr int kPreselectionKeyLimit = 1500;

// Turns the QObject that QML passes into the table type the fill methods need. A null pointer
// fails the cast just as a foreign object does, so both end in the exception and callers can use
// the reference unchecked.
BasicTable& line_table(QObject* table) {
    auto* t = qobject_cast<BasicTable*>(table);
    if (!t)
        throw std::invalid_argument("The lines to fill are no line table");
    return *t;
}

// The first load and the reload of a lookup table both build their filter here, so they select by
// the same field.
QVariantMap pn_filter(const QString& pn) {
    return {{QStringLiteral("_pn"), pn}};
}

// Whether an offer's quantity tells nothing about the stock: absent, "out of stock" (any letter
// case), "[]", or the number 0 or 99999 (a number only; a text "0" is a quantity).
bool unknown_quantity(const QVariant& qty) {
    // A null variant of a text type has to be caught here: its text form is empty, which the
    // default branch would take for a quantity.
    if (!qty.isValid() || qty.isNull())
        return true;
    switch (qty.userType()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return qty.toDouble() == 0 || qty.toDouble() == 99999;
    default: {
        const QString text = qty.toString();
        return text.compare(QLatin1String("out of stock"), Qt::CaseInsensitive) == 0 ||
               text == QLatin1String("[]");
    }
    }
}

} // namespace

// Each suggestion is a pair of display text and primary key; the key is what
// setTransItemsTableByPk() needs to load the chosen offer.
QVariantList DBObjectManager::suggestPn(const QString& pn_prefix) const {
    if (pn_prefix.isEmpty())
        return {};
    QVariantList out;
    for (const auto& offer : object::InventoryItem::suggest(pn_prefix)) {
        // A null field still takes its place as "None", so the text keeps its shape: "AB12, 10.00$
        // NE supplier: None, location: None ".
        const QString text = py_text(offer->pn()) + QStringLiteral(", ") + py_text(offer->price()) +
                             QStringLiteral("$ ") + py_text(offer->cond()) + QStringLiteral(" supplier: ") +
                             py_text(offer->supplier()) + QStringLiteral(", location: ") +
                             py_text(offer->location()) + QLatin1Char(' ');
        // The explicit QVariant keeps the pair together as one element; appending the bare
        // QVariantList would splice its two values into the outer list.
        out.append(QVariant(QVariantList{text, offer->record().pk()}));
    }
    return out;
}

void DBObjectManager::setTransItemsTableByPk(QObject* table, int index, const QString& pk,
                                             bool ctrl_pressed) {
    BasicTable& lines = line_table(table);
    bool ok = false;
    // Blanks around the key are accepted, so " 42 " gives 42. An empty text or "42a" fails the
    // conversion and is reported like a missing offer, without a query.
    const qlonglong key = pk.trimmed().toLongLong(&ok);
    if (!ok)
        throw orm::DoesNotExist(QStringLiteral("No offer has the key '%1'").arg(pk).toStdString());
    std::unique_ptr<object::InventoryItem> offer =
        orm::get<object::InventoryItem>(object::InventoryItem::objects().filter(QStringLiteral("pk"), key));
    // A false answer comes before any cell is written, so the offer can be freed here with nothing
    // in the line pointing to it.
    if (!set_table_item(lines, index, *offer, ctrl_pressed))
        return;
    // The line links the offer: it keeps it as long as it lives.
    if (QObject* line = lines.object_at(index)) {
        // The parent is set before release(): once the unique_ptr lets go, the line must already
        // be the one that deletes the offer.
        offer->setParent(line);
        object::hand_to_qml(offer.release());
    }
}

// Works in two phases: the row check and the price, which can refuse the offer, come first, and
// the cells are written after that. Condition, delivery, certificate and description are written
// only when the offer has something to give, so a blank field of the offer never wipes the line's
// value. The line receives a pointer to `item`, not a copy, so `item` must live as long as that
// link. False means the broker price failed and the user has been told.
bool DBObjectManager::set_table_item(BasicTable& table, int index, object::InventoryItem& item,
                                     bool use_original_price) {
    if (index < 0 || index >= table.rowCount())
        throw std::out_of_range(QStringLiteral("The line table has no row %1").arg(index).toStdString());
    // This is the quantity of the line, not the offer's stock; the broker price is worked out for
    // it.
    const QVariant qty = table.get_data_by_header(index, QStringLiteral("qty"));
    // The price comes first: a line never gets the offer's part number with its old price.
    QString price;
    // The original price goes over as it is. A computed one is written with two decimals, so 12.5
    // becomes "12.50".
    if (use_original_price) {
        price = item.price();
    } else {
        // The settings lookup is inside the try as well: settings_at() throws when the path is
        // missing, and that should refuse the line with a message just as a failed calculation
        // does.
        try {
            const QVariant min_value = settings_at(
                {QStringLiteral("issuing"), QStringLiteral("quote"), QStringLiteral("min_line_item_cost")});
            price = QString::number(utils::calc_broker_price(item.price(), qty, min_value), 'f', 2);
        } catch (...) {
            const QString error = current_error_text();
            LOG_EXCEPTION(manager_log(),
                          QStringLiteral("The broker price of the offer cannot be computed: ") + error);
            m_b.show_error(QStringLiteral("Cannot compute the broker price for this line"), error);
            return false;
        }
    }
    table.set_data_by_header(index, item.pn(), QStringLiteral("pn"));
    const QString offer_desc = item.desc();
    // The stripped copy serves only the test, so a description of nothing but blanks counts as
    // none while a real one is written with its spacing. A description already in the line wins
    // over the offer's.
    QString blank_free = offer_desc;
    blank_free.remove(QRegularExpression(QStringLiteral("\\s")));
    if (!blank_free.isEmpty() && table.get_data_by_header(index, QStringLiteral("desc")).toString().isEmpty())
        table.set_data_by_header(index, offer_desc, QStringLiteral("desc"));
    table.set_data_by_header(index, price, QStringLiteral("price"));
    table.set_data_by_header(index, QVariant::fromValue<QObject*>(&item), QStringLiteral("inventory_item"));
    if (!item.cond().isEmpty())
        table.set_data_by_header(index, item.cond(), QStringLiteral("cond"));
    const QString delivery = utils::universal_delivery_to_local_converter(item.delivery());
    if (!delivery.isEmpty())
        table.set_data_by_header(index, delivery, QStringLiteral("delivery"));
    // The converter may have no local form for the source; the line then keeps the certificate it
    // had.
    if (!item.cert_source().isEmpty())
        if (const auto cert = utils::universal_cert_to_local_converter(item.cert_source());
            cert && !cert->isEmpty())
            table.set_data_by_header(index, *cert, QStringLiteral("cert_source"));
    return true;
}

// Marks the line only when get_quotable() finds nothing for the part number. In the other case the
// condition is left alone, so an "NQ" written earlier is not taken back here.
void DBObjectManager::setTransItemsTableNQ(QObject* table, int index, const QString& pn) {
    BasicTable& lines = line_table(table);
    if (object::Item::get_quotable(pn).empty())
        lines.set_data_by_header(index, QStringLiteral("NQ"), QStringLiteral("cond"));
}

// The table is built on the first call and refilled for each later part number, so callers get the
// same proxy again and a view bound to it need not be rebound. The manager keeps ownership.
SortProxyModel* DBObjectManager::getAVItemInventoryList(const QString& pn) {
    if (!m_tempInventory) {
        const std::optional<object::RecordKind> kind = line_kind(QStringLiteral("inventory"));
        auto t = make_table(*kind, QString(), QStringLiteral("temp_inventory"));
        object::ModelList::ReadArgs args;
        args.limit = kFirstLookupLimit;
        args.django_filters = pn_filter(pn);
        t->list->read_all(args);
        // Stored only after read_all() has returned: if building or loading throws, the member
        // stays empty and the next call starts afresh.
        m_tempInventory = std::move(t);
    } else {
        m_tempInventory->proxy->readAll(0, kLookupReloadPageSize, pn_filter(pn), {});
    }
    return m_tempInventory->proxy.get();
}

// Null until the first inventory lookup has succeeded.
SortProxyModel* DBObjectManager::temp_inventory_table() const {
    return m_tempInventory ? m_tempInventory->proxy.get() : nullptr;
}

// Keeps one table per label, each with its own proxy, so a lookup of one kind leaves the rows of
// the others in place.
SortProxyModel* DBObjectManager::getAVItemTransList(const QString& pn, const QString& transLabel) {
    auto it = m_tempTrans.find(transLabel);
    if (it == m_tempTrans.end()) {
        const std::optional<object::RecordKind> kind = line_kind(transLabel);
        if (!kind)
            throw std::invalid_argument(
                QStringLiteral("There are no lines of the kind '%1'").arg(transLabel).toStdString());
        auto t = make_table(*kind, QString(), QStringLiteral("temp_") + transLabel);
        object::ModelList::ReadArgs args;
        args.limit = kFirstLookupLimit;
        args.django_filters = pn_filter(pn);
        t->list->read_all(args);
        // Entered in the map only once it is loaded, so a failed first lookup leaves no half-built
        // table under the label.
        it = m_tempTrans.emplace(transLabel, std::move(t)).first;
    } else {
        it->second->proxy->readAll(0, kLookupReloadPageSize, pn_filter(pn), {});
    }
    return it->second->proxy.get();
}

// A snapshot of borrowed pointers: a label looked up afterwards is missing from a map fetched
// earlier.
std::map<QString, SortProxyModel*> DBObjectManager::temp_trans_table_dict() const {
    std::map<QString, SortProxyModel*> out;
    for (const auto& [label, t] : m_tempTrans)
        out.emplace(label, t->proxy.get());
    return out;
}

// Returns proxy row numbers, which fit only the order and filter the table has now. The values to
// be replaced for these rows go to m_preselected under the record's primary key, which does not
// depend on the row.
QVariantList DBObjectManager::getQuotableItemsIndices() {
    SortProxyModel* proxy = export_table_proxy(QStringLiteral("inventory"));
    if (!proxy)
        throw std::invalid_argument(
            "'DBObjectManager' object has no attribute 'inventory_export_table_proxy'");
    std::map<QString, Preselected> preselected;
    QSet<QString> keys;
    QVariantList rows;
    const int count = proxy->rowCount();
    for (int row = 0; row < count; ++row) {
        // The test runs before a row is taken and uses "greater than", so with 1500 keys one more
        // row can still be added and the scan ends at 1501.
        if (keys.size() > kPreselectionKeyLimit)
            break;
        auto* offer = qobject_cast<object::InventoryItem*>(proxy->getItemByIndex(row));
        if (!offer || !offer->is_quotable())
            continue;
        // An unknown lead time is treated like a long one; only a definite false lets the offer
        // through.
        const std::optional<bool> long_lead_time = offer->is_lt();
        if (!long_lead_time || *long_lead_time)
            continue;
        // Part number and condition together identify a quote line, for example "AB12 NE". The
        // first suitable row with a key wins and later ones are skipped.
        const QString key = py_text(offer->pn()) + QLatin1Char(' ') + py_text(offer->cond());
        if (keys.contains(key))
            continue;
        // The description and quantity the quote sheet would use, worked out on a copy.
        object::InventoryItem probe;
        probe.record().assign_fields(offer->record());
        probe.get_desc();
        const QString desc = probe.desc();
        if (desc.isEmpty())
            continue;
        Preselected values;
        values.record = offer;
        // Only what differs from the record is stored; an unset value means the record's own
        // applies. A quantity of 99999 is replaced by "99", while 5 leaves `qty` unset.
        if (desc != offer->desc())
            values.desc = desc;
        if (unknown_quantity(offer->record().value(QStringLiteral("_qty"))))
            values.qty = QStringLiteral("99");
        if (values.desc || values.qty)
            preselected.emplace(offer->record().pk().toString(), values);
        // The key is taken only now, after the description test, so a row without a description
        // does not block a later row of the same part and condition.
        keys.insert(key);
        rows.append(row);
    }
    // Replaced as a whole at the end: an exception during the scan leaves the previous
    // preselection intact, and no entry of an earlier run survives a successful one.
    m_preselected = std::move(preselected);
    return rows;
}

} // namespace gui::backend
