#pragma once
// ExcelSheet: the printable sheet of one issued document, built from a template workbook.
//
// It holds the template workbook (`wb_source`, only ever read) and a new target workbook
// (`wb_target`) on whose sheet "New sheet" the whole document is assembled by copying blocks of
// template rows: the first page's header, one block per item line (placeholder blocks without
// values fill the remaining slots of every page), the header repeated on later pages, the footer,
// the logo and QR code on every page. Every page of `page_max_rows_count` rows is then scaled to
// the safe A4 height with a row break below it, and the print set-up asks for A4 portrait, one
// page wide.
//
// The layout mapping `sheet_cfg` (a template's `sheet_cfg` section) says where the blocks lie in
// the template and how many item lines a page holds; expand() checks it before anything is built
// and refuses a layout it cannot lay out (LayoutError naming the key).
//
// One object serves one document on one thread:
//   ExcelSheet sheet(templateFolder + "/issue.xlsx", std::nullopt, cfg);
//   sheet.expand(items, shrink, logoPath, qrBuffer, logoBytes);
//   ... sheet.items_indices, sheet.footer_index, sheet.page_count ...
//   sheet.update_multiple_cells(values, addresses);
//   sheet.save(path);  sheet.close();
// Rows are 1-based; a "template row" is a row of the source sheet, every other row one of the
// target sheet. Messages go to the logger "excel.issue.adapter".
#include "lib/xlsx/Workbook.h"
#include "utils/DotDict.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVector>

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>

class QIODevice;

namespace vx::log {
class Logger;
}

namespace adapter {

// The layout mapping cannot be laid out (a missing key, a count that is not a whole number, an
// item area too short for one block...). The text names the key.
class LayoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a picture comes from when no bytes are given: no source, a file path, or an in-memory
// buffer (read whole from its start for every page, left at its end).
using ImageSource = std::variant<std::monostate, QString, QIODevice*>;

// Pages of a document of `items_count` item lines: 1, or 2 when the lines do not fit one page,
// plus one page between for each further `other` lines once the first and last pages are full
// (a count at or above first + last + k * other takes another page). Throws LayoutError for
// negative counts, and for `other` below 1 when pages between would be needed.
int calculate_page_count(int items_count, int one_page_max_item_count, int pages_max_item_count_first_page,
                         int pages_max_item_count_last, int pages_max_item_count_other_page);

// The logger of the document sheets and the fitting tool.
vx::log::Logger& sheet_log();

class ExcelSheet {
public:
    // Opens the template (rich text kept) and starts the target workbook with its one default
    // sheet "Sheet"; the template's theme is taken over so theme colours look as they do there.
    // `sheet` names the source sheet; without one (or when the template has no such sheet, which
    // is logged) the template's active sheet is used. Throws vx::xlsx::Error when the template
    // cannot be read.
    explicit ExcelSheet(const QString& input_directory, const std::optional<QString>& sheet = std::nullopt,
                        const utils::DotDict& sheet_cfg = {});
    ~ExcelSheet();
    ExcelSheet(const ExcelSheet&) = delete;
    ExcelSheet& operator=(const ExcelSheet&) = delete;

    // --- the document's values (13.101) ---------------------------------------------------
    // Writes one value (text, number, date, date-time, boolean; no value empties the cell) into
    // the target sheet. Text is always stored as text: "=1+1" is not a formula here.
    void update_cell(const QVariant& value, const QString& addr_str);
    // Writes value k to address k, in order (a later write to the same cell wins). A text that
    // reads "none" in any case becomes empty text, in the caller's list too. Lists of different
    // lengths throw std::invalid_argument "Error in positions and cells values" before any write.
    void update_multiple_cells(QVariantList& cells_values, const QStringList& cells_positions);
    // Removes the default sheet "Sheet" and writes the target workbook (atomically). A failed
    // write is logged with its reason and answered false; the caller decides what it means.
    bool save(const QString& output_dir);
    // Releases the target workbook; the template stays as it was.
    void close();

