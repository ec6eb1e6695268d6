/*
 * Plays the application's back end for QML tests: a call from the bundle is first written down by
 * record() and then answered from what the test prepared or with a fixed value. The name list, the
 * last arguments and the history are kept in step by record() and emptied together by clear().
 * Prepared answers are looked up by name at the moment of the call, so a test must set them before
 * it triggers the QML code. Nothing here does the real work, and outcomes that arrive later are
 * signals the test has to emit itself.
 */
#include "FakeBackend.h"

// Drops the recorded calls and the selection but keeps the prepared answers, the version, the Ctrl
// state and the bot panel's values; a test that reuses the object has to reset those itself.
void FakeBackend::clear() {
    m_calls.clear();
    m_args.clear();
    m_history.clear();
    emit callsChanged();
    // The signal goes out only when there was a selection to drop. The object itself is not
    // deleted, just forgotten.
    if (m_selectedTrans) {
        m_selectedTrans = nullptr;
        emit selectedTransChanged();
    }
}

// After saveConfig(a) and saveConfig(b) the count is 2, lastArgs gives [b] and allArgs gives [[a],
// [b]]: the last arguments are replaced while the history grows.
void FakeBackend::record(const QString& name, const QVariantList& args) {
    m_calls << name;
    m_args.insert(name, args);
    // value() returns a copy, so the longer list must be inserted again below. For a name not seen
    // before it is an invalid variant, which toList() turns into an empty list.
    QVariantList history = m_history.value(name).toList();
    // The QVariant wrapper keeps the arguments of one call together as one entry. Appending the
    // bare list would join its elements to the history and lose the borders between calls.
    history.append(QVariant(args));
    m_history.insert(name, history);
    // Emitted last, so that a binding or handler that runs now finds all three records updated.
    emit callsChanged();
}

void FakeBackend::fastExit() {
    record(QStringLiteral("fastExit"));
}

QString FakeBackend::checkUpdates() {
    record(QStringLiteral("checkUpdates"));
    // Comes from the `latest` property, not from `answers`, and is "-1" until the test sets it.
    return m_latest;
}

void FakeBackend::updateApp() {
    record(QStringLiteral("updateApp"));
}

void FakeBackend::saveConfigDelay(const QVariant& cfg, bool set_env) {
    record(QStringLiteral("saveConfigDelay"), {cfg, set_env});
}

void FakeBackend::deleteItemsFromModel(QObject* model, const QVariantList& rows, bool stage) {
    // The rows stay one nested entry, so `stage` is found at index 2 whatever their number. An
    // argument left out in QML is recorded with its default, here false. The model is kept as a
    // plain pointer and must still exist when the test reads it.
    record(QStringLiteral("deleteItemsFromModel"), {QVariant::fromValue(model), QVariant(rows), stage});
}

QString FakeBackend::getUniqueValidationMessage(const QString& key) {
    record(QStringLiteral("getUniqueValidationMessage"), {key});
    // The key is part of the answer, "pn" giving "unique:pn", so a test can tell from the text
    // shown which key was asked for.
    return QStringLiteral("unique:") + key;
}

QObject* FakeBackend::getExportTable(const QString& model_name) {
    record(QStringLiteral("getExportTable"), {model_name});
    // Null whatever `answers` holds; a test can check the requested model name but not supply a
    // table.
    return nullptr;
}

bool FakeBackend::isCtrlPressed() {
    record(QStringLiteral("isCtrlPressed"));
    // The test decides this through the ctrlPressed property; the keyboard is not asked.
    return m_ctrlPressed;
}

QVariantList FakeBackend::suggestPn(const QString& prefix) {
    record(QStringLiteral("suggestPn"), {prefix});
    return answer(QStringLiteral("suggestPn"), QVariantList()).toList();
}

void FakeBackend::setTransItemsTableByPk(QObject* table, int index, const QString& pk, bool ctrl) {
    record(QStringLiteral("setTransItemsTableByPk"), {QVariant::fromValue(table), index, pk, ctrl});
}

void FakeBackend::setTransItemsTableNQ(QObject* table, int index, const QString& pn) {
    record(QStringLiteral("setTransItemsTableNQ"), {QVariant::fromValue(table), index, pn});
}

void FakeBackend::intakeOpened(QObject* host, QObject* shown) {
    record(QStringLiteral("intakeOpened"), {QVariant::fromValue(host), QVariant::fromValue(shown)});
}

void FakeBackend::parseWorkFlow(QObject* document, const QString& html, const QString& file,
                                const QString& host, bool remove_items) {
    record(QStringLiteral("parseWorkFlow"), {QVariant::fromValue(document), html, file, host, remove_items});
}

void FakeBackend::morvaneAddTransAsTask(QObject* view, bool flag) {
    record(QStringLiteral("morvaneAddTransAsTask"), {QVariant::fromValue(view), flag});
}

