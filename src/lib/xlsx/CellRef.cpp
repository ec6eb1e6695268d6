/*
 * Converts between A1-style text and row and column numbers, for single cells and for ranges.
 * Parsing works downwards: parseRange splits at the colon and hands each half to parseCellRef,
 * which leaves the letters to columnIndex. Text refused at any of these levels ends in the same
 * BadReference error. Formatting builds up the other way, from columnName to the cell and then the
 * range.
 */
#include "lib/xlsx/CellRef.h"

#include "lib/xlsx/XlsxError.h"

#include <algorithm>

namespace vx::xlsx {
namespace {

Error badRef(QStringView text) {
    return Error(Error::Kind::BadReference, QStringLiteral("Not a cell address: '%1'").arg(text.toString()));
}

} // namespace

QString CellRef::toString() const {
    return columnName(col) + QString::number(row);
}

QString CellRange::toString() const {
    if (isSingleCell())
        return first.toString();
    return first.toString() + QLatin1Char(':') + last.toString();
}

int columnIndex(QStringView letters) {
    if (letters.isEmpty() || letters.size() > 3)
        throw badRef(letters);
    int n = 0;
    for (QChar ch : letters) {
        const char16_t c = ch.toUpper().unicode();
        if (c < u'A' || c > u'Z')
            throw badRef(letters);
        // Letters act as digits 1 to 26 with no zero: "AB" gives 1 * 26 + 2 = 28. Three letters
        // reach 18278 at most, so n cannot overflow before the limit is checked.
        n = n * 26 + (c - u'A' + 1);
    }
    if (n > kMaxColumns)
        throw badRef(letters);
    return n;
}

QString columnName(int col) {
    if (col < 1 || col > kMaxColumns)
        throw Error(Error::Kind::BadReference, QStringLiteral("Column out of range: %1").arg(col));
    QString s;
    while (col > 0) {
        // Subtracting 1 makes up for the missing zero digit: 28 leaves 1 ("B") and then 1 ("A"),
        // while 26 gives "Z" and stops.
        const int rem = (col - 1) % 26;
        s.prepend(QChar(u'A' + rem));
        col = (col - 1) / 26;
    }
    return s;
}

CellRef parseCellRef(QStringView text) {
    int i = 0;
    const int n = int(text.size());
    if (i < n && text[i] == u'$')
        ++i;
    const int letters = i;
    while (i < n && text[i].isLetter() && text[i].unicode() < 128)
        ++i;
    if (i == letters || i - letters > 3)
        throw badRef(text);
    const int col = columnIndex(text.mid(letters, i - letters));
    if (i < n && text[i] == u'$')
        ++i;
    const int digits = i;
    long long row = 0;
    // A ninth digit stays unread, so i != n below rejects it just like trailing text.
    while (i < n && text[i] >= u'0' && text[i] <= u'9' && i - digits < 8) {
        row = row * 10 + (text[i].unicode() - u'0');
        ++i;
    }
    if (i == digits || i != n || row < 1 || row > kMaxRows)
        throw badRef(text);
    return CellRef{int(row), col};
}

CellRange parseRange(QStringView text) {
    const auto colon = text.indexOf(u':');
    CellRange r;
    if (colon < 0) {
        r.first = r.last = parseCellRef(text);
        return r;
    }
    const CellRef a = parseCellRef(text.left(colon));
    const CellRef b = parseCellRef(text.mid(colon + 1));
    // Rows and columns are ordered separately, so "D5:B6" becomes B5:D6.
    r.first = {std::min(a.row, b.row), std::min(a.col, b.col)};
    r.last = {std::max(a.row, b.row), std::max(a.col, b.col)};
    return r;
}

} // namespace vx::xlsx
