// The back end's document-editor members (Backend.h, editor block): each slot hands the work to
// its part and is the boundary no error crosses. A slot that makes a view and cannot shows the
// error box "Cannot complete operation" with the reason and answers null.
#include "gui/backend/Backend.h"
#include "gui/backend/BackendLog.h"
#include "gui/backend/ParseManager.h"
#include "gui/backend/TransManager.h"
#include "gui/backend/TransView.h"
#include "gui/backend/Validators.h"
#include "logger/Boundary.h"
#include "logger/Logger.h"

#include <exception>

namespace gui::backend {

namespace {

// Works on the exception being handled, so it belongs inside a catch block.
QString reason() {
    return vx::log::exception_message();
}

// Runs a slot of the document manager; an error is logged and shown, and the slot answers `neutral`.
template <class R, class F> R editor_slot(Backend& b, const char* slot, R neutral, F&& f) {
    const auto policy = vx::log::log_and_show(avtrans_log(), [&b](const QString& why) {
        b.show_error(QStringLiteral("Cannot complete operation"), why);
    });
    // R is deduced from `neutral`. A bare nullptr would make it std::nullptr_t, so callers cast it
    // to QObject*, and slots without a result pass 0 and return 0 to have a value.
    return vx::log::guard(policy, slot, std::forward<F>(f), std::move(neutral));
}

} // namespace

// These three hand out a part by reference without a null check, so the part has to exist before
// the call.
TransManager& Backend::trans_manager() const {
    return *m_transManager;
}
ParseManager& Backend::parse_manager() const {
    return *m_parseManager;
}
Validator& Backend::validator_part() const {
    return *m_validator;
}

// Answers a bare pointer: the manager's list holds the view until TransManager::close() drops it,
// so the caller must not delete it.
QObject* Backend::newTrans(const QString& trans_label) {
    return editor_slot(*this, "newTrans", static_cast<QObject*>(nullptr),
                       [&] { return static_cast<QObject*>(m_transManager->newTrans(trans_label)); });
}
QObject* Backend::newTrans(const QString& trans_label, QObject* default_values_trans) {
    return editor_slot(*this, "newTrans", static_cast<QObject*>(nullptr), [&] {
        return static_cast<QObject*>(m_transManager->newTrans(trans_label, default_values_trans));
    });
}
// Each successful call opens another view on the same record; with no record selected the box
// appears and the answer is null.
QObject* Backend::editSelectedTrans() {
    return editor_slot(*this, "editSelectedTrans", static_cast<QObject*>(nullptr),
                       [&] { return static_cast<QObject*>(m_transManager->editSelectedTrans()); });
}
QObject* Backend::replyToTempSelectedTrans() {
    return editor_slot(*this, "replyToTempSelectedTrans", static_cast<QObject*>(nullptr),
                       [&] { return static_cast<QObject*>(m_transManager->replyToTempSelectedTrans()); });
}
// An empty table leaves the selection alone, while an object that is no table model ends in the
// error box.
void Backend::setSelectedTrans(QObject* table, int row_index) {
    editor_slot(*this, "setSelectedTrans", 0, [&] {
        m_transManager->setSelectedTrans(table, row_index);
        return 0;
    });
}
void Backend::viewSelectedTrans() {
    editor_slot(*this, "viewSelectedTrans", 0, [&] {
        m_transManager->viewSelectedTrans();
        return 0;
    });
}
void Backend::replyToSelectedTrans(const QString& reply_type) {
    editor_slot(*this, "replyToSelectedTrans", 0, [&] {
        m_transManager->replyToSelectedTrans(reply_type);
        return 0;
    });
}
// Nothing is answered here: the manager keeps the new document, and replyToTempSelectedTrans()
// makes the view of it. The manager reports an unknown reply_type itself; errors it throws are
// caught here.
void Backend::replyToTrans(const QString& reply_type, QObject* trans, bool only_copy) {
    editor_slot(*this, "replyToTrans", 0, [&] {
        m_transManager->replyToTrans(reply_type, trans, only_copy);
        return 0;
    });
}
QObject* Backend::createNewTransForImporting() {
    return editor_slot(*this, "createNewTransForImporting", static_cast<QObject*>(nullptr),
                       [&] { return static_cast<QObject*>(m_transManager->createNewTransForImporting()); });
}
// Not wrapped in editor_slot: it only reads a pointer, and answers null when nothing is selected.
QObject* Backend::selectedTrans() const {
    return m_transManager->selectedTrans();
}
void Backend::set_selected_trans(QObject* trans) {
    m_transManager->set_selected_trans(trans);
}

// The two parse slots do without editor_slot: a failure is logged under "gui" and answered with
// false, and no box is opened here.
bool Backend::setFromClipboard(QObject* trans, bool remove_items) {
    try {
        return m_parseManager->setFromClipboard(trans, remove_items);
    } catch (...) {
        LOG_ERROR(vx::log::get_logger(QStringLiteral("gui")),
                  QStringLiteral("setFromClipboard failed: ") + reason());
        return false;
    }
}
bool Backend::setFromPdf(const QString& pdf_dir, QObject* trans, bool remove_items) {
    try {
        return m_parseManager->setFromPdf(pdf_dir, trans, remove_items);
    } catch (...) {
        LOG_ERROR(vx::log::get_logger(QStringLiteral("gui")),
                  QStringLiteral("setFromPdf failed: ") + reason());
        return false;
    }
}

// Calls the class's static function, so m_validator plays no part.
QString Backend::getUniqueValidationMessage(const QString& label) {
    return Validator::getUniqueValidationMessage(label);
}

} // namespace gui::backend
