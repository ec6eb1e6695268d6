/*
 * Finds the customer order lines that no invoice covers by reading invoice lines and order lines
 * in one query each and comparing them in memory. The two sides meet on the pair of order key and
 * part number.
 */
#include "object/models/POItem.h"

#include "object/models/InvoiceItem.h"

#include <QTextStream>
#include <map>
#include <set>

namespace object {

orm::ModelBuilder POItem::describe() {
    return describe_kind(QStringLiteral("POItem"), QStringLiteral("po"), QStringLiteral("POSC"), false);
}

namespace {

using OrderPart = std::pair<int, QString>;

// (order, part number) -> the invoices answering that order with a line of that part number:
// one query over the invoice lines and their invoices' orders.
std::map<OrderPart, std::set<int>> build_po_pn_invoice_map() {
    // Lines whose invoice answers no order are filtered out; their null order would otherwise turn
    // into key 0 through toInt().
    const auto invoiceItems =
        InvoiceItem::objects()
            .filter(QStringLiteral("_trans___po__isnull"), false)
            .values_list({QStringLiteral("_trans"), QStringLiteral("_pn"), QStringLiteral("_trans___po")});
    std::map<OrderPart, std::set<int>> poPnInvoiceMap;
    for (const QVariantList& row : invoiceItems)
        poPnInvoiceMap[{row.at(2).toInt(), row.at(1).toString()}].insert(row.at(0).toInt());
    return poPnInvoiceMap;
}

POItem::NotInvoiced get_posc_without_invoice_links() {
    const auto poPnInvoiceMap = build_po_pn_invoice_map();
    const auto poscItems = POItem::objects()
                               .filter(QStringLiteral("_trans__isnull"), false)
                               .values_list({QStringLiteral("_trans"), QStringLiteral("_pn"),
                                             QStringLiteral("_qty"), QStringLiteral("_cond")});
    POItem::NotInvoiced result;
    // insert() replaces an earlier entry, so lines of part A with (5, NE) and then (2, SV) leave
    // (2, SV). Invoiced lines enter this map too.
    for (const QVariantList& row : poscItems)
        result.missing_posc_map.insert(row.at(1).toString(), {row.at(2), row.at(3)});
    // Only the presence of the pair counts. With lines A and B on order 7 and one invoice line A
    // answering order 7, B alone is pending.
    for (const QVariantList& row : poscItems)
        if (!poPnInvoiceMap.count({row.at(0).toInt(), row.at(1).toString()}))
            result.missing_posc.push_back({row.at(0), row.at(1).toString(), row.at(2), row.at(3)});
    return result;
}

} // namespace

POItem::NotInvoiced POItem::not_invoiced_items() {
    NotInvoiced result = get_posc_without_invoice_links();
    QStringList shown;
    // The four texts go into one arg() call, which replaces the markers in a single pass, so a
    // part number containing "%3" is printed as it is.
    for (const Row& r : result.missing_posc)
        shown << QStringLiteral("{'_trans_id': %1, '_pn': '%2', '_qty': '%3', '_cond': '%4'}")
                     .arg(r.trans_id.toString(), r.pn, r.qty.toString(), r.cond.toString());
    QTextStream out(stdout);
    out << '[' << shown.join(QStringLiteral(", ")) << "]\n";
    out.flush();
    return result;
}

} // namespace object
