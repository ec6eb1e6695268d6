/*
 * Runs the editor of one open document: it offers the lists that go with the document, writes the
 * user's choices into its links, and issues and saves it. The constructor asks the record tables
 * for a sibling list per relation, wraps each in a proxy, and filters the contact lists by company
 * and the preceding document's list by contact. Later choices go through select_party or
 * selectAssociatedTrans, while links changed elsewhere arrive by text_changed in follow_parties.
 * m_parties remembers the last party seen, so a choice made here does not refilter its own list.
 * Issuing runs on a worker and the save follows in a callback.
 */
#include "gui/backend/TransView.h"

#include "constants.h"
#include "gui/backend/Backend.h"
#include "gui/backend/BackendLog.h"
#include "gui/backend/Email.h"
#include "gui/backend/Status.h"
#include "gui/backend/TransManager.h"
#include "gui/backend/TransMaps.h"
#include "gui/backend/TransTables.h"
#include "gui/backend/Validators.h"
#include "gui/models/BasicList.h"
#include "gui/models/BasicTable.h"
#include "gui/models/SortProxyModel.h"
#include "logger/Boundary.h"
#include "logger/Logger.h"
#include "object/Issue.h"
#include "object/models/Customer.h"
#include "object/view/av_trans/AVTransView.h"
#include "object/view/av_trans/IssueDocument.h"
#include "object/view/model_list/ModelList.h"
#include "utils/Progress.h"
#include "utils/Worker.h"

#include <QThread>
#include <iostream>
#include <stdexcept>

