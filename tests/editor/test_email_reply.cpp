// E-mail replies and RFQ mails of the back end, with recording connectors and a temporary output
// folder: the texts each input answers, what reaches which connector, and the box each reply ends
// with. Nothing of it writes the document.
#include "EditorFixture.h"
#include "FakeProtonApi.h"
#include "gui/backend/Email.h"
#include "object/models/InvoiceSC.h"
#include "object/models/OPOSC.h"
#include "object/models/POSC.h"
#include "object/models/QuoteItem.h"
#include "object/models/QuoteSC.h"
#include "object/models/RFQ.h"
#include "plugin/Proton.h"
#include "support/ImapFake.h"
#include "utils/Progress.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

using namespace object;
using gui::backend::DesktopMail;
using gui::backend::Email;

namespace plugin {
// A failed check names the result.
void PrintTo(const MailResult& r, std::ostream* os) {
    *os << (r ? std::string("done") : "failed: " + r.reason().toStdString());
}
} // namespace plugin

namespace {

// The fixture swaps the three mail connectors of the back end for recorders, each of which logs
// its call as one string with bars between the fields. An answer field decides whether a recorder
// reports success or a failure with that text. Replies run as tasks beside the test's own thread,
// so a test sets the answers first, starts a reply, then reads the log through calls(), which
// waits for the tasks to finish.
class EmailReply : public editortest::EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        // A skip or fatal failure in the base SetUp only leaves that function, so it has to be
        // checked here before the back end is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(m_dir.isValid());
        // The folders the back end looks in for issued PDFs point into the temporary directory, so
        // a PDF is found only when a test has put it there.
        set_setting({"issuing", "quote", "output_dir"}, m_dir.filePath("quotes"));
        set_setting({"issuing", "invoice", "output_dir"}, m_dir.filePath("invoices"));
        set_setting({"email", "template_map", "kestrow"}, QStringLiteral("https://mail.example/kestrow"));
        set_setting({"email", "sender_name"}, QStringLiteral("Sam Sender"));
        QDir().mkpath(m_dir.filePath("quotes"));
        QDir().mkpath(m_dir.filePath("invoices"));
        m_ann = stored_contact(QStringLiteral("Ann"), QStringLiteral("Alpha Air"));
        Email& e = backend().email();
        // This connector takes the subject before the address, while the Proton one below takes
        // the address first. The log keeps each connector's own order, so expected strings differ
        // in the same way.
        e.set_gmail_reply([this](const QString& s, const QString& to, const QString& pdf, utils::Progress*) {
            record(QStringLiteral("gmail|%1|%2|%3").arg(s, to, pdf));
            // The call is recorded before the throw, so a throwing connector still shows up in
            // calls().
            if (gmail_throws)
                throw std::runtime_error("connection reset");
            return gmail_answer.isEmpty() ? plugin::MailResult::done()
                                          : plugin::MailResult::failed(gmail_answer);
        });
        e.set_proton_reply([this](const QString& to, const QString& msg, const QString& s, const QString& pdf,
                                  utils::Progress&, bool one_time) {
            // Only the presence of a message text is logged, not its wording, so expectations stay
            // valid when the text changes. The last flag is logged as "once" or "again".
            record(QStringLiteral("proton|%1|%2|%3|%4|%5")
                       .arg(to, s, pdf, one_time ? "once" : "again", msg.isEmpty() ? "no text" : "text"));
            // Success is the empty list here, not an empty string; the first entry of a filled
            // list is the reason of the failure.
            return proton_answer.isEmpty() ? plugin::MailResult::done()
                                           : plugin::MailResult::failed(proton_answer.first());
        });
        e.set_desktop_mailer([this](const DesktopMail& m) {
            record(QStringLiteral("desktop|%1|%2|%3").arg(m.to, m.subject, m.attachment));
            last_body = m.body;
            return desktop_answer.isEmpty() ? plugin::MailResult::done()
                                            : plugin::MailResult::failed(desktop_answer);
        });
    }
    void TearDown() override {
        // The recorders capture this fixture, so running tasks must end before its parts go. The
        // back end may not exist when SetUp stopped early, hence the check.
        if (m_backend)
            backend().email().wait_for_tasks(30000);
        EditorTest::TearDown();
    }
    void record(const QString& call) {
        // Recorders are called from the reply tasks while the test's thread may read or clear the
        // list, so each access takes this lock.
        std::lock_guard<std::mutex> g(m_mx);
        m_calls << call;
    }
    // Returns a copy of the log once the tasks are done. The wait comes before the lock: a task
    // still running needs the same mutex in record(), and would be held up until the timeout if it
    // were taken first.
    QStringList calls() {
        backend().email().wait_for_tasks(30000);
        settle();
        std::lock_guard<std::mutex> g(m_mx);
        return m_calls;
    }
    // The customer reference matters to these tests because the reply's subject is derived from
    // it.
    std::shared_ptr<RFQ> rfq_with(const QString& ref) {
        auto rfq = new_document<RFQ>(m_ann);
        rfq->setCustomer_ref(ref);
        return rfq;
    }
    // Builds a quote that can be replied to: contact Ann unless another is given, an RFQ if there
    // is one, and a PDF on disk unless pdf is false. A null contact means Ann, so a quote without
    // a contact has to be built by hand.
    std::shared_ptr<QuoteSC> quote(const std::shared_ptr<RFQ>& rfq, const QString& our_ref, bool pdf = true,
                                   const std::shared_ptr<Contact>& contact = nullptr) {
        auto q = new_document<QuoteSC>(contact ? contact : m_ann);
        if (rfq)
            q->setRfq(rfq.get());
        q->setOur_ref(our_ref);
        if (pdf)
            write_pdf("quotes", our_ref);
        // setRfq gets a raw pointer, and callers often pass a temporary, as in
        // quote(rfq_with("..."), ...). Keeping the shared pointer here holds the RFQ alive until
        // the test ends or clears the list.
        m_keep.push_back(rfq);
        return q;
    }
    // Slashes in a reference become hyphens, as in the file names the back end looks for:
    // "Q/2024/7" is written as Q-2024-7.pdf. The reference is taken by value, so the caller's text
    // keeps its slashes.
    QString write_pdf(const QString& folder, QString our_ref) {
        our_ref.replace('/', '-');
        const QString path = m_dir.filePath(folder + "/" + our_ref + ".pdf");
        QFile f(path);
        // ASSERT_TRUE needs a function returning void, so a failed open is reported here without
        // leaving the helper.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 issued");
        return path;
    }
    // The expected path of a quote's PDF. It takes the finished file name, with hyphens and
    // extension, and cleans the path so that it compares equal to the one handed to a connector.
    QString pdf(const QString& name) { return QDir::cleanPath(m_dir.filePath("quotes/" + name)); }

    QTemporaryDir m_dir;
    std::shared_ptr<Contact> m_ann;
    std::vector<std::shared_ptr<RFQ>> m_keep;
    std::mutex m_mx;
    QStringList m_calls;
    // The body of the last mail given to the desktop recorder. It is not part of the log, so read
    // it only after calls() has waited for the task.
    QString last_body;
    // Empty means success; any other text becomes the reason of the failure. Set these before
    // starting a reply, since the recorder reads them when its task runs.
    QString gmail_answer, desktop_answer;
    QStringList proton_answer;
    bool gmail_throws = false;
};

} // namespace

