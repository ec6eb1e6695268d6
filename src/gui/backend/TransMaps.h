#pragma once
// The record kinds of the document chain, by lower-case label: the document class, the line
// class, the document class of a spreadsheet import and the field that identifies a document to
// the user. Four maps derived from the record-kind table (object/view/model_list/RecordKinds.h),
// each in a fixed key order, which is the order callers walk them:
//   trans_map           quote, rfq, po, opo, invoice, cust_invoice, proforma_invoice
//   av_item_map         rfq, quote, inventory, po, invoice, cust_invoice, proforma_invoice, batch
//   av_item_trans_map   rfq, quote, po, invoice, cust_invoice, proforma_invoice, opo
//   trans_pk_map        rfq, quote, po, invoice, cust_invoice, proforma_invoice, opo
// A label a table lacks is a lookup error (UnknownLabel), never a default: a document of the kind
// "inventory" cannot be made by label, nor the line class of "opo" looked up. Each invoice kind
// answers its own line class (a customs invoice's lines are customs-invoice lines).
//
// The classes are read when a table is first used, so the record classes must have been declared
// (object::init_models) by then. The tables never change while the program runs.
#include "object/view/model_list/RecordKind.h"

#include <QString>
#include <QStringList>
#include <stdexcept>
#include <utility>
#include <vector>

namespace gui::backend {

// A label missing from a table; the text names it as "'label'".
class UnknownLabel : public std::out_of_range {
public:
    explicit UnknownLabel(const QString& label);
    const QString& label() const { return m_label; }

private:
    QString m_label;
};

// An ordered constant table from labels to values.
template <class V> class LabelTable {
public:
    using Entry = std::pair<QString, V>;
    explicit LabelTable(std::vector<Entry> entries) : m_entries(std::move(entries)) {}

    // The value of `label`; UnknownLabel when the table has no such key.
    const V& at(const QString& label) const {
        for (const Entry& e : m_entries)
            if (e.first == label)
                return e.second;
        throw UnknownLabel(label);
    }
    bool contains(const QString& label) const {
        for (const Entry& e : m_entries)
            if (e.first == label)
                return true;
        return false;
    }
    QStringList keys() const {
        QStringList out;
        for (const Entry& e : m_entries)
            out << e.first;
        return out;
    }
    const std::vector<Entry>& entries() const { return m_entries; }
    typename std::vector<Entry>::const_iterator begin() const { return m_entries.begin(); }
    typename std::vector<Entry>::const_iterator end() const { return m_entries.end(); }
    int size() const { return int(m_entries.size()); }

private:
    std::vector<Entry> m_entries;
};

using KindTable = LabelTable<object::RecordKind>;
using FieldTable = LabelTable<QString>;

// label -> document class.
const KindTable& trans_map();
// label -> line class.
const KindTable& av_item_map();
// label -> document class of a spreadsheet import.
const KindTable& av_item_trans_map();
// label -> the business key ("customer_ref" or "our_ref").
const FieldTable& trans_pk_map();

// Whether `obj` is a record of `kind` or of a class derived from it.
bool is_instance(const QObject* obj, const object::RecordKind& kind);

} // namespace gui::backend
