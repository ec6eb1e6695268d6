// The document manager: new documents and their views, the chain of replies with their links and
// numbers, copies, the history window's selection, opening and closing views, and the slots that
// cannot make a view.
#include "EditorFixture.h"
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

#include <QRegularExpression>
#include <QSignalSpy>

using namespace gui::backend;
using namespace object;

namespace {

class DocumentManager : public editortest::EditorTest {
protected:
    // The result is whatever the manager holds as its latest reply. When a reply fails, the
    // manager keeps the previous one, so this can return an older document and not null. Callers
    // that test failures should call replyToTrans directly.
    AVTransView* reply(const QString& type, QObject* source, bool only_copy = false) {
        backend().replyToTrans(type, source, only_copy);
        return dynamic_cast<AVTransView*>(manager().temp_selected_trans());
    }
};

// A null document, a property the document lacks and a link that is not set all come back as null.
// Tests that expect null therefore assert first that the document exists.
QObject* link_of(QObject* doc, const char* name) {
    return doc ? doc->property(name).value<QObject*>() : nullptr;
}

} // namespace

TEST_F(DocumentManager, NewTransOpensAViewOfANewNumberedDocument) {
    // The list is measured before the call so that the checks compare against the starting length
    // and do not assume an empty manager.
    const std::size_t open = manager().trans_arr().size();
    auto* view = qobject_cast<TransView*>(backend().newTrans(QStringLiteral("quote")));
    ASSERT_TRUE(view);
    ASSERT_EQ(manager().trans_arr().size(), open + 1);
    EXPECT_EQ(manager().trans_arr().back().get(), view) << "appended at the end";
    auto* quote = qobject_cast<QuoteSC*>(view->trans());
    ASSERT_TRUE(quote);
    EXPECT_FALSE(quote->record().has_pk()) << "nothing is saved";
    // The anchors make the pattern exact: Q and six digits, so Q123456 matches while Q-123456 does
    // not.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Q\\d{6}$")).match(quote->our_ref()).hasMatch())
        << quote->our_ref().toStdString();
    EXPECT_FALSE(view->fixedRelTrans());

    // The stock has no entry in trans_map, so the lookup fails before a view is made. The slot
    // turns the error into a box and a null result, with the quoted label as its detail.
    EXPECT_EQ(backend().newTrans(QStringLiteral("inventory")), nullptr);
    EXPECT_EQ(manager().trans_arr().size(), open + 1) << "trans_arr unchanged";
    EXPECT_EQ(boxes().last(), "Error | Cannot complete operation");
    EXPECT_EQ(error_detail(), "'inventory'");

    auto contact = stored_contact(QStringLiteral("Ann"));
    auto defaults = new_document<QuoteSC>(contact);
    defaults->setOur_ref(QStringLiteral("FROM-DEFAULTS"));
    add_line<QuoteItem>(*defaults, QStringLiteral("PN-1"));
    // With a default record the new document takes over its fields and its lines. Its reference
    // replaces the number just generated, so the caller's value wins.
    auto* copied = qobject_cast<TransView*>(backend().newTrans(QStringLiteral("quote"), defaults.get()));
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->document()->property("our_ref").toString(), "FROM-DEFAULTS")
        << "the default record's values come after the number";
    EXPECT_EQ(copied->document()->items()->size(), 1);
}

