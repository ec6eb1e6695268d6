// The template A4 fitting tool.
#include "adapter/FixExcelDimensions.h"

#include "adapter/ExcelSheet.h"
#include "adapter/TemplateFile.h"
#include "lib/xlsx/Workbook.h"
#include "logger/Logger.h"
#include "utils/NumberText.h"

#include <iostream>
#include <stdexcept>

namespace adapter {

using utils::float_text;

namespace {

void print(const QString& line) {
    std::cout << line.toStdString() << '\n';
}

} // namespace

// Only one letter is taken, so the widest range is A to Z; a column such as "AA" fails the size
// test. The test against 127 is there because isLetter() also accepts letters beyond ASCII, which
// the char loop cannot count up to.
QString get_all_col(const QString& end_col) {
    if (end_col.size() != 1 || !end_col.at(0).isLetter() || end_col.at(0).unicode() > 127)
        throw std::invalid_argument(
            QStringLiteral("A last column must be one letter A to Z, not '%1'").arg(end_col).toStdString());
    QString out;
    // The bound is included: for "c" it becomes 'C' and the loop appends A, B and C.
    for (char c = 'A'; c <= end_col.at(0).toUpper().toLatin1(); ++c)
        out += QLatin1Char(c);
    return out;
}

// Works in two passes, since the ratio depends on all rows and must be known before the first one
// changes. With max_row 41 and no stored heights, 40 rows of 15 points measure 40 * 15 * 4 / 3 /
// 96 = 8.33 inches, the ratio is about 1.403 and each row becomes about 21.04 points. Row max_row
// itself is neither measured nor changed.
double fix_height(int max_row, vx::xlsx::Worksheet& worksheet) {
    double measured = 0;
    for (int r = 1; r < max_row; ++r)
        measured += height_units_to_inches(worksheet.rowHeight(r).value_or(DEFAULT_ROW_HEIGHT));
    // Written as a negation so that a NaN sum is refused as well as zero. A max_row of 1 or less
    // also ends here, because the loop then adds nothing.
    if (!(measured > 0))
        throw std::invalid_argument(
            QStringLiteral("Rows 1 to %1 measure nothing: there is no height to scale")
                .arg(max_row - 1)
                .toStdString());
    const double height_ratio = A4_HEIGHT_INCHES / measured;
    double total = 0;
    for (int r = 1; r < max_row; ++r) {
        const double h = worksheet.rowHeight(r).value_or(0);
        const double fitted = (h != 0 ? h : DEFAULT_ROW_HEIGHT) * height_ratio;
        worksheet.setRowHeight(r, fitted);
        total += fitted;
    }
    return height_units_to_inches(total);
}

double fix_width(const QString& all_col, vx::xlsx::Worksheet& worksheet) {
    double measured = 0;
    for (const QChar c : all_col)
        measured += width_units_to_inches(
            worksheet.columnWidth(vx::xlsx::columnIndex(QString(c))).value_or(DEFAULT_COLUMN_WIDTH));
    if (!(measured > 0))
        throw std::invalid_argument(QStringLiteral("Columns %1 measure nothing: there is no width to scale")
                                        .arg(all_col)
                                        .toStdString());
    const double width_ratio = a4_w_inch / measured;
    double total = 0;
    for (const QChar c : all_col) {
        print(QStringLiteral("Column is"));
        print(QString(c));
        const int col = vx::xlsx::columnIndex(QString(c));
        const double w = worksheet.columnWidth(col).value_or(0);
        const double fitted = (w != 0 ? w : DEFAULT_COLUMN_WIDTH) * width_ratio;
        worksheet.setColumnWidth(col, fitted);
        total += fitted;
    }
    return width_units_to_inches(total);
}

// Only reports: nothing is returned, so fix_width_and_height goes on to save the workbook
// whichever outcome is logged here.
void log_page_info(double h_inch, double w_inch, const QString& all_col) {
    vx::log::Logger& l = sheet_log();
    LOG_INFO(l, QStringLiteral("All cols: ") + all_col);
    LOG_INFO(l, QStringLiteral("Page information height: ") + float_text(h_inch));
    LOG_INFO(l, QStringLiteral("Page information width: ") + float_text(w_inch));
    double h_m = h_inch;
    double w_m = w_inch;
    if (ADD_MARGIN) {
        h_m = h_inch + TOP_MARGIN * 2;
        w_m = w_inch + SIDE_MARGIN * 2;
        LOG_INFO(l, QStringLiteral("Print height (Margin): ") + float_text(h_m));
        LOG_INFO(l, QStringLiteral("Print width (Margin): ") + float_text(w_m));
    }
    LOG_INFO(l, QStringLiteral("Match A4 H: %1, W: %2, h: %3, w: %4")
                    .arg(float_text(A4_HEIGHT_INCHES), float_text(A4_WIDTH_INCHES), float_text(a4_h_inch),
                         float_text(a4_w_inch)));
    // The comparisons are strict: a size equal to the A4 one takes the error branch, as does a
    // page that fits in one dimension only.
    const bool fitsHeight = A4_HEIGHT_INCHES > h_m;
    const bool fitsWidth = A4_WIDTH_INCHES > w_m;
    if (fitsHeight && fitsWidth)
        LOG_INFO(
            l, QStringLiteral("Success height or width, h: %1, w: %2").arg(float_text(h_m), float_text(w_m)));
    else
        LOG_ERROR(
            l, QStringLiteral("Error height or width, h: %1, w: %2").arg(float_text(h_m), float_text(w_m)));
}

void fix_width_and_height(const QString& root_dir, const QString& issue, const QString& company,
                          const QString& outname, const utils::DotDict& sheet_cfg) {
    // A slash is added here but not in front of the name saved at the end, so root_dir has to end
    // in one, as the default does.
    const QString folder = root_dir + QLatin1Char('/') + issue + QLatin1Char('/') + company;
    const QString path = folder + QStringLiteral("/issue.xlsx");
    print(QStringLiteral("Loading dir :") + path);
    vx::xlsx::Workbook wb(path);
    vx::xlsx::Worksheet& sheet = wb.activeSheet();
    // Without a mapping, the template's own layout names the two keys.
    const utils::DotDict cfg = sheet_cfg.isEmpty() ? read_template_file(folder).sheet_cfg : sheet_cfg;
    const QVariant lastCol = cfg.attr(QStringLiteral("last_col"));
    const QVariant rows = cfg.attr(QStringLiteral("page_max_rows_count"));
    if (lastCol.userType() != QMetaType::QString)
        throw std::invalid_argument("The template layout has no 'last_col'");
    // toInt() alone would also take a string such as "40" or round a fraction, so the stored type
    // is tested as well and only whole numbers pass.
    bool ok = false;
    const int max_row = rows.toInt(&ok);
    if (!ok || !(rows.userType() == QMetaType::LongLong || rows.userType() == QMetaType::Int))
        throw std::invalid_argument("The template layout has no whole 'page_max_rows_count'");
    const QString all_col = get_all_col(lastCol.toString());
    const double h = fix_height(max_row, sheet);
    const double w = fix_width(all_col, sheet);
    log_page_info(h, w, all_col);
    const QString shown =
        issue + QLatin1Char('/') + company + QLatin1Char('/') + outname + QStringLiteral(".xlsx");
    print(QStringLiteral("Saving to: ") + shown);
    // Written to a temporary file and renamed: the template is intact until the new one is whole.
    wb.save(root_dir + shown);
}

// A stored height of 0 counts as 0 here, since value_or replaces a missing value only.
double get_sheet_height_in_inches(const vx::xlsx::Worksheet& sheet, int last_row) {
    double total = 0;
    for (int r = 1; r < last_row; ++r) {
        const auto h = sheet.rowHeight(r);
        if (!h) {
            print(QStringLiteral("It is none"));
            print(QString::number(r));
        }
        total += h.value_or(DEFAULT_ROW_HEIGHT);
    }
    return height_units_to_inches(total);
}

// Turns the letter into a column count and stops one short of it: for "D" n is 4, columns 1 to 3
// are added, and at default widths they give 3 * 8.43 * 7 / 96 = 1.84 inches. For "A" the answer
// is 0.
double get_sheet_width_in_inches(const vx::xlsx::Worksheet& sheet, const QString& last_col, double dpi) {
    const int n = get_all_col(last_col).size();
    double total = 0;
    for (int c = 1; c < n; ++c)
        total += sheet.columnWidth(c).value_or(DEFAULT_COLUMN_WIDTH);
    return total * 7 / dpi;
}

void rich_text(const vx::xlsx::Worksheet& worksheet) {
    const vx::xlsx::RichText text = worksheet.richText(56, 2);
    const QString whole = worksheet.value(56, 2).toString();
    for (const vx::xlsx::RichRun& run : text.runs) {
        const bool own = !run.properties.isEmpty();
        print(QStringLiteral("textblock_item type: '%1'")
                  .arg(own ? QStringLiteral("TextBlock") : QStringLiteral("str")));
        print(whole);
        print(QStringLiteral("Block of text: '%1'").arg(run.text));
        print(QStringLiteral("Block of text: '%1'").arg(run.text));
        const vx::xlsx::Font f = run.font();
        // A flag that is off prints None, so the output does not tell an unset attribute from one
        // switched off.
        auto flag = [](bool b) { return b ? QStringLiteral("True") : QStringLiteral("None"); };
        print(QStringLiteral("Font Enhancements; Bold: %1, Italic: %2, Underline: %3")
                  .arg(flag(f.bold), flag(f.italic),
                       f.underline.isEmpty() ? QStringLiteral("None") : f.underline));
        print(QStringLiteral("Font Size: ") + (f.size > 0 ? float_text(f.size) : QStringLiteral("None")));
        print(QStringLiteral("Font family: ") + (f.name.isEmpty() ? QStringLiteral("None") : f.name));
        // An RGB value wins; the theme number and tint are printed only for a colour that is set
        // without one.
        if (!f.color.isSet())
            print(QStringLiteral("Font Colour: None"));
        else if (!f.color.rgb.isEmpty())
            print(QStringLiteral("Font Colour: ") + f.color.rgb);
        else
            print(QStringLiteral("Font Colour: Theme %1, Tint: %2")
                      .arg(f.color.theme)
                      .arg(float_text(f.color.tint)));
        print(QString(35, QLatin1Char('-')));
        print(QString());
    }
}

} // namespace adapter
