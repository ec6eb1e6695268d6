// Marketplace RFQ notifications as the browser extension posts them: through the intake server on
// 127.0.0.1, then read into a new RFQ by parseWorkFlow on the real back end and the test database.
// The details are read whatever markup the labels carry; a mail that lacks one still fills the tab
// with its lines and reference, stores what the records allow and names what is missing. Also the
// new sender's box when no marketplace sender is set, and the save of a document whose contact is
// not chosen or not stored.
#include "IntakePages.h"
#include "constants.h"
#include "gui/BackendFixture.h"
#include "gui/DialogScript.h"
#include "gui/backend/Backend.h"
#include "gui/backend/Extension.h"
#include "gui/parse/Parse.h"
#include "lib/html/HtmlDocument.h"
#include "lib/orm/Connection.h"
#include "lib/orm/Query.h"
#include "object/models/Customer.h"
#include "object/models/UserConfig.h"
#include "object/view/av_trans/AVTransView.h"
#include "object/view/model_list/ModelList.h"
#include "support/RawHttp.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"
#include "utils/BackendCommands.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>

using Extension = gui::backend::Extension;

namespace {

// Parses each string as a page of its own and hands them over together in the given order, as the
// pages of one mail. Only the details come back, so a test of the missing labels has to call the
// reader itself.
QMap<QString, QString> details_of(const QStringList& html) {
    std::vector<vx::html::Document> pages;
    for (const QString& h : html)
        pages.push_back(vx::html::Document::parse(h));
    return parse::parse_partsbase_rfq_email(pages).details;
}

} // namespace