    // --- copying blocks (13.102) ------------------------------------------------------------
    // Template rows source..source+length-1 onto target rows target..: cells (values unless
    // ignore_values; formats, links, notes), then merged ranges within columns A..last_col+1,
    // row records and the default column width. Fewer than one row copies nothing.
    void copy_rows_from_self(int source_row_index, int target_row_index, int length,
                             bool ignore_values = false, bool remove_bottom_border = false);
    // The cell pass over template rows start_index..start_index+length (both included).
    void copy_cells_bulk(bool ignore_value = false, int start_index = 0, int length = 0, int rows_shift = 0,
                         bool remove_bottom_border = false);
    // The row pass over the same span: merged ranges, row records, default column width.
    void copy_sheet_attributes_bulk(int start_index = 0, int length = 0, int row_shift = 0);
    // Merges on the target every merged range of the template lying wholly inside `area`, moved by
    // row_shift rows (the one collection and operation the sheets use).
    void copy_attributes_in_area(const vx::xlsx::CellRange& area, int row_shift);
    // Sheet-wide settings (format, properties, margins, frozen pane) and column records.
    void copy_sheet_attributes();

    // --- page layout (13.103) ---------------------------------------------------------------
    std::pair<int, int> get_page(int page_no = 1) const;
    int get_page_start_item_count(int page) const;
    int get_page_header_length(int page) const;
    void add_bottom_border_to_row(int row_index,
                                  std::optional<vx::xlsx::CellRef> cell_with_borders = std::nullopt);
    void close_page(int first_row, int last_row, bool no_footer = true);
    void add_item(int src, int target, int item_length, bool ignore_values = true);
    std::pair<int, int> add_items(int first_item_index, int first_row, int last_row, int item_length);
    std::pair<int, int> create_first_page(int page_count, int first_item_index, int item_length);
    std::pair<int, int> create_between_pages(int page_count, int first_item_index, int additional_header,
                                             int current_insert_item_idx, int item_length, int footer_length);
    void clear_rows(int row_index, int length);
    void create_footer(int page_count, int footer_length, int footer_source_address,
                       bool shrink_page = false);

    // --- page height fitting (13.104) -------------------------------------------------------
    void set_default_rows_height(vx::xlsx::Worksheet& sheet, int start_row, int target_row);
    double calculate_page_height(const vx::xlsx::Worksheet& sheet, int start_row, int target_row) const;
    void fix_height(int start_row, int target_row, double height, double max_height);
    void round_height(int start_row, int target_row);
    void fix_sheet_height(int page_count);

    // --- expansion, pictures, print set-up (13.105) -----------------------------------------
    // One picture per page at image_position (column letters and a one-digit row offset from the
    // page's first row), from image_bin when given, else from image_location; image_size is
    // [width, height] in pixels (351 x 100 when not given).
    void add_images(int page_count, int page_max_rows_count, const QString& image_position,
                    const ImageSource& image_location = {}, const std::optional<QByteArray>& image_bin = {},
                    const QVariant& image_size = {});
    void add_aux(int page_count, const ImageSource& logo_location, const std::optional<QByteArray>& logo_bin,
                 const ImageSource& qr_code_location);
    // Builds the whole target sheet (see the header comment). Checks the layout first.
    void expand(int items_count = 1, bool shrink_page = false, const ImageSource& logo_location = {},
                const ImageSource& qr_code_location = {}, const std::optional<QByteArray>& logo_bin = {});

    // Throws LayoutError naming the first key of sheet_cfg that cannot be laid out.
    void check_layout() const;
    // A whole-number key of sheet_cfg; throws LayoutError naming it when missing or not whole.
    int cfg_int(const char* key) const;
    // Columns 1..m whose merged ranges travel with a block: one beyond `last_col`.
    int merge_last_column() const;

    // --- attributes -------------------------------------------------------------------------
    std::unique_ptr<vx::xlsx::Workbook> wb_source;
    vx::xlsx::Worksheet* source_sheet = nullptr;
    std::unique_ptr<vx::xlsx::Workbook> wb_target;
    utils::DotDict sheet_cfg;
    vx::xlsx::Worksheet* target_sheet = nullptr; // set by expand()
    int items_count = 0;
    int page_count = 0;
    QVector<int> items_indices;
    int added_items = 0;
    std::optional<int> footer_index; // set by create_footer()
    int last_row = 0;

private:
    vx::xlsx::Worksheet& target() const;
    int cfg_count(const char* key, int minimum) const;
};

} // namespace adapter
