/*
 * Checks and normalizes what is written to an item line's fields, and derives the line amount from
 * price and quantity. A typical setter runs inside write_guarded: it cleans the value, stores it
 * with store_field, refreshes what depends on it and calls set_changed; refuse_write ends it
 * before anything is stored. The condition "NQ" overrides price and amount, so the methods for
 * both ask is_nq() first. copy() walks the field names two lines share and moves each value
 * through read_for_copy() and write_for_copy(), which reuse the same getters and setters.
 */
#include "object/view/av_item/AVItemView.h"

#include "lib/orm/Query.h"
#include "lib/orm/Record.h"
#include "logger/Logger.h"
#include "object/models/ItemRules.h"
#include "object/view/QmlHandOver.h"
#include "utils/Data.h"
#include "utils/NumberText.h"
#include "utils/Utils.h"

#include <QMetaProperty>
#include <cmath>
#include <limits>

namespace object {

vx::log::Logger& avitem_log() {
    static vx::log::Logger& lg = vx::log::get_logger(QStringLiteral("avitem"));
    return lg;
}

namespace {

const QString kTrans = QStringLiteral("_trans");

// Properties that show their stored text as it is: a copy carries "no value" in them as no value
// (the getters show it as the empty text), so a copied line claims no certificate, supplier or
// condition that its source did not have.
bool is_plain_text(const QString& name) {
    // read_for_copy() and write_for_copy() must both go by this list: the first hands over a
    // missing value as an invalid QVariant, the second stores it as such. A name taken out would
    // go through its getter, which turns a missing value into empty text.
    static const QStringList names{
        QStringLiteral("desc"),     QStringLiteral("mfg"),      QStringLiteral("vc"),
        QStringLiteral("ac"),       QStringLiteral("qty"),      QStringLiteral("cond"),
        QStringLiteral("delivery"), QStringLiteral("supplier"), QStringLiteral("cert_source"),
        QStringLiteral("location"), QStringLiteral("remarks"),  QStringLiteral("priority")};
    return names.contains(name);
}

bool isNumber(const QVariant& v) {
    return utils::is_number(v);
}

// The text form of a stored value the way the user interface shows it.
QString text_or_none(const QVariant& v) {
    if (orm::is_null(v))
        return QStringLiteral("None");
    return utils::value_text(v);
}

} // namespace

AVItemView::AVItemView(int itemId) : item_id(itemId) {}

AVItemView::~AVItemView() = default;

// text_changed is the notify signal of the properties declared in this class, so one write makes
// QML read dependent ones again too, such as the line amount after a new quantity.
void AVItemView::emit_changed() {
    emit text_changed();
    emit has_changed_signal();
}

vx::log::Logger& AVItemView::view_log() const {
    return avitem_log();
}

QVariant AVItemView::order() const {
    return field(QStringLiteral("_order"));
}

// Numbers and digit text take separate routes, and `stored` stays invalid when a value does not
// fit, which the check at the end turns into a refusal. The number 7.9 is cut to 7 and -7.9 to -7,
// but the text "7.9" is refused because toInt reads no fraction.
void AVItemView::setOrder(const QVariant& value) {
    write_guarded("order", [&] {
        // The order column holds 32-bit whole numbers: a value outside them is refused, never cut.
        const auto fits = [](double d) {
            // The range is checked before the cast because converting a double outside the int
            // range is undefined in C++. isfinite turns away NaN and the infinities; 2147483647
            // passes and 2147483648 does not.
            return std::isfinite(d) && d >= double(std::numeric_limits<int>::min()) &&
                   d <= double(std::numeric_limits<int>::max());
        };
        QVariant stored;
        if (value.userType() == QMetaType::Double || value.userType() == QMetaType::Float) {
            const double d = std::trunc(value.toDouble());
            if (fits(d))
                stored = static_cast<int>(d);
        } else if (isNumber(value)) {
            bool ok = false;
            const qlonglong n = value.toLongLong(&ok);
            // An unsigned 64-bit value is kept out of this branch: 18446744073709551615 would
            // become -1 in toLongLong and pass as a small number. The next branch compares it as
            // unsigned, against the upper limit alone.
            if (ok && value.userType() != QMetaType::ULongLong && fits(double(n)))
                stored = static_cast<int>(n);
            else if (ok && value.userType() == QMetaType::ULongLong &&
                     value.toULongLong() <= qulonglong(std::numeric_limits<int>::max()))
                stored = static_cast<int>(value.toULongLong());
        } else if (value.userType() == QMetaType::QString) {
            bool ok = false;
            const int n = value.toString().trimmed().toInt(&ok);
            if (ok)
                stored = n;
        }
        if (!stored.isValid()) {
            refuse_write("order", QStringLiteral("Order refused, not a whole number: ") + value.toString());
            return;
        }
        store_field(QStringLiteral("_order"), stored);
        set_changed();
    });
}

// Prefers the held object, but only while its primary key equals the stored key; otherwise a
// document would still be shown after the key field had moved to another one. The fallback is what
// the record has attached under the field.
QObject* AVItemView::trans_object() const {
    const orm::Field* f = record().meta().find(kTrans);
    if (!f)
        return nullptr;
    const QVariant key = field(kTrans);
    if (orm::is_null(key))
        return nullptr;
    if (m_transObject) {
        if (auto* r = dynamic_cast<orm::Record*>(m_transObject.data()); r && r->pk() == key)
            return m_transObject;
    }
    return dynamic_cast<QObject*>(record().attached(kTrans));
}

QObject* AVItemView::trans() {
    if (QObject* held = trans_object())
        return held;
    const orm::Field* f = record().meta().find(kTrans);
    if (!f)
        return nullptr;
    const QVariant key = field(kTrans);
    if (orm::is_null(key))
        return nullptr;
    const orm::ModelMeta* target = orm::Registry::instance().find(f->target);
    if (!target)
        return nullptr;
    try {
        auto doc = orm::QuerySet(*target).filter(QStringLiteral("pk"), key).first();
        if (!doc)
            return nullptr;
        auto* obj = dynamic_cast<QObject*>(doc.get());
        if (!obj)
            return nullptr;
        // Ownership passes from the smart pointer to the QObject parent here, after the cast has
        // succeeded; on the earlier returns the smart pointer still deletes the record.
        doc.release();
        // A document loaded earlier for another key is a child of the line and is deleted before
        // it is replaced. One given to setTrans() and parented elsewhere is left to its owner.
        if (m_transObject && m_transObject->parent() == this)
            delete m_transObject.data();
        obj->setParent(this);
        m_transObject = hand_to_qml(obj);
        return obj;
    } catch (const std::exception& e) {
        LOG_WARNING(avitem_log(),
                    QStringLiteral("Document of the line cannot be read: ") + QString::fromUtf8(e.what()));
        return nullptr;
    }
}

QVariantMap AVItemView::get_statistics_form() const {
    QVariantMap out;
    const QString number = pn();
    if (number.isEmpty())
        return out;
    try {
        for (const char* kind : {"InventoryItem", "POItem", "InvoiceItem", "RFQItem", "QuoteItem"}) {
            const orm::ModelMeta& meta =
                orm::Registry::instance().get(QStringLiteral("models.") + QLatin1String(kind));
            const QVariant total =
                orm::QuerySet(meta)
                    .filter(QStringLiteral("_pn"), number)
                    .sum(orm::Expr::decimal_number(orm::Expr::field(QStringLiteral("_qty"))));
            out.insert(QLatin1String(kind), orm::is_null(total) ? 0.0 : total.toDouble());
        }
    } catch (const std::exception& e) {
        LOG_WARNING(avitem_log(), QStringLiteral("Quantities of the part number cannot be read: ") +
                                      QString::fromUtf8(e.what()));
        // Totals gathered before the failure are dropped, so a caller gets all five kinds or none
        // and cannot take a missing kind for a zero.
        return {};
    }
    return out;
}

void AVItemView::setTrans(QObject* document) {
    write_guarded("trans", [&] {
        const orm::Field* f = record().meta().find(kTrans);
        if (!f)
            return;
        QVariant key;
        if (document) {
            auto* r = dynamic_cast<orm::Record*>(document);
            if (!r) {
                refuse_write("trans", QStringLiteral("Document refused: not a record"));
                return;
            }
            // Only a document of the line's own kind: the key of another kind would name a stranger.
            bool ownKind = false;
            // Walks up the model's parents, so a derived kind is taken where its base kind is the
            // target. A target may carry a prefix: "models.Invoice" matches the name "Invoice" by
            // its ".Invoice" ending, and the dot keeps "models.ProformaInvoice" from matching as
            // well.
            for (const orm::ModelMeta* m = &r->meta(); m && !ownKind; m = m->parent())
                ownKind = m->name() == f->target || f->target.endsWith(QLatin1Char('.') + m->name());
            if (!ownKind) {
                refuse_write(
                    "trans",
                    QStringLiteral("Document refused: a %1 is no %2").arg(r->meta().name(), f->target));
                return;
            }
            key = r->pk();
        }
        store_field(kTrans, key);
        m_transObject = document;
        set_changed();
    });
}

QString AVItemView::pn() const {
    return field(QStringLiteral("_pn")).toString();
}

void AVItemView::setPn(const QString& value) {
    write_guarded("pn",
                  [&] { store_and_mark(QStringLiteral("_pn"), utils::sanitize_value(value).toUpper()); });
}

QString AVItemView::alt_item_string() const {
    return m_tempAltPn.value_or(QString());
}

void AVItemView::setAlt_item_string(const QString& value) {
    write_guarded("alt_item_string", [&] {
        m_tempAltPn = utils::sanitize_value(value);
        set_changed();
    });
}

QString AVItemView::qty() const {
    return field(QStringLiteral("_qty")).toString();
}

// The quantity is stored first because calculate_line_amt() reads it back from the field. Text
// that is no number is stored all the same; the amount then keeps its last value.
void AVItemView::setQty(const QString& value) {
    write_guarded("qty", [&] {
        store_field(QStringLiteral("_qty"), utils::sanitize_value(value));
        calculate_line_amt();
        set_changed();
    });
}

QString AVItemView::desc() const {
    return field(QStringLiteral("_desc")).toString();
}
void AVItemView::setDesc(const QString& value) {
    write_guarded("desc", [&] { store_and_mark(QStringLiteral("_desc"), value); });
}
QString AVItemView::mfg() const {
    return field(QStringLiteral("_mfg")).toString();
}
void AVItemView::setMfg(const QString& value) {
    write_guarded("mfg", [&] { store_and_mark(QStringLiteral("_mfg"), value); });
}
QString AVItemView::vc() const {
    return field(QStringLiteral("_vc")).toString();
}
void AVItemView::setVc(const QString& value) {
    write_guarded("vc", [&] { store_and_mark(QStringLiteral("_vc"), value); });
}
QString AVItemView::ac() const {
    return field(QStringLiteral("_ac")).toString();
}
void AVItemView::setAc(const QString& value) {
    write_guarded("ac", [&] { store_and_mark(QStringLiteral("_ac"), value); });
}

QVariant AVItemView::offer() const {
    const QVariant v = field(QStringLiteral("_offer"));
    return orm::is_null(v) ? QVariant(0) : v;
}

// Text has to give a number through extract_offer or the write is refused. No value is stored as
// 0, in line with offer(), which shows a missing offer as 0. A value that is not text is stored as
// it comes.
void AVItemView::setOffer(const QVariant& raw) {
    write_guarded("offer", [&] {
        const QVariant value = utils::sanitize_value(raw);
        QVariant stored;
        if (orm::is_null(value)) {
            stored = 0;
        } else if (value.userType() == QMetaType::QString) {
            const auto number = item_rules::extract_offer(value.toString());
            if (!number) {
                refuse_write("offer", QStringLiteral("Offer refused, not a number: ") + value.toString());
                return;
            }
            stored = *number;
        } else {
            stored = value;
        }
        store_field(QStringLiteral("_offer"), stored);
        set_changed();
    });
}

QString AVItemView::cond() const {
    const QVariant v = field(QStringLiteral("_cond"));
    return orm::is_null(v) ? QString() : v.toString();
}

// The comparison with "NQ" is case-sensitive. Entering it overwrites the stored price with 0, and
// a later change to another condition does not bring the earlier price back.
void AVItemView::setCond(const QString& raw) {
    write_guarded("cond", [&] {
        const QString value = utils::sanitize_value(raw);
        store_field(QStringLiteral("_cond"), value);
        if (value == QLatin1String(NQ))
            store_field(QStringLiteral("_price"), 0);
        set_changed();
    });
}

// Stored text is shown unchanged. A null that is not held as text reads "None", which is not
// empty, so the amount methods pass it on to line_amount instead of stopping at their empty check.
QString AVItemView::price() const {
    if (is_nq())
        return QString();
    const QVariant v = field(QStringLiteral("_price"));
    if (v.userType() == QMetaType::QString)
        return v.toString();
    return text_or_none(v);
}

// On an "NQ" line the write ends quietly: no refusal, no change mark, no new price. Storing an
// empty price is accepted; calculate_line_amt() then returns early and the last amount stays in
// memory.
void AVItemView::setPrice(const QString& raw) {
    write_guarded("price", [&] {
        if (is_nq())
            return;
        // The number rule of prices: "1,250.50" is stored as "1250.50", "12,50" as "12.50".
        const QString value = utils::normalize_number_separators(utils::sanitize_value(raw));
        // Text that is no number is refused at once (the field shows why and the line keeps its
        // price), not kept to fail the next save.
        if (!value.trimmed().isEmpty() && !item_rules::read_float(value)) {
            refuse_write("price", QStringLiteral("Price refused, not a number: ") + raw);
            return;
        }
        store_field(QStringLiteral("_price"), value);
        calculate_line_amt();
        set_changed();
    });
}

QVariant AVItemView::line_amt() const {
    if (is_nq())
        return QString();
    const QString priceText = price();
    if (priceText.isEmpty())
        return m_lineAmt;
    const auto result = item_rules::line_amount(priceText, field(QStringLiteral("_qty")));
    return result.kind == item_rules::LineAmount::Amount ? QVariant(result.amount) : m_lineAmt;
}

// The written amount is a fallback in memory. It does not mark the record changed, and line_amt()
// still answers with price times quantity while both can be read: "12.50" and "4" read as 50
// whatever was written here.
void AVItemView::setLine_amt(const QVariant& value) {
    write_guarded("line_amt", [&] { m_lineAmt = utils::sanitize_value(value); });
}

// Keeps the result so that line_amt() has a value to return once a price or quantity cannot be
// read. It sends no change mark itself; its callers in this class follow it with set_changed().
void AVItemView::calculate_line_amt() {
    if (is_nq())
        return;
    const QString priceText = price();
    if (priceText.isEmpty())
        return;
    const auto result = item_rules::line_amount(priceText, field(QStringLiteral("_qty")));
    // A value that gives no amount is reported when it first meets a calculation, not again at
    // every later one while it stays (each price set on the line recalculates it).
    QString bad;
    switch (result.kind) {
    case item_rules::LineAmount::Amount:
        m_lineAmt = result.amount;
        break;
    case item_rules::LineAmount::EmptyPrice:
        break;
    case item_rules::LineAmount::BadPrice:
        bad = QStringLiteral("could not convert string to float: '%1'").arg(priceText);
        break;
    case item_rules::LineAmount::BadQuantity:
        bad = QStringLiteral("could not read the quantity: '%1'").arg(qty());
        break;
    }
    // The message contains the value, so comparing messages compares values: "abc" met twice in a
    // row is logged once, "abc" and then "abd" are both logged. A calculation that succeeds in
    // between empties m_reportedBad, and "abc" would be logged again.
    if (bad != m_reportedBad && !bad.isEmpty()) {
        LOG_ERROR(avitem_log(), QStringLiteral("Cannot calculate line amt"));
        LOG_ERROR(avitem_log(), bad);
    }
    m_reportedBad = bad;
}

QStringList AVItemView::get_attributes() const {
    QStringList names;
    for (const orm::Field* f : record().meta().fields())
        names << f->attr;
    return utils::get_properties(names);
}

// Tries the property of that name, then a stored field named exactly so. True with an invalid
// `out` means that the source holds no value; false means that the name is unknown here.
bool AVItemView::read_for_copy(const QString& name, QVariant& out) const {
    // The stored delivery and certificate source, never the texts an "NQ" line shows for them.
    const QByteArray prop = name.toLatin1();
    // metaObject() is virtual, so properties declared by a derived line class, such as supplier,
    // are found as well.
    if (metaObject()->indexOfProperty(prop.constData()) >= 0) {
        const QString attr = QLatin1Char('_') + name;
        if ((name == QLatin1String("delivery") || name == QLatin1String("cert_source")) &&
            record().meta().find(attr)) {
            out = field(attr);
            return true;
        }
        if (is_plain_text(name) && record().meta().find(attr) && orm::is_null(field(attr))) {
            out = QVariant();
            return true;
        }
        out = property(prop.constData());
        return true;
    }
    if (record().meta().find(name)) {
        out = field(name);
        return true;
    }
    return false;
}

bool AVItemView::write_for_copy(const QString& name, const QVariant& value) {
    const QByteArray prop = name.toLatin1();
    const int index = metaObject()->indexOfProperty(prop.constData());
    if (index >= 0) {
        const QMetaProperty p = metaObject()->property(index);
        const QString attr = QLatin1Char('_') + name;
        // A QString setter cannot tell "no value" from empty text, so the field is written
        // directly. That bypasses the setter, so its follow-up steps, the new amount for a
        // quantity and the change mark, are repeated here.
        if (orm::is_null(value) && is_plain_text(name) && record().meta().find(attr)) {
            store_field(attr, QVariant());
            if (name == QLatin1String("qty"))
                calculate_line_amt();
            set_changed();
            return true;
        }
        QVariant v = value;
        if (orm::is_null(v) && p.userType() != QMetaType::QVariant && p.userType() != QMetaType::QObjectStar)
            return false;
        if (p.userType() == QMetaType::QString && !orm::is_null(v) && v.userType() != QMetaType::QString)
            v = v.userType() == QMetaType::Double ? QVariant(utils::float_text(v.toDouble()))
                                                  : QVariant(v.toString());
        // QMetaProperty::write tells whether the setter could be called, not whether it took the
        // value; the refusal flag tells the rest. It is cleared first, or a refusal left from an
        // earlier write would make this one look failed.
        clear_write_refused();
        return p.write(this, v) && !last_write_refused();
    }
    if (record().meta().find(name)) {
        try {
            store_field(name, value);
        } catch (const std::exception& e) {
            LOG_WARNING(avitem_log(), QString::fromUtf8(e.what()));
            return false;
        }
        return true;
    }
    // A name this line neither shows nor stores is kept aside and never saved.
    record().extras().insert(name, value);
    return true;
}

namespace {

bool is_rfq_line(const AVItemView& line) {
    return line.record().meta().table() == QLatin1String("rfq_item_rel");
}

} // namespace

// Expects a source that is not null. A failed value does not undo those copied before it. Setter
// side effects apply along the way: if the condition turns "NQ" after the price was copied, the
// price becomes 0; if it does so before, the price write is ignored.
void AVItemView::copy(AVItemView* av_item) {
    static const QStringList excluded{QStringLiteral("item_ptr"), QStringLiteral("av_item_id"),
                                      QStringLiteral("id"), QStringLiteral("inventory_item")};
    const QStringList sourceNames = av_item->get_attributes();
    for (const QString& name : get_attributes()) {
        if (!sourceNames.contains(name))
            continue;
        // These tests match part of a name, so a new field whose name contains "_rel", "_ptr" or
        // "trans" is left out of copies too.
        if (excluded.contains(name) || name.contains(QLatin1String("_rel")) ||
            name.contains(QLatin1String("_ptr")) || name.contains(QLatin1String("trans")))
            continue;
        QVariant value;
        // An RFQ line's remarks and certificate source are stored but take no part in a copy:
        // from an RFQ line they are not read, to one they are kept aside, never stored.
        if (name == QLatin1String("remarks") || name == QLatin1String("cert_source")) {
            // The source is tested first, so a copy between two RFQ lines skips both fields and
            // keeps nothing aside.
            if (is_rfq_line(*av_item)) {
                LOG_WARNING(avitem_log(), QStringLiteral("Couldnt set key in copy dict: ") + name);
                continue;
            }
            if (is_rfq_line(*this)) {
                if (av_item->read_for_copy(name, value))
                    record().extras().insert(name, value);
                continue;
            }
        }
        if (!av_item->read_for_copy(name, value) || !write_for_copy(name, value))
            LOG_WARNING(avitem_log(), QStringLiteral("Couldnt set key in copy dict: ") + name);
    }
}

} // namespace object