TEST_F(DocumentManager, RepliesFollowTheDocumentChain) {
    auto ann = stored_contact(QStringLiteral("Ann"));
    auto rfq = new_document<RFQ>(ann);
    rfq->setCustomer_ref(QStringLiteral("RFQ-1"));
    add_line<RFQItem>(*rfq, QStringLiteral("PN-1"), QStringLiteral("2"));
    add_line<RFQItem>(*rfq, QStringLiteral("PN-2"), QStringLiteral("5"));
    save(*rfq);

    // The capture has to be in place before the first reply, since the type is printed while that
    // call runs.
    vxtest::CaptureStdout out;
    AVTransView* quote = reply(QStringLiteral("quote"), rfq.get());
    ASSERT_TRUE(quote);
    EXPECT_EQ(quote->tableName(), "quote");
    // The quote takes its three contact links from the one contact of the RFQ, and the RFQ itself
    // becomes the link under its own name.
    EXPECT_EQ(link_of(quote, "bill_to"), ann.get());
    EXPECT_EQ(link_of(quote, "ship_to"), ann.get());
    EXPECT_EQ(link_of(quote, "contact"), ann.get());
    EXPECT_EQ(link_of(quote, "rfq"), rfq.get());
    EXPECT_FALSE(quote->property("our_ref").toString().isEmpty()) << "numbered";
    ASSERT_EQ(quote->items()->size(), 2);
    EXPECT_EQ(quote->items()->at(0)->property("pn").toString(), "PN-1");
    EXPECT_EQ(quote->items()->at(1)->property("qty").toString(), "5");
    // Making a reply and opening an editor for it are two separate steps. This one only leaves the
    // new document with the manager.
    EXPECT_TRUE(manager().trans_arr().empty()) << "no view until replyToTempSelectedTrans";
    EXPECT_NE(out.text().find("quote\n"), std::string::npos) << "the reply type is printed";

    // The generated number is replaced with a known one before saving, so the stored chain does
    // not depend on what the generator gave.
    quote->setProperty("our_ref", QStringLiteral("Q-1"));
    save(*quote);
    AVTransView* po = reply(QStringLiteral("po"), quote);
    ASSERT_TRUE(po);
    EXPECT_EQ(link_of(po, "quote"), quote);
    EXPECT_TRUE(po->property("customer_ref").toString().isEmpty())
        << "a quote has no customer reference to copy";
    po->setProperty("customer_ref", QStringLiteral("PO-1"));
    // The contact is wrapped as a plain QObject pointer, the same type link_of() reads back.
    po->setProperty("bill_to", QVariant::fromValue<QObject*>(ann.get()));
    po->setProperty("ship_to", QVariant::fromValue<QObject*>(ann.get()));
    save(*po);

    AVTransView* invoice = reply(QStringLiteral("invoice"), po);
    ASSERT_TRUE(invoice);
    EXPECT_EQ(link_of(invoice, "po"), po) << "an invoice of a customer PO links the PO";
    EXPECT_FALSE(invoice->property("our_ref").toString().isEmpty());
    invoice->setProperty("our_ref", QStringLiteral("INV-1"));
    invoice->setProperty("shipping", QStringLiteral("Air"));
    save(*invoice);
    AVTransView* customs = reply(QStringLiteral("cust_invoice"), invoice);
    ASSERT_TRUE(customs);
    ASSERT_TRUE(link_of(customs, "po"));
    // The two are compared by primary key and not by address, so another object standing for the
    // same stored row is accepted. The assertion before it protects the dereference of the cast.
    EXPECT_EQ(dynamic_cast<Viewtify*>(link_of(customs, "po"))->record().pk(), po->record().pk())
        << "an invoice made from an invoice takes over its PO link";

    auto opo = new_document<OPOSC>(ann);
    AVTransView* fromOpo = reply(QStringLiteral("proforma_invoice"), opo.get());
    ASSERT_TRUE(fromOpo);
    // An outbound PO is a different class from the customer PO that the "po" link is for. The
    // document is still made, just without the link.
    EXPECT_EQ(link_of(fromOpo, "po"), nullptr) << "an invoice of an outbound PO links nothing";
    // This invoice has no PO set, so there is nothing to take over, and the invoice itself must
    // not end up in the link instead.
    auto unlinked = new_document<InvoiceSC>(ann);
    AVTransView* fromUnlinked = reply(QStringLiteral("cust_invoice"), unlinked.get());
    ASSERT_TRUE(fromUnlinked);
    EXPECT_EQ(link_of(fromUnlinked, "po"), nullptr) << "none stays none";
}

