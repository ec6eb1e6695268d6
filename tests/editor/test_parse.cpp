// Recognising item lines: HTML tables (header names or the part number, quantity, description
// order), plain-text lists, the text of PDF files, and the input that cannot be read. Records are
// not made here (test_item_entry does that on the test PostgreSQL): the recognised lines are
// compared field by field.
#include "gui/parse/Parse.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using parse::ParsedLine;

namespace {

// Flattens the lines to one text, so a single comparison covers count, order and all three fields,
// and a failure prints readably. One line gives [AB-123|2|Valve]; an empty list gives an empty
// text.
std::string show(const std::vector<ParsedLine>& lines) {
    std::string out;
    for (const ParsedLine& l : lines)
        out += "[" + l.pn.toStdString() + "|" + l.qty.toStdString() + "|" + l.desc.toStdString() + "]";
    return out;
}

// Gives a braced list a definite type inside the case tables and macros; L({}) is a list without
// lines.
std::vector<ParsedLine> L(std::initializer_list<ParsedLine> lines) {
    return lines;
}

QString fixture(const char* name) {
    return vxtest::source_dir() + QStringLiteral("/tests/fixtures/editor/") + QLatin1String(name);
}

// One HTML input and the lines it must give, in table order; an empty list means that the table is
// read but holds no item.
struct TableCase {
    const char* name;
    const char* html;
    std::vector<ParsedLine> expected;
};

TEST(ParseTables, HeaderNamesOrTheDefaultOrderGiveTheColumns) {
    // Columns are settled before rows are read. In the case without a part-number name, Qty and
    // Desc claim the second and third columns, so the first one is left for the part number. In
    // the colspan case Part Number covers two columns, which puts Qty in the third: the quantity
    // is 6, and the cell "ignored" is dropped.
    const std::vector<TableCase> cases = {
        {"header in the usual order",
         "<table><tr><th>P/N</th><th>Qty</th><th>Description</th></tr>"
         "<tr><td>MS20470AD4-6</td><td>100</td><td>Rivet</td></tr>"
         "<tr><td>NAS1149F0363P</td><td>25</td><td>Washer</td></tr></table>",
         L({{"MS20470AD4-6", "100", "Rivet"}, {"NAS1149F0363P", "25", "Washer"}})},
        {"header in another order",
         "<table><tr><td>Description</td><td>Quantity</td><td>Part Number</td></tr>"
         "<tr><td>Valve</td><td>2</td><td>AB-123</td></tr></table>",
         L({{"AB-123", "2", "Valve"}})},
        {"no header: part number, quantity, description",
         "<table><tr><td>AB-123</td><td>2</td><td>Valve</td></tr>"
         "<tr><td>CD-9</td><td></td><td>Seal</td></tr></table>",
         L({{"AB-123", "2", "Valve"}, {"CD-9", "", "Seal"}})},
        {"a header without a part-number name: the first free column",
         "<table><tr><td>Item</td><td>Qty</td><td>Desc</td></tr>"
         "<tr><td>AB-1</td><td>3</td><td>Bolt</td></tr></table>",
         L({{"AB-1", "3", "Bolt"}})},
        {"blank leading rows, rows without a part number left out, blanks cleaned",
         "<table><tr><td> </td><td></td></tr><tr><th>PN</th><th>QTY</th></tr>"
         "<tr><td>  AB&nbsp;1 </td><td>4</td></tr><tr><td></td><td>9</td></tr></table>",
         L({{"AB 1", "4", ""}})},
        {"colspan keeps the columns aligned",
         "<table><thead><tr><th colspan=\"2\">Part Number</th><th>Qty</th></tr></thead>"
         "<tbody><tr><td>XY-7</td><td>ignored</td><td>6</td></tr></tbody></table>",
         L({{"XY-7", "6", ""}})},
        {"the first table with content; its inner tables' rows are not its own",
         "<table><tr><td></td></tr></table><p>x</p>"
         "<table><tr><td>AB-2</td><td>1</td><td>Pin<table><tr><td>ZZ-9</td></tr></table></td></tr></table>",
         L({{"AB-2", "1", "PinZZ-9"}})},
        {"a table of only a header gives no line", "<table><tr><th>Part Number</th><th>Qty</th></tr></table>",
         L({})},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Reading the HTML and recognising the columns are separate steps. Only the first throws
        // when there is no usable table; a table of just a header passes it and gives no lines.
        const parse::Table table = parse::parse_html_table(QString::fromUtf8(c.html));
        EXPECT_EQ(show(parse::table_lines(table)), show(c.expected)) << c.name;
    }
}

TEST(ParseTables, HtmlWithoutATableOrClipboardWithoutHtmlCannotBeRead) {
    EXPECT_THROW(parse::parse_html_table(QStringLiteral("<p>AB-1 2 Valve</p>")), parse::ParseError);
    EXPECT_THROW(parse::parse_html_table(QStringLiteral("<table><tr><td> </td></tr></table>")),
                 parse::ParseError)
        << "a table without content counts as none";
    // The content has text but no HTML, and the HTML reader must refuse it instead of falling back
    // to the text.
    parse::ClipboardContent text_only;
    text_only.text = QStringLiteral("AB-1 2 Valve");
    EXPECT_THROW(parse::parse_pd_from_html_clipboard(text_only), parse::ParseError);
    parse::ClipboardContent blank_html;
    // The flag alone is not enough: HTML made only of blanks is refused like missing HTML.
    blank_html.has_html = true;
    blank_html.html = QStringLiteral("  ");
    EXPECT_THROW(parse::parse_pd_from_html_clipboard(blank_html), parse::ParseError);
    // The same content is accepted by the text path, so the refusal above concerns the HTML route
    // and not the content itself.
    EXPECT_EQ(parse::paste_string_clipboard(text_only), QStringLiteral("AB-1 2 Valve"));

    // Hostile nesting is refused by the HTML reader, not followed.
    QString deep;
    // The table added after these unclosed elements is one the reader would accept on its own, so
    // it is the depth that makes the call throw.
    for (int i = 0; i < 5000; ++i)
        deep += QStringLiteral("<div>");
    deep += QStringLiteral("<table><tr><td>AB-1</td></tr></table>");
    EXPECT_THROW(parse::parse_html_table(deep), parse::ParseError);
}

struct TextCase {
    const char* name;
    const char* text;
    std::vector<ParsedLine> expected;
};

TEST(ParseText, EachLineIsPartNumberOptionalQuantityDescription) {
    // A quantity counts only directly after the part number, so "AB-1 Valve 2" keeps its 2 in the
    // description. A tab bounds a field, which lets "10 EA" stay together as the quantity, and
    // "x3" is kept as typed. Line ends may be \n, \r\n or a lone \r, as the mixed case shows.
    const std::vector<TextCase> cases = {
        {"blank-separated", "AB-123 2 Valve assembly", L({{"AB-123", "2", "Valve assembly"}})},
        {"no quantity", "AB-123 Valve", L({{"AB-123", "", "Valve"}})},
        {"part number alone", "MS20470AD4-6", L({{"MS20470AD4-6", "", ""}})},
        {"tab-separated with a unit", "AB-123\t10 EA\tSeal kit, large",
         L({{"AB-123", "10 EA", "Seal kit, large"}})},
        {"headers, page lines and empty lines left out",
         "PN QTY DESCRIPTION\n\nAB-1 1 Bolt\r\nPage 1 of 2\rCD-2 3 Nut\n",
         L({{"AB-1", "1", "Bolt"}, {"CD-2", "3", "Nut"}})},
        {"bullets and typed separators", "- AB-1, 2, Valve\n\u2022 CD-2 x3 Pin",
         L({{"AB-1", "2", "Valve"}, {"CD-2", "x3", "Pin"}})},
        {"a decimal quantity", "AB-1 2.5 Sealant", L({{"AB-1", "2.5", "Sealant"}})},
        {"a number-like description word is no quantity when it comes later", "AB-1 Valve 2",
         L({{"AB-1", "", "Valve 2"}})},
        {"nothing recognisable", "Dear Sir,\nplease quote.\n", L({})},
        {"empty text", "", L({})},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Text without any item line gives an empty list and does not throw, unlike HTML without a
        // table.
        EXPECT_EQ(show(parse::text_lines(QString::fromUtf8(c.text))), show(c.expected)) << c.name;
    }
}

TEST(ParseText, TextBeyondTheBoundsIsRefused) {
    // One character beyond the limit is already refused.
    EXPECT_THROW(parse::text_lines(QString(parse::kMaxTextChars + 1, QLatin1Char('A'))), parse::ParseError);
    QString many;
    // The loop includes kMaxRows itself and so makes one line more than allowed. Each is a valid
    // item line, which means the text is refused as a whole and not cut off at the limit.
    for (int i = 0; i <= parse::kMaxRows; ++i)
        many += QStringLiteral("AB-%1 1 Bolt\n").arg(i);
    EXPECT_THROW(parse::text_lines(many), parse::ParseError);
}

TEST(ParsePdf, PagesAreReadAsATextList) {
    // The file name holds a space, as files the user picks often do.
    const QString path = fixture("rfq lines.pdf");
    // Stops here when the fixture is missing, so that this is not mistaken for a failure to read
    // the PDF.
    ASSERT_TRUE(QFile::exists(path));
    const QString text = parse::pdf_text(path);
    // The title is part of the extracted text but is missing from the lines below, which shows
    // that pdf_text() returns everything and text_lines() does the filtering.
    EXPECT_TRUE(text.contains(QStringLiteral("REQUEST FOR QUOTATION"))) << text.toStdString();
    EXPECT_EQ(show(parse::text_lines(text)), show(L({{"MS20470AD4-6", "100", "Rivet solid"},
                                                     {"NAS1149F0363P", "25", "Washer flat"},
                                                     {"AN960C10L", "40", "Washer"}})))
        << "both pages, in page order";
}

TEST(ParsePdf, FilesThatAreNoReadablePdfThrow) {
    // The directory and its content are removed at the end of the test; it also provides a path
    // where no file exists.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString empty = dir.filePath(QStringLiteral("empty file.pdf"));
    // Opening for writing creates the file and closing it at once leaves it with zero bytes.
    QFile f(empty);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Each path fails in its own way: wrong content, no content, no file, or something that is not
    // a file. The caller sees the same ParseError for all of them.
    const struct {
        const char* name;
        QString path;
    } cases[] = {
        {"plain text named .pdf", fixture("not a pdf.pdf")},
        {"an empty file", empty},
        {"a missing file", dir.filePath(QStringLiteral("missing.pdf"))},
        {"a folder", dir.path()},
    };
    for (const auto& c : cases)
        EXPECT_THROW(parse::pdf_text(c.path), parse::ParseError) << c.name;
}

} // namespace
