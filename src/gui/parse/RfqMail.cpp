// The marketplace's RFQ notification mail: its eight details, by label, read from the mail's text
// as it is laid out (labels in bold, spans or cells of their own read like plain ones).
#include "gui/parse/ParseInternal.h"

#include "lib/html/HtmlDocument.h"

#include <QRegularExpression>
#include <QSet>

#include <optional>

namespace parse {

namespace {

// Elements that stand on lines of their own (their content is no part of the text around them).
bool is_block(const QString& tag) {
    static const QSet<QString> blocks{
        QStringLiteral("address"),    QStringLiteral("article"), QStringLiteral("aside"),
        QStringLiteral("blockquote"), QStringLiteral("body"),    QStringLiteral("caption"),
        QStringLiteral("center"),     QStringLiteral("dd"),      QStringLiteral("div"),
        QStringLiteral("dl"),         QStringLiteral("dt"),      QStringLiteral("fieldset"),
        QStringLiteral("figcaption"), QStringLiteral("figure"),  QStringLiteral("footer"),
        QStringLiteral("form"),       QStringLiteral("h1"),      QStringLiteral("h2"),
        QStringLiteral("h3"),         QStringLiteral("h4"),      QStringLiteral("h5"),
        QStringLiteral("h6"),         QStringLiteral("head"),    QStringLiteral("header"),
        QStringLiteral("hr"),         QStringLiteral("html"),    QStringLiteral("li"),
        QStringLiteral("main"),       QStringLiteral("nav"),     QStringLiteral("ol"),
        QStringLiteral("p"),          QStringLiteral("pre"),     QStringLiteral("section"),
        QStringLiteral("table"),      QStringLiteral("tbody"),   QStringLiteral("tfoot"),
        QStringLiteral("thead"),      QStringLiteral("title"),   QStringLiteral("ul")};
    return blocks.contains(tag);
}

bool is_cell(const QString& tag) {
    return tag == QLatin1String("td") || tag == QLatin1String("th");
}

// A run of the mail's text between two breaks (a block, a table cell or row, a line break).
struct Segment {
    QString text;          // blanks cleaned
    int cell = -1;         // the innermost table cell it stands in (index into Layout::cell_rows)
    bool after_br = false; // only line breaks (and inline markup) part it from the segment before
};

struct Layout {
    std::vector<Segment> segments;
    std::vector<int> cell_rows; // each cell's row, cells in the order they open (-1: outside a row)
};

Layout lay_out(const std::vector<vx::html::Document>& pages) {
    Layout out;
    enum Gap { None, LineBreak, Other };
    Gap gap = Other;
    QString run;
    std::vector<int> cells, rows; // the cells and rows open where the walk stands
    int next_row = 0;
    const auto cut = [&](Gap g) {
        const QString t = clean_cell(run);
        run.clear();
        if (!t.isEmpty()) {
            out.segments.push_back({t, cells.empty() ? -1 : cells.back(), gap == LineBreak});
            gap = g;
        } else if (g > gap) {
            gap = g;
        }
    };
    for (const vx::html::Document& page : pages) {
        page.walk({[&](const vx::html::Element& e) {
                       const QString tag = e.name();
                       if (tag == QLatin1String("br")) {
                           cut(LineBreak);
                       } else if (is_cell(tag)) {
                           cut(Other);
                           cells.push_back(int(out.cell_rows.size()));
                           out.cell_rows.push_back(rows.empty() ? -1 : rows.back());
                       } else if (tag == QLatin1String("tr")) {
                           cut(Other);
                           rows.push_back(next_row++);
                       } else if (is_block(tag)) {
                           cut(Other);
                       }
                   },
                   [&](const QString& text) { run += text; },
                   [&](const vx::html::Element& e) {
                       const QString tag = e.name();
                       if (is_cell(tag)) {
                           cut(Other);
                           cells.pop_back();
                       } else if (tag == QLatin1String("tr")) {
                           cut(Other);
                           rows.pop_back();
                       } else if (is_block(tag)) {
                           cut(Other);
                       }
                   }});
        cut(Other);
    }
    return out;
}

// The label a segment starts with ("Company", "company:", "RFQ #: 987", letter case ignored) and
// what follows its colon; no value when the segment starts with none.
std::optional<std::pair<QString, QString>> label_of(const QString& text) {
    static const QRegularExpression re(
        QStringLiteral("^(company|city|country|address|contact|email|phone|rfq\\s*#)\\s*(?::\\s*(.*))?$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    QString key = m.captured(1).toLower();
    if (key.startsWith(QLatin1String("rfq")))
        key = QStringLiteral("rfq #");
    return std::make_pair(key, m.captured(2).trimmed());
}

// The value of the label of segment i whose own text after the colon is empty: the text of the
// next cell of its row when the label ends its cell (blank when that cell is empty or holds a
// label), else the next segment when only a line break stands between them and it is no label.
QString value_after(const Layout& l, std::size_t i) {
    const Segment& s = l.segments[i];
    const std::size_t n = l.segments.size();
    if (s.cell >= 0 && (i + 1 == n || l.segments[i + 1].cell != s.cell)) {
        if (i + 1 == n)
            return {};
        const Segment& next = l.segments[i + 1];
        const int row = l.cell_rows[std::size_t(s.cell)];
        if (row < 0 || next.cell < 0 || l.cell_rows[std::size_t(next.cell)] != row || label_of(next.text))
            return {};
        for (int c = s.cell + 1; c < next.cell; ++c)
            if (l.cell_rows[std::size_t(c)] == row)
                return {}; // the cell beside the label is empty
        QStringList texts;
        for (std::size_t j = i + 1; j < n && l.segments[j].cell == next.cell; ++j)
            texts << l.segments[j].text;
        return texts.join(QLatin1Char(' '));
    }
    if (i + 1 < n && l.segments[i + 1].after_br && !label_of(l.segments[i + 1].text))
        return l.segments[i + 1].text;
    return {};
}

} // namespace

const QStringList& rfq_mail_labels() {
    static const QStringList labels{QStringLiteral("company"), QStringLiteral("city"),
                                    QStringLiteral("country"), QStringLiteral("address"),
                                    QStringLiteral("contact"), QStringLiteral("email"),
                                    QStringLiteral("phone"),   QStringLiteral("rfq #")};
    return labels;
}

RfqMail parse_partsbase_rfq_email(const std::vector<vx::html::Document>& pages) {
    if (pages.empty())
        throw ParseError("The marketplace mail has no page");
    const Layout layout = lay_out(pages);
    RfqMail out;
    QSet<QString> shown;
    for (std::size_t i = 0; i < layout.segments.size(); ++i) {
        const auto label = label_of(layout.segments[i].text);
        if (!label)
            continue;
        shown.insert(label->first);
        if (!out.details.value(label->first).isEmpty())
            continue; // the first value given counts
        const QString value = label->second.isEmpty() ? value_after(layout, i) : label->second;
        out.details.insert(label->first, value);
    }
    for (const QString& label : rfq_mail_labels()) {
        if (!shown.contains(label))
            out.missing << label;
        if (!out.details.contains(label))
            out.details.insert(label, QString());
    }
    return out;
}

} // namespace parse
