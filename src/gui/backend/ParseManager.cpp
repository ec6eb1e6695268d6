/*
 * Turns clipboard content or a PDF into line records on a worker and copies them into a document
 * on the GUI thread. Both slots check the target first, collect plain values for the worker, and
 * continue with m_b as context, where they test that the document still exists before calling
 * set_trans_items. That last step also accepts ready records directly. A failed parse ends in
 * log_failure, so the document is changed only after a complete parse.
 */
#include "gui/backend/ParseManager.h"

#include "gui/backend/Backend.h"
#include "gui/backend/BackendLog.h"
#include "gui/backend/TransMaps.h"
#include "gui/models/BasicTable.h"
#include "gui/parse/Parse.h"
#include "logger/Boundary.h"
#include "logger/Logger.h"
#include "object/view/av_item/AVItemView.h"
#include "object/view/av_trans/AVTransView.h"
#include "object/view/model_list/ModelList.h"
#include "utils/FileUtils.h"
#include "utils/Worker.h"

#include <QPointer>
#include <iostream>
#include <stdexcept>

namespace gui::backend {

namespace {

// A null pointer throws here just like an object of another class, because dynamic_cast of null
// gives null.
object::AVTransView& line_document(QObject* trans) {
    auto* doc = dynamic_cast<object::AVTransView*>(trans);
    if (!doc)
        throw std::invalid_argument("Item lines go into a document only");
    return *doc;
}

// The clipboard, text and PDF parsers all build lines of this one kind, whatever the target
// document is; set_trans_items later copies them into the document's own line class.
const object::RecordKind& rfq_item() {
    return av_item_map().at(QStringLiteral("rfq"));
}

// The worker's step of setFromClipboard: the HTML table, else the plain text.
parse::Lines read_clipboard_lines(const parse::ClipboardContent& clipboard) {
    try {
        parse::Lines lines =
            parse::parse_pd_table(parse::parse_pd_from_html_clipboard(clipboard), rfq_item());
        if (!lines.empty())
            return lines;
        // An empty table is thrown as an error so that it takes the same road as an unreadable
        // one: logged below, then the plain text is tried.
        throw parse::ParseError("The clipboard's table gives no item line");
    } catch (const std::exception&) {
        LOG_EXCEPTION(gui_log(), vx::log::exception_message());
        LOG_WARNING(
            gui_log(),
            QStringLiteral("Trying parse text list, as clipboard reading is not possibile in excel or "
                           "html due to exception above"));
    }
    // This part stands outside the try: when the text cannot be parsed either, the exception
    // leaves the worker and reaches the slot's error handler.
    const QString text = parse::paste_string_clipboard(clipboard);
    LOG_WARNING(gui_log(),
                QStringLiteral("Clipboard text (%1 characters): %2").arg(text.size()).arg(text.left(200)));
    return parse::parse_text_list(text, rfq_item());
}

// The error a worker ended with: "<what> failed: <message>" with its trace on the "gui" logger.
void log_failure(const char* what, std::exception_ptr error) {
    // Rethrowing turns the stored pointer back into a live exception, which the guard can then
    // catch and log under the given name.
    vx::log::guard_void(vx::log::log_only(gui_log()), what, [&] { std::rethrow_exception(error); });
}

} // namespace

ParseManager::ParseManager(Backend& backend) : m_b(backend) {}

bool ParseManager::setFromClipboard(QObject* trans, bool remove_items) {
    // Called for its check only: a wrong target throws to the caller before the clipboard is read
    // or a worker starts.
    line_document(trans);
    const parse::ClipboardContent clipboard = parse::read_clipboard();
    // The document may be deleted while the worker parses; the QPointer then reads as null, where
    // a raw pointer would dangle.
    QPointer<QObject> target(trans);
    utils::fire_and_forget(read_clipboard_lines)(clipboard).then(
        &m_b,
        [this, target, remove_items](const parse::Lines& lines) {
            if (!target) {
                LOG_WARNING(gui_log(),
                            QStringLiteral("The document is gone; the clipboard's lines are dropped"));
                return;
            }
            set_trans_items(lines, target.data(), remove_items);
        },
        [](std::exception_ptr error) { log_failure("setFromClipboard", error); });
    return true;
}

bool ParseManager::setFromPdf(const QString& pdf_dir, QObject* trans, bool remove_items) {
    object::AVTransView& doc = line_document(trans);
    say(doc.repr_text());
    const QString path = utils::uri_to_path(pdf_dir);
    QPointer<QObject> target(trans);
    // The lambda captures nothing and gets the path as its argument, so the worker never touches
    // the document.
    utils::fire_and_forget([](const QString& file) { return parse::parse_pdf_file(file, rfq_item()); })(path)
        .then(
            &m_b,
            [this, target, remove_items](const parse::Lines& lines) {
                say(parse::describe_lines(lines));
                if (!target) {
                    LOG_WARNING(gui_log(),
                                QStringLiteral("The document is gone; the PDF's lines are dropped"));
                    return;
                }
                set_trans_items(lines, target.data(), remove_items);
            },
            [](std::exception_ptr error) { log_failure("setFromPdf", error); });
    return true;
}

void ParseManager::set_trans_items(const std::vector<std::shared_ptr<object::Viewtify>>& items,
                                   QObject* trans, bool remove_items) {
    say(QStringLiteral("Setting trans items"));
    say(parse::describe_lines(items));
    for (const auto& item : items)
        say(item ? item->repr_text() : QStringLiteral("None"));
    // The target is checked again because callers can come here without passing through the slots.
    object::AVTransView& doc = line_document(trans);
    object::ModelList* lines = doc.items();
    if (!lines)
        throw std::invalid_argument("The document has no item lines");
    // The new lines first: a line that cannot be made leaves the document as it was.
    std::vector<object::RecordRef> made;
    made.reserve(items.size());
    for (const auto& item : items) {
        auto* source = dynamic_cast<object::AVItemView*>(item.get());
        // A null entry is printed as "None" above but refused here, before any old line is
        // removed.
        if (!source)
            throw std::invalid_argument("Only item lines can be copied into a document");
        object::RecordRef line = lines->db_model().create();
        auto* copy = dynamic_cast<object::AVItemView*>(line.get());
        if (!copy)
            throw std::runtime_error("The document's line class has no item view");
        copy->copy(source);
        made.push_back(std::move(line));
    }
    // Clearing must come before the append, or the new lines would go too. With 3 old lines and 2
    // new ones the document ends with 2, or with 5 when remove_items is false. An empty list with
    // remove_items set empties the document.
    if (remove_items && doc.items_table())
        doc.items_table()->clear_rows();
    lines->append_all(made);
    doc.set_changed();
}

} // namespace gui::backend
