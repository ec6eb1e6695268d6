/*
 * Defines the master item record and answers stock questions by part number. duplicate copies the
 * master fields of a line into a plain Item, and full_clean trims the part number before
 * validation. The stock queries find InventoryItem rows by equal `_pn` text, not by key, and leave
 * the filtering to the database. The two compare functions only pass on to item_rules.
 */
#include "object/models/Item.h"

#include "logger/Logger.h"
#include "object/models/InventoryItem.h"
#include "object/models/ItemRules.h"

#include <array>
#include <iterator>

namespace object {

vx::log::Logger& django_log() {
    // Looked up at the first call and then kept, so it does not depend on the order in which
    // static objects are initialised.
    static vx::log::Logger& lg = vx::log::get_logger(QStringLiteral("django"));
    return lg;
}

orm::ModelBuilder Item::describe() {
    const QString empty = QLatin1String("");
    orm::ModelBuilder b(QStringLiteral("Item"), QStringLiteral("item"));
    b.auto_pk(QStringLiteral("id"), QStringLiteral("id"))
        .text(QStringLiteral("_pn"), QStringLiteral("pn"))
        .default_value(empty)
        .text(QStringLiteral("_desc"), QStringLiteral("desc"))
        .null()
        .blank()
        .default_value(empty)
        .text(QStringLiteral("_mfg"), QStringLiteral("mfg"))
        .null()
        .blank()
        .default_value(empty)
        .text(QStringLiteral("_ac"), QStringLiteral("ac"))
        .null()
        .blank()
        .default_value(empty)
        .text(QStringLiteral("_vc"), QStringLiteral("vc"))
        .null()
        .blank()
        .default_value(empty)
        .floating(QStringLiteral("_offer"), QStringLiteral("offer"))
        .null()
        .blank()
        .default_value(0.0)
        .integer(QStringLiteral("_order"), QStringLiteral("order"))
        .null()
        .blank();
    return b;
}

// Some of these names belong to derived classes such as InventoryItem, so one list serves them
// too; full_clean drops those the class at hand lacks.
const QStringList& Item::excluded_from_check() {
    static const QStringList names{QStringLiteral("_trans"), QStringLiteral("item_ptr"),
                                   QStringLiteral("id"),     QStringLiteral("_inventory_item"),
                                   QStringLiteral("pk"),     QStringLiteral("_av_item_id")};
    return names;
}

std::unique_ptr<Item> Item::duplicate(const orm::Record& line) {
    // The order of this list ties the position arrays together: slot 1 of both `master` and `from`
    // is the place of `_pn`. `id` is among them, so the copy carries the same key as the line. The
    // line's class must have all eight attributes.
    static const QString attrs[] = {
        QStringLiteral("id"),  QStringLiteral("_pn"), QStringLiteral("_desc"),  QStringLiteral("_mfg"),
        QStringLiteral("_ac"), QStringLiteral("_vc"), QStringLiteral("_offer"), QStringLiteral("_order")};
    constexpr std::size_t count = std::size(attrs);
    using Positions = std::array<int, count>;
    auto copy = std::make_unique<Item>();
    // Worked out once, from the first copy made, since the target class is always Item.
    static const Positions master = [&] {
        Positions p{};
        for (std::size_t i = 0; i < count; ++i)
            p[i] = copy->meta().index_of(attrs[i]);
        return p;
    }();
    // The fields' positions in the line's class, found again only when the class changes (a save
    // copies lines of one class) and checked against the names before they are used.
    thread_local const orm::ModelMeta* fromMeta = nullptr;
    // Kept per thread, so saves running in parallel neither share nor disturb each other's
    // positions and no lock is needed.
    thread_local Positions from{};
    const orm::ModelMeta& meta = line.meta();
    bool known = fromMeta == &meta;
    for (std::size_t i = 0; known && i < count; ++i)
        known = from[i] >= 0 && std::size_t(from[i]) < meta.fields().size() &&
                meta.fields()[std::size_t(from[i])]->attr == attrs[i];
    if (!known) {
        Positions found{};
        for (std::size_t i = 0; i < count; ++i)
            found[i] = meta.index_of(attrs[i]);
        from = found;
        fromMeta = &meta;
    }
    for (std::size_t i = 0; i < count; ++i)
        copy->set_at(master[i], line.at(from[i]));
    return copy;
}

void Item::full_clean(const QStringList& exclude, bool validateUnique) {
    // Trimmed in the record itself, so the value that is checked is also the one stored later. The
    // stock queries compare `_pn` for equality, and a stray blank would hide the match.
    set_value(QStringLiteral("_pn"), value(QStringLiteral("_pn")).toString().trimmed());
    QStringList ex = exclude;
    for (const QString& name : excluded_from_check())
        if (meta().find(name) && !ex.contains(name))
            ex << name;
    orm::Record::full_clean(ex, validateUnique);
}

orm::QuerySet Item::inventory_item_list() const {
    return InventoryItem::objects().filter(QStringLiteral("_pn"), value(QStringLiteral("_pn")).toString());
}

std::vector<std::unique_ptr<InventoryItem>> Item::get_quotable(const QString& pn, int max) {
    auto q = InventoryItem::objects();
    // A looser test than InventoryItem::is_quotable: condition and remarks are not looked at, and
    // lines without a supplier stay in. The null test serves the latter: in SQL, negating a
    // comparison with null gives null, which would drop those rows. No order is asked for, so
    // which lines fill `max` is up to the database.
    q.filter(QStringLiteral("_pn"), pn.trimmed())
        .exclude(QStringLiteral("_price"), 0.0)
        .exclude(orm::Q(QStringLiteral("_supplier"), QStringLiteral("partsbase")) &
                 orm::Q(QStringLiteral("_supplier__isnull"), false))
        .limit(max);
    return orm::fetch<InventoryItem>(q);
}

bool Item::is_in_stock() const {
    // InventoryItem::is_quotable as one query.
    auto q = InventoryItem::objects();
    // Unlike get_quotable, this leaves out lines without a supplier. exists() only asks whether a
    // row matches, so no line is loaded.
    q.filter(QStringLiteral("_pn"), value(QStringLiteral("_pn")).toString().trimmed())
        .exclude(QStringLiteral("_price"), 0.0)
        .filter(QStringLiteral("_supplier__isnull"), false)
        .exclude(QStringLiteral("_supplier"), QStringLiteral("partsbase"))
        .filter(QStringLiteral("_cond__isnull"), false)
        .exclude(QStringLiteral("_cond"), QString(QLatin1String("")))
        .exclude(QStringLiteral("_remarks__contains"), QStringLiteral("suppliers available"));
    return q.exists();
}

bool Item::compare_qty(const QVariant& qty1, const QVariant& qty2) {
    return item_rules::compare_qty(qty1, qty2);
}

bool Item::compare_price(const QVariant& price1, const QVariant& price2) {
    return item_rules::compare_price(price1, price2);
}

QString Item::repr() const {
    return QStringLiteral("Item PN: ") + value(QStringLiteral("_pn")).toString();
}

} // namespace object
