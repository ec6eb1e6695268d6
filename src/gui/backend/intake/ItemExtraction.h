#pragma once
// Item lines from what a mail page reader found: a downloaded PDF when there is one; else the
// body's one item table (the style test: the first two `td` of its first row hold text, no table,
// and a non-empty `style`); else the body's text pieces read as a text list. Each step's error
// (several item tables, an unreadable PDF, table or text) is thrown to the caller.
// basket_lines reads a marketplace basket page into unsaved inventory offers.
#include "gui/parse/Parse.h"
#include "lib/html/HtmlDocument.h"

#include <memory>
#include <optional>
#include <vector>

namespace object {
class InventoryItem;
}

namespace gui::backend::intake {

// The tables of `page` (nested ones each by itself) that pass the style test, in document order.
std::vector<vx::html::Element> find_table_with_estimated_td_and_style(const vx::html::Element& page);
// The one such table, no value without one; parse::ParseError "error, count is bigger than one"
// when there are several.
std::optional<vx::html::Element> find_av_items_table(const vx::html::Element& page);
// A cell's text: its stripped non-empty pieces joined by one blank, every backslash-n pair
// removed, runs of white space made one blank.
QString item_cell_text(const vx::html::Element& cell);
// The text-list input: every stripped non-empty piece, "Alt Part No:" removed, each after a blank.
QString list_text(const vx::html::Element& body);

// Unsaved inventory offers as lines, each handed to QML's rules of ownership.
parse::Lines as_lines(std::vector<std::unique_ptr<object::InventoryItem>> items);
// One offer per line of the basket's tables, with the remarks "Partsbase Basket"; an empty list
// without a basket. A line without a quantity input throws plugin::providers::PageNotUnderstood.
parse::Lines basket_lines(const vx::html::Element& page);

parse::Lines get_av_item_list(const vx::html::Element& message_body, const QString& pdf_dir,
                              const object::RecordKind& av_item_class);

} // namespace gui::backend::intake
