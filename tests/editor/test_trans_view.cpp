// The editor view-model on the test PostgreSQL: its lists per document class with the warnings of
// the relations a class lacks, the lists' first contents, company and contact choices, linking an
// earlier document with and without its lines (old stored lines gone after the save, by SQL), a new
// RFQ from the document, clean called twice, and issuing: a failing issue or save sends no mail and
// says why, a good save goes on to the reply mail.
#include "EditorFixture.h"
#include "gui/backend/Email.h"
#include "gui/backend/TransMaps.h"
#include "object/models/CustInvoiceSC.h"
#include "object/models/InvoiceSC.h"
#include "object/models/OPOSC.h"
#include "object/models/POSC.h"
#include "object/models/ProformaInvoiceSC.h"
#include "object/models/QuoteItem.h"
#include "object/models/QuoteSC.h"
#include "object/models/RFQ.h"
#include "object/models/RFQItem.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace gui::backend;
using namespace object;

namespace {

// Shared ground for the editor tests: four stored contacts in three companies, with Ann and Ada as
// colleagues, and helpers that build documents, open editors and read their lists. Contacts and
// RFQs from the helpers are already stored, while quote_of() hands back an unsaved quote, so a
// test decides itself when the quote reaches the database.
class EditorView : public editortest::EditorTest {
protected:
    // A skip or a fatal failure in the base SetUp() only returns from that function, so it has to
    // be checked here before contacts are written to a database that may not be there.
    void SetUp() override {
        EditorTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_ann = stored_contact(QStringLiteral("Ann"), QStringLiteral("Alpha Air"));
        m_bob = stored_contact(QStringLiteral("Bob"), QStringLiteral("Beta Parts"));
        m_cid = stored_contact(QStringLiteral("Cid"), QStringLiteral("Gamma Aero"));
        m_ann2 = another_contact(QStringLiteral("Ada"), *m_ann);
    }
    // A second contact of the company of `colleague`.
    std::shared_ptr<Contact> another_contact(const QString& name, Contact& colleague) {
        auto c = std::make_shared<Contact>();
        c->setContact(name);
        c->setEmail(name.toLower() + QStringLiteral("@example.com"));
        c->setPhone(QStringLiteral("2"));
        c->set_value(QStringLiteral("_company"), colleague.record().value(QStringLiteral("_company")));
        c->save();
        return c;
    }
    // Stores an RFQ with one line of quantity 1 per part number. An empty `pns` gives an RFQ
    // without lines, enough for tests that look at lists and links. It is saved before it is
    // returned, so editors opened later can find it in the database.
    std::shared_ptr<RFQ> stored_rfq(const std::shared_ptr<Contact>& contact, const QString& ref,
                                    const QStringList& pns) {
        auto rfq = new_document<RFQ>(contact);
        rfq->setCustomer_ref(ref);
        for (const QString& pn : pns)
            add_line<RFQItem>(*rfq, pn, QStringLiteral("1"));
        save(*rfq);
        return rfq;
    }
    // Builds a quote whose three parties belong to three different companies, so a list filled
    // from the wrong party shows up at once. The quote is not saved. The parties and the RFQ go in
    // as raw pointers: the fixture's members hold the contacts, and the callers keep their own
    // shared_ptr to the RFQ.
    std::shared_ptr<QuoteSC> quote_of(const std::shared_ptr<RFQ>& rfq, const QString& our_ref,
                                      const QStringList& pns) {
        auto quote = new_document<QuoteSC>(m_ann);
        quote->setBill_to(m_bob.get());
        quote->setShip_to(m_cid.get());
        quote->setRfq(rfq.get());
        quote->setOur_ref(our_ref);
        quote->setCurrency(QStringLiteral("USD"));
        for (const QString& pn : pns)
            add_line<QuoteItem>(*quote, pn, QStringLiteral("1"));
        return quote;
    }
    // The view is returned after settle(), so the tests read its lists once the work started by
    // its creation has been given time to finish. A direct call to create_trans_view() would need
    // the same wait.
    TransView* open(const std::shared_ptr<Viewtify>& doc, bool filter_rel_trans = true) {
        TransView* view = manager().create_trans_view(doc, filter_rel_trans);
        settle();
        return view;
    }
    // Reads one property of the rows the proxy lets through, so filtered-out records do not
    // appear. The result is sorted, so expected values must be written in sorted order, whatever
    // the list's own order is. A missing list gives "<no list>", which keeps it apart from a list
    // that exists but is empty.
    static QStringList names(QObject* list, const char* attr) {
        QStringList out;
        auto* proxy = qobject_cast<gui::SortProxyModel*>(list);
        if (!proxy)
            return {QStringLiteral("<no list>")};
        for (int r = 0; r < proxy->rowCount(); ++r)
            out << proxy->getItemByIndex(r)->property(attr).toString();
        out.sort();
        return out;
    }
    // The index belongs to the model passed in, here the proxy the view shows, not its source. The
    // first match wins. If nothing matches, or `list` is no model, the test is marked as failed
    // but goes on with an invalid index, which the select methods take as no choice.
    static QModelIndex row_of(QObject* list, const char* attr, const QString& value) {
        auto* model = qobject_cast<QAbstractItemModel*>(list);
        for (int r = 0; model && r < model->rowCount(); ++r) {
            const QModelIndex i = model->index(r, 0);
            QObject* record = model->data(i).value<QObject*>();
            if (record && record->property(attr).toString() == value)
                return i;
        }
        ADD_FAILURE() << "no row with " << attr << " = " << value.toStdString();
        return {};
    }
    // Companies are picked by their row, so the shared company list is read again once the
    // contacts with their companies are stored, and settle() runs before row_of() searches it.
    void reload_companies() {
        auto* companies = qobject_cast<gui::SortProxyModel*>(tables().all_company_list());
        companies->readAll(0, 9999);
        settle();
    }
    QString contact_name(QObject* doc, const char* relation) {
        QObject* c = doc->property(relation).value<QObject*>();
        return c ? c->property("contact").toString() : QStringLiteral("<none>");
    }

