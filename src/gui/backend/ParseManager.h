#pragma once
// ParseManager: fills a document's lines from the clipboard or a PDF file (the editor's clipboard
// button, a chosen or dropped PDF) and, through set_trans_items, from any list of line records
// (the browser-extension intake). Its slots are the back end's (Backend.h, editor block).
//
// setFromClipboard reads the clipboard on the GUI thread and parses it on a worker: the HTML
// table first; when there is none, or it gives no line, the plain text (logged on "gui": the error
// with its trace, the warning "Trying parse text list, as clipboard reading is not possibile in
// excel or html due to exception above", then the text cut to 200 characters with its length).
// setFromPdf decodes the file URL to a local path (utils::uri_to_path) and parses the PDF on a
// worker. Back on the GUI thread the lines go into the document (set_trans_items): the new lines
// are made first; with `remove_items` the old lines then go, the stored ones staged for deletion
// when the document is saved, as the line table's clear_rows does; then the new lines are
// appended. A reading that fails leaves the document's lines as they were; the failure is logged.
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

namespace object {
class Viewtify;
}

namespace gui::backend {

class Backend;

class ParseManager {
public:
    explicit ParseManager(Backend& backend);

    // Both return at once (true when the work was started).
    bool setFromClipboard(QObject* trans, bool remove_items = true);
    bool setFromPdf(const QString& pdf_dir, QObject* trans, bool remove_items = false);
    // GUI thread. Prints "Setting trans items", the list and each line, then fills the document.
    void set_trans_items(const std::vector<std::shared_ptr<object::Viewtify>>& items, QObject* trans,
                         bool remove_items);

private:
    Backend& m_b;
};

} // namespace gui::backend
