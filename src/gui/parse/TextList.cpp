// Text lists: one item per line, part number, optional quantity, description.
#include "gui/parse/ParseInternal.h"

#include <QRegularExpression>

namespace parse {

std::vector<ParsedLine> text_lines(const QString& text) {
    // Checked before the split, so that an oversized text is refused without being copied into
    // lines.
    if (text.size() > kMaxTextChars)
        throw ParseError(QStringLiteral("The text is too long to be read as item lines (%1 characters)")
                             .arg(text.size())
                             .toStdString());
    // The two-character break comes first in the pattern; otherwise CR LF would split twice and
    // add an empty line each time.
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\r|\\n"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QString bulletChars = QStringLiteral("-*\u2022\u00b7");
    const QStringList rawLines = text.split(lineBreak);
    // Lines that are no items count here as well, hence the wider bound: 5 * 20000 = 100000 raw
    // lines.
    if (rawLines.size() > kMaxRows * 5)
        throw ParseError(QStringLiteral("The text has more than %1 lines").arg(kMaxRows * 5).toStdString());
    std::vector<ParsedLine> out;
    for (const QString& raw : rawLines) {
        QStringList fields;
        // Empty tab fields are dropped, so a part number, an empty column and "Valve" leave two
        // fields; "Valve" is no quantity and goes to the description.
        if (raw.contains(QLatin1Char('\t'))) {
            for (const QString& f : raw.split(QLatin1Char('\t')))
                if (!clean_cell(f).isEmpty())
                    fields << clean_cell(f);
        } else {
            fields = clean_cell(raw).split(blanks, Qt::SkipEmptyParts);
        }
        // Only a bullet standing alone as a field is removed: "- AB-1 2" loses its dash, "-AB-1 2"
        // does not.
        if (!fields.isEmpty() && fields.front().size() == 1 && bulletChars.contains(fields.front()))
            fields.removeFirst();
        if (fields.isEmpty())
            continue;
        // Separators typed after a field ("AB-1, 2, Valve").
        for (QString& f : fields)
            while (f.size() > 1 && (f.endsWith(QLatin1Char(',')) || f.endsWith(QLatin1Char(';'))))
                f.chop(1);
        // By now "AB-1, 2, Valve" has become "AB-1", "2", "Valve", which gives part number,
        // quantity and description in turn.
        if (!is_part_number(fields.front()))
            continue;
        ParsedLine parsed;
        parsed.pn = fields.takeFirst();
        // Only the field right after the part number can be the quantity; a number further on
        // stays in the description.
        if (!fields.isEmpty() && is_quantity(fields.front()))
            parsed.qty = fields.takeFirst();
        parsed.desc = fields.join(QLatin1Char(' '));
        out.push_back(std::move(parsed));
        if (int(out.size()) > kMaxRows)
            throw ParseError(
                QStringLiteral("The text has more than %1 item lines").arg(kMaxRows).toStdString());
    }
    return out;
}

Lines parse_text_list(const QString& text, const object::RecordKind& cls) {
    return make_lines(text_lines(text), cls);
}

} // namespace parse