// Table-driven: each row is one mail and the single label looked up in it. The rows fall into two
// groups, labels whose value must be found and, further down, labels shown without a value, which
// must stay blank and not borrow neighbouring text.
TEST(MarketplaceMailReader, ALabelIsReadWhateverItsMarkup) {
    struct Case {
        const char* name;
        QStringList pages;
        // The key as the details hold it: lower case and without the colon, so a mail showing "RFQ
        // #:" is looked up as "rfq #".
        const char* label;
        QString value;
    };
    // Where a label appears more than once, the first one with a value wins. In the "first value"
    // row, Company comes first with nothing behind it, then with Beta Example, then with Gamma;
    // the blank one is passed over and Beta Example is expected.
    const std::vector<Case> cases = {
        {"bold label", {"<p><b>EMAIL:</b> lee@bold.example.com</p>"}, "email", "lee@bold.example.com"},
        {"strong label, value in span and font",
         {"<p><strong>Phone:</strong> <span>+1</span> <font face=x>555 0199</font></p>"},
         "phone",
         "+1 555 0199"},
        {"bold RFQ number", {"<div><b>RFQ #:</b> 5151</div>"}, "rfq #", "5151"},
        {"no blank before the number", {"<p>RFQ#:5151</p>"}, "rfq #", "5151"},
        {"line breaks in the markup between",
         {"<p><b>Contact:</b>\n\n   Lee   Bold\n</p>"},
         "contact",
         "Lee Bold"},
        {"a <br> between", {"<div><span>Address:</span><br>2 Hangar Lane</div>"}, "address", "2 Hangar Lane"},
        {"label cell and value cell with markup",
         {"<table><tr><td><b>Company</b></td><td><span>Acme Example</span></td></tr></table>"},
         "company",
         "Acme Example"},
        {"header cell, colon outside the bold",
         {"<table><tr><th><b>City</b>:</th><td><font>Shelbyville</font></td></tr></table>"},
         "city",
         "Shelbyville"},
        {"paragraphs inside the cells",
         {"<table><tr><td><p>Country:</p></td><td><p>Freedonia</p></td></tr></table>"},
         "country",
         "Freedonia"},
        {"no-break spaces", {"<p>Phone:&nbsp;+1&nbsp;555</p>"}, "phone", "+1 555"},
        {"the first value given counts",
         {"<p>Company:</p><table><tr><td>Company:</td><td>Beta Example</td></tr></table><p>Company: "
          "Gamma</p>"},
         "company",
         "Beta Example"},
        {"the message in a second page (a Proton frame)",
         {"<p>Inbox</p>", "<div id=proton-root><p><b>Company:</b> Frame Example</p></div>"},
         "company",
         "Frame Example"},
        // A label shown without a value takes nothing from around it.
        {"empty value cell, the next row a label",
         {"<table><tr><td>Phone:</td><td> </td></tr><tr><td>RFQ #:</td><td>9</td></tr></table>"},
         "phone",
         ""},
        {"empty cell beside the label",
         {"<table><tr><td>Company:</td><td></td><td>Other</td></tr></table>"},
         "company",
         ""},
        {"the next line a label", {"<p>Phone:<br>RFQ #: 9</p>"}, "phone", ""},
        {"the next paragraph", {"<p>Phone:</p><p>Thank you for your request</p>"}, "phone", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // QMap::value also answers an empty string for an absent key, so the rows that expect ""
        // hold for a blank detail and for an absent one. The next test counts the keys to tell the
        // two apart.
        EXPECT_EQ(details_of(c.pages).value(QString::fromLatin1(c.label)), c.value);
    }
}

// Separates "not shown" from "shown but blank": only a label that does not occur as a label is
// listed as missing. In the first row Phone has no value, yet it is not expected in the list.
TEST(MarketplaceMailReader, LabelsNotShownAreListedAndGiveEmptyDetails) {
    struct Case {
        const char* name;
        QString html;
        QStringList missing;
    };
    // The labels left over when company and phone are shown. The lists are compared with their
    // order, so this must follow the reader's own label order; the full list in the last row has
    // company in front and phone just before "rfq #".
    const QStringList others{"city", "country", "address", "contact", "email", "rfq #"};
    const std::vector<Case> cases = {
        {"company and phone shown", "<p>Company: A</p><p>Phone:</p>", others},
        {"labels in the middle of a sentence are none",
         "<p>Company: A</p><p>Phone: 1</p><p>Please contact: us</p><p>Your email address</p>", others},
        {"a style is no text", "<p>Company: A</p><p>Phone: 1</p><style>p.Contact: {}</style>", others},
        {"no labels at all",
         "<p>Hello</p>",
         {"company", "city", "country", "address", "contact", "email", "phone", "rfq #"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const parse::RfqMail mail = parse::parse_partsbase_rfq_email({vx::html::Document::parse(c.html)});
        EXPECT_EQ(mail.missing, c.missing);
        // Missing labels still get a key with an empty value, so the count of keys equals the
        // count of known labels whatever the mail shows.
        EXPECT_EQ(mail.details.keys().size(), parse::rfq_mail_labels().size()) << "every label has a detail";
        for (const QString& label : c.missing)
            EXPECT_EQ(mail.details.value(label), QString()) << label.toStdString();
    }
    // A mail without a single page is an error, unlike a page without labels, which gives empty
    // details.
    EXPECT_THROW(parse::parse_partsbase_rfq_email({}), parse::ParseError);
}

namespace {

// Plays two parts: as the setting's value it marks a mail from this address as a marketplace
// notification; with the setting empty it is the plain sender that the tests expect as contact or
// supplier.
const QString kMarketSender = QStringLiteral("rfq@marketplace.example.com");

// The settings' marketplace sender; the settings store's answer ("" when written).
QString set_marketplace_sender(const QString& sender) {
    // Works on a copy of the settings. The nested email map is a copy as well, so it has to be put
    // back into cfg before the write, or the new sender would be lost.
    QVariantMap cfg = *object::get_cfg();
    QVariantMap email = cfg.value("email").toMap();
    email["marketplace_rfq_sender"] = sender;
    cfg["email"] = email;
    return object::write_cfg(cfg);
}

// A back end on the test database with a dialog script that records the boxes, and HOME in a
// folder of its own.
struct Intake {
    // Members are built in the order declared and destroyed in reverse, so the back end fixture is
    // there before the home folder is set up and outlasts it.
    guitest::BackendFixture f;
    intaketest::HomeFolder home;

    // The texts of the boxes shown so far (the transcript's "title | text" without the title).
    QStringList boxes() const {
        // The list covers the whole life of the script and keeps growing, so a test that posts
        // several mails must remember the size before each post. The text starts 3 characters
        // after the first separator: for "Note | Done" it is found at 4 and mid(7) leaves "Done".
        QStringList out;
        for (const QString& entry : gui::DialogScript::active()->transcript())
            out << entry.mid(entry.indexOf(QStringLiteral(" | ")) + 3);
        return out;
    }
    // POSTs the page as the extension does and, as the new tab's editor does, reads what the
    // server handed on into a new document of `kind`; answers the document once the reading ended.
    QObject* post(const QString& page_text, const char* kind = "rfq") {
        // Both spies must exist before the request goes out, because a QSignalSpy records only
        // what is emitted after its construction.
        QSignalSpy rfq(f.backend->backend_commands(), &utils::BackendCommands::createNewRfq);
        QSignalSpy batch(f.backend->backend_commands(), &utils::BackendCommands::createNewInboundQuote);
        // html_body is encoded twice: the pages form a JSON array, and that array is dumped to
        // text and sent as a string field. A page "Hi" thus travels as the string ["Hi"] inside
        // the outer object.
        const nlohmann::json body = {{"html_body", nlohmann::json::array({page_text.toStdString()}).dump()},
                                     {"download_file", ""},
                                     {"host", "google"},
                                     {"trans", kind}};
        // The port is asked of the running server, so the tests do not depend on a fixed number.
        const int port = int(f.backend->extension().httpd_server()->port());
        EXPECT_EQ(vxtest::RawHttp::json(port, "POST", "/", body.dump()).status, 200);
        // Either signal ends the wait, since the kind in the body decides which one comes. The
        // wait gives up after 5000 ms.
        if (!vxtest::wait_until([&] { return !rfq.isEmpty() || !batch.isEmpty(); }, 5000)) {
            // GoogleTest's ASSERT macros need a function returning void. This one returns the
            // document, so it records the failure and answers null, which callers check with
            // ASSERT_NE.
            ADD_FAILURE() << "the server handed nothing on";
            return nullptr;
        }
        // Takes the first emission of whichever signal came and its first argument, a list. Its
        // first three entries go to parseWorkFlow in the same order.
        const QVariantList payload = (rfq.isEmpty() ? batch : rfq).first().first().toList();
        QObject* doc = nullptr;
        // A batch comes straight from the back end as the document, while the other kinds come as
        // a tab that holds the document in its "trans" property. A missing tab gives a null
        // document, reported below.
        if (QString::fromLatin1(kind) == "batch") {
            doc = f.backend->createNewBatch();
        } else {
            QObject* tab = f.backend->newTrans(QString::fromLatin1(kind));
            doc = tab ? tab->property("trans").value<QObject*>() : nullptr;
        }
        if (!doc) {
            ADD_FAILURE() << "no new document";
            return nullptr;
        }
        // Set up before parseWorkFlow is called, so that an end signalled during the call itself
        // is recorded too.
        QSignalSpy finished(f.backend.get(), &gui::backend::Backend::finished);
        f.backend->parseWorkFlow(doc, payload[0].toString(), payload[1].toString(), payload[2].toString(),
                                 true);
        // The finished signal carries the name of the work that ended as its first argument, so
        // other work may signal in between without ending the wait. A timeout is recorded as a
        // failure, but the document is still returned and the caller's own checks run on it.
        EXPECT_TRUE(vxtest::wait_until(
            [&] {
                for (const auto& args : finished)
                    if (args[0].toString() == "parseWorkFlow")
                        return true;
                return false;
            },
            10000))
            << "parseWorkFlow did not finish";
        return doc;
    }
};

// Part numbers in the order of the document's records. A null pointer, or an object that is no
// AVTransView, gives an empty list, because the cast yields null for both.
QStringList pns(QObject* doc) {
    QStringList out;
    if (auto* view = dynamic_cast<object::AVTransView*>(doc))
        for (const auto& line : view->items()->records())
            out << line->property("pn").toString();
    return out;
}

// Empty when there is no document, no contact, or a contact without an address. This lets a case
// without an expected contact be compared in the same way as the others.
QString contact_email(QObject* doc) {
    QObject* contact = doc ? doc->property("contact").value<QObject*>() : nullptr;
    return contact ? contact->property("email").toString() : QString();
}

// The rows of a query of one text column, in order.
QStringList rows(const std::string& sql, const QString& param) {
    QStringList out;
    const orm::Result r = orm::exec(sql, {param.toStdString()});
    for (std::size_t i = 0; i < r.size(); ++i)
        out << r[i][0].as<QString>();
    return out;
}

// Builds the expected text from the same function the program offers for these steps, so a
// rewording there does not break the comparison. The argument false goes with a document that has
// no contact; the save test passes true for one whose contact is there but not stored.
QString no_contact_steps() {
    return QStringLiteral("The document has no contact, so it cannot be saved yet: ") +
           object::add_contact_steps(QStringLiteral("contact"), false) +
           QStringLiteral(" The lines read from the mail stay in the document.");
}

} // namespace

// Runs five mails through one back end and one database, so what earlier cases stored is still
// there for the later ones. Each case goes through post, then checks the document, the company and
// contact rows and the box, and at last tries to save.
TEST(MarketplaceMailIntake, EachNotificationFillsTheTabAndStoresWhatTheRecordsAllow) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    Intake intake;
    // Must be in place before the first post: with no marketplace sender set, the mail would be
    // taken as coming from an ordinary new sender, as the next test shows.
    ASSERT_EQ(set_marketplace_sender(kMarketSender), "");
    struct Case {
        const char* fixture;
        // A new case needs a city that no other case uses; a shared one would bring the other
        // case's company and contacts into its query results.
        QString city; // the company's city: unique to each fixture, the key of the SQL checks
        QString pn, ref, contact;
        QStringList companies; // company|city|country|address of the city
        QStringList contacts;  // contact|email|phone|company of the city's companies
        QString box;           // empty: none
        bool saves;            // the RFQ saves as it came in
    };
    // What is stored depends on what the mail lacks. No phone: company and contact are stored and
    // the RFQ saves. No company: neither is stored. No e-mail address: the company is stored
    // without a contact. The last two cannot be saved, and their box holds two paragraphs parted
    // by a blank line, the gap first and then what to do about it.
    const std::vector<Case> cases = {
        {"plain.html",
         "Springfield",
         "PL-1001",
         "Partsbase RFQ #987",
         "dana@plain.example.com",
         {"Plain Labels Aero Example|Springfield|Freedonia|1 Runway Road"},
         {"Dana Plain|dana@plain.example.com|+1 555 0100|Plain Labels Aero Example"},
         {},
         true},
        {"bold.html",
         "Shelbyville",
         "BD-2002",
         "Partsbase RFQ #5151",
         "lee@bold.example.com",
         {"Bold Labels Aero Example|Shelbyville|Freedonia|2 Hangar Lane"},
         {"Lee Bold|lee@bold.example.com|+1 555 0199|Bold Labels Aero Example"},
         {},
         true},
        {"no_phone.html",
         "Ogdenville",
         "NP-3003",
         "Partsbase RFQ #6262",
         "kim@nophone.example.com",
         {"No Phone Aero Example|Ogdenville|Freedonia|3 Apron Street"},
         {"Kim Nophone|kim@nophone.example.com||No Phone Aero Example"},
         "The marketplace mail has no phone number: the contact kim@nophone.example.com is stored without "
         "one.",
         true},
        {"blank_company.html",
         "North Haverbrook",
         "BC-4004",
         "Partsbase RFQ #7373",
         "pat@blankco.example.com",
         {},
         {},
         "The marketplace mail has no company name: the contact pat@blankco.example.com is not stored (a "
         "contact belongs to a company).\n\n" +
             Extension::new_sender_note("pat@blankco.example.com", false),
         false},
        {"no_email.html",
         "Capital City",
         "NE-5005",
         "Partsbase RFQ #8484",
         {},
         {"No Email Aero Example|Capital City|Freedonia|5 Hangar Road"},
         {},
         "The marketplace mail has no e-mail address: no contact of No Email Aero Example is stored "
         "(contacts "
         "are found by their address).\n\n" +
             no_contact_steps(),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // Boxes of earlier cases stay in the transcript. With two shown before, mid(2) further
        // down leaves only those of this case.
        const int before = intake.boxes().size();
        QObject* doc = intake.post(intaketest::page(QStringLiteral("marketplace/") + c.fixture));
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(pns(doc), QStringList{c.pn}) << "the lines are read whatever the mail lacks";
        EXPECT_EQ(doc->property("customer_ref").toString(), c.ref);
        EXPECT_EQ(contact_email(doc), c.contact);
        EXPECT_EQ(rows("SELECT company || '|' || city || '|' || country || '|' || address FROM company "
                       "WHERE city = $1",
                       c.city),
                  c.companies);
        EXPECT_EQ(
            rows("SELECT c.contact || '|' || c.email || '|' || c.phone || '|' || co.company FROM contact c "
                 "JOIN company co ON co.id = c.company_id WHERE co.city = $1",
                 c.city),
            c.contacts);
        const QStringList shown = intake.boxes().mid(before);
        // Compares the whole list, so a second box fails the case just as a wrong text does, and a
        // complete mail must show none.
        EXPECT_EQ(shown, c.box.isEmpty() ? QStringList() : QStringList{c.box})
            << shown.join("\n").toStdString();

        auto* view = dynamic_cast<object::AVTransView*>(doc);
        const QVariant saved = view->write();
        // The result of write tells a stored new document from a refused one. The query after it
        // checks the same in the table, so a result that does not match the stored rows is
        // noticed.
        EXPECT_EQ(saved.toInt(), int(c.saves ? constants::NEW : constants::INVALID))
            << view->getValidationMessage().toStdString();
        EXPECT_EQ(
            rows("SELECT r.customer_ref FROM rfq r JOIN contact c ON c.id = r.contact_id WHERE c.email = $1",
                 c.contact),
            c.saves ? QStringList{c.ref} : QStringList());
        EXPECT_EQ(pns(doc), QStringList{c.pn}) << "a refused save keeps the lines";
    }
    // Puts the setting back to empty, the state the next test asserts before it starts.
    set_marketplace_sender("");
}

// The same kind of mail without the setting: the sender itself becomes the contact, the reference
// is the mail's own title text and not a number from the labels, and the company named in the mail
// is not stored.
TEST(MarketplaceMailIntake, WithNoMarketplaceSenderSetTheBoxPointsToTheSetting) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    Intake intake;
    // The shipped settings: no marketplace sender. The page shows its sender with blanks around it.
    ASSERT_EQ(object::get_cfg()->value("email").toMap().value("marketplace_rfq_sender").toString(), "");
    const QString mail = intaketest::page(QStringLiteral("marketplace_rfq.html"));
    // Guards the fixture: if its sender had no blanks around it, the checks for the trimmed
    // address below would pass without proving anything.
    ASSERT_TRUE(mail.contains("\" rfq@marketplace.example.com \""));
    QObject* doc = intake.post(mail);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(pns(doc), QStringList{"KL-6006"});
    EXPECT_EQ(contact_email(doc), kMarketSender) << "the address without its blanks";
    EXPECT_EQ(doc->property("customer_ref").toString(), "New RFQ notification");
    const QString note = Extension::new_sender_note(kMarketSender, true);
    // Exactly one box, and its text is the note for this sender. The checks that follow look into
    // the note itself, since comparing it with its own source says nothing about its wording.
    EXPECT_EQ(intake.boxes(), QStringList{note});
    EXPECT_TRUE(note.contains("The sender rfq@marketplace.example.com is not a stored contact"));
    EXPECT_TRUE(rows("SELECT company FROM company WHERE company = $1", "Skyline Aero Example").isEmpty());

    // The box names the setting as the settings window shows it: its page and its label.
    QFile schema(vxtest::source_dir() + QStringLiteral("/install/config_schema.json"));
    // Page and label are read from the settings schema and not written out here, so renaming
    // either one there without changing the note makes this test fail.
    ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
    const nlohmann::json form = nlohmann::json::parse(schema.readAll().toStdString());
    const std::string page = form["email"]["meta"]["text"];
    const std::string label = form["email"]["schema"]["marketplace_rfq_sender"]["meta"]["text"];
    EXPECT_TRUE(note.contains(QString::fromStdString("Settings \u25b8 " + page + ", \"" + label + "\"")))
        << note.toStdString();

    // Into a batch the sender becomes each offer's supplier, also without its blanks.
    intake.f.backend->extension().set_ai_extractor([](const QString&, const QString&, utils::Progress*) {
        // Answers the same single line whatever text it is given. The line has no supplier, so the
        // supplier checked below can only have come from the mail's sender.
        return std::optional<nlohmann::ordered_json>(
            nlohmann::ordered_json::parse(R"([{"pn": "TR-1", "qty": 1}])"));
    });
    QObject* batch = intake.post(mail, "batch");
    ASSERT_NE(batch, nullptr);
    // Has to stop the test on a mismatch, because front() below is undefined on an empty list.
    ASSERT_EQ(pns(batch), QStringList{"TR-1"});
    EXPECT_EQ(dynamic_cast<object::AVTransView*>(batch)
                  ->items()
                  ->records()
                  .front()
                  ->property("supplier")
                  .toString(),
              kMarketSender);
}

namespace {} // namespace

TEST(MarketplaceMailIntake, ASaveWithoutAStoredContactSaysHowToChooseOneAndLosesNothing) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    Intake intake;
    // The new sender's RFQ, as the intake leaves it: its lines and an unsaved contact.
    QObject* doc = intake.post(intaketest::page(QStringLiteral("gmail_table.html")));
    ASSERT_NE(doc, nullptr);
    auto* rfq = dynamic_cast<object::AVTransView*>(doc);
    ASSERT_EQ(pns(doc), (QStringList{"AB-1001", "CD-2002"}));
    QString steps = object::add_contact_steps(QStringLiteral("contact"), true);
    // The steps are written to follow a colon, with a small first letter. Here they start a
    // sentence of their own, so the first letter is raised before comparing.
    steps[0] = steps[0].toUpper();
    // Compares the complete message, so the contact must be the only thing that keeps this RFQ
    // from being saved. A message has the form "field: text" and ends with a line break.
    EXPECT_EQ(rfq->getValidationMessage(),
              "contact: The contact buyer@example.com is not stored, so this document cannot be saved yet. " +
                  steps + "\n");
    EXPECT_TRUE(intake.boxes().join("\n").contains(steps))
        << "the new sender's box says it in the same words";
    EXPECT_EQ(rfq->write().toInt(), int(constants::INVALID));
    EXPECT_TRUE(
        rows("SELECT customer_ref FROM rfq WHERE customer_ref = $1", "RFQ 4711 landing gear").isEmpty());
    // The refused save must not store the contact on the side either.
    EXPECT_TRUE(rows("SELECT email FROM contact WHERE email = $1", "buyer@example.com").isEmpty());
    EXPECT_EQ(pns(doc), (QStringList{"AB-1001", "CD-2002"}));

    // Once the contact is added and chosen, the same RFQ saves with its lines.
    const auto contact =
        intaketest::stored_contact("Chosen Sender Example", "Chosen Buyer", "buyer@example.com");
    ASSERT_TRUE(contact);
    // The document is the one refused above, not a new one, so this also shows that a refusal
    // leaves it fit to be saved.
    rfq->setContact(contact.get());
    EXPECT_EQ(rfq->getValidationMessage(), "");
    EXPECT_EQ(rfq->write().toInt(), int(constants::NEW)) << rfq->getValidationMessage().toStdString();
    // Reads the lines back through the relation table in their stored order, which proves both
    // that they belong to this RFQ and that their sequence was kept. The column name is quoted
    // because ORDER is a reserved word in SQL.
    EXPECT_EQ(
        rows("SELECT i.pn FROM rfq r JOIN rfq_item_rel l ON l.rfq_id = r.id JOIN item i ON i.id = "
             "l.item_ptr_id JOIN contact c ON c.id = r.contact_id WHERE c.email = $1 ORDER BY i.\"order\"",
             "buyer@example.com"),
        (QStringList{"AB-1001", "CD-2002"}));

    // Every kind whose contact is required says it the same way, for no contact and for one that
    // is not stored; a stored contact in its place ends the contact messages.
    for (const char* kind : {"rfq", "quote", "po", "opo", "invoice", "cust_invoice", "proforma_invoice"}) {
        SCOPED_TRACE(kind);
        QObject* tab = intake.f.backend->newTrans(QString::fromLatin1(kind));
        ASSERT_NE(tab, nullptr);
        auto* view = dynamic_cast<object::AVTransView*>(tab->property("trans").value<QObject*>());
        ASSERT_NE(view, nullptr);
        const QString none = view->getValidationMessage();
        EXPECT_TRUE(none.contains("contact: No contact is chosen")) << none.toStdString();
        // Some kinds may explain the steps for the ship-to party instead of the contact, so either
        // wording is accepted here.
        EXPECT_TRUE(none.contains(object::add_contact_steps(QStringLiteral("contact"), false)) ||
                    none.contains(object::add_contact_steps(QStringLiteral("ship to"), false)))
            << none.toStdString();
        // A contact that exists only in memory: it has an address for the message to name but was
        // never written.
        auto fresh = std::make_shared<object::Contact>();
        fresh->setEmail("unsaved@example.com");
        view->setContact(fresh.get());
        const QString unsaved = view->getValidationMessage();
        EXPECT_TRUE(
            unsaved.contains("contact: The contact unsaved@example.com is not stored, so this document "
                             "cannot be saved yet. Add the contact"))
            << "the contact that is not stored is the one explained: " << unsaved.toStdString();
        // With an unstored contact set, the general "cannot be null" message must be gone for all
        // three parties, so that the user reads one explanation and not several about the same
        // gap.
        for (const char* party : {"contact", "ship to", "bill to"})
            EXPECT_FALSE(unsaved.contains(QString::fromLatin1(party) + ": This field cannot be null"))
                << unsaved.toStdString();
        EXPECT_EQ(view->write().toInt(), int(constants::INVALID));
        // Not each kind need have all three parties. The index is below 0 for a property the class
        // does not declare, and setProperty would then add a dynamic property of that name, which
        // the document's own code does not see.
        for (const char* party : {"contact", "ship_to", "bill_to"})
            if (view->metaObject()->indexOfProperty(party) >= 0)
                view->setProperty(party, QVariant::fromValue<QObject*>(contact.get()));
        const QString chosen = view->getValidationMessage();
        // Only contact messages must be gone. The document is otherwise empty, so messages about
        // other fields may remain and are not checked.
        EXPECT_FALSE(chosen.contains("contact")) << chosen.toStdString();
        view->setContact(nullptr);
    }
    EXPECT_EQ(orm::exec1("SELECT count(*)::int FROM commit")[0].as<int>(), 0) << "no document was stored";
}