    // Ann and Ada (m_ann2) are at Alpha Air, Bob at Beta Parts and Cid at Gamma Aero. They are
    // held for the whole test because documents are given raw pointers to them.
    std::shared_ptr<Contact> m_ann, m_bob, m_cid, m_ann2;
};

// Opens a new document of each class and compares the lists it gets with the table. Lists and
// warnings add up to ten in each row: an RFQ has 1 list and 9 warnings, a customer invoice 5 and
// 5. A relation added to the view therefore changes the warning count of the classes that lack it.
TEST_F(EditorView, EachDocumentClassGetsTheListsOfItsRelations) {
    struct Case {
        const char* label;
        QStringList lists; // the properties that hold a list
        const char* rel;   // the list that follows the contact
        int warnings;      // relations the class lacks
    };
    const QStringList contacts{"contactList", "billToContactList", "shipToContactList"};
    const std::vector<Case> cases = {
        {"rfq", {"contactList"}, "", 9},
        {"quote", contacts + QStringList{"rfqList"}, "rfq", 6},
        {"po", contacts + QStringList{"quoteList"}, "quote", 6},
        {"opo", contacts, "", 7},
        {"invoice", contacts + QStringList{"poList"}, "po", 6},
        {"proforma_invoice", contacts + QStringList{"poList"}, "po", 6},
        {"cust_invoice", contacts + QStringList{"poList", "invoiceList"}, "po", 5},
    };
    // Every list property is checked for every class, so a list that should be absent fails the
    // test just as a missing one does.
    const QStringList all = contacts + QStringList{"rfqList", "quoteList", "poList", "invoiceList"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The log is emptied before the view is opened; otherwise the warnings of the previous
        // class would be counted again.
        m_log->clear();
        TransView* view = open(trans_map().at(QLatin1String(c.label)).create());
        ASSERT_TRUE(view);
        for (const QString& p : all)
            EXPECT_EQ(view->property(p.toUtf8()).value<QObject*>() != nullptr, c.lists.contains(p))
                << c.label << "." << p.toStdString();
        EXPECT_EQ(view->rel_trans(), QLatin1String(c.rel));
        EXPECT_EQ(view->sibling_list_arr().size(), std::size_t(c.lists.size()));
        int warned = 0;
        // Only messages with both the fixed start and the sibling list text count, so other
        // warnings in the same category do not disturb the number.
        for (const QString& m : messages(QStringLiteral("avtrans"), vx::log::Level::WARNING))
            warned +=
                m.startsWith(QStringLiteral("Couldnt create ")) && m.contains(" sibling list for trans: ");
        EXPECT_EQ(warned, c.warnings);
    }
}

// Compares three starting states: a new RFQ, a new quote without parties, and a quote that already
// has them. RFQs of two customers are stored first, so a list that is not filtered would show a
// name that does not belong.
TEST_F(EditorView, ListsStartEmptyExceptTheRfqsContactsAndFollowTheDocumentsContact) {
    stored_rfq(m_ann, QStringLiteral("R-ANN"), {QStringLiteral("PN-1")});
    stored_rfq(m_bob, QStringLiteral("R-BOB"), {QStringLiteral("PN-2")});

    TransView* rfqView = open(trans_map().at(QStringLiteral("rfq")).create());
    EXPECT_EQ(names(rfqView->contactList(), "contact"), (QStringList{"Ada", "Ann", "Bob", "Cid"}))
        << "an RFQ's contact list holds every contact";

    // This quote has no contact yet. Its contact lists must be empty rather than show everyone,
    // and its RFQ list must not offer R-ANN or R-BOB, since both of those have a contact.
    TransView* fresh = open(trans_map().at(QStringLiteral("quote")).create());
    EXPECT_EQ(names(fresh->contactList(), "contact"), QStringList());
    EXPECT_EQ(names(fresh->billToContactList(), "contact"), QStringList());
    EXPECT_EQ(names(fresh->rfqList(), "customer_ref"), QStringList())
        << "RFQs without a contact: none is stored";

    auto rfq = stored_rfq(m_ann, QStringLiteral("R-ANN-2"), {});
    // The quote is opened without having been saved, so its lists must be filled from the
    // relations it holds in memory and not from a stored row.
    auto quote = quote_of(rfq, QStringLiteral("Q-1"), {});
    TransView* existing = open(quote);
    EXPECT_EQ(names(existing->contactList(), "contact"), (QStringList{"Ada", "Ann"}))
        << "the contact's company";
    EXPECT_EQ(names(existing->billToContactList(), "contact"), QStringList{"Bob"});
    EXPECT_EQ(names(existing->shipToContactList(), "contact"), QStringList{"Cid"});
    EXPECT_EQ(names(existing->rfqList(), "customer_ref"), (QStringList{"R-ANN", "R-ANN-2"}))
        << "the contact's RFQs";
}

// The parties are written on the document itself, past the view's select methods, so the refill
// can only come from the view following its document. Bill-to is left alone on purpose, to show
// that one party's change does not touch the list of another.
TEST_F(EditorView, APartyWrittenOnTheDocumentRefillsItsListAsAtTheStart) {
    stored_rfq(m_ann, QStringLiteral("R-ANN"), {});
    stored_rfq(m_bob, QStringLiteral("R-BOB"), {});
    TransView* view = open(trans_map().at(QStringLiteral("quote")).create());
    QObject* doc = view->trans();
    // The contact is wrapped as a QObject pointer, the type in which the tests read the relation
    // back. Both parties are written before the one settle(), so two refills are under way
    // together.
    doc->setProperty("contact", QVariant::fromValue<QObject*>(m_ann.get()));
    doc->setProperty("ship_to", QVariant::fromValue<QObject*>(m_bob.get()));
    settle();
    EXPECT_EQ(names(view->contactList(), "contact"), (QStringList{"Ada", "Ann"})) << "the contact's company";
    EXPECT_EQ(names(view->rfqList(), "customer_ref"), QStringList{"R-ANN"}) << "the contact's RFQs";
    EXPECT_EQ(names(view->shipToContactList(), "contact"), QStringList{"Bob"});
    EXPECT_EQ(names(view->billToContactList(), "contact"), QStringList())
        << "an unwritten party keeps its list";
    auto* company = doc->property("contact").value<QObject*>()->property("company").value<QObject*>();
    ASSERT_TRUE(company) << "the company drop-down finds the contact's company";
    EXPECT_EQ(company->property("company").toString(), "Alpha Air");

    // Emptied: the list keeps its rows.
    view->selectContact();
    // Without an index the contact on the document is replaced by a blank one. Refilling from that
    // would empty the drop-down the user is choosing from, so the rows of Alpha Air have to stay.
    settle();
    EXPECT_EQ(names(view->contactList(), "contact"), (QStringList{"Ada", "Ann"}));
}

// Choosing takes two steps: a company refills the contact list of one party, and a contact from
// that list is then written on the document. The test takes both steps for all three parties, then
// looks at what follows for the RFQ list, in a normal editor and in a reply editor.
TEST_F(EditorView, CompanyAndContactChoices) {
    stored_rfq(m_ann, QStringLiteral("R-ANN"), {});
    stored_rfq(m_ann2, QStringLiteral("R-ADA"), {});
    reload_companies();
    auto quote = std::shared_ptr<Viewtify>(trans_map().at(QStringLiteral("quote")).create());
    TransView* view = open(quote);
    QObject* doc = view->trans();
    QObject* companies = tables().all_company_list();

    // No party is named here, so the choice falls to the bill-to list. The check of contactList
    // below shows that the default stays with that one party.
    view->selectCompanyWithIndex(row_of(companies, "company", QStringLiteral("Alpha Air")));
    settle();
    EXPECT_EQ(names(view->billToContactList(), "contact"), (QStringList{"Ada", "Ann"}))
        << "bill-to by default";
    EXPECT_EQ(names(view->contactList(), "contact"), QStringList()) << "the others unchanged";
    // Two companies are chosen for two parties before a single settle(), so the second refill must
    // not cancel or overwrite the first.
    view->selectCompanyWithIndex(row_of(companies, "company", QStringLiteral("Beta Parts")),
                                 QStringLiteral("contact"));
    view->selectCompanyWithIndex(row_of(companies, "company", QStringLiteral("Gamma Aero")),
                                 QStringLiteral("ship_to"));
    settle();
    EXPECT_EQ(names(view->contactList(), "contact"), QStringList{"Bob"});
    EXPECT_EQ(names(view->shipToContactList(), "contact"), QStringList{"Cid"});
    EXPECT_EQ(doc->property("contact").value<QObject*>(), nullptr) << "a company choice changes no record";

    // The indexes are taken from the view's own lists, after those were refilled by the company
    // choice. An index from before the refill would point at other rows.
    view->select_bill_to(row_of(view->billToContactList(), "contact", QStringLiteral("Ada")));
    view->select_ship_to(row_of(view->shipToContactList(), "contact", QStringLiteral("Cid")));
    EXPECT_EQ(contact_name(doc, "bill_to"), "Ada");
    EXPECT_EQ(contact_name(doc, "ship_to"), "Cid");
    view->select_bill_to();
    QObject* blank = doc->property("bill_to").value<QObject*>();
    ASSERT_TRUE(blank) << "no index: a new empty contact";
    // Having no primary key shows that the blank contact is a new record and not some stored one
    // picked by accident.
    EXPECT_FALSE(dynamic_cast<Viewtify*>(blank)->record().has_pk());

    // The contact refilters the RFQs; without an index it does not.
    view->selectCompanyWithIndex(row_of(companies, "company", QStringLiteral("Alpha Air")),
                                 QStringLiteral("contact"));
    settle();
    // Ann and Ada share a company and each has an RFQ. Getting R-ADA alone shows that the RFQs are
    // filtered by the contact, not by the company.
    view->selectContact(row_of(view->contactList(), "contact", QStringLiteral("Ada")));
    settle();
    EXPECT_EQ(contact_name(doc, "contact"), "Ada");
    EXPECT_EQ(names(view->rfqList(), "customer_ref"), QStringList{"R-ADA"});
    view->selectContact();
    settle();
    EXPECT_EQ(contact_name(doc, "contact"), "");
    EXPECT_EQ(names(view->rfqList(), "customer_ref"), QStringList{"R-ADA"}) << "not refiltered";

    // A reply editor keeps its list as it was filtered at the start.
    auto rfq = stored_rfq(m_ann, QStringLiteral("R-ANN-2"), {});
    // A reply is made in two calls: replyToTrans() takes the kind of answer and the document
    // answered, and replyToTempSelectedTrans() then returns the editor. The order matters, as the
    // second call has no arguments and works on what the first one set.
    backend().replyToTrans(QStringLiteral("quote"), rfq.get(), false);
    auto* reply = qobject_cast<TransView*>(backend().replyToTempSelectedTrans());
    ASSERT_TRUE(reply);
    settle();
    EXPECT_TRUE(reply->fixedRelTrans());
    EXPECT_EQ(names(reply->rfqList(), "customer_ref"), (QStringList{"R-ANN", "R-ANN-2"}));
    // In a normal editor this choice would cut the RFQ list down to R-ADA, as seen above. Here
    // both of Ann's RFQs must remain, or the document being answered would drop out of its own
    // drop-down.
    reply->selectContact(row_of(reply->contactList(), "contact", QStringLiteral("Ada")));
    settle();
    EXPECT_EQ(contact_name(reply->trans(), "contact"), "Ada");
    EXPECT_EQ(names(reply->rfqList(), "customer_ref"), (QStringList{"R-ANN", "R-ANN-2"})) << "fixed";

    // A choice on an empty list changes nothing.
    TransView* other = open(trans_map().at(QStringLiteral("quote")).create());
    // The same call on a filled list put a blank contact on the document above. Here the list has
    // no rows, and the contact stays null.
    other->selectContact(QModelIndex());
    EXPECT_EQ(other->trans()->property("contact").value<QObject*>(), nullptr);
}

// Replies down the chain: each reply's editor finds the stored document it answers in the list of
// its drop-down, with the reply's link naming it.
TEST_F(EditorView, AReplysStoredLinkIsInItsList) {
    // Held as the common base type, because the loop replaces the RFQ by the quote and the quote
    // by the PO as it goes down the chain.
    std::shared_ptr<Viewtify> earlier = stored_rfq(m_ann, QStringLiteral("R-CHAIN"), {"P1"});
    // Each row gives the kind of reply, the property that links back, the list behind that
    // drop-down, and the property by which the linked document is shown. The rows build on each
    // other: each answers the document stored by the row before.
    const struct {
        const char* kind;
        const char* link;
        const char* list;
        const char* role;
    } chain[] = {
        {"quote", "rfq", "rfqList", "customer_ref"},
        {"po", "quote", "quoteList", "our_ref"},
        {"invoice", "po", "poList", "customer_ref"},
    };
    for (const auto& step : chain) {
        SCOPED_TRACE(step.kind);
        backend().replyToTrans(QString::fromLatin1(step.kind), earlier.get(), false);
        auto* reply = qobject_cast<TransView*>(backend().replyToTempSelectedTrans());
        ASSERT_TRUE(reply);
        settle();
        auto* doc = reply->document();
        QObject* linked = doc->property(step.link).value<QObject*>();
        ASSERT_TRUE(linked) << "the reply names what it answers";
        const QString shown = linked->property(step.role).toString();
        EXPECT_TRUE(names(reply->property(step.list).value<QObject*>(), step.role).contains(shown))
            << shown.toStdString() << " in "
            << names(reply->property(step.list).value<QObject*>(), step.role)
                   .join(QLatin1Char(','))
                   .toStdString();
        // The next step looks for this PO by its customer_ref, so it gets a recognisable one
        // before it is stored.
        if (std::string(step.kind) == "po")
            doc->setProperty("customer_ref", QStringLiteral("PO-CHAIN"));
        if (std::string(step.kind) == "invoice")
            break; // the end of the chain: nothing answers it here
        // The reply is stored before it becomes the document to answer, since the next editor has
        // to find it among the stored ones. shared_handle() then keeps it alive for the next
        // round.
        save(*doc);
        earlier = doc->shared_handle();
    }
}

// Follows one quote from R-FIRST with two lines of its own to R-SOURCE with three. The link is
// first moved alone and then together with the lines, and the database is counted before and after
// the save to show when the old lines really go.
TEST_F(EditorView, LinkingAnEarlierDocumentWithItsLinesReplacesTheStoredLines) {
    auto source = stored_rfq(m_ann, QStringLiteral("R-SOURCE"),
                             {QStringLiteral("S-1"), QStringLiteral("S-2"), QStringLiteral("S-3")});
    auto first = stored_rfq(m_ann, QStringLiteral("R-FIRST"), {});
    auto quote =
        quote_of(first, QStringLiteral("Q-LINK"), {QStringLiteral("OLD-1"), QStringLiteral("OLD-2")});
    save(*quote);
    // The key exists only after the save above. It is put into the SQL below as text.
    const std::string q = quote->record().pk().toString().toStdString();
    const std::string lines = "SELECT count(*) FROM commit_item_rel WHERE quote_id = " + q;
    ASSERT_EQ(count(lines), 2);
    TransView* view = open(quote);

    view->selectAssociatedTrans(row_of(view->rfqList(), "customer_ref", QStringLiteral("R-SOURCE")),
                                QStringLiteral("rfq"), false);
    EXPECT_EQ(quote->property("rfq").value<QObject*>()->property("customer_ref").toString(), "R-SOURCE");
    EXPECT_EQ(quote->items()->size(), 2) << "the lines are kept without copy_items";

    // The RFQ chosen is the one already linked, so copying the lines must not depend on the link
    // having changed.
    view->selectAssociatedTrans(row_of(view->rfqList(), "customer_ref", QStringLiteral("R-SOURCE")),
                                QStringLiteral("rfq"), true);
    QStringList pns;
    for (const RecordRef& line : *quote->items())
        pns << line->property("pn").toString();
    EXPECT_EQ(pns, (QStringList{"S-1", "S-2", "S-3"})) << "copies of the RFQ's lines, in its order";
    // The copies must be quote lines. Reusing the RFQ's own line objects would give the same part
    // numbers but fail this cast.
    EXPECT_NE(dynamic_cast<QuoteItem*>(quote->items()->at(0).get()), nullptr);
    // Memory holds three lines while the table still has the old two: replacing lines only takes
    // effect with the save, so leaving the editor unsaved loses nothing.
    EXPECT_EQ(count(lines), 2) << "nothing written yet";
    save(*quote);
    EXPECT_EQ(count(lines), 3);
    // The count of three alone does not say which lines are left. Joining to the item table shows
    // that none of the quote's rows still leads to an OLD part number.
    EXPECT_EQ(
        count(
            "SELECT count(*) FROM commit_item_rel r JOIN item i ON i.id = r.item_ptr_id WHERE r.quote_id = " +
            q + " AND i.pn LIKE 'OLD-%'"),
        0)
        << "the old stored lines are deleted with the save";
    EXPECT_EQ(text("SELECT r.customer_ref FROM quote q JOIN rfq r ON r.id = q.rfq_id WHERE q.id = " + q),
              "R-SOURCE");

    // A label the document has no list of changes nothing.
    view->selectAssociatedTrans(QModelIndex(), QStringLiteral("po"), true);
    EXPECT_EQ(quote->items()->size(), 3);
}

// The view makes an RFQ out of the quote's own contact and lines, puts it at the end of the RFQ
// list and links it. Row counts in the table before and after show that this happens in memory
// alone.
TEST_F(EditorView, AssignNewRfqMakesAnUnsavedRfqFromTheQuote) {
    auto first = stored_rfq(m_ann, QStringLiteral("R-FIRST"), {});
    auto quote =
        quote_of(first, QStringLiteral("Q-NEW-RFQ"), {QStringLiteral("PN-1"), QStringLiteral("PN-2")});
    TransView* view = open(quote);
    const long long rfqs = count("SELECT count(*) FROM rfq");
    // With R-FIRST as Ann's one stored RFQ this is 1, which is also the index at which the new RFQ
    // is looked up below. A missing list gives -1, so the row check then cannot pass by chance.
    const int rows = view->rfqList() ? qobject_cast<gui::SortProxyModel*>(view->rfqList())->rowCount() : -1;

    view->assignNewRfq(QStringLiteral("TYPED-REF"));
    auto* proxy = qobject_cast<gui::SortProxyModel*>(view->rfqList());
    ASSERT_EQ(proxy->rowCount(), rows + 1);
    auto* made = dynamic_cast<RFQ*>(proxy->source()->get_items()->at(rows).get());
    ASSERT_TRUE(made) << "the last row of the RFQ list";
    EXPECT_EQ(made->customer_ref(), "TYPED-REF");
    // Pointers are compared: the quote must link the very object in the list, since a copy would
    // miss later edits to either one.
    EXPECT_EQ(quote->property("rfq").value<QObject*>(), made);
    EXPECT_EQ(made->items()->size(), 2) << "one RFQ line per line of the quote";
    EXPECT_EQ(made->items()->at(1)->property("pn").toString(), "PN-2");
    EXPECT_EQ(contact_name(made, "contact"), "Ann");
    EXPECT_FALSE(made->record().has_pk());
    EXPECT_EQ(count("SELECT count(*) FROM rfq"), rfqs) << "nothing is saved";

    // On a document without an RFQ list nothing is linked.
    TransView* po = open(trans_map().at(QStringLiteral("po")).create());
    po->assignNewRfq(QStringLiteral("X"));
    // An invalid QVariant means the PO has no such property at all. A plain setProperty() with an
    // undeclared name would have created a dynamic one, and this check would catch it.
    EXPECT_FALSE(po->trans()->property("rfq").isValid());
}

// A view can be cleaned more than once, so the second call must find nothing left to do. The
// second editor is there to show that cleaning takes away the caller's own lists and entry and
// leaves another view's in place.
TEST_F(EditorView, CleanTwiceLeavesTheListAndTheTablesOnce) {
    TransView* a = open(trans_map().at(QStringLiteral("quote")).create());
    TransView* b = open(trans_map().at(QStringLiteral("quote")).create());
    gui::BasicTable* contacts = tables().record_table(QStringLiteral("contact"));
    // Counted with both editors open, so it includes the contact, bill-to and ship-to lists of
    // each. Cleaning one of them must lower it by exactly three.
    const std::size_t followed = contacts->sibling_list().size();
    m_log->clear();
    a->clean();
    EXPECT_EQ(contacts->sibling_list().size(), followed - 3) << "a's three contact lists no longer followed";
    ASSERT_EQ(manager().trans_arr().size(), 1u);
    EXPECT_EQ(manager().trans_arr()[0].get(), b);
    EXPECT_EQ(messages(QStringLiteral("avtrans"), vx::log::Level::INFO)
                  .filter(QStringLiteral("Cleaning sibling lists (Data models) of trans view"))
                  .size(),
              1);
    // The view has already left trans_arr at this point and is still called, so clean() must not
    // destroy the object on the spot.
    a->clean();
    EXPECT_EQ(contacts->sibling_list().size(), followed - 3) << "nothing more";
    ASSERT_EQ(manager().trans_arr().size(), 1u) << "trans_arr unchanged";
    EXPECT_EQ(manager().trans_arr()[0].get(), b);
}

// Counts the signals step by step: two writes of the same value give 2, the results give 3, and
// test() gives 4. Skipping the signal for an unchanged value would break the count at the first
// step.
TEST_F(EditorView, TheLoadingFlagHasTwoNamesAndEveryWriteSignals) {
    TransView* view = open(trans_map().at(QStringLiteral("rfq")).create());
    QSignalSpy spy(view, &TransView::loading_signal);
    view->setProperty("loadingMorvane", true);
    EXPECT_TRUE(view->property("loading").toBool());
    view->setProperty("loadingMorvane", true);
    EXPECT_EQ(spy.count(), 2) << "also when unchanged";
    view->setProperty("morvaneResults", QVariantList{QVariantMap{{"pn", "PN-1"}}});
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(view->morvaneResults().size(), 1);
    vxtest::CaptureStdout out;
    view->test();
    EXPECT_EQ(out.text(), "Testing\n");
    EXPECT_EQ(spy.count(), 4);
}

// Issuing with the shipped quote template, as a spreadsheet (the PDF conversion is the sheets'
// own business), with a recording reply mail.
class EditorIssuing : public EditorView {
protected:
    // Prepares what issuing reads and writes in a temporary directory: a logo drawn here, the
    // templates of the source tree and an output folder. The reply mail is replaced by a recorder,
    // so no mail leaves the test.
    void SetUp() override {
        EditorView::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(m_dir.isValid());
        QFile logo(m_dir.filePath(QStringLiteral("logo.png")));
        ASSERT_TRUE(logo.open(QIODevice::WriteOnly));
        QImage picture(120, 40, QImage::Format_RGB32);
        picture.fill(Qt::darkBlue);
        picture.save(&logo, "PNG");
        // Closed before the path goes into the settings, so the picture is completely on disk when
        // a sheet is made with it.
        logo.close();
        set_setting({"profile", "settings", "templates_dir"},
                    vxtest::source_dir() + QStringLiteral("/install/templates"));
        set_setting({"issuing", "quote", "output_dir"}, m_dir.filePath(QStringLiteral("out")));
        set_setting({"profile", "tarvel", "logo"}, m_dir.filePath(QStringLiteral("logo.png")));
        // Notes each request as reference, template and mode, for example "Q-ISSUE-1 tarvel 0",
        // and then returns mail_answer. Since the note comes first, a mail that is refused is
        // recorded as well.
        manager().set_reply_mail([this](QObject* trans, const QString& template_key, int mod) {
            mails << QStringLiteral("%1 %2 %3")
                         .arg(trans->property("our_ref").toString(), template_key)
                         .arg(mod);
            return mail_answer;
        });
    }
    // Issues and waits until the outcome shows: a box, or the saved document.
    void issue_and_wait(TransView* view, QuoteSC& quote, const QString& template_name, int email_mod) {
        // Boxes shown earlier are counted first, so only a new one ends the wait. The quote must
        // be unsaved when this is called: one that is already stored and unchanged would meet the
        // condition at once, before issuing has done anything.
        const int shown = boxes().size();
        view->issue(false, template_name, QString(), email_mod);
        ASSERT_TRUE(wait_for(
            [&] { return boxes().size() > shown || (quote.record().has_pk() && !quote.has_changed()); },
            60000))
            << "issuing ends";
        settle();
        // A condition that never holds makes this a plain wait of 200 ms. It gives a late mail or
        // box time to appear, without which a check for no mail could pass too early.
        wait_for([] { return false; }, 200);
    }

