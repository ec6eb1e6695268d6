#pragma once
// The workbook's cell formats (styles.xml). Cells refer to formats by index (the cellXfs entry);
// the whole part is kept as read, so formats this library does not model (named styles,
// differential formats, colours, extensions) survive a save unchanged. New formats are appended,
// never reordered, so existing indexes stay valid. importStyle copies a format of another
// workbook (with its font, fill, border and number format) as new entries of this one.
#include <QByteArray>
#include <QString>
#include <memory>

namespace vx::xlsx {

struct Color {
    QString rgb;    // "FF000000" (ARGB); empty when not given as RGB
    int theme = -1; // theme colour number, -1 when none
    double tint = 0.0;
    int indexed = -1; // legacy palette index, -1 when none
    bool isSet() const { return !rgb.isEmpty() || theme >= 0 || indexed >= 0; }
    friend bool operator==(const Color&, const Color&) = default;
};

struct Font {
    QString name;      // "Calibri"
    double size = 0.0; // points; 0 = not set
    bool bold = false;
    bool italic = false;
    QString underline; // "", "single", "double"...
    bool strike = false;
    Color color;
    friend bool operator==(const Font&, const Font&) = default;
};

struct BorderSide {
    QString style; // "", "thin", "medium", "hair", "double"... ("" = no line)
    Color color;
    bool hasLine() const { return !style.isEmpty() && style != QLatin1String("none"); }
    friend bool operator==(const BorderSide&, const BorderSide&) = default;
};

struct Border {
    BorderSide left, right, top, bottom, diagonal;
    bool diagonalUp = false;
    bool diagonalDown = false;
    friend bool operator==(const Border&, const Border&) = default;
};

struct Fill {
    QString patternType; // "", "none", "solid", "gray125"...
    Color fgColor;
    Color bgColor;
    friend bool operator==(const Fill&, const Fill&) = default;
};

struct Alignment {
    QString horizontal; // "", "left", "center", "right", "general"...
    QString vertical;   // "", "top", "center", "bottom"...
    bool wrapText = false;
    bool shrinkToFit = false;
    int textRotation = 0;
    int indent = 0;
    friend bool operator==(const Alignment&, const Alignment&) = default;
};

struct Style {
    Font font;
    Fill fill;
    Border border;
    QString numberFormat = QStringLiteral("General");
    Alignment alignment;
};

namespace detail {
class StylesImpl;
class WorkbookImpl;
} // namespace detail

// A workbook's format table, reached through Workbook::styles().
class Styles {
public:
    ~Styles();
    Styles(const Styles&) = delete;
    Styles& operator=(const Styles&) = delete;

    int count() const;
    bool isValidIndex(int xf) const { return xf >= 0 && xf < count(); }

    // Reading a format; an index out of range reads as format 0.
    Style style(int xf) const;
    Font font(int xf) const;
    Fill fill(int xf) const;
    Border border(int xf) const;
    Alignment alignment(int xf) const;
    QString numberFormat(int xf) const;
    bool isDateFormat(int xf) const;
    bool hasFormatting(int xf) const { return xf > 0 && isValidIndex(xf); }

    // New formats (deduplicated: asking twice for the same format gives the same index).
    int addStyle(const Style& style);
    int withFont(int xf, const Font& font);
    int withFill(int xf, const Fill& fill);
    int withBorder(int xf, const Border& border);
    int withNumberFormat(int xf, const QString& code);
    int withAlignment(int xf, const Alignment& alignment);
    // xf itself when it shows dates already, else xf with a date (or date-time) format.
    int dateStyle(int xf, bool withTime);
    // Copies format xf of another workbook's formats into this one; the same source format is
    // copied once (a cache per source).
    int importStyle(const Styles& from, int xf);

    // Builtin number formats by id ("General" for 0, "0.00" for 2, "mm-dd-yy" for 14...).
    static QString builtinFormat(int id);
    static bool isDateFormatCode(const QString& code);

private:
    friend class detail::StylesImpl;
    friend class detail::WorkbookImpl;
    Styles();                               // the default formats of a new workbook
    explicit Styles(const QByteArray& xml); // throws Error(BadXml)
    std::unique_ptr<detail::StylesImpl> d;
};

} // namespace vx::xlsx
