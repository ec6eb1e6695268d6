#pragma once
// The record kinds of the desktop, by lower-case label, in one constant table: the only place
// that says which name, record class, line class, view, business key, editor tab, text role and
// table model a kind has. Every other map of kinds (the document manager's label tables, the record
// tables the database object manager builds, the document factory, the context properties of the
// table models, the import's kinds) is derived from it.
//
// The rows stand in the order the record tables are built: contact, company, inventory, then the
// documents quote, rfq, po, opo, invoice, cust_invoice, proforma_invoice; last the batch of new
// stock lines, which has no table. Each invoice kind has its own line class (an invoice line, a
// customs-invoice line and a proforma line are stored under their own document's key).
//
// The classes are read when the table is first used, so the record classes must have been
// declared (object::init_models) by then. The table never changes while the program runs.
#include "object/view/model_list/RecordKind.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace object {

struct KindFacts {
    QString label;
    QString name;            // what users read: an editor tab's title, a table's kind ("Cust Invoice")
    RecordKind record;       // the record class; for a document kind its document class
    RecordKind line;         // the class of its lines; none for a kind without lines
    const QMetaObject* view; // the Qt view the record class derives from
    QString reference;       // the field that names a document to the user; empty for others
    QString tab;             // the editor tab of a document kind (qml/tabs/<tab>.qml)
    QString text_role;       // what a list or drop-down of the kind shows
    QString table_model;     // the context property QML reaches its table by; empty: none
    bool document = false;   // a kind of the document chain (its table is built from trans_map)
};

// Every kind, in the order above.
const std::vector<KindFacts>& record_kinds();
// The row of `label`; null for a label the table lacks.
const KindFacts* find_kind(const QString& label);

} // namespace object
