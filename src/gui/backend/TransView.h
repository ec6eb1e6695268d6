#pragma once
// TransView: the view-model of one document open in an editor tab (QML's `transViewObject`). It
// holds the document (`trans`), the pick lists of the tab's drop-downs (sibling lists of the
// manager's record tables, each behind a sort/filter proxy) and the slots that refill them and
// apply a choice, issues the document, carries the tab's undo history (UndoStack) and the busy
// flag and results of a bot-engine price search.
//
// Lists per document class (a relation the document lacks gets no list; its property is null and
// "Couldnt create <relation> sibling list for trans: <document>" is logged as a warning):
//   RFQ                       contact (starts with every contact)
//   quote                     contact, bill-to, ship-to; RFQs (follow the contact)
//   customer PO               contact, bill-to, ship-to; quotes (follow the contact)
//   outbound PO               contact, bill-to, ship-to
//   invoice, proforma         contact, bill-to, ship-to; customer POs (follow the contact)
//   customs invoice           contact, bill-to, ship-to; customer POs (follow), invoices
// Contact lists start empty (the RFQ's excepted) and are refilled with a company's contacts; the
// list that follows the contact holds the documents of the document's contact (none: those
// without contact). A contact written on the document directly (not chosen from its list) gets
// the same refill as one the document starts with.
//
// Issuing (`issue`): the progress display opens, the sheet (and PDF) is made on a worker, then the
// document is written on the GUI thread: INVALID shows its validation message, UNIQUE_ERROR the
// kind's uniqueness message with the write message as detail, any other failure its text; only a
// document saved (NEW or UPDATE) goes on to the reply mail, whose failure text is shown as "Cannot
// send email". A failure of issuing itself closes the display with the reason; nothing is written.
//
// Threads: the slots, the lists and the record belong to the GUI thread. `loading`,
// `loadingMorvane` (one flag) and `morvaneResults` may be written from any thread: a write from
// another thread is posted to the GUI thread, which stores it and emits loading_signal, so QML
// only ever sees it there; their reads are safe from any thread.
#include "gui/backend/UndoStack.h"

#include <QAbstractItemModel>
#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace object {
class AVTransView;
class Viewtify;
} // namespace object

namespace gui {
class BasicList;
class BasicTable;
class SortProxyModel;
} // namespace gui

namespace gui::backend {

class TransManager;

class TransView : public UndoStack {
    Q_OBJECT
    Q_PROPERTY(QObject* trans READ trans CONSTANT)
    Q_PROPERTY(QObject* shipToContactList READ shipToContactList NOTIFY lists_changed)
    Q_PROPERTY(QObject* billToContactList READ billToContactList NOTIFY lists_changed)
    Q_PROPERTY(QObject* contactList READ contactList NOTIFY lists_changed)
    Q_PROPERTY(QObject* rfqList READ rfqList NOTIFY lists_changed)
    Q_PROPERTY(QObject* quoteList READ quoteList NOTIFY lists_changed)
    Q_PROPERTY(QObject* poList READ poList NOTIFY lists_changed)
    Q_PROPERTY(QObject* invoiceList READ invoiceList NOTIFY lists_changed)
    Q_PROPERTY(bool fixedRelTrans READ fixedRelTrans CONSTANT)
    Q_PROPERTY(bool loading READ loading WRITE setLoading NOTIFY loading_signal)
    Q_PROPERTY(bool loadingMorvane READ loading WRITE setLoadingMorvane NOTIFY loading_signal)
    Q_PROPERTY(QVariantList morvaneResults READ morvaneResults WRITE setMorvaneResults NOTIFY loading_signal)

public:
    // `trans` must be a document (std::invalid_argument otherwise, and no view exists). The view
    // shares the ownership of the record.
    TransView(std::shared_ptr<object::Viewtify> trans, TransManager& trans_manager,
              bool filter_rel_trans = true);
    ~TransView() override;

    QObject* trans() const;
    object::AVTransView* document() const;
    QObject* shipToContactList() const { return list_object(QStringLiteral("ship_to")); }
    QObject* billToContactList() const { return list_object(QStringLiteral("bill_to")); }
    QObject* contactList() const { return list_object(QStringLiteral("contact")); }
    QObject* rfqList() const { return list_object(QStringLiteral("rfq")); }
    QObject* quoteList() const { return list_object(QStringLiteral("quote")); }
    QObject* poList() const { return list_object(QStringLiteral("po")); }
    QObject* invoiceList() const { return list_object(QStringLiteral("invoice")); }
    bool fixedRelTrans() const { return !m_filterRelTrans; }

