#pragma once
// The record kinds the database object manager builds its tables from: each label (the lower-case
// name QML and the settings use: "contact", "quote", "cust_invoice"...) with its record class and
// the attribute its tables show as their text role, and the line class of each label that has
// lines. Documents are listed in the order their tables are built: quote, rfq, po, opo, invoice,
// cust_invoice, proforma_invoice; the other kinds before them: contact, company, inventory.
//
// All of it is derived from the record-kind table (object/view/model_list/RecordKinds.h). The
// invoice kinds each name their own line class (an invoice line, a customs-invoice line and a
// proforma line are distinct records); the outbound PO's lines are no lookup by label. The
// functions read the record classes' descriptor tables, so they are called only after the data
// model was declared (orm::FieldError otherwise).
#include "object/view/model_list/RecordKind.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <vector>

namespace gui::backend {

struct LabelKind {
    QString label;
    object::RecordKind kind;
    QString text_role; // the attribute a pick list shows; for documents also their business key
};

// contact -> Contact (contact), company -> Company (company), inventory -> InventoryItem (our_ref).
std::vector<LabelKind> model_kinds();
// The seven document kinds with their document class and business key ("customer_ref" for rfq
// and po, "our_ref" for the others).
std::vector<LabelKind> trans_kinds();
// The record kind of a label of either list; none for another label.
std::optional<LabelKind> label_kind(const QString& label);
// The line class of a label: rfq, quote, inventory, po, invoice, cust_invoice, proforma_invoice,
// batch (stock lines for inventory and batch); none for another label (opo included).
std::optional<object::RecordKind> line_kind(const QString& label);

// One entry of the history window's kind list: its name and icon, and the quick-filter names it
// hands the kind's table (none for "All").
struct HistoryFilter {
    QString name;
    QString icon;
    QStringList filters;
};

// A document kind as the history window shows it. The label is a document row of the record-kind
// table, which gives the table model; the rest is what only the history window needs.
struct HistoryKind {
    QString label;     // "cust_invoice"; its name ("Cust Invoice", the record-kind table's) gives
                       // the page's component files ("CustInvoiceTable") and the kind name the
                       // import and export windows are given
    QString list_name; // what the kind list shows ("Customs Invoice")
    QString icon;      // the kind list's icon (resources/icons/<icon>.svg)
    std::vector<HistoryFilter> filters;
};

// The seven document kinds in the history window's order: RFQ, Quote, PO, OPO, Invoice, Cust
// Invoice, Proforma Invoice; each with "All", "Today" and "Last Week" first.
const std::vector<HistoryKind>& history_kinds();

// The list QML reads as `historyKinds`: per kind a map of "label", "name", "fileName" (the name
// without blanks), "listName", "icon", "tableModelName" (the record-kind table's context
// property), "tableModel" (what `table_of(label)` answers) and "filters" (a list of maps "name",
// "icon", "filters").
QVariantList history_kinds_value(const std::function<QVariant(const QString& label)>& table_of);

// The map QML reads as `kindLabels`: each kind's name (what a tab or a table shows, "Cust
// Invoice") to its label ("cust_invoice"), from the record-kind table.
QVariantMap kind_labels_value();

} // namespace gui::backend