TEST_F(DocumentManager, ACopyKeepsTheValuesButANumberedKindGetsANewNumber) {
    auto ann = stored_contact(QStringLiteral("Ann"));
    auto quote = new_document<QuoteSC>(ann);
    quote->setOur_ref(QStringLiteral("Q-123456"));
    quote->setBill_to(ann.get());
    add_line<QuoteItem>(*quote, QStringLiteral("PN-1"));
    // The third argument asks for a copy: the type equals the source's own, and the values are
    // carried over instead of the source being linked as the origin of a reply.
    AVTransView* copy = reply(QStringLiteral("quote"), quote.get(), true);
    ASSERT_TRUE(copy);
    // The number is the exception among the copied values. Keeping it would give two quotes the
    // same reference, which the unique check on quotes forbids.
    EXPECT_NE(copy->property("our_ref").toString(), "Q-123456") << "a copy is a document of its own";
    EXPECT_FALSE(copy->property("our_ref").toString().isEmpty());
    EXPECT_EQ(link_of(copy, "bill_to"), ann.get()) << "the values are copied";
    EXPECT_EQ(copy->items()->size(), 1);

    // Numbered per customer and the company's first quote: the number is left to the user, and
    // the copy does not keep the source's.
    set_setting({"issuing", "quote", "increment_id"}, true);
    set_setting({"issuing", "quote", "customer_unique_id"}, true);
    AVTransView* manual = reply(QStringLiteral("quote"), quote.get(), true);
    ASSERT_TRUE(manual);
    // Both parts matter here: an empty reference shows that Q-123456 was cleared and that no
    // number was made up, and the box tells the user to enter one.
    EXPECT_EQ(manual->property("our_ref").toString(), "");
    EXPECT_TRUE(boxes().last().contains(QStringLiteral("you have to manually set the id")))
        << boxes().last().toStdString();

    // An RFQ carries the customer's reference and not a number of the company's own, so a copy has
    // nothing to regenerate.
    auto rfq = new_document<RFQ>(ann);
    rfq->setCustomer_ref(QStringLiteral("KEEP"));
    AVTransView* rfqCopy = reply(QStringLiteral("rfq"), rfq.get(), true);
    ASSERT_TRUE(rfqCopy);
    EXPECT_EQ(rfqCopy->property("customer_ref").toString(), "KEEP")
        << "a kind without a number keeps its reference";
}

TEST_F(DocumentManager, AnUnknownReplyTypeChangesNothing) {
    auto ann = stored_contact(QStringLiteral("Ann"));
    auto rfq = new_document<RFQ>(ann);
    AVTransView* first = reply(QStringLiteral("quote"), rfq.get());
    ASSERT_TRUE(first);
    // The slot is called directly because reply() would return the earlier quote and hide the
    // failure.
    backend().replyToTrans(QStringLiteral("inventory"), rfq.get(), false);
    EXPECT_EQ(boxes().last(), "Error | Cannot complete operation");
    EXPECT_EQ(error_detail(), "'inventory'");
    // The label is looked up before the stored reply is replaced, so a failed request leaves the
    // manager as it was and the earlier quote can still be opened.
    EXPECT_EQ(manager().temp_selected_trans(), first) << "the previous reply stays";
    auto* view = qobject_cast<TransView*>(backend().replyToTempSelectedTrans());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->trans(), first);
    // The flag tells a reply's view from the others: views from newTrans and editSelectedTrans
    // have it false.
    EXPECT_TRUE(view->fixedRelTrans()) << "a reply editor";
}

TEST_F(DocumentManager, ViewsOpenInOrderAndCloseOnce) {
    auto ann = stored_contact(QStringLiteral("Ann"));
    auto rfq = new_document<RFQ>(ann);
    // The returned document is not needed. The call is made so that the manager has a reply to
    // open.
    reply(QStringLiteral("quote"), rfq.get());
    auto* a = qobject_cast<TransView*>(backend().replyToTempSelectedTrans());
    // Opening does not use up the stored reply, so a second call gives another view of it.
    auto* b = qobject_cast<TransView*>(backend().replyToTempSelectedTrans());
    auto* c = qobject_cast<TransView*>(backend().newTrans(QStringLiteral("rfq")));
    ASSERT_TRUE(a && b && c);
    EXPECT_NE(a, b) << "two views";
    EXPECT_EQ(a->trans(), b->trans()) << "of the same record";
    settle();
    // The first view is taken from the front, so the others must move up and keep their order: b
    // from index 1 to 0 and c from 2 to 1.
    a->clean();
    ASSERT_EQ(manager().trans_arr().size(), 2u);
    EXPECT_EQ(manager().trans_arr()[0].get(), b);
    EXPECT_EQ(manager().trans_arr()[1].get(), c);
    const QStringList logged = messages(QStringLiteral("avtrans"), vx::log::Level::INFO);
    EXPECT_TRUE(logged.contains("Deleted trans from array: "));
    manager().close(a);
    EXPECT_EQ(manager().trans_arr().size(), 2u) << "a view not in the list changes nothing";
}

