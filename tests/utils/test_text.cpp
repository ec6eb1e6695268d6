/*
 * Checks that get_text turns known field keys into display labels and hands other text back as it
 * came.
 */
#include "utils/Text.h"

#include <gtest/gtest.h>

namespace {

struct LabelCase {
    const char* key;
    const char* label;
};

TEST(DisplayText, KnownKeysGiveTheirLabelOthersComeBackUnchanged) {
    // The lookup is exact, including case: "qty" gives "Quantity", while "QTY" and the empty text
    // return unchanged.
    const std::vector<LabelCase> cases{
        {"rfq", "RFQ"},
        {"pn", "Part Number"},
        {"qty", "Quantity"},
        {"cond", "Condition"},
        {"mfg", "Manufacturer"},
        {"customer_ref", "Customer Reference"},
        {"inventory_item_rel", "Inventory Item"},
        {"commit_item_rel", "Item in transaction"},
        {"inventory", "Inventory items set"},
        {"quote", "quote"},
        {"invoice", "invoice"},
        {"po", "po"},
        {"QTY", "QTY"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utils::get_text(QString::fromUtf8(c.key)), QString::fromUtf8(c.label))
            << "key '" << c.key << "'";
}

} // namespace