void FakeBackend::morvaneAddTask(const QString& pn) {
    record(QStringLiteral("morvaneAddTask"), {pn});
}

void FakeBackend::morvane_api_health() {
    record(QStringLiteral("morvane_api_health"));
}

void FakeBackend::makeHttpRequest(const QString& request_id, const QString& method, const QString& url,
                                  const QString& data, bool feedback) {
    record(QStringLiteral("makeHttpRequest"), {request_id, method, url, data, feedback});
}

QObject* FakeBackend::newTrans(const QString& label) {
    record(QStringLiteral("newTrans"), {label});
    // Without a prepared object the fallback is an invalid QVariant, which value<QObject*>() turns
    // into a null pointer. The other members that return an object from `answers` work the same
    // way.
    return answer(QStringLiteral("newTrans"), QVariant()).value<QObject*>();
}

QObject* FakeBackend::editSelectedTrans() {
    record(QStringLiteral("editSelectedTrans"));
    return answer(QStringLiteral("editSelectedTrans"), QVariant()).value<QObject*>();
}

QObject* FakeBackend::replyToTempSelectedTrans() {
    record(QStringLiteral("replyToTempSelectedTrans"));
    return answer(QStringLiteral("replyToTempSelectedTrans"), QVariant()).value<QObject*>();
}

void FakeBackend::replyToTrans(const QString& reply_type, QObject* trans, bool only_copy) {
    record(QStringLiteral("replyToTrans"), {reply_type, QVariant::fromValue(trans), only_copy});
}

bool FakeBackend::setFromClipboard(QObject* trans, bool remove_items) {
    record(QStringLiteral("setFromClipboard"), {QVariant::fromValue(trans), remove_items});
    // Reports success without touching the document, and `answers` cannot change that. setFromPdf
    // does the same.
    return true;
}

bool FakeBackend::setFromPdf(const QString& pdf_dir, QObject* trans, bool remove_items) {
    record(QStringLiteral("setFromPdf"), {pdf_dir, QVariant::fromValue(trans), remove_items});
    return true;
}

QString FakeBackend::sendReplyEmail(QObject* trans, const QString& template_key, int mod) {
    record(QStringLiteral("sendReplyEmail"), {QVariant::fromValue(trans), template_key, mod});
    return answer(QStringLiteral("sendReplyEmail"), QString()).toString();
}

QVariant FakeBackend::getAVItemInfoList(const QVariant& pn, bool with_po, bool force_rerun) {
    record(QStringLiteral("getAVItemInfoList"), {pn, with_po, force_rerun});
    // Passed on as the QVariant the test stored, without a conversion to a list, so any shape can
    // be given; the empty list is just the fallback.
    return answer(QStringLiteral("getAVItemInfoList"), QVariantList());
}

// Records the row but leaves the selectedTrans property alone; that changes in
// viewSelectedTrans().
void FakeBackend::setSelectedTrans(QObject* table, int row_index) {
    record(QStringLiteral("setSelectedTrans"), {QVariant::fromValue(table), row_index});
}

void FakeBackend::viewSelectedTrans() {
    record(QStringLiteral("viewSelectedTrans"));
    // Looked up under "selectedTrans", not under this member's own name. Without an entry the
    // result is null, so the call then clears an earlier selection.
    QObject* chosen = answer(QStringLiteral("selectedTrans"), QVariant()).value<QObject*>();
    // Viewing the same object twice emits the signal once, so bindings are not run again for an
    // unchanged selection.
    if (chosen != m_selectedTrans) {
        m_selectedTrans = chosen;
        emit selectedTransChanged();
    }
}

void FakeBackend::replyToSelectedTrans(const QString& reply_type) {
    record(QStringLiteral("replyToSelectedTrans"), {reply_type});
}

QObject* FakeBackend::createNewCompany() {
    record(QStringLiteral("createNewCompany"));
    return answer(QStringLiteral("createNewCompany"), QVariant()).value<QObject*>();
}

QObject* FakeBackend::createNewContact() {
    record(QStringLiteral("createNewContact"));
    return answer(QStringLiteral("createNewContact"), QVariant()).value<QObject*>();
}

void FakeBackend::selectContactCompany(const QModelIndex& company_index, QObject* contact_object) {
    // Keeps the row number instead of the index, because a QModelIndex is not meant to be stored.
    // An invalid index is recorded as -1.
    record(QStringLiteral("selectContactCompany"),
           {company_index.row(), QVariant::fromValue(contact_object)});
}

// Shared by the five export layouts. The caller's name serves both as the record and as the key in
// `answers`, so each layout can be checked and answered on its own. The recorded order is kind,
// user_headers, rows, output.
QVariantList FakeBackend::exported(const QString& name, const QString& kind, bool user_headers,
                                   const QVariantList& rows, const QString& output) {
    record(name, {kind, user_headers, QVariant(rows), output});
    return answer(name, QVariantList{true, 0}).toList();
}

