// DBObjectManager: the information rows of a part number (its offers and the quotes given for
// it) shown in the tooltips of the line table, and the stock reconciliation that marks offers
// whose location also holds stock wanted by customer POs not invoiced yet. On the GUI thread; the
// rows are cached per part number (PnInfoCache), the bot-engine search removes entries.
#include "gui/backend/DBObjectManagerPrivate.h"
#include "gui/backend/ManagerKinds.h"
#include "lib/orm/Query.h"
#include "logger/Logger.h"
#include "object/models/Customer.h"
#include "object/models/InventoryItem.h"
#include "object/models/POItem.h"
#include "object/models/QuoteItem.h"
#include "object/view/av_trans/AVTransView.h"

#include <QDateTime>
#include <QSet>
#include <QTextStream>
#include <algorithm>
#include <cstdio>

namespace gui::backend {

namespace {

// Offers with exactly this location count as held at their supplier. The comparison is
// case-sensitive and untrimmed, here and in getAVItemInfoList.
const QString kPartners = QStringLiteral("Partners");

// A text as the rows carry it: no value for a null text.
QVariant value_of(const QString& text) {
    // Only a null text becomes the nullptr variant that absent() recognises; an empty text that is
    // not null stays a text.
    return text.isNull() ? QVariant::fromValue(nullptr) : QVariant(text);
}

// True for each form a missing value can take here: an invalid variant, a null one, or the nullptr
// that value_of stores.
bool absent(const QVariant& v) {
    return !v.isValid() || v.isNull() || v.userType() == QMetaType::Nullptr;
}

// Builds the columns that offers and quote lines share. info_rows adds location, supplier and
// date, whose source differs between the two.
QVariantMap line_row(const object::AVItemView& line) {
    QVariantMap row;
    row.insert(QStringLiteral("pn"), value_of(line.pn()));
    row.insert(QStringLiteral("desc"), value_of(line.desc()));
    row.insert(QStringLiteral("cond"), value_of(line.cond()));
    row.insert(QStringLiteral("delivery"), line.property("delivery"));
    row.insert(QStringLiteral("cert_source"), line.property("cert_source"));
    row.insert(QStringLiteral("price"), value_of(line.price()));
    row.insert(QStringLiteral("qty"), value_of(line.qty()));
    row.insert(QStringLiteral("pk"), line.record().pk());
    // These two were read as dynamic properties, so a null text in them has not passed through
    // value_of yet. Values of another type are left as they are.
    for (const char* key : {"delivery", "cert_source"}) {
        const QString k = QString::fromLatin1(key);
        if (row.value(k).userType() == QMetaType::QString)
            row.insert(k, value_of(row.value(k).toString()));
    }
    return row;
}

// Formats the map for the console output only, for example {'A1': ['100-1', '100-2']}; an empty
// map gives {}.
QString location_dict_text(const std::map<QString, QStringList>& map) {
    QStringList entries;
    for (const auto& [location, pns] : map) {
        QStringList quoted;
        for (const QString& pn : pns)
            quoted << QLatin1Char('\'') + pn + QLatin1Char('\'');
        // Both values go into one arg() call, so a "%2" inside a location name is not taken for
        // the second placeholder.
        entries << QStringLiteral("'%1': [%2]").arg(location, quoted.join(QStringLiteral(", ")));
    }
    return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace

// Names the place where stock counts as held: location "A1" gives "A1"; a blank location or
// "Partners" with supplier "S1" gives "S1"; with no supplier either it gives "Unknown_Supplier".
// The wanted places and the stock rows must both go through this function, or they would not meet
// under the same name.
QString DBObjectManager::effective_location(const QVariant& location, const QVariant& supplier) {
    const QString loc = absent(location) ? QString() : location.toString();
    // Trimming serves only the blank test; the location is returned with its spaces, so " A1" and
    // "A1" are different places.
    if (!loc.trimmed().isEmpty() && loc != kPartners)
        return loc;
    const QString sup = absent(supplier) ? QString() : supplier.toString();
    return sup.isEmpty() ? QStringLiteral("Unknown_Supplier") : sup;
}

// The label "inventory" gives the offers in key order; any other label gives the quote lines,
// oldest first. Without include_location the location is the text "None", which absent() does not
// treat as missing.
QVariantList DBObjectManager::info_rows(const QString& pn, const QString& label,
                                        bool include_location) const {
    QVariantList out;
    if (label == QLatin1String("inventory")) {
        const auto offers = orm::fetch<object::InventoryItem>(object::InventoryItem::objects()
                                                                  .filter(QStringLiteral("_pn"), pn)
                                                                  .order_by({QStringLiteral("pk")}));
        for (const auto& offer : offers) {
            QVariantMap row = line_row(*offer);
            row.insert(QStringLiteral("location"),
                       include_location ? value_of(offer->location()) : QVariant(QStringLiteral("None")));
            row.insert(QStringLiteral("supplier"), value_of(offer->supplier()));
            row.insert(QStringLiteral("date"), value_of(offer->date()));
            out.append(row);
        }
        return out;
    }
    // Quote lines, by the date of their quote, then by key: the last row is the newest quote.
    struct Dated {
        QDateTime date;
        qlonglong key;
        QVariantMap row;
    };
    std::vector<Dated> dated;
    const auto lines =
        orm::fetch<object::QuoteItem>(object::QuoteItem::objects().filter(QStringLiteral("_pn"), pn));
    for (const auto& line : lines) {
        // A line whose link yields no document has no quote date or company to show, so it is
        // logged and left out.
        auto* doc = qobject_cast<object::AVTransView*>(line->trans());
        if (!doc) {
            LOG_WARNING(manager_log(),
                        QStringLiteral("A similar item with non trans object appeared (Dangling "
                                       "commit item). Need to be deleted"));
            continue;
        }
        // Stays "None" when the document has no contact or the contact no company, so the supplier
        // then reads "Quote (None)".
        QString company = QStringLiteral("None");
        if (object::Contact* contact = doc->contact())
            if (object::Company* c = contact->company())
                company = py_text(c->company());
        QVariantMap row = line_row(*line);
        row.insert(QStringLiteral("location"),
                   include_location ? line->property("location") : QVariant(QStringLiteral("None")));
        row.insert(QStringLiteral("supplier"), QStringLiteral("Quote (") + company + QLatin1Char(')'));
        row.insert(QStringLiteral("date"), value_of(doc->date()));
        // Sorting uses the stored date and not the text from date(), whose order need not be
        // chronological.
        dated.push_back({doc->record().value(QStringLiteral("_date")).toDateTime(),
                         line->record().pk().toLongLong(), row});
    }
    std::stable_sort(dated.begin(), dated.end(), [](const Dated& a, const Dated& b) {
        return a.date != b.date ? a.date < b.date : a.key < b.key;
    });
    for (Dated& d : dated)
        out.append(std::move(d.row));
    return out;
}

// Offers come first, then the quotes. A missing part number returns an invalid variant and leaves
// the cache alone; force_rerun skips the cache lookup, but the fresh result is still stored.
QVariant DBObjectManager::getAVItemInfoList(const QVariant& pn_value, bool with_po, bool force_rerun) {
    if (absent(pn_value))
        return {};
    const QString pn = pn_value.toString();
    if (!force_rerun)
        if (std::optional<QVariantList> cached = m_infoCache.find(pn))
            return *cached;
    QVariantList result = info_rows(pn, QStringLiteral("inventory"), true);
    if (with_po) {
        const std::map<QString, QStringList> locations = same_location_pending_po_inventory_items(pn);
        // Runs before the quotes are appended, so only offers can receive a "po" entry.
        for (QVariant& v : result) {
            QVariantMap row = v.toMap();
            QVariant place = row.value(QStringLiteral("location"));
            // Stock at "Partners" is keyed by its supplier in the locations map, so the lookup has
            // to switch to the supplier too.
            if (absent(place) || place.toString() == kPartners)
                place = row.value(QStringLiteral("supplier"));
            if (absent(place))
                continue;
            const auto it = locations.find(place.toString());
            if (it != locations.end()) {
                row.insert(QStringLiteral("po"), it->second);
                // The row is a copy of the map inside the variant, so the change must be written
                // back.
                v = row;
            }
        }
    }
    const QVariantList quotes = info_rows(pn, QStringLiteral("quote"), false);
    // Up to three quotes are listed one by one. With five, only the last and so newest row is
    // kept, and a description "Pump" becomes "Pump, and other older: 4quotes".
    if (quotes.size() > 3) {
        QVariantMap newest = quotes.back().toMap();
        const QVariant desc = newest.value(QStringLiteral("desc"));
        newest.insert(QStringLiteral("desc"),
                      (absent(desc) ? QString() : desc.toString()) + QStringLiteral(", and other older: ") +
                          QString::number(quotes.size() - 1) + QStringLiteral("quotes"));
        result.append(newest);
    } else {
        result.append(quotes);
    }
    m_infoCache.store(pn, result);
    return result;
}

// Collects the places holding offers of this part number, then looks there for stock that pending
// PO lines want. The result maps each such place to the matching part numbers, which may include
// the one asked for.
std::map<QString, QStringList> DBObjectManager::same_location_pending_po_inventory_items(const QString& pn) {
    const auto own = object::InventoryItem::objects()
                         .filter(QStringLiteral("_pn"), pn)
                         .values_list({QStringLiteral("_location"), QStringLiteral("_supplier")});
    QSet<QString> locations;
    for (const QVariantList& r : own)
        locations.insert(effective_location(r.value(0), r.value(1)));
    // Without offers of the part number there is no place to compare, so the pending lines are
    // neither loaded nor printed.
    std::map<QString, QStringList> location_dict;
    if (locations.isEmpty())
        return location_dict;
    // Writes the pending lines to the standard output itself.
    const object::POItem::NotInvoiced pending = object::POItem::not_invoiced_items();
    // Several pending lines can name the same part number; each goes into the query once.
    QVariantList pns;
    for (const object::POItem::Row& r : pending.missing_posc)
        if (!pns.contains(r.pn))
            pns << r.pn;
    if (!pns.isEmpty()) {
        const auto stock =
            object::InventoryItem::objects()
                .filter(QStringLiteral("_pn__in"), pns)
                .values_list({QStringLiteral("_pn"), QStringLiteral("_location"), QStringLiteral("_qty"),
                              QStringLiteral("_cond"), QStringLiteral("_supplier")});
        // Values are read by position in the column list above: 0 part number, 1 location, 2
        // quantity, 3 condition, 4 supplier. Reordering that list means changing these indexes.
        for (const QVariantList& r : stock) {
            const QString where = effective_location(r.value(1), r.value(4));
            if (!locations.contains(where))
                continue;
            const QString stock_pn = r.value(0).toString();
            const auto wanted = pending.missing_posc_map.constFind(stock_pn);
            if (wanted == pending.missing_posc_map.constEnd())
                continue;
            const QString cond = absent(r.value(3)) ? QString() : r.value(3).toString();
            const QString wanted_cond = absent(wanted->second) ? QString() : wanted->second.toString();
            // Conditions match regardless of case, so "NE" meets "ne", but an empty one on either
            // side never matches.
            if (!object::Item::compare_qty(r.value(2), wanted->first) || cond.isEmpty() ||
                wanted_cond.isEmpty() || cond.toLower() != wanted_cond.toLower())
                continue;
            // The entry is created only after every test has passed, so each place in the result
            // has at least one part number. Several stock rows of one part number at a place add
            // it once.
            QStringList& list = location_dict[where];
            if (!list.contains(stock_pn))
                list << stock_pn;
        }
    }
    QTextStream out(stdout);
    out << "Location dict is\n" << location_dict_text(location_dict) << '\n';
    out.flush();
    return location_dict;
}

} // namespace gui::backend
