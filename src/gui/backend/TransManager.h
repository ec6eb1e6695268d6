#pragma once
// TransManager: the back end's document manager. It keeps the documents open in editor tabs (one
// TransView each, in opening order), makes documents (a new one, a copy, or the next document of
// the chain: quote from RFQ, customer PO from quote, invoice / customs / proforma invoice from an
// order or another invoice), numbers them (setOurRef, TransNumbering.cpp) and holds the document
// selected in the history window. Its QML slots are the back end's (Backend.h, editor block).
//
// Ownership and threads: the manager owns its views (QQmlEngine::CppOwnership; a closed view is
// deleted later on the GUI thread once nothing holds it). trans_arr changes on the GUI thread only;
// the bot-engine loop reads it from its worker through trans_arr_snapshot(), a copy taken under
// the list's mutex that keeps the views alive while the worker uses them.
//
// A slot that cannot make its view (an unknown label, nothing selected or replied yet, numbering
// settings missing) shows the error box "Cannot complete operation" with the reason, answers null
// and leaves trans_arr as it was.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace object {
class AVTransView;
class Viewtify;
struct RecordKind;
} // namespace object

namespace utils {
class Progress;
}

namespace gui::backend {

class Backend;
class TransTables;
class TransView;

class TransManager {
public:
    // Sends the reply mail of an issued document (the back end's sendReplyEmail); answers the
    // error text, empty when it went out.
    using ReplyMail = std::function<QString(QObject* trans, const QString& template_key, int mod)>;

    explicit TransManager(Backend& backend);
    ~TransManager();
    TransManager(const TransManager&) = delete;
    TransManager& operator=(const TransManager&) = delete;

    Backend& backend() const { return m_b; }
    const TransTables& tables() const { return *m_tables; }
    // Tests and the integration: the record tables the views' lists follow.
    void set_tables(std::unique_ptr<TransTables> tables);
    void set_reply_mail(ReplyMail mail) { m_replyMail = std::move(mail); }
    QString send_reply_mail(QObject* trans, const QString& template_key, int mod) const;
    // The back end as the progress object of issuing.
    utils::Progress& progress() const { return *m_progress; }

    // ---- QML slots (through the back end) ----
    TransView* newTrans(const QString& trans_label, QObject* default_values_trans = nullptr);
    TransView* editSelectedTrans();
    TransView* replyToTempSelectedTrans();
    void setSelectedTrans(QObject* table, int row_index);
    void viewSelectedTrans();
    void replyToSelectedTrans(const QString& reply_type);
    void replyToTrans(const QString& reply_type, QObject* trans, bool only_copy = false);
    TransView* createNewTransForImporting();
    QObject* selectedTrans() const;
    // The property's write: stores the record and emits selectedTransChanged.
    void set_selected_trans(QObject* trans);
    QObject* temp_selected_trans() const;

    // ---- Methods ----
    TransView* create_trans_view(std::shared_ptr<object::Viewtify> trans, bool filter_rel_trans = true);
    // Removes the view from trans_arr (nothing when it is not there).
    void close(TransView* trans);
    // Numbers a new document (TransNumbering.cpp).
    void setOurRef(object::Viewtify& trans, const object::RecordKind& Trans);

    // GUI thread: the open views in opening order, and those of the import window.
    const std::vector<std::shared_ptr<TransView>>& trans_arr() const { return m_transArr; }
    const std::vector<std::shared_ptr<TransView>>& trans_for_import_arr() const { return m_importArr; }
    // Any thread: a copy of trans_arr.
    std::vector<std::shared_ptr<TransView>> trans_arr_snapshot() const;

    // Keeps a record alive while background work of a view uses it; released on the GUI thread.
    quint64 hold(std::shared_ptr<object::Viewtify> record);
    void release(quint64 token);

private:
    std::shared_ptr<TransView> make_view(std::shared_ptr<object::Viewtify> trans, bool filter_rel_trans);
    // The record a QML object stands for, with its shared ownership.
    static std::shared_ptr<object::Viewtify> shared_record(QObject* obj);

    Backend& m_b;
    std::unique_ptr<TransTables> m_tables;
    std::unique_ptr<utils::Progress> m_progress;
    ReplyMail m_replyMail;

    mutable std::mutex m_arrMx; // guards m_transArr against the snapshot's reads
    std::vector<std::shared_ptr<TransView>> m_transArr;
    std::vector<std::shared_ptr<TransView>> m_importArr;

    std::shared_ptr<object::Viewtify> m_selectedOwned;
    QPointer<QObject> m_selected;
    std::shared_ptr<object::Viewtify> m_tempSelectedOwned;
    QPointer<QObject> m_tempSelected;

    quint64 m_nextHold = 1;
    std::vector<std::pair<quint64, std::shared_ptr<object::Viewtify>>> m_held;
};

} // namespace gui::backend