QVariantList FakeBackend::exportTransTable(const QString& kind, bool user_headers, const QVariantList& rows,
                                           const QString& output) {
    return exported(QStringLiteral("exportTransTable"), kind, user_headers, rows, output);
}

QVariantList FakeBackend::exportPoStatusTable(const QString& kind, bool user_headers,
                                              const QVariantList& rows, const QString& output) {
    return exported(QStringLiteral("exportPoStatusTable"), kind, user_headers, rows, output);
}

QVariantList FakeBackend::exportStatementOfAccountTable(const QString& kind, bool user_headers,
                                                        const QVariantList& rows, const QString& output) {
    return exported(QStringLiteral("exportStatementOfAccountTable"), kind, user_headers, rows, output);
}

QVariantList FakeBackend::exportItemsAvailabilityTable(const QString& kind, bool user_headers,
                                                       const QVariantList& rows, const QString& output) {
    return exported(QStringLiteral("exportItemsAvailabilityTable"), kind, user_headers, rows, output);
}

QVariantList FakeBackend::exportUnquotableItems(const QString& kind, bool user_headers,
                                                const QVariantList& rows, const QString& output) {
    return exported(QStringLiteral("exportUnquotableItems"), kind, user_headers, rows, output);
}

QVariantList FakeBackend::getQuotableItemsIndices() {
    record(QStringLiteral("getQuotableItemsIndices"));
    return answer(QStringLiteral("getQuotableItemsIndices"), QVariantList()).toList();
}

QString FakeBackend::loadExcelAsJson(const QString& file) {
    record(QStringLiteral("loadExcelAsJson"), {file});
    // Carries no data and does not look at `answers`; the loaded content reaches the bundle when
    // the test calls report().
    return {};
}

void FakeBackend::validateAndSaveLoadedExcelTransToTable(const QVariantList& headers,
                                                         const QString& av_item_type,
                                                         QObject* default_contact) {
    record(QStringLiteral("validateAndSaveLoadedExcelTransToTable"),
           {QVariant(headers), av_item_type, QVariant::fromValue(default_contact)});
}

void FakeBackend::validateAndSaveLoadedExcelInventoryItemsToTable(const QVariantList& headers,
                                                                  const QVariant& defaults) {
    record(QStringLiteral("validateAndSaveLoadedExcelInventoryItemsToTable"), {QVariant(headers), defaults});
}

QObject* FakeBackend::createNewTransForImporting() {
    record(QStringLiteral("createNewTransForImporting"));
    return answer(QStringLiteral("createNewTransForImporting"), QVariant()).value<QObject*>();
}

QString FakeBackend::saveConfig(const QVariant& cfg) {
    record(QStringLiteral("saveConfig"), {cfg});
    return answer(QStringLiteral("saveConfig"), QString()).toString();
}

QObject* FakeBackend::createNewInventoryItem() {
    // answered() records the call and looks up the object under the same name in one step.
    return answered(QStringLiteral("createNewInventoryItem"));
}

QObject* FakeBackend::createNewBatch() {
    return answered(QStringLiteral("createNewBatch"));
}

QObject* FakeBackend::createNewItemDocument(QObject* item) {
    return answered(QStringLiteral("createNewItemDocument"), {QVariant::fromValue(item)});
}

QObject* FakeBackend::getAVItemInventoryList(const QString& pn) {
    return answered(QStringLiteral("getAVItemInventoryList"), {pn});
}

QObject* FakeBackend::getAVItemTransList(const QString& pn, const QString& trans_label) {
    record(QStringLiteral("getAVItemTransList"), {pn, trans_label});
    // The answer's key includes the label, so label "X" reads "getAVItemTransList_X" and each list
    // can have its own object. The call is recorded under the plain name, so count() covers all
    // labels together.
    return answer(QStringLiteral("getAVItemTransList_") + trans_label, QVariant()).value<QObject*>();
}

void FakeBackend::osReadBinary(QObject* object, const QString& key, const QString& name_key) {
    // Nothing is read and the object stays as it was; the test sees just the two keys that were
    // passed.
    record(QStringLiteral("osReadBinary"), {QVariant::fromValue(object), key, name_key});
}

QString FakeBackend::sendRfqEmail(const QString& pn, const QString& email, const QString& qty,
                                  const QString& desc) {
    record(QStringLiteral("sendRfqEmail"), {pn, email, qty, desc});
    // This text is the immediate answer. The later outcome, rfqEmailSent, is not emitted from here
    // and needs a call of emitRfqEmailSent().
    return answer(QStringLiteral("sendRfqEmail"), QString()).toString();
}