TEST_F(DocumentManager, SlotsWithoutASourceAnswerNullAndSayWhy) {
    struct Case {
        const char* name;
        std::function<QObject*()> slot;
        const char* detail;
    };
    // The cases run in order on one manager. None of them selects a document, makes a reply or
    // opens a view, so the later ones still start from the empty state. A missing source is
    // explained in a sentence, while an unknown label is given just as the quoted label.
    const std::vector<Case> cases = {
        {"edit before a selection", [&] { return backend().editSelectedTrans(); }, "No document is selected"},
        {"open a reply before any", [&] { return backend().replyToTempSelectedTrans(); },
         "No reply has been made yet"},
        {"an unknown label", [&] { return backend().newTrans(QStringLiteral("batch")); }, "'batch'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.slot(), nullptr) << c.name;
        EXPECT_TRUE(manager().trans_arr().empty()) << c.name;
        EXPECT_EQ(boxes().last(), "Error | Cannot complete operation") << c.name;
        EXPECT_EQ(error_detail(), c.detail) << c.name;
    }
    // This slot returns nothing, so it does not fit the table above. Its failure shows in the box
    // detail and in the reply staying null.
    backend().replyToSelectedTrans(QStringLiteral("quote"));
    EXPECT_EQ(error_detail(), "There is no document to reply to");
    EXPECT_EQ(manager().temp_selected_trans(), nullptr);
}

TEST_F(DocumentManager, TheHistorySelectionIsTheProxysRowAndEmitsItsSignal) {
    auto ann = stored_contact(QStringLiteral("Ann"));
    // Three records are saved with C-REF last, so a selection that ignored the filter further down
    // would be likely to land on a different one.
    for (const char* ref : {"B-REF", "A-REF", "C-REF"}) {
        auto rfq = new_document<RFQ>(ann);
        rfq->setCustomer_ref(QString::fromLatin1(ref));
        save(*rfq);
    }
    gui::SortProxyModel* rfqs = tables().record_table_proxy(QStringLiteral("rfq"));
    QSignalSpy changed(&backend(), &Backend::selectedTransChanged);
    // The records are stored, but the table has not been loaded yet, so the proxy has no rows and
    // row 0 is out of range. That must neither select anything nor emit the signal.
    backend().setSelectedTrans(rfqs, 0);
    EXPECT_EQ(changed.count(), 0) << "an empty table selects nothing";
    EXPECT_EQ(backend().selectedTrans(), nullptr);

    tables().load(QStringLiteral("rfq"));
    settle();
    ASSERT_EQ(rfqs->rowCount(), 3);
    // Filtering leaves C-REF as row 0 of the proxy, while the table behind it still holds three
    // records. The row number has to be mapped through the proxy to reach the right one.
    rfqs->filter_data(QStringLiteral("C-REF"), QStringLiteral("customer_ref"));
    backend().setSelectedTrans(rfqs, 0);
    ASSERT_EQ(changed.count(), 1);
    ASSERT_TRUE(backend().selectedTrans());
    EXPECT_EQ(backend().selectedTrans()->property("customer_ref").toString(), "C-REF")
        << "the record of the proxy's row, not of the table's first row";
    // Viewing emits the same signal again although the selection is unchanged, so listeners must
    // cope with repeats.
    backend().viewSelectedTrans();
    EXPECT_EQ(changed.count(), 2);

    auto* view = qobject_cast<TransView*>(backend().editSelectedTrans());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->trans(), backend().selectedTrans());
    EXPECT_FALSE(view->fixedRelTrans());
    backend().replyToSelectedTrans(QStringLiteral("quote"));
    ASSERT_TRUE(manager().temp_selected_trans());
    // Replying to the selection works on the very object that selectedTrans() returns, so the link
    // is compared by address.
    EXPECT_EQ(link_of(manager().temp_selected_trans(), "rfq"), backend().selectedTrans());
    EXPECT_TRUE(messages(QStringLiteral("avtrans")).contains("Replying to selected Trans"));

    auto* imported = qobject_cast<TransView*>(backend().createNewTransForImporting());
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->document()->tableName(), "rfq");
    EXPECT_EQ(manager().trans_for_import_arr().size(), 1u);
    // The one view counted here is the editor opened from the selection. The reply made after it
    // has no view, and the import view goes to its own list.
    EXPECT_EQ(manager().trans_arr().size(), 1u) << "the import window's view is kept apart";
}
