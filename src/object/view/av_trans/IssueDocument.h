#pragma once
// Issuing an issuable document (quote, supplier order, invoice, proforma and customs invoice):
// the template of its issue type fills a copy of the template workbook with the document's fields,
// the template's settings profile, the bank details and the item lines; the sheet generator spreads
// the lines over pages with the logo and the QR code of the reference; the spreadsheet is saved in
// the issue type's output folder, converted to PDF when asked, and the document's remarks are
// marked "issued".
//
// Runs on a worker thread. The document is read there (its values, held links and lines; the
// links are loaded first on the document's own thread); every write to it (remarks, the page
// fields, the template) is a blocking call on the document's thread, made only once the
// spreadsheet is saved, so no document signal is emitted on the worker. The caller saves the
// document afterwards.
//
// Paths: templates_dir, the logo file and a relative output folder are taken from the install
// folder; every path used or shown is absolute. Template names and issue types that are empty or
// hold "/" or ".." are refused. A file another document issued is never overwritten (see
// adapter/IssuedFiles.h). Any error before the spreadsheet is saved ends issuing with no file, no
// completion call and the document unchanged.
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

#include <stdexcept>

namespace utils {
class Progress;
}

namespace object {

class Issue;

// Issuing cannot go on; the text says why (a missing setting names its path, a value its key).
class IssueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The issue type of a document class ("QuoteSC" -> "quote", every invoice kind -> "invoice"), or
// the given one; anything holding "invoice" is "invoice".
QString transform_issue_type(const QString& class_name, const QString& user_issue_type = {});
// "$" and "Dollar" are "USD"; anything else as it is.
QString currency_id(const QString& currency);
// The remarks after issuing: "issued" for none, an empty text or "issued"; else "issued. " + remarks.
QString issued_remarks(const QString& remarks);

struct IssueResult {
    QString path;        // the file the user is told about: the PDF, or the spreadsheet
    QString spreadsheet; // absolute
    QString pdf;         // absolute; empty without a PDF
    QString pdf_error;   // the conversion's error when it failed (the spreadsheet is kept)
    int page_count = 0;
    QVector<int> items_indices; // first row of each item line's block
    int footer_index = -1;      // first row of the footer
    // The cells written, in order (empty texts already left out).
    QVariantList values;
    QStringList positions;
};

// Issues the document (see the header comment). `progress` null: a do-nothing one. Throws
// IssueError (or the error of the step that failed) when issuing ends before the spreadsheet is
// saved; a failed PDF conversion is no error (pdf_error, reported through the progress object).
IssueResult issue_document(Issue& document, bool pdf_copy = true,
                           const QString& template_name = QStringLiteral("tarvel"),
                           utils::Progress* progress = nullptr, const QString& user_issue_type = {});
// Where issuing writes the document's PDF (absolute), by the same steps issuing takes; the file
// need not exist. Throws IssueError for a document that cannot be issued, a missing output folder
// setting or an empty reference.
QString issued_pdf_path(Issue& document);
// The same, answering the path the user is told about.
QString issue(Issue& document, bool pdf_copy = true, const QString& template_name = QStringLiteral("tarvel"),
              utils::Progress* progress = nullptr, const QString& user_issue_type = {});

} // namespace object
