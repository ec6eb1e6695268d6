// ExcelSheet: the workbooks, the layout keys, cell values, saving, and the block copies.
#include "adapter/ExcelSheet.h"

#include "lib/xlsx/XlsxError.h"
#include "logger/Logger.h"

#include <QFileInfo>

#include <cmath>
#include <limits>

namespace adapter {

using vx::xlsx::CellRange;
using vx::xlsx::CopyOptions;
using vx::xlsx::Workbook;
using vx::xlsx::Worksheet;

vx::log::Logger& sheet_log() {
    static vx::log::Logger& l = vx::log::get_logger(QStringLiteral("excel.issue.adapter"));
    return l;
}

namespace {

// Gives an invalid value a visible word in logs and error messages, where toString() would leave a
// blank.
QString text_of(const QVariant& v) {
    if (!v.isValid())
        return QStringLiteral("None");
    return v.toString();
}

} // namespace

// Opens the template as wb_source and starts an empty wb_target. The layout is stored without
// being checked, and no target sheet is chosen here, so the methods that go through target() throw
// until one is set.
ExcelSheet::ExcelSheet(const QString& input_directory, const std::optional<QString>& sheet,
                       const utils::DotDict& cfg)
    : wb_target(std::make_unique<Workbook>()), sheet_cfg(cfg) {
    wb_source = std::make_unique<Workbook>(input_directory);
    if (!sheet) {
        source_sheet = &wb_source->activeSheet();
    } else {
        // Only the lookup by name is guarded: an unknown sheet falls back to the active one, while
        // an exception from opening the workbook leaves the constructor.
        try {
            source_sheet = &wb_source->sheet(*sheet);
        } catch (const std::exception& e) {
            LOG_ERROR(sheet_log(), QString::fromUtf8(e.what()));
            LOG_WARNING(sheet_log(), QStringLiteral("Falling back to main sheet"));
            source_sheet = &wb_source->activeSheet();
        }
    }
    // Formats copied from the template may use theme colours and fonts.
    wb_target->copyThemeFrom(*wb_source);
}

ExcelSheet::~ExcelSheet() = default;

// Guards the methods that write to the document sheet. close() clears the pointer too, so calls
// made after it end in the same exception instead of reaching a destroyed sheet.
Worksheet& ExcelSheet::target() const {
    if (!target_sheet)
        throw std::logic_error("The document sheet has no target sheet: expand() has not run");
    return *target_sheet;
}

// --- layout keys ---------------------------------------------------------------------------------

int ExcelSheet::cfg_int(const char* key) const {
    // Reads one layout key as an int or throws LayoutError. Integers and whole doubles pass, so
    // 12.0 gives 12, while 12.5 is refused. Text such as "12" and booleans are refused as well,
    // because the default branch leaves ok false.
    const QString name = QString::fromLatin1(key);
    const QVariant v = sheet_cfg.attr(name);
    if (!v.isValid())
        throw LayoutError(QStringLiteral("The template layout has no '%1'").arg(name).toStdString());
    bool ok = false;
    qlonglong n = 0;
    switch (v.userType()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        n = v.toLongLong(&ok);
        break;
    case QMetaType::Double: {
        const double d = v.toDouble();
        // isfinite rejects NaN and infinities, the floor comparison rejects fractions, and the 1e9
        // bound keeps accepted values within int.
        ok = std::isfinite(d) && d == std::floor(d) && std::abs(d) < 1e9;
        n = static_cast<qlonglong>(d);
        break;
    }
    default:
        break;
    }
    // The 64-bit value is checked before narrowing, so 4000000000 is refused rather than wrapped
    // to a negative number.
    if (!ok || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        throw LayoutError(QStringLiteral("The template layout's '%1' must be a whole number, not '%2'")
                              .arg(name, text_of(v))
                              .toStdString());
    return static_cast<int>(n);
}

// The minimum itself is allowed. A missing or fractional value has already thrown in cfg_int.
int ExcelSheet::cfg_count(const char* key, int minimum) const {
    const int n = cfg_int(key);
    if (n < minimum)
        throw LayoutError(QStringLiteral("The template layout's '%1' must be at least %2, not %3")
                              .arg(QString::fromLatin1(key))
                              .arg(minimum)
                              .arg(n)
                              .toStdString());
    return n;
}

// Returns one column beyond the letter, counting from 1: 'H' is column 8, and 'h' - 'a' + 2 gives
// 9. Upper and lower case give the same result.
int ExcelSheet::merge_last_column() const {
    const QVariant v = sheet_cfg.attr(QStringLiteral("last_col"));
    const QString s = v.userType() == QMetaType::QString ? v.toString() : QString();
    // isLetter() also accepts letters outside ASCII, for which the subtraction below would give a
    // meaningless column, hence the limit of 127. A value that is not a string became empty text
    // and fails on size.
    if (s.size() != 1 || !s.at(0).isLetter() || s.at(0).unicode() > 127)
        throw LayoutError(
            QStringLiteral("The template layout's 'last_col' must be one column letter, not '%1'")
                .arg(text_of(v))
                .toStdString());
    return s.at(0).toLower().unicode() - 'a' + 2;
}

// Throws LayoutError at the first rule broken and changes nothing. Single keys are checked before
// the relations between them, so the arithmetic further down works on values known to be in range.
void ExcelSheet::check_layout() const {
    // Template rows and the counts the layout steps by or divides by.
    for (const char* key :
         {"first_row", "first_item_index", "footer_source_address", "customer_ref_and_email_row_index",
          "page_max_rows_count", "item_length", "pages_max_item_count_other_page"})
        cfg_count(key, 1);
    // These may be zero, for instance when a page has no header or footer rows.
    for (const char* key : {"first_page_header_length", "footer_length", "other_page_header_length_seg_1",
                            "other_page_header_length_seg_2", "one_page_max_item_count",
                            "pages_max_item_count_first_page", "pages_max_item_count_last"})
        cfg_count(key, 0);
    // Called only for its exception; the column is not needed here.
    merge_last_column();
    const QVariant logo = sheet_cfg.attr(QStringLiteral("logo_position"));
    if (logo.userType() != QMetaType::QString || logo.toString().isEmpty())
        throw LayoutError("The template layout has no 'logo_position'");

    const int R = cfg_int("page_max_rows_count");
    const int I = cfg_int("first_item_index");
    const int L = cfg_int("item_length");
    const int F = cfg_int("footer_length");
    const int S = cfg_int("other_page_header_length_seg_1") + cfg_int("other_page_header_length_seg_2");
    // At least one row must remain above the footer, otherwise R - F would not be a row of the
    // page.
    if (F >= R)
        throw LayoutError(QStringLiteral("The template layout's 'footer_length' (%1) must be below "
                                         "'page_max_rows_count' (%2)")
                              .arg(F)
                              .arg(R)
                              .toStdString());
    // Every item area must take one block: a block starts above the area's last row and ends
    // within it.
    struct Area {
        const char* what;
        int first, last;
    };
    // Rows count from 1 within a page. With R 50, I 15, F 8 and S 5, the areas are 15 to 42, 15 to
    // 49, 6 to 50 and 6 to 42. Only the first page starts at first_item_index; the others start
    // right below their header.
    const Area areas[] = {{"the only page", I, R - F},
                          {"the first of several pages", I, R - 1},
                          {"a page between", S + 1, R},
                          {"the last of several pages", S + 1, R - F}};
    // A block starting at the first row must end within the area: with L 3, rows 40 to 42 fit
    // exactly (40 + 3 - 1 = 42), but 41 to 42 do not. The strict comparison also refuses an area
    // of a single row, even when L is 1.
    for (const Area& a : areas)
        if (!(a.first < a.last && a.first + L - 1 <= a.last))
            throw LayoutError(
                QStringLiteral("The item area of %1 (rows %2 to %3 of the page) cannot hold one "
                               "block of 'item_length' %4 rows (check 'first_item_index', "
                               "'item_length', 'footer_length' and the header lengths)")
                    .arg(QString::fromLatin1(a.what))
                    .arg(a.first)
                    .arg(a.last)
                    .arg(L)
                    .toStdString());
}

// --- values, saving ------------------------------------------------------------------------------

void ExcelSheet::update_cell(const QVariant& value, const QString& addr_str) {
    LOG_DEBUG(sheet_log(), QStringLiteral("Updating cell: %1, value: %2 ").arg(addr_str, text_of(value)));
    // setValue stores text as text; a formula is only ever set through setFormula.
    target().setValue(addr_str, value);
}

// Pairs values and addresses by index. Unequal sizes throw before anything is written. The list is
// taken by reference and edited, so the caller sees the replaced values afterwards.
void ExcelSheet::update_multiple_cells(QVariantList& cells_values, const QStringList& cells_positions) {
    if (cells_values.size() != cells_positions.size())
        throw std::invalid_argument("Error in positions and cells values");
    for (int k = 0; k < cells_values.size(); ++k) {
        QVariant& v = cells_values[k];
        // The word "none" in any letter case becomes an empty string, so it does not show up in
        // the document. Only text is tested; numbers and invalid values pass through unchanged.
        if (v.userType() == QMetaType::QString &&
            v.toString().compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
            v = QString();
        update_cell(v, cells_positions[k]);
    }
}

// Needs wb_target, so it must run before close(). A failed write is logged and reported as false,
// but an exception from removing the sheet is outside the try block and reaches the caller.
bool ExcelSheet::save(const QString& output_dir) {
    LOG_WARNING(sheet_log(), QStringLiteral("Removing sheet name Sheet: "));
    // The document is saved without any sheet of this name; the check avoids asking for the
    // removal of one that does not exist.
    if (wb_target->hasSheet(QStringLiteral("Sheet")))
        wb_target->removeSheet(QStringLiteral("Sheet"));
    LOG_INFO(sheet_log(), QStringLiteral("Saving new sheet: ") + output_dir);
    try {
        wb_target->save(output_dir);
        return true;
    } catch (const std::exception& e) {
        LOG_EXCEPTION(
            sheet_log(),
            QStringLiteral("Saving the sheet to %1 failed: %2").arg(output_dir, QString::fromUtf8(e.what())));
        return false;
    }
}

// target_sheet points to a sheet of wb_target, so it is cleared before the workbook is destroyed.
// The template in wb_source stays open.
void ExcelSheet::close() {
    target_sheet = nullptr;
    wb_target.reset();
}

// --- block copies --------------------------------------------------------------------------------

void ExcelSheet::copy_rows_from_self(int source_row_index, int target_row_index, int length,
                                     bool ignore_values, bool remove_bottom_border) {
    LOG_DEBUG(sheet_log(), QStringLiteral("Copy form self: %1, Target: %2, Length: %3")
                               .arg(source_row_index)
                               .arg(target_row_index)
                               .arg(length));
    // The helpers take the distance from first to last row, not a count: length 1 gives span 0.
    // Length 0 gives -1, for which neither helper copies a row.
    const int span = length - 1;
    // Template rows 10 to 12 copied to row 25 have a shift of 15 and land on 25 to 27. A negative
    // shift moves them up.
    const int shift = target_row_index - source_row_index;
    copy_cells_bulk(ignore_values, source_row_index, span, shift, remove_bottom_border);
    copy_sheet_attributes_bulk(source_row_index, span, shift);
}

// Copies the cells of rows start_index to start_index + length, both included. A negative length
// copies nothing.
void ExcelSheet::copy_cells_bulk(bool ignore_value, int start_index, int length, int rows_shift,
                                 bool remove_bottom_border) {
    Worksheet& t = target();
    if (length < 0)
        return;
    CopyOptions o;
    // Formats, links and comments are copied even when values are left out, so an empty block
    // still looks like the template.
    o.values = !ignore_value;
    o.styles = true; // an unformatted template cell leaves the target's format as it was
    // Row formats and merged ranges are left to copy_sheet_attributes_bulk, which
    // copy_rows_from_self calls next.
    o.rowFormats = false;
    o.merges = false;
    o.hyperlinks = true;
    o.comments = true;
    t.copyRows(*source_sheet, start_index, length + 1, start_index + rows_shift, o);
    if (!remove_bottom_border)
        return;
    // A formatted template cell arrives without its bottom line: left, right and top sides only.
    const vx::xlsx::Styles& from = wb_source->styles();
    vx::xlsx::Styles& to = wb_target->styles();
    for (int r = start_index; r <= start_index + length; ++r) {
        for (int c : source_sheet->columnsInRow(r)) {
            const int xf = source_sheet->cellStyle(r, c);
            // A cell without formatting did not change the target's format in the copy above, so
            // its border must stay untouched too.
            if (!from.hasFormatting(xf))
                continue;
            const vx::xlsx::Border b = from.border(xf);
            vx::xlsx::Border open;
            open.left = b.left;
            open.right = b.right;
            open.top = b.top;
            const int row = r + rows_shift;
            // Style indexes belong to one workbook, so the new border is applied to the style the
            // target cell now has, not to the template's xf. That is why this pass must follow
            // copyRows.
            t.setCellStyle(row, c, to.withBorder(t.cellStyle(row, c), open));
        }
    }
}

// Brings over what belongs to rows and areas rather than cells: merged ranges, row records and the
// default column width. length is again the last row minus the first.
void ExcelSheet::copy_sheet_attributes_bulk(int start_index, int length, int row_shift) {
    Worksheet& t = target();
    const int lastCol = merge_last_column();
    if (length >= 0) {
        copy_attributes_in_area(CellRange{{start_index, 1}, {start_index + length, lastCol}}, row_shift);
        // Row records replace the target's, a template row without one included.
        for (int r = start_index; r <= start_index + length; ++r) {
            vx::xlsx::RowFormat f = source_sheet->rowFormat(r);
            // The index refers to the template's style table and would mean another style in
            // wb_target, so it is imported first. A negative index means no row style and is kept.
            if (f.style >= 0)
                f.style = wb_target->styles().importStyle(wb_source->styles(), f.style);
            t.setRowFormat(r + row_shift, f);
        }
    }
    // The width belongs to the whole sheet, so it is set whatever the length, and again for each
    // block copied.
    if (const auto w = source_sheet->defaultColumnWidth())
        t.setDefaultColumnWidth(*w);
    else
        LOG_WARNING(sheet_log(), QStringLiteral("Unable to copy default column wide"));
}

void ExcelSheet::copy_attributes_in_area(const CellRange& area, int row_shift) {
    Worksheet& t = target();
    for (const CellRange& m : source_sheet->mergedRanges()) {
        // Both corners must be inside the area. A range that crosses its edge is skipped whole,
        // not clipped.
        if (!(area.contains(m.first.row, m.first.col) && area.contains(m.last.row, m.last.col)))
            continue;
        CellRange moved = m;
        moved.first.row += row_shift;
        moved.last.row += row_shift;
        // Only a negative shift can lead here. Ranges handled earlier in the loop stay merged when
        // this throws.
        if (moved.first.row < 1)
            throw vx::xlsx::Error(vx::xlsx::Error::Kind::BadReference,
                                  QStringLiteral("Merged range %1 moved above row 1").arg(m.toString()));
        // A range copied over rows that held other ranges replaces those it overlaps.
        for (const CellRange& old : QVector<CellRange>(t.mergedRanges()))
            if (!(moved.last.row < old.first.row || moved.first.row > old.last.row ||
                  moved.last.col < old.first.col || moved.first.col > old.last.col))
                t.unmerge(old);
        // The overlapping ranges are gone by now. The loop above walks its own QVector, so
        // unmerging cannot disturb the iteration.
        t.merge(moved);
    }
}

// Copies settings of the whole sheet, independent of any row block, and needs the target sheet to
// be set.
void ExcelSheet::copy_sheet_attributes() {
    vx::xlsx::SettingsMask what;
    what.format = true;
    what.properties = true;
    what.margins = true;
    what.panes = true;
    what.columns = true;
    // Page setup and print options are excluded, so the template's values do not replace those of
    // the target sheet.
    what.pageSetup = false;
    what.printOptions = false;
    target().copySettingsFrom(*source_sheet, what);
}

} // namespace adapter
