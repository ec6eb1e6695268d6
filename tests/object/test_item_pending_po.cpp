// Customer-order lines that no invoice covers yet.
#include "ItemTestFixture.h"
#include "object/models/InvoiceItem.h"
#include "object/models/POItem.h"

using namespace object;

using itemtest::ItemDbTest;

namespace {

// The orders and invoices the lines name, reduced to what the pending-line query walks (an
// invoice's order), for as long as the application declares no document records of its own.
void declare_document_stand_ins() {
    // A record that is already registered is left alone, so this can run repeatedly and beside
    // real declarations. The order record comes first because the invoice record refers to it by
    // name.
    if (!orm::Registry::instance().find(QStringLiteral("POSC")))
        orm::ModelBuilder(QStringLiteral("POSC"), QStringLiteral("po"))
            .auto_pk(QStringLiteral("_po_id"), QStringLiteral("id"))
            .build();
    // The reference may be null, which allows an invoice without an order, such as invoice 3
    // below.
    if (!orm::Registry::instance().find(QStringLiteral("InvoiceSC")))
        orm::ModelBuilder(QStringLiteral("InvoiceSC"), QStringLiteral("invoice"))
            .auto_pk(QStringLiteral("_invoice_id"), QStringLiteral("id"))
            .reference(QStringLiteral("_po"), QStringLiteral("po_id"), QStringLiteral("models.POSC"),
                       orm::OnDelete::SetNull)
            .null()
            .build();
}

void order_line(int po, const QString& pn, const QString& qty = QStringLiteral("1"),
                const QString& cond = "NE") {
    POItem line;
    line.set_value(QStringLiteral("_pn"), pn);
    line.set_value(QStringLiteral("_qty"), qty);
    line.set_value(QStringLiteral("_cond"), cond);
    // An order number of 0 stands for a line without an order and is stored as null, not as a
    // reference to record 0.
    line.set_value(QStringLiteral("_trans"), po ? QVariant(po) : QVariant());
    line.save_o(); // no automatic stock line needed here
}

void invoice_line(int invoice, const QString& pn) {
    InvoiceItem line;
    line.set_value(QStringLiteral("_pn"), pn);
    line.set_value(QStringLiteral("_trans"), invoice ? QVariant(invoice) : QVariant());
    line.save_o();
}

// Each row becomes "order:part number" with blanks kept, so "7:C " and "7:C" remain
// distinguishable.
QStringList pending(const POItem::NotInvoiced& r) {
    QStringList out;
    for (const auto& row : r.missing_posc)
        out << QStringLiteral("%1:%2").arg(row.trans_id.toInt()).arg(row.pn);
    return out;
}

TEST_F(ItemDbTest, OrderLinesWithoutAnInvoiceArePending) {
    declare_document_stand_ins();
    const int o7 = po(7);
    const int o8 = po(8);
    order_line(o7, QStringLiteral("A"), QStringLiteral("2"), QStringLiteral("OH"));
    order_line(o7, QStringLiteral("B"));
    order_line(o7, QStringLiteral("C "));
    order_line(0, QStringLiteral("LOOSE"));
    EXPECT_EQ(pending(POItem::not_invoiced_items()), (QStringList{"7:A", "7:B", "7:C "})) << "no invoice yet";

    // Invoice 1 belongs to order 7 and covers A and C. B appears on an invoice of order 8, on one
    // without an order and on a loose line, and none of these may settle the B of order 7.
    const int i1 = invoice(1, o7);
    invoice_line(i1, QStringLiteral("A"));
    invoice_line(i1, QStringLiteral("C"));
    const int i2 = invoice(2, o8);
    invoice_line(i2, QStringLiteral("B"));
    const int i3 = invoice(3);
    invoice_line(i3, QStringLiteral("B"));
    invoice_line(0, QStringLiteral("B"));
    // A second line for A has another quantity and condition, yet counts as invoiced: coverage
    // goes by order and part number, not by quantity.
    order_line(o7, QStringLiteral("A"), QStringLiteral("5"), QStringLiteral("NE"));

    // The counter already includes the setup statements, so only the difference matters. A fixed 2
    // guards against one query per line.
    const long long before = orm::statement_count();
    const auto result = POItem::not_invoiced_items();
    EXPECT_EQ(orm::statement_count() - before, 2)
        << "the invoice lines with their orders, then the order lines";
    EXPECT_EQ(pending(result), (QStringList{"7:B", "7:C "}))
        << "A is invoiced (both lines); B only on another order's invoice; C differs by a blank";
    // The map also holds A, which is not pending. Its value starts with the quantity, and the
    // later 5 has replaced the earlier 2.
    ASSERT_TRUE(result.missing_posc_map.contains(QStringLiteral("A")));
    EXPECT_EQ(result.missing_posc_map.value(QStringLiteral("A")).first.toString(), QStringLiteral("5"))
        << "the last order line of a part number wins";
    EXPECT_FALSE(result.missing_posc_map.contains(QStringLiteral("LOOSE")))
        << "a line without an order is left out";
}

} // namespace
