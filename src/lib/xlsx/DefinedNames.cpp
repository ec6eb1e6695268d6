// Defined names (print area, print titles, named ranges) follow rows inserted into or deleted from
// their sheet, the way merged ranges do: a range the change falls inside stretches or shrinks,
// one below it moves. Only references qualified with the sheet's name are rewritten ("Parts!$A$1:
// $F$20", "'Q 1'!$3:$4"); formulas, references to other workbooks and 3-D references stay as they
// are. A range that reaches the last row keeps reaching it.
#include "lib/xlsx/CellRef.h"
#include "lib/xlsx/WorkbookImpl.h"
#include "lib/xlsx/XlsxError.h"

#include <pugixml.hpp>

#include <cstring>
#include <optional>

namespace vx::xlsx {

using detail::WorkbookImpl;

namespace {

// Rows first..first+count-1 inserted (count > 0, above `first`) or deleted (count < 0: rows
// first..first-count-1 go).
struct RowShift {
    int first;
    int count;
};

bool isNameChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('\\') ||
           c == QLatin1Char('?');
}

bool isLetter(QChar c) {
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// One part of a reference: "$A$1", "A1", "$3" (a row), "$C" (a column).
struct Part {
    bool hasCol = false;
    bool hasRow = false;
    int digits = 0; // where the row number starts
    int row = 0;
    int end = 0;
};

std::optional<Part> readPart(const QString& s, int i) {
    Part p;
    int k = i;
    if (k < s.size() && s[k] == QLatin1Char('$'))
        ++k;
    const int letters = k;
    while (k < s.size() && isLetter(s[k]) && k - letters < 3)
        ++k;
    if (k > letters) {
        p.hasCol = true;
        try {
            columnIndex(QStringView(s).mid(letters, k - letters));
        } catch (const Error&) {
            return std::nullopt;
        }
        if (k < s.size() && s[k] == QLatin1Char('$'))
            ++k;
    }
    const int digits = k;
    while (k < s.size() && isDigit(s[k]) && k - digits < 8)
        ++k;
    if (k > digits) {
        p.hasRow = true;
        p.digits = digits;
        p.row = QStringView(s).mid(digits, k - digits).toInt();
        if (p.row < 1 || p.row > kMaxRows)
            return std::nullopt;
    } else if (!p.hasCol || s[k - 1] == QLatin1Char('$')) {
        return std::nullopt;
    }
    p.end = k;
    return p;
}

// The rows [r1, r2] of a reference after the shift; nullopt when every row of it was deleted.
// *pastEnd is set when an insertion would push it past the last row.
std::optional<std::pair<int, int>> shiftRange(int r1, int r2, const RowShift& sh, bool* pastEnd) {
    const bool toEnd = r2 == kMaxRows;
    if (sh.count > 0) {
        if (r1 >= sh.first)
            r1 += sh.count;
        if (r2 >= sh.first)
            r2 += sh.count;
        if (toEnd)
            r2 = kMaxRows;
        if (r1 > kMaxRows || r2 > kMaxRows)
            *pastEnd = true;
        return std::pair{std::min(r1, kMaxRows), std::min(r2, kMaxRows)};
    }
    const int n = -sh.count, last = sh.first + n - 1;
    const int a = r1 < sh.first ? r1 : (r1 > last ? r1 - n : sh.first);
    int b = r2 < sh.first ? r2 : (r2 > last ? r2 - n : sh.first - 1);
    if (toEnd)
        b = kMaxRows;
    if (b < a)
        return std::nullopt;
    return std::pair{a, b};
}

// The formula text with the references to `sheet` shifted; nullopt when nothing changed.
std::optional<QString> shiftFormula(const QString& f, const QString& sheet, const RowShift& sh,
                                    bool* pastEnd) {
    QString out;
    bool changed = false;
    int copied = 0;
    int i = 0;
    while (i < f.size()) {
        const QChar c = f[i];
        if (c == QLatin1Char('"')) { // a text: skipped whole ("" is a quote inside it)
            for (++i; i < f.size(); ++i)
                if (f[i] == QLatin1Char('"')) {
                    if (i + 1 < f.size() && f[i + 1] == QLatin1Char('"'))
                        ++i;
                    else
                        break;
                }
            ++i;
            continue;
        }
        // A sheet prefix: 'quoted name'! or plain-name!
        QString name;
        int after = -1;
        const bool atStart = i == 0 || (!isNameChar(f[i - 1]) && f[i - 1] != QLatin1Char(':') &&
                                        f[i - 1] != QLatin1Char(']') && f[i - 1] != QLatin1Char('\''));
        if (c == QLatin1Char('\'') && atStart) {
            int k = i + 1;
            for (; k < f.size(); ++k) {
                if (f[k] == QLatin1Char('\'')) {
                    if (k + 1 < f.size() && f[k + 1] == QLatin1Char('\'')) {
                        name += QLatin1Char('\'');
                        ++k;
                        continue;
                    }
                    break;
                }
                name += f[k];
            }
            if (k + 1 < f.size() && f[k + 1] == QLatin1Char('!'))
                after = k + 2;
            else {
                i = k + 1;
                continue;
            }
        } else if (isNameChar(c) && atStart) {
            int k = i;
            while (k < f.size() && isNameChar(f[k]))
                ++k;
            if (k < f.size() && f[k] == QLatin1Char('!')) {
                name = f.mid(i, k - i);
                after = k + 1;
            } else {
                i = k;
                continue;
            }
        } else {
            ++i;
            continue;
        }
        if (name.compare(sheet, Qt::CaseInsensitive) != 0) {
            i = after;
            continue;
        }
        // The reference after the prefix: a cell, a range of cells, rows or columns.
        const std::optional<Part> p1 = readPart(f, after);
        if (!p1) {
            i = after;
            continue;
        }
        std::optional<Part> p2;
        if (p1->end < f.size() && f[p1->end] == QLatin1Char(':'))
            p2 = readPart(f, p1->end + 1);
        const int end = p2 ? p2->end : p1->end;
        if (end < f.size() && (isNameChar(f[end]) || f[end] == QLatin1Char('('))) {
            i = end; // a name or function that merely starts like a reference
            continue;
        }
        // Columns only ("$A:$C") have no rows to move; a row number alone is no reference.
        if (!p1->hasRow || (p2 && !p2->hasRow) || (!p2 && !p1->hasCol)) {
            i = end;
            continue;
        }
        const int r1 = p1->row, r2 = p2 ? p2->row : p1->row;
        const auto shifted = shiftRange(std::min(r1, r2), std::max(r1, r2), sh, pastEnd);
        out += f.mid(copied, after - copied);
        if (!shifted) {
            out += QStringLiteral("#REF!");
        } else {
            // The reference with its row numbers replaced; columns and "$" stay.
            const bool swapped = r1 > r2;
            int pos = after;
            auto put = [&](const Part& p, int row) {
                out += f.mid(pos, p.digits - pos) + QString::number(row);
                pos = p.end;
            };
            put(*p1, swapped ? shifted->second : shifted->first);
            if (p2)
                put(*p2, swapped ? shifted->first : shifted->second);
            out += f.mid(pos, end - pos);
        }
        changed = true;
        copied = end;
        i = end;
    }
    if (!changed)
        return std::nullopt;
    return out + f.mid(copied);
}

pugi::xml_node definedNames(pugi::xml_document& doc) {
    for (auto c : doc.document_element().children())
        if (c.type() == pugi::node_element) {
            const char* n = c.name();
            const char* colon = std::strchr(n, ':');
            if (std::strcmp(colon ? colon + 1 : n, "definedNames") == 0)
                return c;
        }
    return {};
}

} // namespace

void WorkbookImpl::checkRowShift(const QString& sheetName, int first, int count) const {
    bool pastEnd = false;
    for (auto n : definedNames(*m_workbookXml).children()) {
        const QString text = QString::fromUtf8(n.child_value());
        shiftFormula(text, sheetName, RowShift{first, count}, &pastEnd);
        if (pastEnd)
            throw Error(Error::Kind::BadValue,
                        QStringLiteral("Inserting %1 rows above row %2 would push the range of the name '%3' "
                                       "past the last row of the sheet")
                            .arg(count)
                            .arg(first)
                            .arg(QString::fromUtf8(n.attribute("name").value())));
    }
}

void WorkbookImpl::shiftRows(const QString& sheetName, int first, int count) {
    for (auto n : definedNames(*m_workbookXml).children()) {
        bool pastEnd = false;
        const auto shifted =
            shiftFormula(QString::fromUtf8(n.child_value()), sheetName, RowShift{first, count}, &pastEnd);
        if (!shifted)
            continue;
        n.text().set(shifted->toUtf8().constData());
        m_structureModified = true;
    }
}

} // namespace vx::xlsx
