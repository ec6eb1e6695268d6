/*
 * Creates the editor's documents and the views on them. A record comes from its kind in
 * trans_map(), is numbered by setOurRef() where the case asks for it, and is wrapped in a
 * TransView that a list here keeps alive. The selection and the latest reply are each kept as a
 * plain pointer plus a shared handle; replyToTrans() has to succeed before
 * replyToTempSelectedTrans() can open its result. m_arrMx guards the list of open views, which
 * other threads may copy through trans_arr_snapshot().
 */
#include "gui/backend/TransManager.h"

#include "gui/backend/Backend.h"
#include "gui/backend/BackendLog.h"
#include "gui/backend/BackendProgress.h"
#include "gui/backend/DBObjectManager.h"
#include "gui/backend/TransMaps.h"
#include "gui/backend/TransTables.h"
#include "gui/backend/TransView.h"
#include "gui/models/SortProxyModel.h"
#include "logger/Logger.h"
#include "object/models/Customer.h"
#include "object/view/QmlHandOver.h"
#include "object/view/av_trans/AVTransView.h"
#include "utils/Progress.h"

#include <QAbstractItemModel>
#include <algorithm>
#include <iostream>
#include <stdexcept>

namespace gui::backend {

namespace {

// A null object fails the cast just as a wrong type does, so callers need no null check of their
// own; `what` becomes the error text.
object::AVTransView& document_of(QObject* obj, const char* what) {
    auto* doc = dynamic_cast<object::AVTransView*>(obj);
    if (!doc)
        throw std::invalid_argument(what);
    return *doc;
}

// Writes a link of the new document; a value the document refuses is an error.
void link(object::AVTransView& doc, const char* name, QObject* value) {
    // A refusal does not come as an exception from setProperty(), so write_refused() is asked
    // right after the write.
    doc.setProperty(name, QVariant::fromValue<QObject*>(value));
    if (doc.write_refused())
        throw std::invalid_argument(QStringLiteral("The %1 of the new %2 cannot be set")
                                        .arg(QLatin1String(name), doc.tableName())
                                        .toStdString());
}

// The kinds that replyToTrans() gives a "po" link and a number of their own.
bool is_invoice_kind(const QString& label) {
    return label == QLatin1String("invoice") || label == QLatin1String("cust_invoice") ||
           label == QLatin1String("proforma_invoice");
}

} // namespace

// The mail function keeps a reference to the back end, which must therefore outlive this manager;
// its db_object_manager() is already needed here, during construction.
TransManager::TransManager(Backend& backend)
    : m_b(backend), m_tables(tables_of(backend.db_object_manager())),
      m_progress(std::make_unique<BackendProgress>(backend)),
      m_replyMail([&backend](QObject* trans, const QString& template_key, int mod) {
          return backend.sendReplyEmail(trans, template_key, mod);
      }) {}

TransManager::~TransManager() {
    std::lock_guard<std::mutex> g(m_arrMx);
    m_transArr.clear();
    m_importArr.clear();
}

// Null is ignored, so the tables in place stay usable.
void TransManager::set_tables(std::unique_ptr<TransTables> tables) {
    if (tables)
        m_tables = std::move(tables);
}

QString TransManager::send_reply_mail(QObject* trans, const QString& template_key, int mod) const {
    // Calling an empty std::function would throw, so without a mail function the answer is an
    // empty string.
    return m_replyMail ? m_replyMail(trans, template_key, mod) : QString();
}

// Null comes back both for a null object and for one that is no Viewtify record; callers read
// either as "no record".
std::shared_ptr<object::Viewtify> TransManager::shared_record(QObject* obj) {
    auto* record = dynamic_cast<object::Viewtify*>(obj);
    return record ? record->shared_handle() : nullptr;
}

std::shared_ptr<TransView> TransManager::make_view(std::shared_ptr<object::Viewtify> trans,
                                                   bool filter_rel_trans) {
    // Has to come before the next line, which moves the handle away and leaves `trans` empty.
    object::hand_to_qml(trans.get());
    auto* view = new TransView(std::move(trans), *this, filter_rel_trans);
    object::hand_to_qml(view);
    // The last holder may be the bot-engine loop's worker: the view is deleted on its own thread.
    return std::shared_ptr<TransView>(view, [](TransView* v) { v->deleteLater(); });
}

TransView* TransManager::create_trans_view(std::shared_ptr<object::Viewtify> trans, bool filter_rel_trans) {
    // Built before the lock is taken, so no view construction runs while other threads wait for
    // the list.
    std::shared_ptr<TransView> view = make_view(std::move(trans), filter_rel_trans);
    std::lock_guard<std::mutex> g(m_arrMx);
    m_transArr.push_back(view);
    return view.get();
}

void TransManager::close(TransView* trans) {
    // Declared outside the locked block: the handle keeps the view readable for the log lines
    // below, and is let go only after the mutex is free.
    std::shared_ptr<TransView> removed;
    {
        std::lock_guard<std::mutex> g(m_arrMx);
        // The pointer is only compared, not followed, so closing a view that is not in the list
        // does nothing.
        auto it = std::find_if(m_transArr.begin(), m_transArr.end(),
                               [&](const std::shared_ptr<TransView>& v) { return v.get() == trans; });
        if (it == m_transArr.end())
            return;
        removed = *it;
        m_transArr.erase(it);
    }
    LOG_INFO(avtrans_log(), QStringLiteral("Deleted trans from array: "));
    const object::AVTransView* doc = removed->document();
    LOG_INFO(avtrans_log(),
             QStringLiteral("TransView of ") + (doc ? doc->repr_text() : QStringLiteral("None")));
}

// Answers a copy, so the caller can walk it without the lock, and its handles keep the views alive
// even if close() runs meanwhile.
std::vector<std::shared_ptr<TransView>> TransManager::trans_arr_snapshot() const {
    std::lock_guard<std::mutex> g(m_arrMx);
    return m_transArr;
}

// Keeps a record alive until release() gets the token answered here. Holding one record twice
// gives two tokens, and both must be released.
quint64 TransManager::hold(std::shared_ptr<object::Viewtify> record) {
    const quint64 token = m_nextHold++;
    m_held.emplace_back(token, std::move(record));
    return token;
}

void TransManager::release(quint64 token) {
    m_held.erase(
        std::remove_if(m_held.begin(), m_held.end(), [&](const auto& h) { return h.first == token; }),
        m_held.end());
}

TransView* TransManager::newTrans(const QString& trans_label, QObject* default_values_trans) {
    // An unknown label throws UnknownLabel, which passes through to the caller.
    const object::RecordKind& cls = trans_map().at(trans_label);
    std::shared_ptr<object::Viewtify> record = cls.create();
    if (!record)
        throw std::runtime_error(QStringLiteral("No %1 can be made").arg(trans_label).toStdString());
    setOurRef(*record, cls);
    if (default_values_trans)
        document_of(record.get(), "The new record is no document")
            .copy(document_of(default_values_trans, "The default values are no document"));
    return create_trans_view(std::move(record), true);
}

TransView* TransManager::editSelectedTrans() {
    // Goes from the plain pointer to a shared handle, so a selected object that is no shared
    // record fails like an empty selection.
    std::shared_ptr<object::Viewtify> record = m_selected ? shared_record(m_selected) : nullptr;
    if (!record)
        throw std::runtime_error("No document is selected");
    return create_trans_view(std::move(record), true);
}

TransView* TransManager::replyToTempSelectedTrans() {
    // The handle is copied, not taken: the reply stays stored, and a second call opens another
    // view on the same document.
    std::shared_ptr<object::Viewtify> record = m_tempSelectedOwned;
    if (!record)
        throw std::runtime_error("No reply has been made yet");
    return create_trans_view(std::move(record), false);
}

void TransManager::setSelectedTrans(QObject* table, int row_index) {
    auto* model = qobject_cast<QAbstractItemModel*>(table);
    if (!model)
        throw std::invalid_argument("The history table is no table model");
    // An empty table is no error and keeps the earlier selection, whatever row was asked for.
    if (model->rowCount() <= 0)
        return;
    QObject* record = nullptr;
    // The sort proxy is asked directly; another model is asked by method name at run time, and
    // invokeMethod() answers false when it has no fitting getItemByIndex.
    if (auto* proxy = qobject_cast<SortProxyModel*>(table))
        record = proxy->getItemByIndex(row_index);
    else if (!QMetaObject::invokeMethod(table, "getItemByIndex", Q_RETURN_ARG(QObject*, record),
                                        Q_ARG(int, row_index)))
        throw std::invalid_argument("The history table cannot answer the record of a row");
    set_selected_trans(record);
}

void TransManager::set_selected_trans(QObject* trans) {
    // Pointer and handle change together before the signal, so a slot that reads the selection
    // sees the new one. The handle keeps the record alive if the table drops it; null clears both.
    m_selected = trans;
    m_selectedOwned = shared_record(trans);
    emit m_b.selectedTransChanged();
}

QObject* TransManager::selectedTrans() const {
    return m_selected.data();
}

QObject* TransManager::temp_selected_trans() const {
    return m_tempSelected.data();
}

void TransManager::viewSelectedTrans() {
    // The selection is unchanged; the signal is sent again so that its receivers read it once
    // more.
    emit m_b.selectedTransChanged();
}

void TransManager::replyToSelectedTrans(const QString& reply_type) {
    LOG_INFO(avtrans_log(), QStringLiteral("Replying to selected Trans"));
    replyToTrans(reply_type, m_selected.data(), false);
}

void TransManager::replyToTrans(const QString& reply_type, QObject* trans, bool only_copy) {
    std::cout << reply_type.toStdString() << std::endl;
    const object::RecordKind* cls = nullptr;
    try {
        // Only an unknown kind is reported here, and the earlier reply stays stored; later
        // failures are thrown to the caller.
        cls = &trans_map().at(reply_type);
    } catch (const UnknownLabel& e) {
        m_b.show_error(QStringLiteral("Cannot complete operation"), QString::fromUtf8(e.what()));
        return;
    }
    object::AVTransView& source = document_of(trans, "There is no document to reply to");
    std::shared_ptr<object::Viewtify> record = cls->create();
    // Also catches a kind that made no record, since the pointer is null then.
    object::AVTransView& reply = document_of(record.get(), "The reply is no document");
    // Copied first, so that the links and the number written below replace what came from the
    // source.
    reply.copy(source);
    if (!only_copy) {
        if (reply_type == QLatin1String("quote")) {
            QObject* contact = source.contact();
            link(reply, "bill_to", contact);
            link(reply, "ship_to", contact);
            link(reply, "rfq", &source);
            setOurRef(reply, *cls);
        } else if (is_invoice_kind(reply_type)) {
            // A source that has a _po field passes on its own link, if the reply has the field
            // too. Otherwise the source itself becomes the po, unless it is an opo: an opo without
            // _po leaves the link unwritten.
            if (reply.has_field(QStringLiteral("_po")) && source.has_field(QStringLiteral("_po")))
                link(reply, "po", source.load_link(QStringLiteral("_po")));
            else if (source.tableName() != QLatin1String("opo"))
                link(reply, "po", &source);
            setOurRef(reply, *cls);
        } else if (reply_type == QLatin1String("po")) {
            // A po gets its quote link but no number here, unlike the quote and invoice branches.
            link(reply, "quote", &source);
        }
    } else if (reply.has_field(QStringLiteral("_our_ref"))) {
        // A copy of a numbered kind is a new document: it gets a number of its own, and none of
        // the source's when the number is left to the user.
        reply.record().set_value(QStringLiteral("_our_ref"), QString());
        setOurRef(reply, *cls);
    }
    // Reached only when every link was accepted, so a failed reply leaves the previous one in
    // place.
    m_tempSelectedOwned = record;
    m_tempSelected = record.get();
}

TransView* TransManager::createNewTransForImporting() {
    std::shared_ptr<object::Viewtify> record = trans_map().at(QStringLiteral("rfq")).create();
    if (!record)
        throw std::runtime_error("No RFQ can be made");
    std::shared_ptr<TransView> view = make_view(std::move(record), true);
    // Kept apart from the open views: close() and trans_arr_snapshot() do not see it. Unlike
    // newTrans(), no number is set.
    m_importArr.push_back(view);
    return view.get();
}

} // namespace gui::backend
