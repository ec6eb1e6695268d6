#pragma once
// A4 portrait page sizes, the default row and column sizes, the page margins and the two
// conversions from spreadsheet size units to inches (96 pixels per inch: a point is 4/3 pixel, a
// character unit 7 pixels). The document sheets take their page limit from here.
//
// Also the developer tool that reshapes one template workbook so that a page of it fits A4: its
// rows 1..page_max_rows_count-1 are scaled to the full A4 height and its columns A..last_col to the
// printable A4 width, the result is reported and the workbook saved in place (the program
// `fix_excel_dimensions` runs it).
#include "utils/DotDict.h"

#include <QString>

namespace vx::xlsx {
class Worksheet;
}

namespace adapter {

inline constexpr double A4_HEIGHT_INCHES = 11.69;
inline constexpr double A4_WIDTH_INCHES = 8.27;
inline constexpr int DEFAULT_ROW_HEIGHT = 15;        // points
inline constexpr double DEFAULT_COLUMN_WIDTH = 8.43; // character units
inline constexpr double TOP_MARGIN = 0.4;
inline constexpr double SIDE_MARGIN = 0.4;
inline constexpr bool ADD_MARGIN = true;
// The page height the document sheets fill: one inch less than A4.
inline constexpr double A4_SAFE_HEIGHT_INCHES = A4_HEIGHT_INCHES - 1.0;
inline constexpr double top_margin = TOP_MARGIN;
inline constexpr double side_margin = SIDE_MARGIN;
inline constexpr double a4_h_inch = A4_HEIGHT_INCHES - top_margin * 2; // printable height
inline constexpr double a4_w_inch = A4_WIDTH_INCHES - side_margin * 2; // printable width

// Points to inches: ((units * 4) / 3) / dpi.
constexpr double height_units_to_inches(double units, double dpi = 96) {
    return units * 4 / 3 / dpi;
}
// Character units to inches: (units * 7) / dpi.
constexpr double width_units_to_inches(double units, double dpi = 96) {
    return units * 7 / dpi;
}

// --- the fitting tool --------------------------------------------------------------------------

// "A".."end_col" in upper case ("g" -> "ABCDEFG"). Throws std::invalid_argument for anything but
// one letter.
QString get_all_col(const QString& end_col);
// Scales rows 1..max_row-1 so that they measure the full A4 height (a row without a height, or
// of height 0, is given the default height scaled); answers the fitted height in inches. Throws
// std::invalid_argument when the rows measure nothing.
double fix_height(int max_row, vx::xlsx::Worksheet& worksheet);
// Scales the listed columns to the printable A4 width, printing "Column is" and the letter for
// each; answers the fitted width in inches. Throws std::invalid_argument when they measure nothing.
double fix_width(const QString& all_col, vx::xlsx::Worksheet& worksheet);
// Reports the fitted measures and whether they fit A4 (logger "excel.issue.adapter").
void log_page_info(double h_inch, double w_inch, const QString& all_col);
// Loads root_dir/issue/company/issue.xlsx, fits its active sheet and saves it as
// root_dir + issue/company/outname.xlsx (the template itself with the defaults). Without a
// mapping, `last_col` and `page_max_rows_count` come from the template's own config.yaml. The
// save is atomic: a run that fails leaves the template as it was. Throws on every failure.
void fix_width_and_height(const QString& root_dir = QStringLiteral("templates/"),
                          const QString& issue = QStringLiteral("quote"),
                          const QString& company = QStringLiteral("tarvel"),
                          const QString& outname = QStringLiteral("issue"),
                          const utils::DotDict& sheet_cfg = {});
// Inspection helpers: the height of rows 1..last_row-1 (a row without a height is announced
// with "It is none" and its number and counts the default height) and the width of the columns
// before last_col (a column without a width counts the default width).
double get_sheet_height_in_inches(const vx::xlsx::Worksheet& sheet, int last_row);
double get_sheet_width_in_inches(const vx::xlsx::Worksheet& sheet, const QString& last_col, double dpi = 96);
// Prints the runs of cell B56 with their fonts.
void rich_text(const vx::xlsx::Worksheet& worksheet);

} // namespace adapter
