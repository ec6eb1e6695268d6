/*
 * Builds the four label tables, each on first use, by walking a list of labels and picking one
 * field from that label's entry in the record-kind table. The accessors differ only in the labels
 * they walk and in the field they pick: record class, line class or reference field. The tables
 * are function-local statics, so C++ constructs each one once even when threads race for it.
 */
#include "gui/backend/TransMaps.h"

#include "object/view/model_list/RecordKinds.h"

#include <QObject>

namespace gui::backend {

namespace {

// The facts of `label` from the kind table; a label missing from it is a fault of this file.
const object::KindFacts& facts(const QString& label) {
    const object::KindFacts* k = object::find_kind(label);
    if (!k)
        throw UnknownLabel(label);
    return *k;
}

// The entries keep the order of `order`. A label the kind table lacks throws out of here, which
// leaves the caller's static table unbuilt, so the next call tries again.
template <class V, class Fn> LabelTable<V> derive(const QStringList& order, Fn value) {
    std::vector<typename LabelTable<V>::Entry> entries;
    for (const QString& label : order)
        entries.emplace_back(label, value(facts(label)));
    return LabelTable<V>(std::move(entries));
}

// The orders callers walk the maps in; which kinds each map holds.
const QStringList& chain_order() {
    static const QStringList o = {QStringLiteral("rfq"),          QStringLiteral("quote"),
                                  QStringLiteral("po"),           QStringLiteral("invoice"),
                                  QStringLiteral("cust_invoice"), QStringLiteral("proforma_invoice"),
                                  QStringLiteral("opo")};
    return o;
}

// Takes its order from the kind table itself, so a kind marked there as a document enters
// trans_map without a change here.
QStringList document_order() {
    QStringList o;
    for (const object::KindFacts& k : object::record_kinds())
        if (k.document)
            o << k.label;
    return o;
}

} // namespace

UnknownLabel::UnknownLabel(const QString& label)
    : std::out_of_range((QLatin1Char('\'') + label + QLatin1Char('\'')).toStdString()), m_label(label) {}

const KindTable& trans_map() {
    static const KindTable t =
        derive<object::RecordKind>(document_order(), [](const object::KindFacts& k) { return k.record; });
    return t;
}

const KindTable& av_item_map() {
    // The outbound PO's lines are no lookup by label.
    static const KindTable t = derive<object::RecordKind>(
        {QStringLiteral("rfq"), QStringLiteral("quote"), QStringLiteral("inventory"), QStringLiteral("po"),
         QStringLiteral("invoice"), QStringLiteral("cust_invoice"), QStringLiteral("proforma_invoice"),
         QStringLiteral("batch")},
        [](const object::KindFacts& k) { return k.line; });
    return t;
}

const KindTable& av_item_trans_map() {
    static const KindTable t =
        derive<object::RecordKind>(chain_order(), [](const object::KindFacts& k) { return k.record; });
    return t;
}

const FieldTable& trans_pk_map() {
    static const FieldTable t =
        derive<QString>(chain_order(), [](const object::KindFacts& k) { return k.reference; });
    return t;
}

// A null object or a kind without a meta-object answers false, so callers may pass a pointer they
// have not tested.
bool is_instance(const QObject* obj, const object::RecordKind& kind) {
    return obj && kind.qt && obj->metaObject()->inherits(kind.qt);
}

} // namespace gui::backend
