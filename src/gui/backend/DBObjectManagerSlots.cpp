// Backend's slots of the database object manager: each forwards to DBObjectManager and catches
// every error there, so none crosses Qt's meta-call; the error is logged on "gui" with its trace.
#include "gui/backend/Backend.h"
#include "gui/backend/DBObjectManager.h"
#include "gui/backend/DBObjectManagerPrivate.h"
#include "logger/Boundary.h"
#include "logger/Logger.h"

namespace gui::backend {

namespace {

// Answers what `f` returns, or `neutral` when it throws. The compiler takes R from `neutral`,
// which is why the callers pass a typed value such as static_cast<QObject*>(nullptr): a bare
// nullptr would give R the wrong type.
template <class R, class F> R manager_slot(const char* slot, R neutral, F&& f) {
    return vx::log::guard(vx::log::log_only(manager_log()), slot, std::forward<F>(f), std::move(neutral));
}

// Counterpart for slots without a result. QML gets no sign of a failure from the call itself, so a
// slot whose user must hear of it has to show a box before the error reaches this guard.
template <class F> void manager_void_slot(const char* slot, F&& f) {
    vx::log::guard_void(vx::log::log_only(manager_log()), slot, std::forward<F>(f));
}

} // namespace

// The returned text is empty on success and on failure alike, so a caller cannot tell the two
// apart by it.
QString Backend::loadExcelAsJson(const QString& excel_file_dir) {
    manager_void_slot("loadExcelAsJson", [&] { m_dbObjectManager->loadExcelAsJson(excel_file_dir); });
    return {};
}

// The lambda may capture the arguments by reference because it runs within this call, while they
// are still alive.
void Backend::validateAndSaveLoadedExcelTransToTable(const QVariantList& headers, const QString& av_item_type,
                                                     QObject* default_contact) {
    manager_void_slot("validateAndSaveLoadedExcelTransToTable", [&] {
        m_dbObjectManager->validateAndSaveLoadedExcelTransToTable(headers, av_item_type, default_contact);
    });
}

// The default values pass through as an untyped variant; reading them is left to the manager, and
// an error there is logged like any other.
void Backend::validateAndSaveLoadedExcelInventoryItemsToTable(const QVariantList& headers,
                                                              const QVariant& default_values_variant) {
    manager_void_slot("validateAndSaveLoadedExcelInventoryItemsToTable", [&] {
        m_dbObjectManager->validateAndSaveLoadedExcelInventoryItemsToTable(headers, default_values_variant);
    });
}

// An empty list can mean an empty prefix, no match or a logged error.
QVariantList Backend::suggestPn(const QString& pn_prefix) {
    return manager_slot("suggestPn", QVariantList(), [&] { return m_dbObjectManager->suggestPn(pn_prefix); });
}

// A wrong table object, a row out of range and a key without an offer all arrive here as
// exceptions and are only logged. A failed broker price does not: the manager has already shown
// its own box and returned normally.
void Backend::setTransItemsTableByPk(QObject* table, int index, const QString& pk, bool ctrl_pressed) {
    manager_void_slot("setTransItemsTableByPk",
                      [&] { m_dbObjectManager->setTransItemsTableByPk(table, index, pk, ctrl_pressed); });
}

// An object that is no line table makes the manager throw before it writes, so the call then
// changes nothing.
void Backend::setTransItemsTableNQ(QObject* table, int index, const QString& pn) {
    manager_void_slot("setTransItemsTableNQ",
                      [&] { m_dbObjectManager->setTransItemsTableNQ(table, index, pn); });
}

// The lambda names its return type so that the SortProxyModel pointer converts to the QObject
// pointer of the neutral value. An unknown label gives null. The proxy belongs to the manager, so
// the caller must not delete it.
QObject* Backend::getAVItemTransList(const QString& pn, const QString& transLabel) {
    return manager_slot("getAVItemTransList", static_cast<QObject*>(nullptr),
                        [&]() -> QObject* { return m_dbObjectManager->getAVItemTransList(pn, transLabel); });
}

// Null after a failed load, otherwise the manager's one inventory lookup proxy, whose rows change
// with the next call.
QObject* Backend::getAVItemInventoryList(const QString& pn) {
    return manager_slot("getAVItemInventoryList", static_cast<QObject*>(nullptr),
                        [&]() -> QObject* { return m_dbObjectManager->getAVItemInventoryList(pn); });
}

// An inventory export table that was never opened makes the manager throw, so QML sees an empty
// list there just as when no row qualifies.
QVariantList Backend::getQuotableItemsIndices() {
    return manager_slot("getQuotableItemsIndices", QVariantList(),
                        [&] { return m_dbObjectManager->getQuotableItemsIndices(); });
}

// The neutral value is an invalid QVariant, which QML sees as undefined.
QVariant Backend::getAVItemInfoList(const QVariant& pn, bool with_po, bool force_rerun) {
    return manager_slot("getAVItemInfoList", QVariant(),
                        [&] { return m_dbObjectManager->getAVItemInfoList(pn, with_po, force_rerun); });
}

// The five export slots share one contract: the manager's list on success, an empty list after an
// error, which is logged under the slot's own name.
QVariantList Backend::exportTransTable(const QString& trans_type, bool user_headers,
                                       const QVariantList& filter_list, const QString& output_dir) {
    return manager_slot("exportTransTable", QVariantList(), [&] {
        return m_dbObjectManager->exportTransTable(trans_type, user_headers, filter_list, output_dir);
    });
}

QVariantList Backend::exportItemsAvailabilityTable(const QString& trans_type, bool user_headers,
                                                   const QVariantList& filter_list,
                                                   const QString& output_dir) {
    return manager_slot("exportItemsAvailabilityTable", QVariantList(), [&] {
        return m_dbObjectManager->exportItemsAvailabilityTable(trans_type, user_headers, filter_list,
                                                               output_dir);
    });
}

// The slot name is a literal that has to be kept in step with the method by hand; a copied one
// would put the error under another export in the log.
QVariantList Backend::exportPoStatusTable(const QString& trans_type, bool user_headers,
                                          const QVariantList& filter_list, const QString& output_dir) {
    return manager_slot("exportPoStatusTable", QVariantList(), [&] {
        return m_dbObjectManager->exportPoStatusTable(trans_type, user_headers, filter_list, output_dir);
    });
}

QVariantList Backend::exportStatementOfAccountTable(const QString& trans_type, bool user_headers,
                                                    const QVariantList& filter_list,
                                                    const QString& output_dir) {
    return manager_slot("exportStatementOfAccountTable", QVariantList(), [&] {
        return m_dbObjectManager->exportStatementOfAccountTable(trans_type, user_headers, filter_list,
                                                                output_dir);
    });
}

// No box is shown here on failure, unlike in the two slots below, so the empty list is the only
// sign QML gets.
QVariantList Backend::exportUnquotableItems(const QString& trans_type, bool user_headers,
                                            const QVariantList& filter_list, const QString& output_dir) {
    return manager_slot("exportUnquotableItems", QVariantList(), [&] {
        return m_dbObjectManager->exportUnquotableItems(trans_type, user_headers, filter_list, output_dir);
    });
}

// Has two layers of handling: the inner one tells the user which table failed, the outer guard
// logs the error and turns it into null.
QObject* Backend::getExportTable(const QString& modelLabelDirty) {
    return manager_slot("getExportTable", static_cast<QObject*>(nullptr), [&]() -> QObject* {
        try {
            return m_dbObjectManager->getExportTable(modelLabelDirty);
        } catch (...) {
            show_error(QStringLiteral("Cannot open the export table of ") + modelLabelDirty,
                       current_error_text());
            // Rethrows the original exception so that the guard still logs it with its own type
            // and text; swallowing it here would keep it out of the log.
            throw;
        }
    });
}

// Deleting follows the same pattern as opening an export table, since the user has to learn that
// the items were not removed.
void Backend::deleteItemsFromModel(QObject* dbModelProxyDataStructure, const QVariantList& dbModelIndexList,
                                   bool deleteStaged) {
    manager_void_slot("deleteItemsFromModel", [&] {
        try {
            m_dbObjectManager->deleteItemsFromModel(dbModelProxyDataStructure, dbModelIndexList,
                                                    deleteStaged);
        } catch (...) {
            // The text is fetched inside the handler because current_error_text() reads the
            // exception being handled.
            show_error(QStringLiteral("Can't delete item"), current_error_text());
            throw;
        }
    });
}

} // namespace gui::backend