// Each row checks two things: the text sendReplyEmail returns at once and the calls that follow.
// An empty answer does not by itself mean that a mail went out, since modes -1 and 3 return it too
// and reach no connector.
TEST_F(EmailReply, EachInputAnswersItsTextAndReachesOnlyItsConnector) {
    // This quote lacks both a contact and a PDF. With mode 0 the contact error must win, which
    // fixes the order of the checks; with mode -1 neither is reported.
    auto noContact = new_document<QuoteSC>(nullptr);
    noContact->setRfq(rfq_with("R-1").get());
    noContact->setOur_ref("Q-NC");
    auto badAddress = std::make_shared<Contact>();
    badAddress->setContact("Bad");
    badAddress->setEmail("bad@nodot");
    auto spaced = std::make_shared<Contact>();
    spaced->setContact("Sid");
    spaced->setEmail("  sid@acme.de \t");
    auto po = new_document<POSC>(m_ann);
    // The "VIRA-" marks are removed from the reference to form the subject: "VIRA-PO-9" becomes
    // "PO-9", and in the RFQ below both the leading and the trailing mark go, leaving "Partsbase
    // RFQ #4711".
    po->setCustomer_ref("VIRA-PO-9");
    auto invoice = new_document<InvoiceSC>(m_ann);
    // An invoice takes its subject from the customer reference of its order, where a quote uses
    // that of its RFQ.
    invoice->setPo(po.get());
    invoice->setOur_ref("I/1");
    write_pdf("invoices", "I/1");
    auto opo = new_document<OPOSC>(m_ann);
    opo->setOur_ref("O-1");
    auto rfq = rfq_with("VIRA-Partsbase RFQ #4711VIRA-");
    const QString errContact = "Error in contact: ";
    const QString errRef = "Email cannot be found because of customer reference error:";
    struct Case {
        const char* name;
        QObject* doc;
        int mode;
        QString answer; // a prefix for the two error texts with their reason
        QStringList calls;
    };
    auto q = quote(rfq, "Q/2024/7");
    auto missing = quote(rfq, "Q-MISSING", false);
    auto noRfq = quote(nullptr, "Q-NORFQ");
    // The quote starts out with Ann and a valid PDF, and only then gets the bad contact, so the
    // address is the one thing that can fail.
    auto bad = quote(rfq, "Q-BAD", true, nullptr);
    bad->setContact(badAddress.get());
    auto trimmed = quote(rfq, "Q-SP");
    trimmed->setContact(spaced.get());
    const QString qpdf = pdf("Q-2024-7.pdf");
    const QString subject = "Partsbase RFQ #4711";
    // Modes 0, 1 and 2 lead to the desktop, Gmail and Proton recorders. Rows with an empty call
    // list prove that a refused input stops before any connector; the bad address is tried in all
    // three modes because each must refuse it.
    const std::vector<Case> cases{
        {"no reply reads nothing", noContact.get(), -1, "", {}},
        {"contact first", noContact.get(), 0, errContact + "the quote has no contact", {}},
        {"quote without RFQ", noRfq.get(), 0, errRef + "the quote has no rfq", {}},
        {"outbound order", opo.get(), 0, errRef + "a opo answers no document that could be replied to", {}},
        {"missing PDF",
         missing.get(),
         0,
         "PDF file " + pdf("Q-MISSING.pdf") + " not found, did you create it?",
         {}},
        {"plain reply", q.get(), 0, "", {"desktop|ann@acme.de|" + subject + "|" + qpdf}},
        {"marketplace reply", q.get(), 1, "", {"gmail|" + subject + "|ann@acme.de|" + qpdf}},
        {"draft of a quote: once",
         q.get(),
         2,
         "",
         {"proton|ann@acme.de|" + subject + "|" + qpdf + "|once|text"}},
        {"draft of an invoice: again",
         invoice.get(),
         2,
         "",
         {"proton|ann@acme.de|PO-9|" + QDir::cleanPath(m_dir.filePath("invoices/I-1.pdf")) + "|again|text"}},
        {"other mode composes only", q.get(), 3, "", {}},
        {"bad address, plain", bad.get(), 0, "Invalid email address", {}},
        {"bad address, marketplace", bad.get(), 1, "Invalid email address", {}},
        {"bad address, draft", bad.get(), 2, "Invalid email address", {}},
        {"address trimmed", trimmed.get(), 1, "", {"gmail|" + subject + "|sid@acme.de|" + pdf("Q-SP.pdf")}},
    };
    for (const Case& c : cases) {
        {
            // Each row starts with an empty log. The previous row's calls() has already waited for
            // its tasks, so no late entry can slip into this one.
            std::lock_guard<std::mutex> g(m_mx);
            m_calls.clear();
        }
        const QString answer = backend().sendReplyEmail(c.doc, "kestrow", c.mode);
        EXPECT_EQ(answer, c.answer) << c.name;
        EXPECT_EQ(calls(), c.calls) << c.name;
    }
    EXPECT_EQ(backend().sendReplyEmail(nullptr, "", 0), "Cannot read the document: no document was given");
    EXPECT_EQ(count("SELECT count(*) FROM quote"), 0) << "no document row was written";
}