    bool loading() const { return m_loading.load(); }
    QVariantList morvaneResults() const;
    // Any thread (see the header comment). Each write emits loading_signal once, also when the
    // value does not change.
    void setLoading(bool value);
    void setLoadingMorvane(bool value) { setLoading(value); }
    void setMorvaneResults(const QVariantList& value);
    // GUI thread: stores value as the results (emitting as a write does) and answers the results
    // it replaced, so that the caller can let go of them elsewhere.
    QVariantList exchange_results(QVariantList value);

    // The proxy of a relation ("contact", "bill_to", "ship_to" or a document label); null when the
    // document has none.
    SortProxyModel* list(const QString& relation) const;
    // The lists the view made, with the table each one follows, in creation order.
    const std::vector<std::pair<QPointer<BasicList>, QPointer<BasicTable>>>& sibling_list_arr() const {
        return m_siblingListArr;
    }
    // The label of the document list that follows the contact ("rfq", "quote", "po"), or empty.
    const QString& rel_trans() const { return m_relTrans; }
    QString get_rel_trans() const;

    // Refills a contact list with the contacts of `company` (a company record; null: the contacts
    // without a company).
    void filter_contacts_list(const QString& for_attribute, QObject* company);
    // Refills the list that follows the contact with that contact's documents.
    void filter_rel_trans_list(QObject* contact);
    // The line table's cell-write hook; it records nothing (the editor's controls record edits).
    void undo_change_item_callback(QObject* model_object, const QString& key_in_object,
                                   const QVariant& old_value);

    Q_INVOKABLE void selectCompanyWithIndex(const QModelIndex& company_index,
                                            const QString& for_attribute = QStringLiteral("bill_to"));
    Q_INVOKABLE void select_bill_to();
    Q_INVOKABLE void select_bill_to(const QModelIndex& contact_index);
    Q_INVOKABLE void select_ship_to();
    Q_INVOKABLE void select_ship_to(const QModelIndex& contact_index);
    Q_INVOKABLE void selectContact();
    Q_INVOKABLE void selectContact(const QModelIndex& contact_index);
    Q_INVOKABLE void selectAssociatedTrans(const QModelIndex& trans_index, const QString& trans_type,
                                           bool copy_items = false);
    Q_INVOKABLE void assignNewRfq(const QString& customer_ref);
    // Returns at once (the empty text); the outcome is shown as described above.
    Q_INVOKABLE QString issue(bool as_pdf, const QString& template_name = QStringLiteral("tarvel"),
                              const QString& user_issue_type = QString(), int email_mod = -1);
    Q_INVOKABLE void clean();
    Q_INVOKABLE void test();

signals:
    void loading_signal();
    // The pick lists are withdrawn: emitted once, as the view is deleted (the lists read null).
    void lists_changed();

private:
    QObject* list_object(const QString& relation) const;
    // The slots' common step of select_bill_to, select_ship_to and selectContact.
    void select_party(const QString& relation, const QModelIndex* contact_index);
    // A contact, bill-to or ship-to written on the document other than through select_party:
    // its list is refilled with that contact's company as at construction (and for the contact
    // the list that follows it), so the drop-down finds the new contact among its rows.
    void follow_parties();
    void store_loading(bool value);
    void store_results(const QVariantList& value);

    TransManager& m_manager;
    std::shared_ptr<object::Viewtify> m_owned;
    QPointer<object::AVTransView> m_trans;
    bool m_filterRelTrans = true;
    std::vector<std::pair<QPointer<BasicList>, QPointer<BasicTable>>> m_siblingListArr;
    std::map<QString, SortProxyModel*> m_lists;     // children of the view
    std::map<QString, QPointer<QObject>> m_parties; // the contact relations as last followed
    QString m_relTrans;
    QPointer<QAbstractItemModel> m_companyList;
    std::atomic<bool> m_loading{false};
    mutable std::mutex m_resultsMx;
    QVariantList m_morvaneResults;
    std::vector<std::shared_ptr<object::Viewtify>> m_newRecords; // RFQs made by assignNewRfq
};

} // namespace gui::backend