    QTemporaryDir m_dir;
    QStringList mails;
    QString mail_answer;
};

// Issues the same kind of quote with a mail that succeeds, with two that are refused and with none
// asked for. The quote is stored in each of these cases, since the mail comes after the save.
TEST_F(EditorIssuing, AGoodSaveGoesOnToTheReplyMail) {
    auto rfq = stored_rfq(m_ann, QStringLiteral("R-ISSUE"), {});
    auto quote = quote_of(rfq, QStringLiteral("Q-ISSUE-1"), {QStringLiteral("PN-1")});
    TransView* view = open(quote);
    issue_and_wait(view, *quote, QStringLiteral("tarvel"), 0);
    EXPECT_TRUE(quote->record().has_pk()) << boxes().join(" / ").toStdString();
    EXPECT_EQ(count("SELECT count(*) FROM quote WHERE our_ref = 'Q-ISSUE-1'"), 1);
    EXPECT_EQ(text("SELECT remarks FROM commit c JOIN quote q ON q.commit_ptr_id = c.id WHERE q.our_ref = "
                   "'Q-ISSUE-1'"),
              "issued")
        << "what issuing changed is saved";
    EXPECT_EQ(mails, QStringList{"Q-ISSUE-1 tarvel 0"});
    EXPECT_TRUE(QDir(m_dir.filePath(QStringLiteral("out"))).entryList(QDir::Files).size() >= 1)
        << "the sheet";
    EXPECT_FALSE(boxes().join(" / ").contains(QStringLiteral("Cannot send email")));

    // The mail cannot be made: its answer is shown, under the title of what was to be made (a
    // Proton reply only saves a draft).
    mail_answer = QStringLiteral("PDF file /x/Q-ISSUE-2.pdf not found, did you create it?");
    const std::vector<std::pair<int, QString>> refusals{
        {2, QStringLiteral("Error | ") + gui::backend::Email::draft_failed_title()},
        {0, QStringLiteral("Error | Cannot send email")}};
    int n = 1;
    for (const auto& [mode, box] : refusals) {
        // Each round needs a number of its own, here Q-ISSUE-R2 and Q-ISSUE-R3, because a second
        // quote with the same reference would be refused at the save.
        auto other = quote_of(rfq, QStringLiteral("Q-ISSUE-R%1").arg(++n), {QStringLiteral("PN-1")});
        const int before = boxes().size();
        issue_and_wait(open(other), *other, QStringLiteral("tarvel"), mode);
        // Boxes from before this round are left out of the search. mid(8) drops the leading "Error
        // | ", which is eight characters long, and leaves the title to look for.
        ASSERT_TRUE(wait_for([&] { return boxes().mid(before).join(" / ").contains(box.mid(8)); })) << mode;
        EXPECT_EQ(boxes().last(), box);
        EXPECT_EQ(error_detail(), mail_answer);
    }

    // Without a mail route no mail.
    auto third = quote_of(rfq, QStringLiteral("Q-ISSUE-3"), {QStringLiteral("PN-1")});
    issue_and_wait(open(third), *third, QStringLiteral("tarvel"), -1);
    EXPECT_TRUE(third->record().has_pk());
    // One mail from the first quote and one from each of the two refusals make three. The mode -1
    // must add none.
    EXPECT_EQ(mails.size(), 3);
}

// Two failures at different stages: the save is refused because the number is taken, and issuing
// stops before any save. Both must leave the quote without a key and the list of mails empty.
TEST_F(EditorIssuing, AFailingSaveOrIssueSendsNoMailAndSaysWhy) {
    auto rfq = stored_rfq(m_ann, QStringLiteral("R-ISSUE"), {});
    auto held = quote_of(rfq, QStringLiteral("Q-TAKEN"), {QStringLiteral("PN-1")});
    // Stored first, so that the number Q-TAKEN is in use when the second quote is issued with it.
    save(*held);

    auto quote = quote_of(rfq, QStringLiteral("Q-TAKEN"), {QStringLiteral("PN-2")});
    TransView* view = open(quote);
    issue_and_wait(view, *quote, QStringLiteral("tarvel"), 0);
    ASSERT_TRUE(wait_for([&] { return boxes().join(" / ").contains(QStringLiteral("(our) reference")); }))
        << boxes().join(" / ").toStdString() << ": " << error_detail().toStdString();
    EXPECT_EQ(boxes().last(), "Error | Quote with same (our) reference already exists");
    EXPECT_TRUE(error_detail().contains(QStringLiteral("quote"))) << error_detail().toStdString();
    EXPECT_TRUE(error_detail().contains(QStringLiteral("Q-TAKEN")))
        << "the write message names kind and number";
    EXPECT_FALSE(quote->record().has_pk());
    // The one row is the quote saved at the start, so the refused quote left nothing behind.
    EXPECT_EQ(count("SELECT count(*) FROM quote WHERE our_ref = 'Q-TAKEN'"), 1);
    EXPECT_TRUE(mails.isEmpty()) << "no mail after a failed save";

    // Issuing itself fails (a template the settings lack): nothing is written, no mail.
    auto other = quote_of(rfq, QStringLiteral("Q-NO-TEMPLATE"), {QStringLiteral("PN-1")});
    TransView* otherView = open(other);
    issue_and_wait(otherView, *other, QStringLiteral("no_such_template"), 0);
    // The box of the first failure is still in the list, so the wait looks for the title of the
    // second failure.
    ASSERT_TRUE(
        wait_for([&] { return boxes().join(" / ").contains(QStringLiteral("Cannot issue document")); }));
    EXPECT_FALSE(other->record().has_pk());
    EXPECT_TRUE(mails.isEmpty());
}

} // namespace