// The checks run in a fixed order: the second row has both a bad address and an empty description,
// and the description is the one reported. "sup@parts" fails because nothing after the at sign
// contains a dot.
TEST_F(EmailReply, RfqMailsAreCheckedThenHandedToTheMailProgram) {
    struct Case {
        const char* name;
        QString email, qty, desc;
        QString answer;
        QStringList calls;
    };
    const std::vector<Case> cases{
        {"quantity defaults to 1, address trimmed",
         "  sup@parts.example ",
         "",
         "Valve",
         "",
         {"desktop|sup@parts.example|RFQ PN: PN-1|"}},
        {"description checked first", "nonsense", "2", "", "Invalid description", {}},
        {"no dot after the at sign", "sup@parts", "2", "Valve", "Invalid email address", {}},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard<std::mutex> g(m_mx);
            m_calls.clear();
        }
        EXPECT_EQ(backend().sendRfqEmail("PN-1", c.email, c.qty, c.desc), c.answer) << c.name;
        EXPECT_EQ(calls(), c.calls) << c.name;
    }
    // Only the first row reaches the mailer, so the body is still that of the mail with the empty
    // quantity, and "1/ea" shows the default was filled in.
    EXPECT_TRUE(last_body.contains("1/ea")) << last_body.toStdString();
    EXPECT_TRUE(last_body.contains("Sam Sender")) << "signed with the sender name setting";
}

