// Tables: the first HTML table, and its rows as item lines.
#include "gui/parse/ParseInternal.h"

#include "lib/html/HtmlDocument.h"

namespace parse {

// Collects the row elements first, from the table itself and from its direct head, body and foot
// sections, then turns each into cells. Only direct children are visited, which is what keeps the
// rows of a table nested in a cell out of the result.
std::vector<QStringList> table_rows(const vx::html::Element& table,
                                    const std::function<QString(const vx::html::Element&)>& cell_text) {
    std::vector<QStringList> rows;
    std::vector<vx::html::Element> trs;
    for (const vx::html::Element& child : table.children()) {
        const QString n = child.name();
        if (n == QLatin1String("tr"))
            trs.push_back(child);
        else if (n == QLatin1String("thead") || n == QLatin1String("tbody") || n == QLatin1String("tfoot"))
            for (const vx::html::Element& tr : child.children())
                if (tr.name() == QLatin1String("tr"))
                    trs.push_back(tr);
    }
    for (const vx::html::Element& tr : trs) {
        // Tested before a row is added, so exactly kMaxRows rows pass and one more throws. Rows
        // without cells count too, since they are added as empty lists.
        if (int(rows.size()) >= kMaxRows)
            throw ParseError(QStringLiteral("The table has more than %1 rows").arg(kMaxRows).toStdString());
        QStringList cells;
        for (const vx::html::Element& cell : tr.children()) {
            if (cell.name() != QLatin1String("td") && cell.name() != QLatin1String("th"))
                continue;
            // A colspan that is no number converts to 0 and is raised to 1; the upper bound keeps
            // one cell from adding more than 100 columns. The text stands in the first column of
            // the span and empty cells fill the rest: colspan 3 gives the text and two empty
            // cells, so the next cell still lands under its own heading.
            const int span = qBound(1, cell.get(QStringLiteral("colspan"), QStringLiteral("1")).toInt(), 100);
            cells << cell_text(cell);
            for (int i = 1; i < span; ++i)
                cells << QString();
        }
        rows.push_back(cells);
    }
    return rows;
}

namespace {

std::vector<QStringList> rows_of(const vx::html::Element& table) {
    return table_rows(table, [](const vx::html::Element& cell) { return clean_cell(cell.text()); });
}

bool blank_row(const QStringList& row) {
    for (const QString& c : row)
        if (!c.isEmpty())
            return false;
    return true;
}

} // namespace

Table parse_html_table(const QString& html) {
    // Built in a lambda so that the parser's HtmlError becomes the ParseError callers expect,
    // while the document is still initialised in one step.
    vx::html::Document doc = [&] {
        try {
            return vx::html::Document::parse(html);
        } catch (const vx::html::HtmlError& e) {
            throw ParseError(std::string("The HTML cannot be read: ") + e.what());
        }
    }();
    // Tables whose cells are all blank, as used for spacing, are passed over; if no table has any
    // text the result is the same error as for no table.
    for (const vx::html::Element& table : doc.find_all(QStringLiteral("table"))) {
        Table t{rows_of(table)};
        for (const QStringList& row : t.rows)
            if (!blank_row(row))
                return t;
    }
    throw ParseError("The HTML holds no table");
}

Table parse_pd_from_html_clipboard(const ClipboardContent& clipboard) {
    if (!clipboard.has_html || clipboard.html.trimmed().isEmpty())
        throw ParseError("The clipboard holds no HTML");
    return parse_html_table(clipboard.html);
}

QString paste_string_clipboard(const ClipboardContent& clipboard) {
    return clipboard.text;
}

std::vector<ParsedLine> table_lines(const Table& table) {
    std::size_t first = 0;
    while (first < table.rows.size() && blank_row(table.rows[first]))
        ++first;
    if (first == table.rows.size())
        return {};
    // Column positions used when the first non-empty row names no column; that row is then read as
    // an item itself.
    int pn = 0, qty = 1, desc = 2;
    std::size_t start = first;
    const QStringList& head = table.rows[first];
    int hPn = -1, hQty = -1, hDesc = -1;
    // The first column matching a role keeps it, and one column takes at most one role.
    for (int i = 0; i < head.size(); ++i) {
        if (hPn < 0 && names_part_number(head[i]))
            hPn = i;
        else if (hQty < 0 && names_quantity(head[i]))
            hQty = i;
        else if (hDesc < 0 && names_description(head[i]))
            hDesc = i;
    }
    // One recognised name is enough to make the row a header. A role without a column stays at -1,
    // which the cell lookup below answers with empty text. For "Item", "Qty", "Description" the
    // quantity is 1, the description 2, and the part number falls to column 0, the first one
    // unclaimed.
    if (hPn >= 0 || hQty >= 0 || hDesc >= 0) {
        start = first + 1;
        qty = hQty;
        desc = hDesc;
        pn = hPn;
        for (int i = 0; pn < 0 && i < head.size(); ++i)
            if (i != hQty && i != hDesc)
                pn = i;
    }
    std::vector<ParsedLine> out;
    // Rows may be shorter than the header, so an index outside the row also gives empty text.
    const auto cell = [](const QStringList& row, int i) {
        return i >= 0 && i < row.size() ? row[i] : QString();
    };
    for (std::size_t r = start; r < table.rows.size(); ++r) {
        const QStringList& row = table.rows[r];
        ParsedLine line{cell(row, pn), cell(row, qty), cell(row, desc)};
        if (line.pn.isEmpty())
            continue;
        out.push_back(std::move(line));
    }
    return out;
}

Lines parse_pd_table(const Table& table, const object::RecordKind& cls) {
    return make_lines(table_lines(table), cls);
}

} // namespace parse
