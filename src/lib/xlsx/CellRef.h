#pragma once
// Cell and range addresses in A1 notation. Rows and columns are 1-based, as in the sheet.
#include <QString>
#include <QStringView>

namespace vx::xlsx {

inline constexpr int kMaxRows = 1048576;
inline constexpr int kMaxColumns = 16384;

struct CellRef {
    int row = 0;
    int col = 0;
    bool isValid() const { return row >= 1 && row <= kMaxRows && col >= 1 && col <= kMaxColumns; }
    QString toString() const; // "B12"
    friend bool operator==(const CellRef&, const CellRef&) = default;
};

struct CellRange {
    CellRef first;
    CellRef last;
    bool contains(int row, int col) const {
        return row >= first.row && row <= last.row && col >= first.col && col <= last.col;
    }
    bool isSingleCell() const { return first == last; }
    QString toString() const; // "B5:D6", or "B5" for a single cell
    friend bool operator==(const CellRange&, const CellRange&) = default;
};

// "A" -> 1, "ab" -> 28; throws Error(BadReference) for anything but 1..3 letters within the sheet.
int columnIndex(QStringView letters);
// 1 -> "A", 28 -> "AB"; throws Error(BadReference) outside 1..16384.
QString columnName(int col);
// "B12", "$B$12", "b12" -> {12, 2}; throws Error(BadReference) otherwise.
CellRef parseCellRef(QStringView text);
// "B5:D6" or "B5"; the corners are put in order. Throws Error(BadReference).
CellRange parseRange(QStringView text);

} // namespace vx::xlsx