// The item's remarks follow rfqEmailSent: it comes only after the mail program answered, empty
// when it took the mail and with the reason (after the error box) when it failed.
TEST_F(EmailReply, RfqMailSentIsSaidOnlyAfterTheMailProgramTookIt) {
    struct Case {
        const char* name;
        QString desktop; // the mail program's answer
        bool box;
    } cases[] = {
        {"taken", "", false},
        {"mail program fails", "xdg-email: no method available for opening mailto", true},
    };
    for (const Case& c : cases) {
        // A gate for the mail program: the mailer blocks on the future until the test sets the
        // promise. The future is shared because a std::function needs a copyable callable, which a
        // plain std::future in the capture would prevent.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        backend().email().set_desktop_mailer([&, released](const DesktopMail& m) {
            released.wait();
            record(QStringLiteral("desktop|%1").arg(m.to));
            return c.desktop.isEmpty() ? plugin::MailResult::done() : plugin::MailResult::failed(c.desktop);
        });
        QSignalSpy sent(&backend(), &gui::backend::Backend::rfqEmailSent);
        const int shown = boxes().size();
        EXPECT_EQ(backend().sendRfqEmail("PN-7", " sup@parts.example", "2", "Valve"), "") << c.name;
        settle();
        // The mailer is still blocked at this point, so a signal counted here would have been sent
        // before its answer was known.
        EXPECT_EQ(sent.count(), 0) << c.name << ": nothing is said while the mail program runs";
        release.set_value();
        ASSERT_TRUE(wait_for([&] { return sent.count() == 1; }, 30000)) << c.name;
        // The signal carries the address as it was passed in, with its leading space, although the
        // mail itself goes to the trimmed one. The third value is empty on success and the reason
        // otherwise.
        EXPECT_EQ(sent.first(), (QVariantList{"PN-7", " sup@parts.example", c.desktop})) << c.name;
        if (c.box) {
            ASSERT_TRUE(wait_for([&] { return boxes().size() > shown; })) << c.name;
            EXPECT_EQ(boxes().last(), "Error | Cannot send email") << c.name;
            EXPECT_EQ(error_detail(), c.desktop) << c.name;
        } else {
            // Pending events are run first, so that a box still on its way would be counted.
            settle();
            EXPECT_EQ(boxes().size(), shown) << c.name;
        }
    }
}

// Quitting waits a bounded time for a reply whose mail server holds its answer; the reply, when
// it goes on, reaches nothing of the back end that went (no box, and its next step ends it).
TEST_F(EmailReply, QuittingWaitsABoundedTimeForAHeldReply) {
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> stepped{false}, ended{false};
    // A second Email object on the same back end, so that it can be destroyed in the middle of the
    // test while the fixture's own one stays usable for TearDown.
    auto email = std::make_unique<Email>(backend());
    email->set_proton_reply([&, released](const QString&, const QString&, const QString&, const QString&,
                                          utils::Progress& progress, bool) {
        entered.set_value();
        released.wait();
        // The step is expected to throw once the Email object is gone. The flags record which way
        // it went, and the exception is passed on so that the task ends just as it would with a
        // real connector.
        try {
            progress.inc_progress();
            stepped = true;
        } catch (...) {
            ended = true;
            throw;
        }
        return plugin::MailResult::done();
    });
    email->reply_to_proton_rfq_wrapper("ann@acme.de", "text", "RFQ 1", pdf("x.pdf"), true);
    // Destruction must begin while the task is inside the connector; without this wait the reply
    // might not have started yet and nothing would be held.
    entered.get_future().wait();
    settle();
    const int shown = boxes().size();
    const auto start = std::chrono::steady_clock::now();
    email.reset(); // as the back end does when the desktop quits
    const auto waited = std::chrono::steady_clock::now() - start;
    // The promise is still unset here, so a destructor that waited for the reply itself would
    // never return. The twenty seconds on top of the limit leave room for a slow machine.
    EXPECT_LT(waited, std::chrono::milliseconds(Email::kQuitWaitMs) + std::chrono::seconds(20))
        << "quitting is not held by the reply";
    release.set_value();
    // The connector refers to local variables of this test, so the abandoned task has to finish
    // before the function returns.
    ASSERT_TRUE(Email::wait_for_abandoned_tasks(30000));
    EXPECT_TRUE(ended) << "the reply's next step ends it";
    EXPECT_FALSE(stepped);
    settle();
    EXPECT_EQ(boxes().size(), shown) << "no box from a reply that outlived its back end";
}

