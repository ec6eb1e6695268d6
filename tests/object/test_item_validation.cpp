// Quote-line validation and stock queries: the column check and its messages, the
// condition/certificate rule of the settings, the availability of a quoted line in stock, and
// the quotable stock of a part number.
#include "ItemTestFixture.h"
#include "constants.h"
#include "lib/orm/Query.h"
#include "object/models/InventoryItem.h"
#include "object/models/QuoteItem.h"
#include "object/models/RFQItem.h"

using namespace object;

using itemtest::ItemDbTest;

namespace {

// Saves one stock line. The values go in by attribute name and not through setters such as setPn
// or setPrice, and the quantity stays the text given. Pass an empty QVariant as supplier for a
// line that has none.
void stock(const QString& pn, const QString& qty, double price, const QString& cond,
           const QVariant& supplier = "Acme") {
    InventoryItem line;
    line.set_value(QStringLiteral("_pn"), pn);
    line.set_value(QStringLiteral("_qty"), qty);
    line.set_value(QStringLiteral("_price"), price);
    line.set_value(QStringLiteral("_cond"), cond);
    line.set_value(QStringLiteral("_supplier"), supplier);
    line.save();
}

// One edit on a line that is valid before it, and the message expected afterwards. An empty
// message means the line must stay valid; one that begins with "Internal error" is compared as a
// prefix, because the rest of the text is not fixed here.
struct MessageCase {
    const char* name;
    std::function<void(QuoteItem&)> edit;
    QString message;
};

TEST_F(ItemDbTest, ValidationMessagesOfDocumentLines) {
    const QString prefix =
        QStringLiteral("certificate: Field doesn't match the condition, value should be one of: ");
    const std::vector<MessageCase> cases{
        {"valid line", [](QuoteItem&) {}, QString()},
        {"negative price", [](QuoteItem& l) { l.set_value(QStringLiteral("_price"), -1.0); },
         QStringLiteral("price: Ensure this value is greater than or equal to 0.\n")},
        {"blank part number", [](QuoteItem& l) { l.set_value(QStringLiteral("_pn"), QStringLiteral("   ")); },
         QStringLiteral("Part Number: This field cannot be blank.\n")},
        {"empty condition", [](QuoteItem& l) { l.set_value(QStringLiteral("_cond"), QStringLiteral("")); },
         QStringLiteral("Internal error, something wrong happend: ")},
        {"certificate outside the rule",
         [](QuoteItem& l) {
             // The rule ties both fields together, so one wrong pair reports twice: the
             // certificate entry lists the values allowed for the condition, and a condition entry
             // follows.
             l.set_value(QStringLiteral("_cond"), QStringLiteral("OH"));
             l.set_value(QStringLiteral("_cert_source"), QStringLiteral("OEM"));
         },
         prefix + QStringLiteral(
                      "FAA 8130-3, EASA F1, UK CAA F1\ncondition: Field doesn't match the certificate\n")},
        {"no certificate where one is required",
         [](QuoteItem& l) {
             l.set_value(QStringLiteral("_cond"), QStringLiteral("OH"));
             l.set_value(QStringLiteral("_cert_source"), QVariant());
         },
         prefix + QStringLiteral(
                      "FAA 8130-3, EASA F1, UK CAA F1\ncondition: Field doesn't match the certificate\n")},
        {"condition missing from the rule table",
         [](QuoteItem& l) { l.set_value(QStringLiteral("_cond"), QStringLiteral("XX")); },
         QStringLiteral("Internal error, something wrong happend: ")},
    };
    for (const auto& c : cases) {
        // A fresh line for each case, so that one edit cannot leak into the next. Setting part
        // number and condition is enough to make it valid, as the first case proves.
        QuoteItem line;
        line.set_value(QStringLiteral("_pn"), QStringLiteral("V-1"));
        line.set_value(QStringLiteral("_cond"), QStringLiteral("NE"));
        c.edit(line);
        const QString msg = line.getValidationMessage();
        if (c.message.startsWith(QStringLiteral("Internal error")))
            EXPECT_TRUE(msg.startsWith(c.message)) << c.name << ": " << msg.toStdString();
        else
            EXPECT_EQ(msg, c.message) << c.name;
        EXPECT_EQ(line.is_valid(), c.message.isEmpty()) << c.name;
    }
    QuoteItem unknown;
    // The spaces show how far the check got. Trimming is part of the check, so a part number that
    // still has them proves that the check ended before that step.
    unknown.set_value(QStringLiteral("_pn"), QStringLiteral(" V-1 "));
    unknown.set_value(QStringLiteral("_cond"), QStringLiteral("XX"));
    EXPECT_FALSE(unknown.is_valid());
    EXPECT_EQ(unknown.pn(), QStringLiteral(" V-1 "))
        << "the condition rule fails before the part number is trimmed";
}

TEST_F(ItemDbTest, StockAndRfqLinesAcceptWhatDocumentLinesRefuse) {
    InventoryItem stockLine;
    stockLine.set_value(QStringLiteral("_pn"), QStringLiteral(" P-1 "));
    stockLine.set_value(QStringLiteral("_price"), -1.0);
    stockLine.set_value(QStringLiteral("_cond"), QStringLiteral(""));
    EXPECT_EQ(stockLine.getValidationMessage(), QString());
    EXPECT_EQ(stockLine.pn(), QStringLiteral("P-1")) << "the check trims the part number";
    RFQItem rfqLine;
    rfqLine.set_value(QStringLiteral("_pn"), QStringLiteral("P-1"));
    rfqLine.set_value(QStringLiteral("_price"), -1.0);
    EXPECT_EQ(rfqLine.getValidationMessage(), QString());
    // The first write inserts the line and gives NEW; the same object then has its row, so the
    // second write gives UPDATE.
    EXPECT_EQ(rfqLine.write(), QVariant(int(constants::NEW)));
    EXPECT_EQ(rfqLine.write(), QVariant(int(constants::UPDATE)));
}

// Quantity, price and condition of a stock line, and whether it covers the quote line of the test:
// 5 pieces at 100, condition OH.
struct CoverCase {
    const char* name;
    QString qty;
    double price;
    QString cond;
    bool covers;
};

TEST_F(ItemDbTest, AQuoteLineMustBeCoveredByStock) {
    change_settings(QStringLiteral("issuing"), QStringLiteral("quote"),
                    QVariantMap{{"confirm_part_availability", true}});
    // The refused cases miss one requirement each: 3 is below 5, 120 is above 100, NE is not OH.
    // The fourth has the price 100 on both sides, so an equal price still covers; the last has a
    // fraction in its quantity, 5.5 against 5.
    const std::vector<CoverCase> cases{
        {"too few", "3", 80, "OH", false},           {"too dear", "10 EA", 120, "OH", false},
        {"other condition", "10", 90, "NE", false},  {"covering", "6", 100, "OH", true},
        {"real quantities", "5.5", 100, "OH", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A part number of its own per case, C-1 to C-5. With a shared one the stock of the fourth
        // case would also cover the fifth, which would then prove nothing.
        const QString pn = QStringLiteral("C-%1").arg(++n);
        stock(pn, c.qty, c.price, c.cond);
        QuoteItem line;
        line.set_value(QStringLiteral("_pn"), pn);
        line.set_value(QStringLiteral("_qty"), QStringLiteral("5"));
        line.set_value(QStringLiteral("_price"), 100.0);
        line.set_value(QStringLiteral("_cond"), QStringLiteral("OH"));
        line.set_value(QStringLiteral("_cert_source"), QStringLiteral("EASA F1"));
        // The covering stock line comes back through this pointer, owned by the caller; it stays
        // null when nothing covers the quote line.
        std::unique_ptr<InventoryItem> covering;
        EXPECT_EQ(line.validate_quote_item_availability(&covering), c.covers) << c.name;
        EXPECT_EQ(covering != nullptr, c.covers) << c.name;
        if (c.covers) {
            EXPECT_NO_THROW(line.validate_related_trans()) << c.name;
        } else {
            try {
                line.validate_related_trans();
                ADD_FAILURE() << c.name << ": an uncovered line is refused";
            } catch (const orm::ValidationError& e) {
                EXPECT_EQ(e.messages_for(QStringLiteral("supplies")),
                          QStringList{"Quoted item is not in supplies"});
            }
        }
    }
    QuoteItem nq;
    nq.set_value(QStringLiteral("_pn"), QStringLiteral("NOTHING"));
    nq.setCond(QStringLiteral("NQ"));
    EXPECT_TRUE(nq.validate_quote_item_availability()) << "a line not quoted needs no stock";

    change_settings(QStringLiteral("issuing"), QStringLiteral("quote"),
                    QVariantMap{{"confirm_part_availability", false}});
    // Nothing in stock bears this part number, so the outcome depends on the setting alone. The
    // same object is checked again after the next change, so the setting has to be read at the
    // call and not kept from before.
    QuoteItem unchecked;
    unchecked.set_value(QStringLiteral("_pn"), QStringLiteral("NOTHING"));
    EXPECT_NO_THROW(unchecked.validate_related_trans()) << "the check can be switched off";
    change_settings(QStringLiteral("issuing"), QStringLiteral("quote"),
                    QVariantMap{{"confirm_part_availability", "no"}});
    EXPECT_THROW(unchecked.validate_related_trans(), orm::ValidationError)
        << "only the flag false switches it off";
}

TEST_F(ItemDbTest, QuotableStockQueries) {
    // Twelve lines priced 10 to 21, two more than the default limit of get_quotable; the unlimited
    // list further down must count all 12.
    for (int i = 0; i < 12; ++i)
        stock(QStringLiteral("Q-1"), QStringLiteral("1"), 10 + i, QStringLiteral("NE"));
    // Three lines for Q-2, two of them barred from the candidates: one by its price 0, one by its
    // supplier. The third, without supplier, is the one get_quotable returns.
    stock(QStringLiteral("Q-2"), QStringLiteral("1"), 0, QStringLiteral("NE"));
    stock(QStringLiteral("Q-2"), QStringLiteral("1"), 5, QStringLiteral("NE"), QStringLiteral("partsbase"));
    stock(QStringLiteral("Q-2"), QStringLiteral("1"), 7, QStringLiteral("NE"), QVariant());
    EXPECT_EQ(Item::get_quotable(QStringLiteral(" Q-1 ")).size(), 10u) << "at most 10 by default";
    const auto q2 = Item::get_quotable(QStringLiteral("Q-2"));
    ASSERT_EQ(q2.size(), 1u) << "price 0 and partsbase are never candidates";
    EXPECT_TRUE(orm::is_null(q2[0]->value(QStringLiteral("_supplier")))) << "a line without supplier is";

    QuoteItem line;
    // is_in_stock is narrower than get_quotable: the line without supplier, a candidate just now,
    // does not count as stock here.
    line.set_value(QStringLiteral("_pn"), QStringLiteral("Q-2"));
    EXPECT_FALSE(line.is_in_stock()) << "no quotable stock line: the one without supplier is not quotable";
    line.set_value(QStringLiteral("_pn"), QStringLiteral("Q-1"));
    EXPECT_TRUE(line.is_in_stock());
    EXPECT_EQ(line.inventory_item_list().count(), 12);
    EXPECT_TRUE(line.fetch_inventory_item_list().has_value());
    line.set_value(QStringLiteral("_pn"), QStringLiteral("NONE"));
    EXPECT_FALSE(line.fetch_inventory_item_list().has_value()) << "no value, not an empty list";
}

} // namespace
