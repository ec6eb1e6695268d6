// ExcelSheet: page height fitting and row breaks, pictures, and the expansion that builds the
// whole sheet.
#include "adapter/ExcelSheet.h"

#include "adapter/FixExcelDimensions.h"
#include "lib/xlsx/XlsxError.h"
#include "logger/Logger.h"
#include "utils/NumberText.h"

#include <QFile>
#include <QIODevice>

#include <cmath>

namespace adapter {

using utils::float_text;
using vx::xlsx::Worksheet;

namespace {

// The page height the sheets fill.
constexpr double A4_HEIGHT_INCHES_SAFE = A4_SAFE_HEIGHT_INCHES;
// In inches and in both directions: fix_sheet_height compares the absolute difference, so a page
// that is too short is stretched just as one that is too tall is shrunk.
constexpr double kTolerance = 0.02;
// Proportional scaling lands a page within the tolerance in one pass; the two-decimal rounding of
// a very tall page could keep it just outside, so the fitting stops after this many passes.
constexpr int kMaxFitPasses = 5;

QString rows_text(const std::pair<int, int>& p) {
    return QStringLiteral("(%1, %2)").arg(p.first).arg(p.second);
}

// Halves round away from zero, so 13.756 becomes 13.76. Fitted row heights are stored at this
// precision, which is why a scaled page can miss its target slightly and has to be measured again.
double round2(double v) {
    return std::round(v * 100.0) / 100.0;
}

} // namespace

// --- height fitting ------------------------------------------------------------------------------

void ExcelSheet::set_default_rows_height(Worksheet& sheet, int start_row, int target_row) {
    for (int r = start_row; r <= target_row; ++r) {
        // This tests whether a height is stored, not its value: a row stored with height 0 counts
        // as set and keeps it.
        if (sheet.rowHeight(r))
            continue;
        LOG_INFO(sheet_log(),
                 QStringLiteral("Setting default height %1 for row %2").arg(DEFAULT_ROW_HEIGHT).arg(r));
        sheet.setRowHeight(r, DEFAULT_ROW_HEIGHT);
    }
}

// Adds up the stored heights in row height units and converts the sum once at the end. Both end
// rows count. Every row needs a stored height, so set_default_rows_height has to run over the same
// span first; a gap throws instead of giving a page that measures too short.
double ExcelSheet::calculate_page_height(const Worksheet& sheet, int start_row, int target_row) const {
    double total = 0;
    for (int r = start_row; r <= target_row; ++r) {
        const auto h = sheet.rowHeight(r);
        if (!h) {
            LOG_CRITICAL(sheet_log(), QStringLiteral("This will crash the system, some rows haven't default "
                                                     "heights, did you call set_default_height?"));
            throw std::logic_error(QStringLiteral("Row %1 has no height to measure").arg(r).toStdString());
        }
        total += *h;
    }
    return height_units_to_inches(total);
}

// Multiplies every row by the same ratio, so the proportions within the page survive. With a
// measured height of 12 inches and a limit of 11, the ratio is about 0.9167 and a row of 15
// becomes 13.75. A row without a stored height would be written as 0 here, so the defaults must be
// in place before this call.
void ExcelSheet::fix_height(int start_row, int target_row, double height, double max_height) {
    // Written as a negated comparison so that NaN is refused along with zero and negative heights;
    // the division below would otherwise spread infinity or NaN over all rows of the page.
    if (!(height > 0))
        throw LayoutError(
            QStringLiteral("Rows %1 to %2 measure %3 inches: a page of no height cannot be fitted")
                .arg(start_row)
                .arg(target_row)
                .arg(float_text(height))
                .toStdString());
    const double ratio = max_height / height;
    LOG_INFO(sheet_log(), QStringLiteral("(max_height/height) ratio is: ") + float_text(ratio));
    Worksheet& t = target();
    for (int r = start_row; r <= target_row; ++r)
        t.setRowHeight(r, round2(t.rowHeight(r).value_or(0) * ratio));
}

// Unlike fix_height, this leaves a row without a stored height alone instead of giving it 0.
void ExcelSheet::round_height(int start_row, int target_row) {
    Worksheet& t = target();
    for (int r = start_row; r <= target_row; ++r)
        if (const auto h = t.rowHeight(r))
            t.setRowHeight(r, round2(*h));
}

// Handles each page in turn: break below it, default heights, measuring, then scaling until the
// page is within tolerance. It works on the full grid of rows from get_page, so blank rows below a
// moved-up footer are measured and scaled too. It has to run after all blocks are copied, because
// copying also brings row records from the template.
void ExcelSheet::fix_sheet_height(int pages) {
    Worksheet& t = target();
    vx::log::Logger& root = vx::log::root_logger();
    QVector<int> breaks;
    const double limit = A4_HEIGHT_INCHES_SAFE;
    for (int i = 1; i <= pages; ++i) {
        const auto page = get_page(i);
        // The last page gets no break, since nothing follows it. The list grows from page to page
        // and is handed over whole each time, so three pages of 60 rows end with breaks at 60 and
        // 120.
        if (i < pages) {
            breaks << page.second;
            LOG_ERROR(sheet_log(), QStringLiteral("Setting page break at: %1").arg(page.second));
            t.setRowBreaks(breaks);
        }
        LOG_INFO(root, QStringLiteral("Verifying rows with non height"));
        // Must come before the measuring, which throws on the first row without a height.
        set_default_rows_height(t, page.first, page.second);
        double h = calculate_page_height(t, page.first, page.second);
        LOG_INFO(root,
                 QStringLiteral("Calculated height for rows: %1 is %2").arg(rows_text(page), float_text(h)));
        double dif = std::abs(h - limit);
        int passes = 0;
        while (dif > kTolerance) {
            // The check stands before the increment, so five scalings are done at most. A page
            // still outside the tolerance is logged and kept, and the document is built all the
            // same.
            if (passes == kMaxFitPasses) {
                LOG_WARNING(root,
                            QStringLiteral("Rows %1 still measure %2 inches after %3 passes; the page is "
                                           "left at that height")
                                .arg(rows_text(page), float_text(h))
                                .arg(kMaxFitPasses));
                break;
            }
            ++passes;
            LOG_INFO(root,
                     QStringLiteral("page_current_height - max_page_height: %1").arg(float_text(h - limit)));
            LOG_WARNING(root, QStringLiteral(
                                  "Fixing height of sheet because its height is %1, while max height is %2 ")
                                  .arg(float_text(h), float_text(limit)));
            // Each pass starts from the height just measured, so a later pass only has to correct
            // what rounding the rows to two decimals left over.
            fix_height(page.first, page.second, h, limit);
            h = calculate_page_height(t, page.first, page.second);
            dif = std::abs(h - limit);
        }
        LOG_INFO(root, QStringLiteral("Finished fixing height for rows: %1, new height %2, diff %3")
                           .arg(rows_text(page), float_text(h), float_text(dif)));
    }
    // Changes nothing: the finished pages are measured once more so that the log shows their final
    // heights, with the top margin counted twice for top and bottom.
    for (int i = 1; i <= pages; ++i) {
        const auto page = get_page(i);
        const double h = calculate_page_height(t, page.first, page.second);
        LOG_INFO(root, QStringLiteral("Height for rows: %1, %2, with margin total height: %3")
                           .arg(rows_text(page), float_text(h), float_text(h + 2 * TOP_MARGIN)));
    }
}

// --- pictures ------------------------------------------------------------------------------------

void ExcelSheet::add_images(int pages, int page_max_rows_count, const QString& image_position,
                            const ImageSource& image_location, const std::optional<QByteArray>& image_bin,
                            const QVariant& image_size) {
    int width = 351;
    int height = 100;
    // An invalid variant means the layout gives no size and the defaults stay. Anything else must
    // be a list of exactly two numbers: with another length neither flag is set, so the check
    // below throws. Fractions are rounded to whole pixels.
    if (image_size.isValid()) {
        const QVariantList size = image_size.toList();
        bool okW = false, okH = false;
        if (size.size() == 2) {
            width = qRound(size[0].toDouble(&okW));
            height = qRound(size[1].toDouble(&okH));
        }
        if (!okW || !okH || width < 1 || height < 1)
            throw LayoutError("A picture size of the template layout must be [width, height] in pixels");
    }
    // The first digit of the anchor is the row offset within the page; the rest is the column.
    QString column = image_position;
    // "B3" gives column "B" and offset 3; without a digit the picture sits on the page's first
    // row. Only one digit is taken out, so a second one would stay in the column text. The bound
    // of 128 restricts this to ASCII digits, as isDigit also accepts those of other scripts.
    int offset = 0;
    for (int k = 0; k < column.size(); ++k) {
        if (column.at(k).isDigit() && column.at(k).unicode() < 128) {
            offset = column.at(k).digitValue();
            column.remove(k, 1);
            break;
        }
    }
    const int col = vx::xlsx::columnIndex(column);

    QByteArray data;
    // Given bytes win over the location, even when they are empty. The data is read once, before
    // the loop over the pages, so a file or buffer is not read again for each picture.
    if (image_bin) {
        data = *image_bin;
    } else if (const QString* path = std::get_if<QString>(&image_location)) {
        QFile f(*path);
        if (!f.open(QIODevice::ReadOnly))
            throw vx::xlsx::Error(
                vx::xlsx::Error::Kind::ReadFailed,
                QStringLiteral("Cannot read the picture %1: %2").arg(*path, f.errorString()));
        data = f.readAll();
    } else if (QIODevice* const* buffer = std::get_if<QIODevice*>(&image_location); buffer && *buffer) {
        // Read from its start, left at its end.
        (*buffer)->seek(0);
        data = (*buffer)->readAll();
    } else {
        throw vx::xlsx::Error(vx::xlsx::Error::Kind::BadImage, QStringLiteral("No picture was given"));
    }
    Worksheet& t = target();
    for (int p = 0; p < pages; ++p) {
        vx::xlsx::Image image;
        image.data = data; // each page its own picture
        // With 60 rows per page and offset 3, the pictures land on rows 4, 64, 124 and so on, the
        // same place on every page.
        image.anchor = {p * page_max_rows_count + 1 + offset, col};
        image.widthPx = width;
        image.heightPx = height;
        t.addImage(image);
    }
}

void ExcelSheet::add_aux(int pages, const ImageSource& logo_location,
                         const std::optional<QByteArray>& logo_bin, const ImageSource& qr_code_location) {
    // The logo is required: with neither bytes nor a location, add_images throws. The QR code is
    // optional and is skipped when there is none.
    const int R = cfg_int("page_max_rows_count");
    add_images(pages, R, sheet_cfg.attr(QStringLiteral("logo_position")).toString(), logo_location, logo_bin,
               sheet_cfg.attr(QStringLiteral("logo_size")));
    // The alternative is checked before std::get, which would throw on the wrong one. A null
    // buffer and an empty path both count as no QR code.
    const bool hasQr = std::holds_alternative<QIODevice*>(qr_code_location)
                           ? std::get<QIODevice*>(qr_code_location) != nullptr
                           : std::holds_alternative<QString>(qr_code_location) &&
                                 !std::get<QString>(qr_code_location).isEmpty();
    if (!hasQr)
        return;
    // The position matters only once a code was given, so a layout without this key still works
    // for documents that have no QR code.
    const QVariant qrPos = sheet_cfg.attr(QStringLiteral("qr_code_position"));
    if (qrPos.userType() != QMetaType::QString || qrPos.toString().isEmpty())
        throw LayoutError("A QR code was given but the template layout has no 'qr_code_position'");
    add_images(pages, R, qrPos.toString(), qr_code_location, std::nullopt,
               sheet_cfg.attr(QStringLiteral("qr_code_size")));
}

// --- expansion -----------------------------------------------------------------------------------

void ExcelSheet::expand(int count, bool shrink_page, const ImageSource& logo_location,
                        const ImageSource& qr_code_location, const std::optional<QByteArray>& logo_bin) {
    if (count < 0)
        throw LayoutError("A document cannot have a negative number of item lines");
    // Runs before the sheet is added, so a refused layout leaves the target workbook without a
    // half-built sheet.
    check_layout();
    LOG_INFO(sheet_log(), QStringLiteral("Creating excel sheet"));
    target_sheet = &wb_target->addSheet(QStringLiteral("New sheet"));
    copy_sheet_attributes();
    // The first page's header goes to the same row numbers it has in the template. The later
    // pages' headers are copied in create_between_pages.
    copy_rows_from_self(cfg_int("first_row"), cfg_int("first_row"), cfg_int("first_page_header_length"));
    // add_items appends to this list and counts on from added_items, so both must start empty
    // before the first page.
    items_indices.clear();
    added_items = 0;
    const int pages = calculate_page_count(
        count, cfg_int("one_page_max_item_count"), cfg_int("pages_max_item_count_first_page"),
        cfg_int("pages_max_item_count_last"), cfg_int("pages_max_item_count_other_page"));
    // Must be set before the pages are created: add_items compares against it to tell item lines
    // from placeholders, and create_footer uses it to find the last real line.
    items_count = count;
    page_count = pages;
    // The order is fixed: the first page supplies the block positions that the later pages and the
    // footer read from items_indices, and the footer overwrites rows the pages have already
    // filled.
    create_first_page(pages, cfg_int("first_item_index"), cfg_int("item_length"));
    create_between_pages(pages, cfg_int("first_item_index"), cfg_int("customer_ref_and_email_row_index"),
                         cfg_int("pages_max_item_count_other_page"), cfg_int("item_length"),
                         cfg_int("footer_length"));
    create_footer(pages, cfg_int("footer_length"), cfg_int("footer_source_address"), shrink_page);
    add_aux(pages, logo_location, logo_bin, qr_code_location);
    fix_sheet_height(pages);

    Worksheet& t = target();
    // The current settings are read, changed and written back, so fields not named here keep their
    // values. The same holds for the print options and margins below.
    vx::xlsx::PageSetup ps = t.pageSetup();
    ps.fitToPage = true;
    ps.fitToWidth = 1;
    // Zero leaves the number of pages in height open, so only the width is forced onto one page
    // and the row breaks decide where pages end.
    ps.fitToHeight = 0;
    // A4: without it the pages split on the paper of the printer's locale.
    ps.paperSize = 9;
    t.setPageSetup(ps);
    vx::xlsx::PrintOptions po = t.printOptions();
    po.horizontalCentered = true;
    t.setPrintOptions(po);
    vx::xlsx::PageMargins m = t.margins();
    if (ADD_MARGIN) {
        m.top = m.bottom = TOP_MARGIN;
        m.left = m.right = SIDE_MARGIN;
    } else {
        m.top = m.bottom = m.left = m.right = 0;
    }
    t.setMargins(m);
}

} // namespace adapter
