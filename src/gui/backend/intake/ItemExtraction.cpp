/*
 * Turns a mail body, a PDF or a basket page into item lines. get_av_item_list() picks the source
 * and hands it to the matching parser, with the table search and the text helpers preparing the
 * HTML. basket_lines() goes its own way through JSON and as_lines().
 */
#include "gui/backend/intake/ItemExtraction.h"

#include "gui/backend/intake/MailReaders.h"
#include "object/models/InventoryItem.h"
#include "object/view/QmlHandOver.h"
#include "plugin/providers/PartsBase.h"

#include <nlohmann/json.hpp>

namespace gui::backend::intake {

using vx::html::Element;

// Picks tables by their first row: its first two td cells must both have text, a style attribute
// and no table inside. A first row with a single td, or with th cells only, can't match.
std::vector<Element> find_table_with_estimated_td_and_style(const Element& page) {
    std::vector<Element> out;
    for (const Element& table : page.find_all(QStringLiteral("table"))) {
        const std::vector<Element> rows = table.find_all(QStringLiteral("tr"));
        if (rows.empty())
            continue;
        const std::vector<Element> cells = rows.front().find_all(QStringLiteral("td"));
        int styled = 0;
        for (std::size_t i = 0; i < cells.size() && i < 2; ++i) {
            const Element& cell = cells[i];
            // A cell that wraps another table is a sign of page layout, so it doesn't count.
            if (cell.find(QStringLiteral("table")))
                continue;
            if (cell.text().trimmed().isEmpty())
                continue;
            if (cell.get(QStringLiteral("style")).isEmpty())
                continue;
            // Only two cells are looked at, so one that fails any test leaves the count at 1 at
            // most and the table is left out.
            if (++styled > 1) {
                out.push_back(table);
                break;
            }
        }
    }
    return out;
}

std::optional<Element> find_av_items_table(const Element& page) {
    const std::vector<Element> found = find_table_with_estimated_td_and_style(page);
    // With several candidates there is no telling which one holds the items, so the call fails
    // instead of taking the first.
    if (found.size() > 1)
        throw parse::ParseError("error, count is bigger than one");
    if (found.empty())
        return std::nullopt;
    return found.front();
}

QString item_cell_text(const Element& cell) {
    QString t = stripped_pieces(cell).join(QLatin1Char(' '));
    // This removes a backslash followed by the letter n as written in the text; real line breaks
    // are turned into spaces by simplified().
    t.remove(QStringLiteral("\\n"));
    t.replace(QChar(0x00a0), QLatin1Char(' '));
    return t.simplified();
}

// Each piece gets a leading space, so a non-empty result starts with one. The label goes but its
// own spacing stays: "PN 7" and "Alt Part No: 8" give " PN 7  8".
QString list_text(const Element& body) {
    QString out;
    for (QString piece : stripped_pieces(body)) {
        piece.remove(QStringLiteral("Alt Part No:"));
        out += QLatin1Char(' ') + piece;
    }
    return out;
}

parse::Lines get_av_item_list(const Element& message_body, const QString& pdf_dir,
                              const object::RecordKind& av_item_class) {
    // A PDF takes precedence, and the body is then not read at all. The plain-text reading is used
    // only when no table matched; two matching tables end the call with the ParseError.
    if (!pdf_dir.isEmpty())
        return parse::parse_pdf_file(pdf_dir, av_item_class);
    if (const std::optional<Element> table = find_av_items_table(message_body))
        return parse::parse_pd_table(parse::Table{parse::table_rows(*table, item_cell_text)}, av_item_class);
    return parse::parse_text_list(list_text(message_body), av_item_class);
}

parse::Lines as_lines(std::vector<std::unique_ptr<object::InventoryItem>> items) {
    parse::Lines out;
    for (auto& item : items) {
        // Must come before the move, after which item is null.
        object::hand_to_qml(item.get());
        out.push_back(std::shared_ptr<object::Viewtify>(std::move(item)));
    }
    return out;
}

parse::Lines basket_lines(const vx::html::Element& page) {
    nlohmann::ordered_json offers = nlohmann::ordered_json::array();
    for (const auto& record : plugin::providers::PartsBaseBasket().parse_basket(page)) {
        nlohmann::ordered_json m = record->convert_to_dict();
        // Set after the conversion, so it replaces any remarks the record brought along.
        m["remarks"] = "Partsbase Basket";
        offers.push_back(std::move(m));
    }
    return as_lines(object::InventoryItem::convert_json_arr_to_obj_arr(offers));
}

} // namespace gui::backend::intake