// Here sendReplyEmail returns an empty text in every row, even when the connector fails, because
// the outcome is known only later. It reaches the user as a box, so the rows compare the box's
// title and, where there is one, its detail.
TEST_F(EmailReply, EachEndShowsItsBoxAndClosesTheDialog) {
    auto q = quote(rfq_with("Partsbase RFQ #1"), "Q-BOX");
    struct Case {
        const char* name;
        int mode;
        QString gmail;
        bool throws;
        QStringList proton;
        bool protonSet;
        QString desktop;
        QString box, detail;
    };
    const std::vector<Case> cases{
        {"gmail sent", 1, "", false, {}, true, "", "Success | Email sent successfully", ""},
        {"gmail reason is the text",
         1,
         "Cannot send email, not one email 0 with subject: x has been found.",
         false,
         {},
         true,
         "",
         "Error | Cannot send email, not one email 0 with subject: x has been found.",
         ""},
        {"gmail throws", 1, "", true, {}, true, "", "Error | connection reset", ""},
        // Only a draft is saved: the box does not say the mail went.
        {"proton draft saved", 2, "", false, {}, true, "", "Success | " + Email::draft_saved_text(), ""},
        {"proton reason is the detail",
         2,
         "",
         false,
         {"No email found"},
         true,
         "",
         "Error | " + Email::draft_failed_title(),
         "No email found"},
        {"no proton connector",
         2,
         "",
         false,
         {},
         false,
         "",
         "Error | " + Email::draft_failed_title(),
         Email::proton_missing_text()},
        {"mail program fails",
         0,
         "",
         false,
         {},
         true,
         "xdg-email failed",
         "Error | Cannot send email",
         "xdg-email failed"},
    };
    for (const Case& c : cases) {
        gmail_answer = c.gmail;
        gmail_throws = c.throws;
        proton_answer = c.proton;
        desktop_answer = c.desktop;
        // The connector stays removed for the rows after this one. That works because the only row
        // that follows uses mode 0; a later Proton row would have to set it again.
        if (!c.protonSet)
            backend().email().set_proton_reply({});
        const int shown = boxes().size();
        EXPECT_EQ(backend().sendReplyEmail(q.get(), "", c.mode), "") << c.name;
        ASSERT_TRUE(wait_for([&] { return boxes().size() > shown; }, 10000)) << c.name;
        EXPECT_EQ(boxes().last(), c.box) << c.name;
        // A Gmail failure puts its reason into the title and leaves the detail empty in the table,
        // so the detail is compared only where a row names one.
        if (!c.detail.isEmpty()) {
            EXPECT_EQ(error_detail(), c.detail) << c.name;
        }
        // Only the Gmail and Proton modes are checked for a progress dialog. Its closing is waited
        // for separately, since the box may appear before it.
        if (c.mode != 0) {
            ASSERT_TRUE(backend().status().progress()) << c.name;
            EXPECT_TRUE(wait_for([&] { return backend().status().progress()->closed(); }))
                << c.name << ": closed";
        }
    }
}

