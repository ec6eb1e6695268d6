#pragma once
// Helpers shared by the reading and the writing of worksheet parts.
#include "lib/xlsx/CellRef.h"
#include "lib/xlsx/Package.h"
#include "lib/xlsx/XlsxError.h"

#include <QByteArray>
#include <QString>
#include <charconv>
#include <cmath>
#include <cstring>
#include <pugixml.hpp>
#include <sstream>
#include <string_view>

namespace vx::xlsx::detail {

inline const char* const kOrder[] = {"sheetPr",
                                     "dimension",
                                     "sheetViews",
                                     "sheetFormatPr",
                                     "cols",
                                     "sheetData",
                                     "sheetCalcPr",
                                     "sheetProtection",
                                     "protectedRanges",
                                     "scenarios",
                                     "autoFilter",
                                     "sortState",
                                     "dataConsolidate",
                                     "customSheetViews",
                                     "mergeCells",
                                     "phoneticPr",
                                     "conditionalFormatting",
                                     "dataValidations",
                                     "hyperlinks",
                                     "printOptions",
                                     "pageMargins",
                                     "pageSetup",
                                     "headerFooter",
                                     "rowBreaks",
                                     "colBreaks",
                                     "customProperties",
                                     "cellWatches",
                                     "ignoredErrors",
                                     "smartTags",
                                     "drawing",
                                     "legacyDrawing",
                                     "legacyDrawingHF",
                                     "drawingHF",
                                     "picture",
                                     "oleObjects",
                                     "controls",
                                     "webPublishItems",
                                     "tableParts",
                                     "extLst"};

// A cell holds at most 32 767 characters (the format's limit). Stored, with entities and escapes,
// that is at most 13 bytes each: a longer text is refused while it streams, before it is held.
inline constexpr int kMaxCellText = 32767;
inline constexpr std::size_t kMaxStoredCellText = std::size_t(kMaxCellText) * 13;
// The rich text of one cell or string as stored (runs with their formats, phonetic runs).
inline constexpr std::size_t kMaxStoredRichText = std::size_t(8) << 20;
// The sheet part outside its cell data (settings, formats, validations), and any single token
// (a tag, a comment) of the sheet part.
inline constexpr std::size_t kMaxSheetFrame = std::size_t(128) << 20;
inline constexpr std::size_t kMaxSheetToken = std::size_t(16) << 20;

inline Error badSheet(const QString& part, const QString& why) {
    return Error(Error::Kind::BadXml, QStringLiteral("Broken sheet '%1': %2").arg(part, why));
}

template <typename T> inline bool parseNum(std::string_view s, T& out) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

inline bool parseDouble(std::string_view s, double& out) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '+'))
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return parseNum(s, out) && std::isfinite(out);
}

inline bool flag(std::string_view v) {
    return v == "1" || v == "true";
}

// Parses "B12" into row/col quickly; false when it is not an address.
inline bool quickRef(std::string_view s, int& row, int& col) {
    std::size_t i = 0;
    int c = 0;
    while (i < s.size() && s[i] >= 'A' && s[i] <= 'Z' && i < 3)
        c = c * 26 + (s[i++] - 'A' + 1);
    if (i == 0)
        return false;
    int r = 0;
    std::size_t d = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - d < 8)
        r = r * 10 + (s[i++] - '0');
    if (i != s.size() || i == d)
        return false;
    row = r;
    col = c;
    return r >= 1 && r <= kMaxRows && c >= 1 && c <= kMaxColumns;
}

inline QString str(const pugi::xml_attribute& a) {
    return QString::fromUtf8(a.value());
}

inline void appendNumber(QByteArray& out, double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, int(r.ptr - buf));
    if (!std::memchr(buf, '.', std::size_t(r.ptr - buf)) && !std::memchr(buf, 'e', std::size_t(r.ptr - buf)))
        out.append(".0", 2);
}

inline void appendInt(QByteArray& out, qint64 v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, int(r.ptr - buf));
}

inline QByteArray nodeXml(const pugi::xml_node& n) {
    std::ostringstream os;
    n.print(os, "", pugi::format_raw | pugi::format_no_declaration);
    return QByteArray::fromStdString(os.str());
}

} // namespace vx::xlsx::detail
