// Row structure: inserting and deleting rows (everything anchored to a row follows: cells, row
// records, merged ranges, row breaks, links, notes, pictures, other drawing objects and the
// workbook's defined names), and copying rows within or across workbooks.
#include "lib/xlsx/SheetImpl.h"

#include "lib/xlsx/Styles.h"
#include "lib/xlsx/Workbook.h"
#include "lib/xlsx/WorkbookImpl.h"
#include "lib/xlsx/XlsxError.h"

#include <algorithm>

namespace vx::xlsx {

using detail::SheetImpl;

namespace {

// Never returns, so the checks in insertRows need no branch after a call. `row` is where the
// object stands now, not where it would land.
[[noreturn]] void pushedPastTheEnd(int before, int count, const QString& what, int row) {
    throw Error(
        Error::Kind::BadValue,
        QStringLiteral("Inserting %1 rows above row %2 would push %3 on row %4 past the last row of the "
                       "sheet; nothing was inserted")
            .arg(count)
            .arg(before)
            .arg(what)
            .arg(row));
}

// Where row r goes when rows first..last are deleted: rows below move up, rows inside go to
// `first` (the row that now follows the gap).
int afterDelete(int r, int first, int last) {
    // With rows 5..7 deleted, row 4 stays, row 12 becomes 12 - 3 = 9, and rows 5, 6 and 7 all give
    // 5.
    return r < first ? r : (r > last ? r - (last - first + 1) : first);
}

} // namespace

// Runs in two passes: every kind of content is first tested against lastMovable, then everything
// is moved. Inserting 10 rows makes lastMovable kMaxRows - 10, so content on kMaxRows - 9 would
// land one row too far and is refused. Content above `before` never blocks the insertion. A count
// beyond kMaxRows gives a limit of 0, which refuses if anything stands at or below `before`. The
// first pass also keeps the additions in the second within the sheet.
void SheetImpl::insertRows(int before, int count) {
    checkCell(before, 1);
    if (count <= 0)
        return;
    // Nothing at or below `before` may be pushed past the last row: the insertion is refused
    // before anything changes (the file would no longer open, or the objects would be lost).
    const int lastMovable = kMaxRows - std::min(count, kMaxRows);
    // The map is ordered by row number, so testing its last key covers all the rows.
    if (!m_rows.empty() && m_rows.rbegin()->first >= before && m_rows.rbegin()->first > lastMovable)
        pushedPastTheEnd(before, count, QStringLiteral("a row"), m_rows.rbegin()->first);
    // The last row is tested, not the first: a range that starts above `before` but reaches it
    // grows, and its end can pass the limit too.
    for (const auto& m : std::as_const(m_merges))
        if (m.last.row >= before && m.last.row > lastMovable)
            pushedPastTheEnd(before, count, QStringLiteral("the merged range %1").arg(m.toString()),
                             m.last.row);
    for (int b : std::as_const(m_rowBreaks))
        if (b >= before && b > lastMovable)
            pushedPastTheEnd(before, count, QStringLiteral("a row break"), b);
    for (const auto& h : std::as_const(m_hyperlinks))
        if (h.cell.row >= before && h.cell.row > lastMovable)
            pushedPastTheEnd(before, count, QStringLiteral("the link of %1").arg(h.cell.toString()),
                             h.cell.row);
    for (const auto& c : std::as_const(m_comments))
        if (c.cell.row >= before && c.cell.row > lastMovable)
            pushedPastTheEnd(before, count, QStringLiteral("the note of %1").arg(c.cell.toString()),
                             c.cell.row);
    for (const auto& im : std::as_const(m_images))
        if (im.anchor.row >= before && im.anchor.row > lastMovable)
            pushedPastTheEnd(before, count, QStringLiteral("a picture"), im.anchor.row);
    if (!m_keptAnchors.isEmpty()) {
        // The furthest row is enough: if that one fits after the shift, so do the anchors above
        // it.
        const int r = keptAnchorsLastRow();
        if (r >= before && r > lastMovable)
            pushedPastTheEnd(before, count, QStringLiteral("a drawing object"), r);
    }
    detail::WorkbookImpl& book = detail::WorkbookImpl::of(*m_workbook);
    // Must stay ahead of the first change below, so that an exception from the workbook leaves
    // this sheet as it was.
    book.checkRowShift(m_name, before, count);

    // Moved rows wait in a second map because a new number can still be taken: inserting 2 rows
    // above row 5 sends row 5 to 7 while the old row 7 is in place. Once they are all out, m_rows
    // holds only rows above `before`, and the merge meets no duplicate key.
    std::map<int, Row> moved;
    for (auto it = m_rows.lower_bound(before); it != m_rows.end();) {
        moved.emplace(it->first + count, std::move(it->second));
        it = m_rows.erase(it);
    }
    m_rows.merge(moved);
    // A range starting at or below `before` moves whole; one that straddles it grows. With 2 rows
    // inserted above row 5, rows 5-6 become 7-8 and rows 3-6 become 3-8.
    for (auto& m : m_merges) {
        if (m.first.row >= before) {
            m.first.row += count;
            m.last.row += count;
        } else if (m.last.row >= before) {
            m.last.row += count;
        }
    }
    // A break on row `before` - 1 stays, so the inserted rows open the page after it.
    for (int& b : m_rowBreaks)
        if (b >= before)
            b += count;
    for (auto& h : m_hyperlinks)
        if (h.cell.row >= before)
            h.cell.row += count;
    for (auto& c : m_comments)
        if (c.cell.row >= before) {
            c.cell.row += count;
            m_commentsModified = true;
        }
    bool imagesMoved = false;
    for (auto& im : m_images)
        if (im.anchor.row >= before) {
            im.anchor.row += count;
            imagesMoved = true;
        }
    if (!m_keptAnchors.isEmpty() && mapKeptAnchorRows([&](int r) { return r >= before ? r + count : r; }))
        imagesMoved = true;
    if (imagesMoved)
        m_imagesModified = true;
    book.shiftRows(m_name, before, count);
    markModified();
}

void SheetImpl::deleteRows(int first, int count) {
    checkCell(first, 1);
    if (count <= 0)
        return;
    // Clamps the span to the end of the sheet without adding a huge count to `first`. Deleting 10
    // rows from kMaxRows - 1 gives last = kMaxRows and n = 2. Later steps use n, not count.
    const int last = first + std::min(count, kMaxRows - first + 1) - 1;
    const int n = last - first + 1;
    for (auto it = m_rows.lower_bound(first); it != m_rows.end() && it->first <= last;)
        it = m_rows.erase(it);
    std::map<int, Row> moved;
    for (auto it = m_rows.upper_bound(last); it != m_rows.end();) {
        moved.emplace(it->first - n, std::move(it->second));
        it = m_rows.erase(it);
    }
    m_rows.merge(moved);
    // A merged range shrinks by the rows it loses; one left with a single cell (or none) goes.
    QVector<CellRange> merges;
    for (CellRange m : std::as_const(m_merges)) {
        // An end inside the gap goes to `first` - 1 while a start inside it goes to `first`.
        // Deleting rows 5-8 turns a range over rows 3-6 into 3-4; a range wholly inside ends up
        // with its last row before its first, which the test below drops.
        m.first.row = m.first.row < first ? m.first.row : (m.first.row > last ? m.first.row - n : first);
        m.last.row = m.last.row < first ? m.last.row : (m.last.row > last ? m.last.row - n : first - 1);
        if (m.last.row >= m.first.row && !m.isSingleCell())
            merges << m;
    }
    m_merges = merges;
    QVector<int> breaks;
    for (int b : std::as_const(m_rowBreaks))
        if (b < first || b > last)
            breaks << (b > last ? b - n : b);
    m_rowBreaks = breaks;
    QVector<Hyperlink> links;
    for (Hyperlink h : std::as_const(m_hyperlinks))
        if (h.cell.row < first || h.cell.row > last) {
            h.cell.row = afterDelete(h.cell.row, first, last);
            links << h;
        }
    m_hyperlinks = links;
    QVector<Comment> notes;
    for (Comment c : std::as_const(m_comments)) {
        if (c.cell.row >= first && c.cell.row <= last) {
            m_commentsModified = true;
            continue;
        }
        if (c.cell.row > last) {
            c.cell.row -= n;
            m_commentsModified = true;
        }
        notes << c;
    }
    m_comments = notes;
    // Pictures are kept: one anchored on a deleted row moves to the row after the gap.
    for (auto& im : m_images)
        if (im.anchor.row >= first) {
            im.anchor.row = afterDelete(im.anchor.row, first, last);
            m_imagesModified = true;
        }
    if (!m_keptAnchors.isEmpty() && mapKeptAnchorRows([&](int r) { return afterDelete(r, first, last); }))
        m_imagesModified = true;
    // Passes the clamped n, negated to mean a shift upwards.
    detail::WorkbookImpl::of(*m_workbook).shiftRows(m_name, first, -n);
    markModified();
}

void SheetImpl::copyRows(const SheetImpl& src, int srcFirst, int count, int dstFirst, const CopyOptions& o) {
    if (count <= 0)
        return;
    checkCell(srcFirst, 1);
    checkCell(srcFirst + count - 1, 1);
    checkCell(dstFirst, 1);
    checkCell(dstFirst + count - 1, 1);
    const bool sameBook = &src.workbook() == m_workbook;
    const int shift = dstFirst - srcFirst;
    // Collect first: src may be this very sheet.
    struct Item {
        int row, col;
    };
    // Only addresses are collected, since writing cells may change the very containers being
    // walked. The contents are still read one by one during the copy, so its order matters.
    std::vector<Item> items;
    std::vector<std::pair<int, RowFormat>> formats;
    for (auto it = src.m_rows.lower_bound(srcFirst); it != src.m_rows.end() && it->first < srcFirst + count;
         ++it) {
        for (const Cell& c : it->second.cells)
            items.push_back({it->first, c.col});
    }
    // Taken before any cell is written, so overlapping rows of the same sheet still give their
    // original formats. Rows without a record are included, so each destination row gets a format.
    for (int r = srcFirst; r < srcFirst + count; ++r)
        formats.emplace_back(r, src.rowFormat(r));
    // Copying rows 1-3 onto 2-4 from the top would overwrite row 2 before it is read, so a
    // downward copy within one sheet runs from the bottom. An upward copy is right in ascending
    // order.
    if (&src == this && shift > 0)
        std::reverse(items.begin(), items.end());
    // Destination cells in columns where the source row stores nothing are not touched. The final
    // false leaves notes to the step further down.
    for (const Item& i : items)
        copyCellImpl(src, i.row, i.col, i.row + shift, i.col, o.values, o.styles, false);
    if (o.rowFormats) {
        for (auto& [r, f] : formats) {
            // A style index means something only within its own workbook, hence the import. A
            // negative one refers to no style and is kept.
            if (!sameBook && f.style >= 0)
                f.style = styles().importStyle(src.styles(), f.style);
            touchRow(r + shift).format = f;
        }
    }
    if (o.merges) {
        // A snapshot, because the loop edits m_merges, which may be the source list itself.
        const QVector<CellRange> srcMerges = src.m_merges;
        for (const auto& m : srcMerges) {
            // Only ranges lying entirely within the copied rows are taken: copying rows 2-4 skips
            // a range over rows 4-5. A lastColumn of 0 or less sets no limit.
            if (m.first.row >= srcFirst && m.last.row < srcFirst + count &&
                (o.lastColumn <= 0 || m.last.col <= o.lastColumn)) {
                CellRange moved = m;
                moved.first.row += shift;
                moved.last.row += shift;
                // Merged ranges may not overlap, so the copy displaces those it touches. Within
                // one sheet that can be its own source: copying rows 1-2 onto 2-3 replaces A1:B2
                // with A2:B3.
                m_merges.erase(std::remove_if(m_merges.begin(), m_merges.end(),
                                              [&](const CellRange& x) {
                                                  return !(moved.last.row < x.first.row ||
                                                           moved.first.row > x.last.row ||
                                                           moved.last.col < x.first.col ||
                                                           moved.first.col > x.last.col);
                                              }),
                               m_merges.end());
                m_merges << moved;
            }
        }
    }
    if (o.comments) {
        const QVector<Comment> notes = src.m_comments;
        for (Comment c : notes) {
            if (c.cell.row >= srcFirst && c.cell.row < srcFirst + count) {
                c.cell.row += shift;
                setComment(c);
            }
        }
    }
    if (o.hyperlinks) {
        const QVector<Hyperlink> links = src.m_hyperlinks;
        for (Hyperlink h : links) {
            if (h.cell.row >= srcFirst && h.cell.row < srcFirst + count) {
                h.cell.row += shift;
                // Appending directly would leave two links on a cell that already had one.
                removeHyperlink(h.cell);
                m_hyperlinks << h;
            }
        }
    }
    markModified();
}

} // namespace vx::xlsx