// The arguments must reach the program one by one, without a shell. The subject holds a shell
// substitution and the path a blank, so either would arrive changed or split if a command line
// were put together as text.
TEST_F(EmailReply, TheDesktopMailProgramGetsAnArgumentVector) {
    vxtest::FakeCommands fake;
    fake.add("xdg-email");
    DesktopMail m{"ann@acme.de", "RFQ PN: $(rm -rf /)", "Dear Ann, see the quote", "/tmp/a b.pdf"};
    EXPECT_EQ(Email::run_xdg_email(m), plugin::MailResult::done());
    // The options come first and the address last, as the one argument without a flag.
    const QStringList args{"--utf8", "--subject", m.subject,    "--body",
                           m.body,   "--attach",  m.attachment, m.to};
    // The fake logs a call as its arguments joined by the 0x1f character, which appears in none of
    // them, so the blank in "/tmp/a b.pdf" cannot pass for a boundary. The one-element list also
    // proves there was a single call.
    EXPECT_EQ(fake.calls("xdg-email"), QStringList{args.join(QChar(0x1f))});
    vxtest::FakeCommands failing;
    // Both the exit status and the line written to standard error have to appear in the reason.
    failing.add("xdg-email", 1, "echo 'no mail client' >&2");
    EXPECT_EQ(Email::run_xdg_email(m),
              plugin::MailResult::failed(
                  "The desktop mail program (xdg-email) failed (exit status 1): no mail client"));
}

// Issuing a quote through the editor with each mail mode: the fake connectors succeed, so no
// "Cannot send email" is shown (the PDF is put where issuing names it; the sheet is issued here).
TEST_F(EmailReply, IssuingWithEachModeReachesItsConnectorWithoutAnErrorBox) {
    QFile logo(m_dir.filePath("logo.png"));
    ASSERT_TRUE(logo.open(QIODevice::WriteOnly));
    QImage picture(120, 40, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    picture.save(&logo, "PNG");
    logo.close();
    set_setting({"profile", "settings", "templates_dir"}, vxtest::source_dir() + "/install/templates");
    set_setting({"profile", "tarvel", "logo"}, m_dir.filePath("logo.png"));
    auto stored = rfq_with("Partsbase RFQ #77");
    save(*stored);
    for (int mode : {0, 1, 2}) {
        // Each mode gets its own reference, so the PDFs and the log entries of the three rounds
        // cannot be confused.
        const QString ref = QStringLiteral("Q-ISS-%1").arg(mode);
        auto q = quote(stored, ref);
        q->setBill_to(m_ann.get());
        q->setShip_to(m_ann.get());
        q->setCurrency("USD");
        add_line<QuoteItem>(*q, "PN-1", "1");
        gui::backend::TransView* view = manager().create_trans_view(q, true);
        settle();
        const int shown = boxes().size();
        {
            std::lock_guard<std::mutex> g(m_mx);
            m_calls.clear();
        }
        view->issue(false, "tarvel", QString(), mode);
        // Issuing goes on after issue() returns, so the log is polled; each poll also waits for
        // the reply tasks started so far.
        ASSERT_TRUE(wait_for([&] { return !calls().isEmpty(); }, 30000))
            << "mode " << mode << ": " << boxes().join(" / ").toStdString();
        // The result is ignored on purpose: this only gives late boxes time to appear before the
        // next check. With 4 boxes shown before, mode 0 waits for a fifth and the other modes for
        // a sixth, for at most five seconds.
        wait_for([&] { return boxes().size() > shown + (mode == 0 ? 0 : 1); }, 5000);
        EXPECT_FALSE(boxes().mid(shown).join(" / ").contains("Cannot send email"))
            << "mode " << mode << ": " << boxes().mid(shown).join(" / ").toStdString();
        EXPECT_TRUE(calls().first().startsWith(mode == 0   ? "desktop|"
                                               : mode == 1 ? "gmail|"
                                                           : "proton|"))
            << calls().join(" ").toStdString();
    }
}

// The reply task holds copies of its texts: the document and its tab may go while it runs.
TEST_F(EmailReply, ADocumentClosedDuringAReplyChangesNothing) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The gate keeps the reply inside the connector until the document is gone; the recording
    // happens after the release, so it logs the texts as they are then.
    backend().email().set_gmail_reply(
        [&, released](const QString& s, const QString& to, const QString& pdf, utils::Progress*) {
            released.wait();
            record(QStringLiteral("gmail|%1|%2|%3").arg(s, to, pdf));
            return plugin::MailResult::done();
        });
    const int shown = boxes().size();
    {
        auto q = quote(rfq_with("Partsbase RFQ #9"), "Q-GONE");
        gui::backend::TransView* view = manager().create_trans_view(q, true);
        settle();
        EXPECT_EQ(backend().sendReplyEmail(q.get(), "", 1), "");
        view->clean();
        // The fixture's list would otherwise keep the RFQ alive beyond the block, and the
        // subject's source would still exist.
        m_keep.clear();
    } // the document is gone
    // Closing the tab is processed while the reply is still blocked, which is the order under
    // test.
    settle();
    release.set_value();
    // The subject, address and path are complete although the objects they came from were released
    // before the connector read them.
    EXPECT_EQ(calls(), QStringList{"gmail|Partsbase RFQ #9|ann@acme.de|" + pdf("Q-GONE.pdf")});
    ASSERT_TRUE(wait_for([&] { return boxes().size() > shown; }));
    EXPECT_EQ(boxes().last(), "Success | Email sent successfully");
}

