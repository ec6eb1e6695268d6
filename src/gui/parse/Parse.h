#pragma once
// Item lines from outside material: a table copied to the clipboard (its HTML), a plain-text list
// or the text of a PDF file. Each reader answers new, unsaved line records of the class it is
// given (in practice RFQItem), with part number, quantity and description set; it never touches a
// document. The document editor (ParseManager) and the browser-extension intake fill documents
// from them.
//
// Rules (README.md has them with examples):
// - Tables: the first table of the HTML. When a cell of its first non-empty row names a part
//   number, quantity or description column ("P/N", "Part Number", "Qty", "Quantity",
//   "Description"...), that row is the header and names the columns (the part number being the
//   first column no other name claims when none names it); otherwise the columns are part
//   number, quantity, description in that order. Rows without a part number are left out.
// - Text: one line per item: a part number, an optional quantity, then the description. Fields
//   are tab-separated when the line holds a tab, else blank-separated; a line whose first field
//   is no part number (it needs a digit and only letters, digits and - / . # +), such as a header
//   or "Page 1 of 2", is left out.
// - PDF: the text of every page in reading layout, read as a text list.
// Unreadable input (no HTML table, a file that is no PDF or is locked, input beyond the bounds)
// throws ParseError; an input that is readable but holds no line answers an empty list.
//
// Threads: everything but read_clipboard() may run on any thread (the editor parses on a worker);
// records made off the application's thread are moved to it before they are returned.
// read_clipboard() reads the system clipboard and runs on the GUI thread.
#include "object/view/model_list/RecordKind.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace object {
class Viewtify;
}
namespace vx::html {
class Element;
class Document;
} // namespace vx::html

namespace parse {

class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bounds of what is read.
inline constexpr int kMaxTextChars = 4 * 1024 * 1024;
inline constexpr int kMaxRows = 20000;
// The PDF bounds are lib/pdf's (vx::pdf::kMaxBytes...).

using Lines = std::vector<std::shared_ptr<object::Viewtify>>;

// A table as rows of cell texts (blanks around a cell removed, runs of blanks made one).
struct Table {
    std::vector<QStringList> rows;
};

// What the clipboard held when it was read.
struct ClipboardContent {
    bool has_html = false;
    QString html;
    QString text;
};

// GUI thread: the clipboard's HTML (when it offers HTML) and plain text.
ClipboardContent read_clipboard();

// The first table of the clipboard's HTML; ParseError without HTML or without a table.
Table parse_pd_from_html_clipboard(const ClipboardContent& clipboard);
// The first table of an HTML text; ParseError when there is none.
Table parse_html_table(const QString& html);
// The rows of one table element (its own rows, not those of tables inside it), each cell's text
// made by `cell_text` and repeated over its colspan so that the columns stay aligned. ParseError
// beyond kMaxRows rows.
std::vector<QStringList> table_rows(const vx::html::Element& table,
                                    const std::function<QString(const vx::html::Element&)>& cell_text);
// The clipboard's plain text.
QString paste_string_clipboard(const ClipboardContent& clipboard);

// The lines of a table, of a text list and of a PDF file (a local path), as records of `cls`.
Lines parse_pd_table(const Table& table, const object::RecordKind& cls);
Lines parse_text_list(const QString& text, const object::RecordKind& cls);
Lines parse_pdf_file(const QString& path, const object::RecordKind& cls);

// The text of every page of a PDF file, pages joined by a line feed (the page's physical layout).
QString pdf_text(const QString& path);
// The text of each page in page order, in the order the text runs are stored, handed to on_page
// as each page is read (an exception of on_page ends the reading). The checks of pdf_text apply
// first: a missing, too large, locked or unreadable file throws ParseError before any page.
void pdf_page_texts(const QString& path, const std::function<void(const QString& page_text)>& on_page);

// One recognised line.
struct ParsedLine {
    QString pn;
    QString qty; // empty: none given
    QString desc;
};
std::vector<ParsedLine> table_lines(const Table& table);
std::vector<ParsedLine> text_lines(const QString& text);
// Records of `cls` from recognised lines (see the thread rule above).
Lines make_lines(const std::vector<ParsedLine>& lines, const object::RecordKind& cls);

// The marketplace's RFQ notification mail: the eight details "company", "city", "country",
// "address", "contact", "email", "phone" and "rfq #", read from the text of the pages as it is laid
// out (every page, in order): a line break at each block element and `br`, table cells apart. A
// label (letter case, blanks and a trailing ":" ignored) starts a run of text between two breaks,
// whatever its markup ("<b>Phone:</b> +1 555"); its value is the text after its colon in that
// run, else the next cell of its row when the label ends its cell, else the next run when only a
// line break parts them (and that run is no label). The first non-empty value counts. A label
// shown without a value gives the empty text, and so does a label the pages do not show at all,
// which is also listed in `missing`. Only pages that are missing altogether throw ParseError.
struct RfqMail {
    QMap<QString, QString> details; // every label of rfq_mail_labels()
    QStringList missing;            // the labels not shown, in the order of rfq_mail_labels()
};
const QStringList& rfq_mail_labels();
RfqMail parse_partsbase_rfq_email(const std::vector<vx::html::Document>& pages);

// The text form of a list of lines, "[<line>, <line>]", as the editor prints it.
QString describe_lines(const Lines& lines);

} // namespace parse
