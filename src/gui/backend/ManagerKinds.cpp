/*
 * Turns the record-kind table into the lookups and QML values the database object manager and the
 * history window use. The list and label functions filter object::record_kinds() afresh on each
 * call, so their order is the table's order. The history window's own data (order, icons, quick
 * filters) is a constant list built once, and history_kinds_value() joins it by label with the
 * matching table row. A label in that list without a usable row is a programming error and throws.
 */
#include "gui/backend/ManagerKinds.h"

#include "gui/backend/TransMaps.h"
#include "object/view/model_list/RecordKinds.h"

#include <QVariantMap>
#include <stdexcept>

namespace gui::backend {

namespace {

LabelKind label_kind_of(const object::KindFacts& k) {
    return {k.label, k.record, k.text_role};
}

} // namespace

// A kind that is no document and has no table model is left out, as no table can be built for it.
std::vector<LabelKind> model_kinds() {
    std::vector<LabelKind> out;
    for (const object::KindFacts& k : object::record_kinds())
        if (!k.document && !k.table_model.isEmpty())
            out.push_back(label_kind_of(k));
    return out;
}

std::vector<LabelKind> trans_kinds() {
    std::vector<LabelKind> out;
    for (const object::KindFacts& k : object::record_kinds())
        if (k.document)
            out.push_back(label_kind_of(k));
    return out;
}

// Searches the plain kinds first, then the documents: "quote" is not among the first and is found
// in the second list. The match is returned as a copy because both lists are temporaries that end
// with the loop.
std::optional<LabelKind> label_kind(const QString& label) {
    for (const auto& list : {model_kinds(), trans_kinds()})
        for (const LabelKind& k : list)
            if (k.label == label)
                return k;
    return std::nullopt;
}

std::optional<object::RecordKind> line_kind(const QString& label) {
    if (!av_item_map().contains(label))
        return std::nullopt;
    return av_item_map().at(label);
}

// Built on the first call and kept until the process ends, so the returned reference stays valid
// for callers.
const std::vector<HistoryKind>& history_kinds() {
    static const std::vector<HistoryKind> kinds = [] {
        // A null filter gives an empty list, which is how "All" asks for no filtering; "today"
        // gives a list of one name.
        const auto f = [](const char* name, const char* icon, const char* filter) {
            return HistoryFilter{QString::fromUtf8(name), QString::fromLatin1(icon),
                                 filter ? QStringList{QString::fromLatin1(filter)} : QStringList{}};
        };
        // Every kind's first three entries.
        const auto with_common = [&](std::vector<HistoryFilter> own) {
            // A kind's own entries follow the common ones: rfq ends with five, opo with an empty
            // list of its own keeps three.
            std::vector<HistoryFilter> out = {f("All", "clock", nullptr), f("Today", "clock", "today"),
                                              f("Last Week", "clock", "this_week")};
            out.insert(out.end(), own.begin(), own.end());
            return out;
        };
        const auto k = [](const char* label, const char* list_name, const char* icon,
                          std::vector<HistoryFilter> filters) {
            return HistoryKind{QString::fromLatin1(label), QString::fromLatin1(list_name),
                               QString::fromLatin1(icon), std::move(filters)};
        };
        return std::vector<HistoryKind>{
            k("rfq", "RFQ", "rfq_small",
              with_common({f("Quoted", "done", "quoted"), f("Pending", "done", "rfq_pending")})),
            k("quote", "Quote", "quote_small",
              with_common({f("Expired", "expired", "expired"),
                           f("Need a follow up", "attention", "follow_up_required"),
                           f("Not issued", "attention", "not_issued")})),
            k("po", "PO", "po_small",
              with_common({f("no invoice sent", "done", "po_pending"),
                           f("no proforma invoice sent", "done", "no_proforma_invoice_sent")})),
            k("opo", "OPO", "po_small", with_common({})),
            k("invoice", "Invoice", "invoice_small",
              with_common({f("Paid", "paid", "paid"), f("Awaiting payment", "wait_payment", "not_paid"),
                           f("Awaiting shipping", "wait_payment", "not_shipped"),
                           f("Shipped", "wait_payment", "shipped")})),
            k("cust_invoice", "Customs Invoice", "invoice_small", with_common({})),
            k("proforma_invoice", "Proforma Invoice", "invoice_small", with_common({})),
        };
    }();
    return kinds;
}

// An empty `table_of` is allowed and leaves "tableModel" an invalid QVariant.
QVariantList history_kinds_value(const std::function<QVariant(const QString& label)>& table_of) {
    QVariantList out;
    for (const HistoryKind& h : history_kinds()) {
        // The label must name a document row with a table model, or the whole call throws and no
        // partial list is returned.
        const object::KindFacts* facts = object::find_kind(h.label);
        if (!facts || !facts->document || facts->table_model.isEmpty())
            throw std::logic_error("the history kind " + h.label.toStdString() + " is no document kind");
        QVariantList filters;
        for (const HistoryFilter& f : h.filters)
            filters.push_back(QVariantMap{{QStringLiteral("name"), f.name},
                                          {QStringLiteral("icon"), f.icon},
                                          {QStringLiteral("filters"), QVariant(f.filters).toList()}});
        // Works on a copy, so "Cust Invoice" becomes "CustInvoice" here while "name" below keeps
        // its blank.
        QString file = facts->name;
        file.remove(QLatin1Char(' '));
        out.push_back(QVariantMap{{QStringLiteral("label"), h.label},
                                  {QStringLiteral("name"), facts->name},
                                  {QStringLiteral("fileName"), file},
                                  {QStringLiteral("listName"), h.list_name},
                                  {QStringLiteral("icon"), h.icon},
                                  {QStringLiteral("tableModelName"), facts->table_model},
                                  {QStringLiteral("tableModel"), table_of ? table_of(h.label) : QVariant()},
                                  {QStringLiteral("filters"), filters}});
    }
    return out;
}

// Kinds without a name are skipped. Names must be unique in the table: of two equal ones the later
// row's label would replace the earlier.
QVariantMap kind_labels_value() {
    QVariantMap out;
    for (const object::KindFacts& k : object::record_kinds())
        if (!k.name.isEmpty())
            out.insert(k.name, k.label);
    return out;
}

} // namespace gui::backend