// A Proton reply through the real connector: the customer's mail found on the Bridge's stand-in,
// the draft stored at the Proton Mail service's stand-in. The box says it is a draft and where to
// send it from; a reply that stores no draft is titled as the draft's failure, whatever it was.
TEST_F(EmailReply, AProtonReplySaysTheDraftWaitsInDraftsOrThatItCouldNotBeSaved) {
    plugintest::FakeProtonApi web("quotes@ours.example", "web-secret");
    vxtest::ImapFake bridge("quotes@ours.example", "bridge-secret");
    plugin::proton::set_bridge_imap_port(bridge.port());
    const QString old = QDir::currentPath();
    QDir::setCurrent(m_dir.path()); // the service session's file
    set_setting({"profile", "settings", "default"}, QStringLiteral("tarvel"));
    for (const auto& [key, value] :
         std::vector<std::pair<const char*, QString>>{{"quote_inbox_email_address", "quotes@ours.example"},
                                                      {"quote_from_email_address", "sales@ours.example"},
                                                      {"quote_email_password", "bridge-secret"},
                                                      {"quote_email_web_password", "web-secret"}})
        set_setting({"profile", "tarvel", key}, value);
    set_setting({"email", "proton_api_url"}, web.url());
    set_setting({"email", "proton_app_version"}, QStringLiteral("web-mail@5.0.999.999"));
    set_setting({"email", "proton_modulus_key"}, QString::fromUtf8(web.modulus_key()));
    // The back end's own connector, not the recording one of the fixture.
    backend().email().set_proton_reply([](const QString& email, const QString& message,
                                          const QString& subject, const QString& pdf,
                                          utils::Progress& progress, bool one_time) {
        return plugin::proton::send_proton_email_trans(email, message, subject, pdf, &progress, one_time);
    });
    const QString id = web.add_message("RFQ 77", "Ann", "ann@acme.de", "<p>Please quote</p>", 1741035900);
    bridge.add("INBOX", "From: Ann <ann@acme.de>\r\nTo: quotes@ours.example\r\nSubject: RFQ 77\r\n"
                        "Message-ID: <m77@acme>\r\nX-Pm-Internal-Id: " +
                            id.toUtf8() + "\r\n\r\nPlease quote.\r\n");

    struct Case {
        const char* name;
        QString rfqRef; // the customer's subject the reply looks for
        QString box;
        int drafts; // stored at the service afterwards
    };
    // The draft count is a running total: the first reply stores one, and the second row still
    // expects 1 because its subject "RFQ 404" matches no mail and must add none.
    const std::vector<Case> cases{
        {"draft saved", "RFQ 77", "Success | " + Email::draft_saved_text(), 1},
        {"no such mail", "RFQ 404", "Error | " + Email::draft_failed_title(), 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        auto q = quote(rfq_with(c.rfqRef), QStringLiteral("Q-PM-%1").arg(++n));
        const int shown = boxes().size();
        EXPECT_EQ(backend().sendReplyEmail(q.get(), "", 2), "") << c.name;
        ASSERT_TRUE(wait_for([&] { return boxes().size() > shown; }, 30000)) << c.name;
        EXPECT_EQ(boxes().last(), c.box) << c.name;
        EXPECT_FALSE(boxes().last().contains("Cannot send email")) << c.name;
        EXPECT_EQ(web.drafts().size(), c.drafts) << c.name;
    }
    EXPECT_TRUE(Email::draft_saved_text().contains("Drafts")) << "where the draft is to be sent from";
    plugin::proton::set_bridge_imap_port(1143);
    QDir::setCurrent(old);
}
