// ExcelSheet: the page grid, item blocks, closing lines, pages between and the footer.
#include "adapter/ExcelSheet.h"

#include "lib/xlsx/Styles.h"
#include "logger/Logger.h"

namespace adapter {

using vx::xlsx::BorderSide;
using vx::xlsx::CellRef;
using vx::xlsx::Worksheet;

// Take 20 lines for a single page, 25 for a first, 15 for a last and 30 for a page between. Then
// 20 lines give 1 page and 39 give 2. From 40 on, pages between are added: 40 to 69 lines give 3
// pages, and 70 give 4.
int calculate_page_count(int items_count, int one_page_max_item_count, int pages_max_item_count_first_page,
                         int pages_max_item_count_last, int pages_max_item_count_other_page) {
    if (items_count < 0 || one_page_max_item_count < 0 || pages_max_item_count_first_page < 0 ||
        pages_max_item_count_last < 0)
        throw LayoutError("Page capacities and the item count must not be negative");
    int page_count = items_count > one_page_max_item_count ? 2 : 1;
    // Summed in 64 bits so that two large capacities cannot overflow.
    const long long full =
        static_cast<long long>(pages_max_item_count_first_page) + pages_max_item_count_last;
    if (items_count < full)
        return page_count;
    // At or above: a count that fills the first, the last and k pages between exactly takes one
    // more page.
    if (pages_max_item_count_other_page < 1)
        throw LayoutError("The template layout's 'pages_max_item_count_other_page' must be at least 1");
    const long long between = (items_count - full) / pages_max_item_count_other_page + 1;
    return page_count + static_cast<int>(between);
}

// Pages are equal slices of the sheet, numbered from 1, with both rows included: with 60 rows per
// page, page 2 is rows 61 to 120.
std::pair<int, int> ExcelSheet::get_page(int page_no) const {
    const int R = cfg_int("page_max_rows_count");
    return {(page_no - 1) * R + 1, (page_no - 1) * R + R};
}

int ExcelSheet::get_page_start_item_count(int page) const {
    if (page == 1)
        return 0;
    if (page == 2)
        return cfg_int("pages_max_item_count_first_page");
    return cfg_int("pages_max_item_count_other_page");
}

int ExcelSheet::get_page_header_length(int page) const {
    if (page == 1)
        return cfg_int("first_page_header_length");
    return cfg_int("other_page_header_length_seg_1");
}

// Draws the line across every column the sheet uses, in the style of the given cell's left border,
// or as a black hair line when no cell is given.
void ExcelSheet::add_bottom_border_to_row(int row_index, std::optional<CellRef> cell_with_borders) {
    Worksheet& t = target();
    vx::xlsx::Styles& st = wb_target->styles();
    BorderSide side;
    if (cell_with_borders) {
        side = st.border(t.cellStyle(cell_with_borders->row, cell_with_borders->col)).left;
    } else {
        side.style = QStringLiteral("hair");
        side.color.rgb = QStringLiteral("FF000000");
    }
    const int lastCol = t.maxColumn();
    for (int c = 1; c <= lastCol; ++c) {
        const int xf = t.cellStyle(row_index, c);
        const vx::xlsx::Border old = st.border(xf);
        // The new border starts empty and takes over only the left and right lines, so a top line
        // the cell had is not carried along.
        vx::xlsx::Border b;
        b.bottom = side;
        if (old.right.hasLine())
            b.right = side;
        if (old.left.hasLine())
            b.left = side;
        t.setCellStyle(row_index, c, st.withBorder(xf, b));
    }
}

// Finishes the area between the last block and the page end. Without a footer, the line goes under
// the row above first_row, the last row of the last block. With one, the free rows are first
// formatted like item rows and the line goes under last_row_of_area.
void ExcelSheet::close_page(int first_row, int last_row_of_area, bool no_footer) {
    LOG_INFO(sheet_log(), QStringLiteral("Closing page: %1, %2").arg(first_row).arg(last_row_of_area));
    const int R = cfg_int("page_max_rows_count");
    // The last row of a page divides evenly and still belongs to it: with 60 rows per page, row 60
    // is on page 1 and row 61 on page 2.
    auto get_page_from_row = [R](int r) { return r % R == 0 ? r / R : r / R + 1; };
    const auto page = get_page(get_page_from_row(first_row));
    if (last_row_of_area < first_row)
        return; // the item area is filled to its last row
    // This cell is read from the target sheet, where the first item block stands on the same row
    // as in the template. That block must therefore have been copied before any page is closed.
    const CellRef border_cell{cfg_int("first_item_index"), 2};
    if (no_footer) {
        add_bottom_border_to_row(first_row - 1, border_cell);
    } else {
        const int F = cfg_int("footer_length");
        // Fills first_row down to the row above the footer's normal place at the page end. With 60
        // rows, a footer of 10 and first_row 50, that is 60 - 50 - 10 + 1 = 1 row. Values and
        // bottom borders are left out, so the closing line is the only one drawn.
        copy_rows_from_self(border_cell.row, first_row, page.second - first_row - F + 1, true, true);
        add_bottom_border_to_row(last_row_of_area, border_cell);
    }
}

void ExcelSheet::add_item(int src, int target_row, int item_length, bool ignore_values) {
    copy_rows_from_self(src, target_row, item_length, ignore_values);
}

// Fills the area with as many whole blocks as fit, whatever the number of items, and returns the
// blocks placed and the rows left over. With rows 20 to 50 and blocks of 2, they start at 20, 22
// and so on up to 48: 15 blocks, with 1 row left.
std::pair<int, int> ExcelSheet::add_items(int first_item_index, int first_row, int last_row_of_area,
                                          int item_length) {
    LOG_INFO(sheet_log(),
             QStringLiteral("Adding items to row: %1 till row: %2").arg(first_row).arg(last_row_of_area));
    // A step of zero would never move the loop forward.
    if (item_length < 1)
        throw LayoutError("The template layout's 'item_length' must be at least 1");
    int count = 0;
    int residuals = 0;
    for (int s = first_row; s < last_row_of_area; s += item_length) {
        if (s + item_length - 1 > last_row_of_area)
            break;
        // added_items runs on across pages. For 3 items, the blocks met with a counter of 0, 1 and
        // 2 keep the template's values; later ones get its formats only.
        const bool placeholder = added_items + 1 > items_count;
        add_item(first_item_index, s, item_length, placeholder);
        // Placeholder blocks are recorded too, so the list can be longer than the number of items.
        // Item k, counted from 1, starts at entry k - 1.
        items_indices.append(s);
        ++count;
        ++added_items;
        residuals = last_row_of_area - s - item_length + 1;
    }
    if (residuals < 0)
        residuals = 0;
    return {count, residuals};
}

std::pair<int, int> ExcelSheet::create_first_page(int pages, int first_item_index, int item_length) {
    const int R = cfg_int("page_max_rows_count");
    const int F = cfg_int("footer_length");
    const bool no_footer = pages > 1;
    // With more pages to come, the area stops one row short of the page end; on a single page it
    // stops above the footer. With 60 rows and a footer of 10, that is row 59 or row 50.
    const int area_last = no_footer ? R - 1 : R - F;
    const auto placed = add_items(first_item_index, first_item_index, area_last, item_length);
    // Guards the call to last() below, which needs at least one entry, and those in
    // create_between_pages and create_footer.
    if (items_indices.isEmpty())
        throw LayoutError("The item area of the first page cannot hold one block");
    const int last_item_index = items_indices.last();
    LOG_DEBUG(sheet_log(), QStringLiteral("Last item written: %1").arg(last_item_index));
    close_page(last_item_index + item_length, area_last, no_footer);
    return {last_item_index + item_length, placed.first};
}

std::pair<int, int> ExcelSheet::create_between_pages(int pages, int first_item_index, int additional_header,
                                                     int current_insert_item_idx, int item_length,
                                                     int footer_length) {
    const int S1 = cfg_int("other_page_header_length_seg_1");
    const int S2 = cfg_int("other_page_header_length_seg_2");
    // Starts with the second page, so a one-page document skips the loop. Each page gets a header
    // of two segments, the first from template row 1 and the second from row additional_header,
    // and then its blocks.
    for (int page_index = 1; page_index < pages; ++page_index) {
        const int p = page_index + 1;
        const auto page = get_page(p);
        const int header_target_index = page.first;
        copy_rows_from_self(1, header_target_index, S1);
        copy_rows_from_self(additional_header, header_target_index + S1, S2);
        const int first_row = page.first + S2 + S1;
        int area_last = page.second;
        LOG_INFO(sheet_log(), QStringLiteral("Between page items starting at: %1").arg(first_row));
        // Only the last page gives up rows for the footer; pages between use every row to their
        // end.
        if (p == pages)
            area_last -= footer_length;
        const auto placed = add_items(first_item_index, first_row, area_last, item_length);
        current_insert_item_idx += placed.first;
        const int last_item_index = items_indices.last();
        LOG_INFO(sheet_log(), QStringLiteral("Residuals from second page: %1, last_index %2")
                                  .arg(placed.second)
                                  .arg(last_item_index));
        close_page(last_item_index + item_length, area_last, p != pages);
    }
    return {items_indices.last() + item_length, current_insert_item_idx};
}

void ExcelSheet::clear_rows(int row_index, int length) {
    Worksheet& t = target();
    for (int r = row_index; r < row_index + length; ++r) {
        // A copy of the list, because unmerge changes the sheet's own collection during the loop.
        // A range that merely touches the row is dissolved as a whole, even if it begins above the
        // cleared rows.
        const QVector<vx::xlsx::CellRange> merged = t.mergedRanges();
        for (const auto& m : merged)
            if (r >= m.first.row && r <= m.last.row)
                t.unmerge(m);
    }
    vx::xlsx::Styles& st = wb_target->styles();
    const int lastCol = t.maxColumn();
    for (int r = row_index; r < row_index + length; ++r) {
        if (t.columnsInRow(r).isEmpty())
            continue; // nothing stored: no border and no value to remove
        for (int c = 1; c <= lastCol; ++c) {
            // Only the border and the value go; the rest of the cell's format stays.
            t.setCellStyle(r, c, st.withBorder(t.cellStyle(r, c), vx::xlsx::Border{}));
            t.setValue(r, c, QVariant());
        }
    }
}

// Normally the footer ends on the page's last row: with 60 rows and a footer of 10 it starts at
// 51. With shrink_page it moves up below the last real item line, over the placeholder blocks.
// Both ways leave one row above it for the closing line.
void ExcelSheet::create_footer(int pages, int footer_length, int footer_source_address, bool shrink_page) {
    const auto page = get_page(pages);
    int footer_target_index = 0;
    if (!shrink_page) {
        footer_target_index = page.second - footer_length + 1;
    } else {
        const int s = get_page_start_item_count(pages);
        // On page 1, s is 0, so a single item is enough to take this branch. On page 2, s is the
        // first page's capacity; a count not above it means that all lines stand on page 1 and
        // page 2 has only placeholders.
        if (items_count > s) {
            // Prevents reading past the end of items_indices when the configured capacities
            // promise more lines than the item areas hold.
            if (items_count > items_indices.size())
                throw LayoutError(
                    QStringLiteral("The sheet holds %1 item blocks for %2 item lines: the page "
                                   "capacities of the template layout do not match its item areas")
                        .arg(items_indices.size())
                        .arg(items_count)
                        .toStdString());
            // A last block at row 20 with a length of 2 covers rows 20 and 21; row 22 takes the
            // closing line and the footer starts at 23.
            footer_target_index = items_indices[items_count - 1] + cfg_int("item_length") + 1;
        } else {
            // With no items on page 1 and a header of 19 rows this gives 1 + 19 + 1 = 21, which
            // leaves row 20 for the closing line.
            footer_target_index = page.first + get_page_header_length(pages) + 1;
        }
    }
    // Closes the single row above the footer. When the footer has moved up, this call also formats
    // the rows down to its normal place, so it must come before the clearing.
    close_page(footer_target_index - 1, footer_target_index - 1, false);
    LOG_INFO(sheet_log(), QStringLiteral("Placing footer in row: %1").arg(footer_target_index));
    // Placeholder blocks may already lie here. Their merged ranges and borders have to go before
    // the footer is copied, or they would mix with its own.
    clear_rows(footer_target_index, footer_target_index + cfg_int("page_max_rows_count"));
    copy_rows_from_self(footer_source_address, footer_target_index, footer_length);
    footer_index = footer_target_index;
    // The row just below the footer: 51 + 10 = 61.
    last_row = footer_target_index + footer_length;
}

} // namespace adapter