namespace gui::backend {

namespace {

// These three links are all fed from the contact table. Each name with an underscore in front is
// also the field the constructor loads the party from.
const QStringList& contact_relations() {
    static const QStringList r = {QStringLiteral("contact"), QStringLiteral("bill_to"),
                                  QStringLiteral("ship_to")};
    return r;
}

bool has_property(const QObject& obj, const QString& name) {
    return obj.metaObject()->indexOfProperty(name.toUtf8().constData()) >= 0;
}

// Writes a link of the document through its property; a refused value is an error here.
void write_link(object::AVTransView& doc, const QString& name, QObject* value) {
    // setProperty would quietly add a dynamic property for an undeclared name, so the name is
    // checked first and a wrong relation fails here.
    if (!has_property(doc, name))
        throw AttributeError(QStringLiteral("'%1' object has no attribute '%2'")
                                 .arg(object::RecordKind{doc.metaObject(), nullptr}.name(), name)
                                 .toStdString());
    doc.setProperty(name.toUtf8().constData(), QVariant::fromValue<QObject*>(value));
    // A setter cannot return its refusal through setProperty, so the document's own flag is read
    // after the write.
    if (doc.write_refused())
        throw std::invalid_argument(
            QStringLiteral("The %1 of %2 cannot be set").arg(name, doc.repr_text()).toStdString());
}

// dynamic_cast passes null through, so no record gives an invalid QVariant; the list filters below
// then carry that as their value.
QVariant key_of(QObject* record) {
    auto* r = dynamic_cast<object::Viewtify*>(record);
    return r ? r->record().pk() : QVariant();
}

// The record a model answers for a row: a QObject pointer of any record class.
QObject* record_of(const QVariant& v) {
    return v.canConvert<QObject*>() ? v.value<QObject*>() : nullptr;
}

// What the document's write answered, shown on the GUI thread after issuing.
void write_after_issue(TransManager& manager, object::AVTransView* doc, const QString& template_name,
                       int email_mod) {
    Backend& b = manager.backend();
    const QVariant result = doc->write();
    // write() answers either an error text or a result code. The type is tested first because
    // toInt() would turn a text of words into 0, which would then be compared as a code.
    if (result.userType() == QMetaType::QString) {
        b.show_error(result.toString());
        return;
    }
    const int code = result.toInt();
    if (code == constants::INVALID) {
        QString message = doc->getValidationMessage();
        if (message.isEmpty())
            message = QStringLiteral("The document is not valid and was not saved");
        b.show_error(message);
        return;
    }
    if (code == constants::UNIQUE_ERROR) {
        b.show_error(Validator::getUniqueValidationMessage(doc->tableName()), doc->getWriteMessage());
        return;
    }
    // Only NEW and UPDATE count as saved. Any other code ends here, before a reply mail can go
    // out.
    if (code != constants::NEW && code != constants::UPDATE) {
        b.show_error(QStringLiteral("The document was not saved"), result.toString());
        return;
    }
    // -1 asks for no reply mail. The mail comes after the save checks, so a document whose save
    // was refused is not mailed from here.
    if (email_mod == -1)
        return;
    const QString answer = manager.send_reply_mail(doc, template_name, email_mod);
    // A Proton reply (mode 2) only saves a draft: its refusal is the draft's.
    if (!answer.isEmpty())
        b.show_error(email_mod == 2 ? Email::draft_failed_title() : QStringLiteral("Cannot send email"),
                     answer);
}

} // namespace

// m_trans is cast from m_owned, so the class must declare m_owned before it: members are
// initialised in declaration order, not in the order written here.
TransView::TransView(std::shared_ptr<object::Viewtify> trans, TransManager& trans_manager,
                     bool filter_rel_trans)
    : UndoStack(nullptr, false), m_manager(trans_manager), m_owned(std::move(trans)),
      m_trans(dynamic_cast<object::AVTransView*>(m_owned.get())), m_filterRelTrans(filter_rel_trans) {
    // The cast gives null both for no record and for a record that is no document; m_owned tells
    // the two apart for the message.
    if (!m_trans)
        throw std::invalid_argument(m_owned ? "A document editor is made for a document only"
                                            : "A document editor needs a document, none was given");
    if (auto* items = qobject_cast<BasicTable*>(m_trans->items_model())) {
        // The callback is stored in the items model, which can outlive this view while issuing
        // holds the document. The QPointer turns a late call into nothing, where a plain `this`
        // would dangle.
        QPointer<TransView> self(this);
        items->undo_set_data_func = [self](QObject* record, const QString& attr, const QVariant& old) {
            if (self)
                self->undo_change_item_callback(record, attr, old);
        };
    }
    const TransTables& tables = m_manager.tables();
    const bool isRfq = is_instance(m_trans, trans_map().at(QStringLiteral("rfq")));
    const QStringList relations = contact_relations() + trans_pk_map().keys();
    for (const QString& relation : relations) {
        LOG_INFO(avtrans_log(),
                 QStringLiteral("Creating ") + relation + QStringLiteral(" sibling list for trans"));
        // Kinds of document differ in the links they have, so a missing property skips the
        // relation and the view is still made without that list.
        if (!has_property(*m_trans, relation)) {
            LOG_WARNING(avtrans_log(), QStringLiteral("Couldnt create ") + relation +
                                           QStringLiteral(" sibling list for trans: ") +
                                           m_trans->repr_text());
            continue;
        }
        const bool isContact = contact_relations().contains(relation);
        // The parties share one source table but get a proxy each, so filtering bill_to leaves
        // ship_to alone: "bill_to" reads the table of "contact", while "quote" reads the table of
        // "quote".
        const QString label = isContact ? QStringLiteral("contact") : relation;
        BasicTable* table = tables.record_table(label);
        if (!table) {
            LOG_WARNING(avtrans_log(), QStringLiteral("Couldnt create ") + relation +
                                           QStringLiteral(" sibling list for trans: no record table of ") +
                                           label);
            continue;
        }
        BasicList* list = table->init_sibling_list(isContact && isRfq ? -1 : 0);
        auto* proxy = new SortProxyModel(list, this);
        // The table is kept beside its list because clean() and the destructor must ask that same
        // table to let go of it.
        m_siblingListArr.emplace_back(list, table);
        m_lists[relation] = proxy;
        if (isContact) {
            auto* contact = qobject_cast<object::Contact*>(m_trans->load_link(QLatin1Char('_') + relation));
            // Noted even when null. follow_parties skips a relation without an entry, so a
            // document opened with no contact would otherwise never have its list filtered once a
            // contact is set.
            m_parties[relation] = contact;
            if (contact)
                filter_contacts_list(relation, contact->company());
        }
    }
    // Must come before the filter call, which does nothing while m_relTrans is empty. This first
    // filtering does not ask m_filterRelTrans; the flag governs later changes of the contact.
    m_relTrans = get_rel_trans();
    filter_rel_trans_list(m_trans->contact());
    m_companyList = tables.all_company_list();
    // Connected before any QML binding: a new contact's company is read before the editor's
    // company drop-downs look for it.
    connect(m_trans.data(), &object::AVTransView::text_changed, this,
            [this] { avtrans_guarded("follow_parties", [&] { follow_parties(); }); });
    init_undo_stack();
}

TransView::~TransView() {
    // The proxies go first, then the lists they show (children of their tables, no longer
    // followed by them). An editor deleted after its view still shows the proxies in its
    // drop-downs, which do not follow their models' deletion: the lists are withdrawn and
    // announced first, so every drop-down lets go of its proxy while it still exists.
    std::map<QString, SortProxyModel*> lists;
    // m_lists is already empty when the signal goes out, so a binding that asks list() again in
    // answer gets null and not a proxy about to be deleted.
    lists.swap(m_lists);
    emit lists_changed();
    for (auto& [relation, proxy] : lists)
        delete proxy;
    for (auto& [list, table] : m_siblingListArr) {
        // A table deleted earlier takes its child lists with it, so both pointers are tested;
        // deleting a null list afterwards does nothing.
        if (table && list)
            table->delete_sibling_list(list);
        delete list.data();
    }
}

QObject* TransView::trans() const {
    return m_trans.data();
}

object::AVTransView* TransView::document() const {
    return m_trans.data();
}

// Null for a relation the constructor skipped, and for every relation once the destructor has
// withdrawn the lists. Callers must test it.
SortProxyModel* TransView::list(const QString& relation) const {
    auto it = m_lists.find(relation);
    return it == m_lists.end() ? nullptr : it->second;
}

QObject* TransView::list_object(const QString& relation) const {
    return list(relation);
}

// Names the document one step back in the chain: rfq for a quote, quote for a po, po for the three
// invoice kinds. A document that matches none of these gets an empty text, which switches
// filter_rel_trans_list off.
QString TransView::get_rel_trans() const {
    if (is_instance(m_trans, trans_map().at(QStringLiteral("quote"))))
        return QStringLiteral("rfq");
    if (is_instance(m_trans, trans_map().at(QStringLiteral("po"))))
        return QStringLiteral("quote");
    for (const char* invoice : {"invoice", "proforma_invoice", "cust_invoice"})
        if (is_instance(m_trans, trans_map().at(QLatin1String(invoice))))
            return QStringLiteral("po");
    return {};
}

void TransView::filter_contacts_list(const QString& for_attribute, QObject* company) {
    SortProxyModel* proxy = list(for_attribute);
    if (!proxy)
        throw AttributeError(QStringLiteral("'TransView' object has no attribute '_%1_contact_list'")
                                 .arg(for_attribute)
                                 .toStdString());
    // A null company does not lift the filter: the key is then an invalid QVariant and the
    // condition is still passed on.
    proxy->readAll(0, 99999, QVariantMap{{QStringLiteral("_company_id"), key_of(company)}}, {});
}

void TransView::filter_rel_trans_list(QObject* contact) {
    if (m_relTrans.isEmpty())
        return;
    SortProxyModel* proxy = list(m_relTrans);
    // Logged and not thrown, because the constructor calls this too and a throw would stop the
    // view from being made just because one record table is absent.
    if (!proxy) {
        LOG_WARNING(avtrans_log(), QStringLiteral("No %1 list to filter by the contact").arg(m_relTrans));
        return;
    }
    proxy->readAll(0, 9999999, QVariantMap{{QStringLiteral("_contact"), key_of(contact)}}, {});
}

void TransView::undo_change_item_callback(QObject*, const QString&, const QVariant&) {
    LOG_WARNING(avtrans_log(), QStringLiteral("Undo stack callback called this function is empty"));
}

void TransView::selectCompanyWithIndex(const QModelIndex& company_index, const QString& for_attribute) {
    avtrans_guarded("selectCompanyWithIndex", [&] {
        if (!m_companyList)
            throw std::runtime_error("There is no list of companies");
        // An index belongs to the model that made it; one from another model would pick an
        // unrelated row here. An invalid index passes this test, and a cell without a value then
        // counts as no company.
        if (company_index.isValid() && company_index.model() != m_companyList.data())
            throw std::invalid_argument("The index is not one of the list of companies");
        QObject* company = record_of(m_companyList->data(company_index, Qt::DisplayRole));
        filter_contacts_list(for_attribute, company);
    });
}

// Refilters only the lists whose party differs from the one last seen. When the contact goes from
// A to B, the contact list is read again for B's company and, if m_filterRelTrans is set, the
// preceding document's list for B's key.
void TransView::follow_parties() {
    if (!m_trans)
        return;
    for (const QString& relation : contact_relations()) {
        auto seen = m_parties.find(relation);
        if (seen == m_parties.end())
            continue; // no list for this relation
        QObject* now = m_trans->property(relation.toLatin1().constData()).value<QObject*>();
        // Objects are compared, not keys, so a second object for the same stored contact counts as
        // a change.
        if (now == seen->second.data())
            continue;
        // Stored before the filtering, so a text_changed raised meanwhile finds nothing new for
        // this relation.
        seen->second = now;
        auto* contact = qobject_cast<object::Contact*>(now);
        if (!contact)
            continue; // emptied: the list keeps its rows
        filter_contacts_list(relation, contact->company());
        if (relation == QLatin1String("contact") && m_filterRelTrans)
            filter_rel_trans_list(contact);
    }
}

// A null `contact_index` means clearing the party: the link is set to a new, empty contact.
// Otherwise the contact in that row is linked, and an empty list leaves the link as it was.
void TransView::select_party(const QString& relation, const QModelIndex* contact_index) {
    if (!m_trans)
        throw std::runtime_error("The editor's document is gone");
    if (!contact_index) {
        auto empty = std::make_shared<object::Contact>();
        // Noted before the link is written, because the write can raise text_changed and
        // follow_parties would then refilter the list by the empty contact's company.
        m_parties[relation] = empty.get();
        write_link(*m_trans, relation, empty.get());
        return;
    }
    SortProxyModel* proxy = list(relation);
    if (!proxy)
        throw AttributeError(
            QStringLiteral("'TransView' object has no list of %1").arg(relation).toStdString());
    if (proxy->rowCount() <= 0)
        return;
    QObject* contact = record_of(proxy->data(*contact_index, Qt::DisplayRole));
    m_parties[relation] = contact; // chosen from the list: the list stays as it is
    write_link(*m_trans, relation, contact);
    // follow_parties sees no change after a choice made here, so the preceding document's list has
    // to be filtered at this point.
    if (relation == QLatin1String("contact") && m_filterRelTrans)
        filter_rel_trans_list(contact);
}

// In each of these pairs, the slot without an index passes null and so clears the party. The other
// passes its index's address, so even an invalid index is not mistaken for clearing.
void TransView::select_bill_to() {
    avtrans_guarded("select_bill_to", [&] { select_party(QStringLiteral("bill_to"), nullptr); });
}
void TransView::select_bill_to(const QModelIndex& contact_index) {
    avtrans_guarded("select_bill_to", [&] { select_party(QStringLiteral("bill_to"), &contact_index); });
}
void TransView::select_ship_to() {
    avtrans_guarded("select_ship_to", [&] { select_party(QStringLiteral("ship_to"), nullptr); });
}
void TransView::select_ship_to(const QModelIndex& contact_index) {
    avtrans_guarded("select_ship_to", [&] { select_party(QStringLiteral("ship_to"), &contact_index); });
}
void TransView::selectContact() {
    avtrans_guarded("selectContact", [&] { select_party(QStringLiteral("contact"), nullptr); });
}
void TransView::selectContact(const QModelIndex& contact_index) {
    avtrans_guarded("selectContact", [&] { select_party(QStringLiteral("contact"), &contact_index); });
}

void TransView::selectAssociatedTrans(const QModelIndex& trans_index, const QString& trans_type,
                                      bool copy_items) {
    avtrans_guarded("selectAssociatedTrans", [&] {
        if (!m_trans)
            throw std::runtime_error("The editor's document is gone");
        SortProxyModel* proxy = list(trans_type);
        if (!proxy)
            throw AttributeError(QStringLiteral("'TransView' object has no attribute '_%1_list'")
                                     .arg(trans_type)
                                     .toStdString());
        if (proxy->rowCount() <= 0)
            return;
        QObject* linked = record_of(proxy->data(trans_index, Qt::DisplayRole));
        // Written before the lines are touched: a refused link throws here and the document keeps
        // its present lines.
        write_link(*m_trans, trans_type, linked);
        if (!copy_items)
            return;
        auto* source = dynamic_cast<object::AVTransView*>(linked);
        // Tested before clear_rows, so a row that holds no document cannot cost the document its
        // lines.
        if (!source)
            throw std::invalid_argument("The chosen row holds no document to copy lines from");
        // Cleared first so that the copy replaces the lines and does not add to them.
        if (object::ItemsTable* items = m_trans->items_table())
            items->clear_rows();
        if (source->items())
            m_trans->copy_items(*source->items());
    });
}

void TransView::assignNewRfq(const QString& customer_ref) {
    avtrans_guarded("assignNewRfq", [&] {
        if (!m_trans)
            throw std::runtime_error("The editor's document is gone");
        SortProxyModel* rfqs = list(QStringLiteral("rfq"));
        if (!rfqs)
            throw AttributeError("'TransView' object has no attribute '_rfq_list'");
        std::shared_ptr<object::Viewtify> record = trans_map().at(QStringLiteral("rfq")).create();
        auto* rfq = dynamic_cast<object::AVTransView*>(record.get());
        if (!rfq)
            throw std::runtime_error("No RFQ can be made");
        rfq->copy(*m_trans);
        // Set after copy(), so the given reference stands whatever the copy wrote there.
        rfq->setProperty("customer_ref", customer_ref);
        // The row is added before the link is written, so the list already has an entry for the
        // new RFQ when the link changes.
        rfqs->userAppendNewRow(rfq);
        write_link(*m_trans, QStringLiteral("rfq"), rfq);
    });
}

// Starts issuing and returns an empty text at once; the outcome is shown later by the callbacks.
// On success the document is written and, if asked for, the reply mail is sent; on failure nothing
// is written here.
QString TransView::issue(bool as_pdf, const QString& template_name, const QString& user_issue_type,
                         int email_mod) {
    avtrans_guarded("issue", [&] {
        object::AVTransView* doc = document();
        if (!doc)
            throw std::runtime_error("The editor's document is gone");
        Backend& b = m_manager.backend();
        auto* issuable = dynamic_cast<object::Issue*>(doc);
        if (!issuable) {
            b.show_error(QStringLiteral("Cannot issue document"),
                         QStringLiteral("A document of the kind %1 is not issued").arg(doc->tableName()));
            return;
        }
        b.show_progress(10);
        TransManager* manager = &m_manager;
        // The worker gets a raw pointer to the document, and the view may be closed while it runs.
        // This hold keeps the record alive until one of the two handlers releases the token, so a
        // new way out after this line must release it too.
        const quint64 token = manager->hold(m_owned ? m_owned : doc->shared_handle());
        utils::Progress* progress = &manager->progress();
        QPointer<object::AVTransView> target(doc);
        auto step = utils::fire_and_forget([issuable, as_pdf, template_name, progress, user_issue_type] {
            return object::issue(*issuable, as_pdf, template_name, progress, user_issue_type);
        });
        // The back end is the context of both handlers. They capture the manager as a raw pointer,
        // so it must still exist when they run.
        step().then(
            &b,
            [manager, target, token, template_name, email_mod](const QString&) {
                avtrans_guarded("issue", [&] {
                    if (target)
                        write_after_issue(*manager, target.data(), template_name, email_mod);
                    else
                        LOG_WARNING(avtrans_log(),
                                    QStringLiteral("The issued document is gone; it was not saved"));
                });
                // Released only after the save and the mail, which both still use the record.
                manager->release(token);
            },
            [manager, token](std::exception_ptr error) {
                avtrans_guarded("issue", [&] {
                    try {
                        // An exception_ptr can be sorted by type only by throwing it again. The
                        // two abort types are caught ahead of std::exception, so a user's abort is
                        // logged and does not reach the error shown below.
                        std::rethrow_exception(error);
                    } catch (const UserAborted&) {
                        LOG_INFO(avtrans_log(), QStringLiteral("Issuing aborted by user"));
                    } catch (const utils::OperationAborted&) {
                        LOG_INFO(avtrans_log(), QStringLiteral("Issuing aborted by user"));
                    } catch (const std::exception& e) {
                        LOG_EXCEPTION(avtrans_log(),
                                      QStringLiteral("Issuing failed: ") + QString::fromUtf8(e.what()));
                        manager->backend().abort_progress(QStringLiteral("Cannot issue document"),
                                                          QString::fromUtf8(e.what()));
                    }
                });
                manager->release(token);
            });
    });
    return {};
}

void TransView::clean() {
    avtrans_guarded("clean", [&] {
        LOG_INFO(avtrans_log(), QStringLiteral("Cleaning sibling lists (Data models) of trans view"));
        // The tables let go of the lists while the view still exists. The destructor goes through
        // the same pairs again, so delete_sibling_list must bear a second call for a list that is
        // still alive.
        for (auto& [list, table] : m_siblingListArr)
            if (table && list)
                table->delete_sibling_list(list);
        LOG_INFO(avtrans_log(), QStringLiteral("Cleaning trans manager of trans view"));
        m_manager.close(this);
    });
}

void TransView::test() {
    std::cout << "Testing" << std::endl;
    emit loading_signal();
}

// Returns a copy made under the lock, so a reader keeps its list even if another thread swaps in a
// new one right after.
QVariantList TransView::morvaneResults() const {
    std::lock_guard<std::mutex> g(m_resultsMx);
    return m_morvaneResults;
}

// m_loading has no lock here: setLoading brings the call to the view's own thread first, and the
// signal is emitted there too.
void TransView::store_loading(bool value) {
    m_loading = value;
    emit loading_signal();
}

void TransView::store_results(const QVariantList& value) {
    // The list replaced goes only after the lock is let go of.
    const QVariantList before = exchange_results(value);
}

QVariantList TransView::exchange_results(QVariantList value) {
    {
        std::lock_guard<std::mutex> g(m_resultsMx);
        m_morvaneResults.swap(value);
    }
    // Emitted after the lock is released. A directly connected slot that reads morvaneResults()
    // would otherwise lock the same non-recursive mutex again and hang.
    emit loading_signal();
    return value;
}

// On the view's own thread the change is made before this returns. From another thread it waits
// for the view's event loop, so the caller must not expect to read it back at once.
void TransView::setLoading(bool value) {
    if (QThread::currentThread() == thread()) {
        store_loading(value);
        return;
    }
    // Posted to the view itself (marked as a hand-over for ThreadSanitizer): a view deleted
    // first drops the call unrun.
    utils::post_to(this, [this, value] { store_loading(value); });
}

// The posted call captures `value` by copy, so a worker may change or drop its own list as soon as
// this returns.
void TransView::setMorvaneResults(const QVariantList& value) {
    if (QThread::currentThread() == thread()) {
        store_results(value);
        return;
    }
    // Posted to the view itself (marked as a hand-over for ThreadSanitizer): a view deleted
    // first drops the call unrun.
    utils::post_to(this, [this, value] { store_results(value); });
}

} // namespace gui::backend
