// The intake's readers and extraction over fixture pages, and parseWorkFlow end to end: the
// page is read on a worker, the boxes land in the dialog script's transcript and the document
// gets contact, reference and lines.
#include "IntakePages.h"
#include "constants.h"
#include "gui/BackendFixture.h"
#include "gui/DialogScript.h"
#include "gui/backend/Backend.h"
#include "gui/backend/DBObjectManager.h"
#include "gui/backend/Extension.h"
#include "gui/backend/Status.h"
#include "gui/backend/intake/ItemExtraction.h"
#include "gui/backend/intake/MailReaders.h"
#include "gui/models/SortProxyModel.h"
#include "lib/orm/Connection.h"
#include "lib/orm/Query.h"
#include "object/models/Customer.h"
#include "object/models/InventoryItem.h"
#include "object/models/UserConfig.h"
#include "object/view/av_trans/AVTransView.h"
#include "object/view/model_list/ModelList.h"
#include "plugin/MorvaneAPI.h"
#include "support/FakeEngine.h"
#include "support/RawHttp.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"
#include "utils/BackendCommands.h"
#include "utils/OnThread.h"
#include "utils/Progress.h"
#include "utils/Worker.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>

namespace intake = gui::backend::intake;

namespace {

using intaketest::page;

// The order of the names is the order of the pages, and the Proton reader depends on it: the
// mail's page comes first, its frame second. An empty list gives no pages, which the readers
// answer with their "No page" error.
intake::Pages pages_of(const QStringList& names) {
    intake::Pages out;
    for (const QString& n : names)
        out.push_back(vx::html::Document::parse(page(n)));
    return out;
}

} // namespace

TEST(PageIntakeReaders, SubjectBodyAndSenderOfEachHost) {
    // The Proton reader leaves email_body.txt in the current directory, so the test moves into a
    // temporary one and finds the file there by its bare name.
    QTemporaryDir work;
    const QString here = QDir::currentPath();
    QDir::setCurrent(work.path());
    struct Case {
        const char* host;
        QStringList pages;
        QString subject;
        // No value and an empty text are different results: the web reader's row expects an empty
        // sender, while the Proton page without an address at the end of the test expects none.
        std::optional<QString> sender;
        QString body_start; // the body's stripped text starts with it
        QString error;      // non-empty: the reader fails with this in its text
    };
    const QStringList generic{QStringLiteral("quotes@quoting-app.example.com")};
    const std::vector<Case> cases = {
        {"google", {"gmail_table.html"}, "RFQ 4711 landing gear", "buyer@example.com", "Dear sales", {}},
        {"google", {"gmail_list.html"}, "Legacy thread subject", "list@example.com", "AB-1001", {}},
        {"google", {"gmail_noheading.html"}, {}, {}, {}, "thread heading"},
        {"google", {}, {}, {}, {}, "No page"},
        {"proton",
         {"proton_page.html", "proton_frame.html"},
         "Quote request 77",
         "seller@example.com",
         "Hello",
         {}},
        {"proton",
         {"proton_generic_page.html", "proton_frame.html"},
         "Quote via app",
         "supplier@example.com",
         "Hello",
         {}},
        {"proton", {"proton_page.html"}, {}, {}, {}, "frame was not posted"},
        {"proton", {"proton_page.html", "gmail_list.html"}, {}, {}, {}, "proton-root"},
        {"proton", {"gmail_list.html", "proton_frame.html"}, {}, {}, {}, "data-subject"},
        {"partsbaseBasket", {"gmail_list.html"}, "", "", "Legacy thread subject", {}},
        {"partsbaseBasket", {}, {}, {}, {}, "No page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + c.pages.join(",").toStdString());
        const intake::Pages pages = pages_of(c.pages);
        // Each row is checked both ways. A reader that succeeds where an error is expected fails
        // at the "no error" check, and one that throws where a mail is expected fails in the
        // handler, because that row's error text is empty.
        try {
            const QString host = QString::fromLatin1(c.host);
            // Any host but google and proton goes to the web reader, here the basket rows. It
            // takes the same gmail_list.html as the google reader but gives it no subject and an
            // empty sender.
            const intake::MailPage m = host == "google"   ? intake::google_parser(pages)
                                       : host == "proton" ? intake::proton_parser(pages, generic)
                                                          : intake::web_parser(pages);
            EXPECT_TRUE(c.error.isEmpty()) << "no error";
            EXPECT_EQ(m.subject, c.subject);
            EXPECT_EQ(m.sender, c.sender);
            // The pieces are joined with a blank before the comparison, so the expected start does
            // not depend on how the markup splits the text.
            EXPECT_TRUE(intake::stripped_pieces(m.body).join(' ').startsWith(c.body_start))
                << intake::stripped_pieces(m.body).join(' ').toStdString();
            if (host == "proton") {
                // body_text runs the pieces together without a blank, "Helloteam", unlike the
                // joined pieces above, which only have to start with "Hello".
                EXPECT_TRUE(m.body_text.startsWith("Helloteam")) << m.body_text.toStdString();
                // The file must hold exactly the text the reader answered, so it is compared with
                // body_text and not with a fixed string.
                QFile trace(QStringLiteral("email_body.txt"));
                ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
                EXPECT_EQ(QString::fromUtf8(trace.readAll()), m.body_text);
                // Masking with the two read bits leaves 0 only if neither the group nor others may
                // read the mail's text; the owner's bits do not matter.
                EXPECT_EQ(trace.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
            }
        } catch (const intake::ReaderError& e) {
            EXPECT_FALSE(c.error.isEmpty()) << e.what();
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(c.error)) << e.what();
        }
    }
    // A Proton page without an address element: no sender, subject and body as usual.
    {
        // The page is written out here because it needs a subject attribute and nothing else; the
        // frame is the usual fixture, so only the sender can differ from the rows above.
        intake::Pages pages;
        pages.push_back(vx::html::Document::parse(QStringLiteral("<iframe data-subject='S'></iframe>")));
        pages.push_back(vx::html::Document::parse(page("proton_frame.html")));
        const intake::MailPage m = intake::proton_parser(pages, generic);
        EXPECT_EQ(m.subject, "S");
        EXPECT_FALSE(m.sender.has_value());
        EXPECT_TRUE(m.body_text.startsWith("Helloteam"));
    }
    // The old directory is restored while the temporary one still exists; that one is removed when
    // the test's locals are destroyed.
    QDir::setCurrent(here);
}

// A table counts as a candidate when the first row starts with two td cells that both have a
// non-empty style and visible text. The rows take these conditions away one at a time: th instead
// of td, a missing or empty style, a cell with only blanks, a single cell, no row at all.
TEST(PageIntakeExtraction, TheStyleTestPicksTheOneItemTable) {
    struct Case {
        const char* name;
        QString html;
        int candidates;
    };
    // The first row passes the style test; the second has no styles, as only the first row is
    // looked at for them.
    const QString styled =
        "<tr><td style='a'>P/N</td><td style='b'>Qty</td></tr><tr><td>X1</td><td>1</td></tr>";
    // Nesting is the subtle part. A layout table whose own first row is styled counts beside the
    // item table inside it, which gives 2. When the item table sits inside the first styled cell
    // the result is 1, although the outer row has two styled cells as well.
    const std::vector<Case> cases = {
        {"one styled table", "<table>" + styled + "</table>", 1},
        {"two styled tables", "<table>" + styled + "</table><table>" + styled + "</table>", 2},
        {"layout table around the item table",
         "<table><tr><td style='x'>Head</td><td style='y'>More</td></tr><tr><td><table>" + styled +
             "</table></td></tr></table>",
         2},
        {"first cell holds the item table",
         "<table><tr><td style='x'><table>" + styled + "</table></td><td style='y'>t</td></tr></table>", 1},
        {"header cells only", "<table><tr><th style='a'>P/N</th><th style='b'>Qty</th></tr></table>", 0},
        {"second cell unstyled", "<table><tr><td style='a'>P/N</td><td>Qty</td></tr></table>", 0},
        {"second cell blank", "<table><tr><td style='a'>P/N</td><td style='b'> &nbsp; </td></tr></table>", 0},
        {"one cell", "<table><tr><td style='a'>P/N</td></tr></table>", 0},
        {"empty style", "<table><tr><td style=''>P/N</td><td style=''>Q</td></tr></table>", 0},
        {"no rows", "<table></table>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vx::html::Document doc = vx::html::Document::parse(c.html);
        EXPECT_EQ(int(intake::find_table_with_estimated_td_and_style(doc).size()), c.candidates);
        // The number of candidates decides the outcome: 0 gives no table, 1 gives that table, and
        // 2 is an error, because choosing one of them could fill the document with the wrong
        // lines.
        if (c.candidates > 1)
            EXPECT_THROW(intake::find_av_items_table(doc), parse::ParseError);
        else
            EXPECT_EQ(intake::find_av_items_table(doc).has_value(), c.candidates == 1);
    }
}

TEST(PageIntakeExtraction, CellAndListTexts) {
    const vx::html::Document cell = vx::html::Document::parse(QStringLiteral(
        "<table><tr><td id=c> Pump\\n<b>unit</b>\n\t&nbsp;big <!-- note --> </td></tr></table>"));
    EXPECT_EQ(intake::item_cell_text(cell.find(QStringLiteral("td"))), "Pump unit big");
    struct Case {
        QString html;
        QString text;
    };
    // Each text comes with a blank before it, and the label "Alt Part No:" is cut out while the
    // blank after it stays, hence the two blanks before AB-2. A paragraph of blanks adds nothing,
    // and the contents of style and script are left out.
    const std::vector<Case> cases = {
        {"<p>AB-1</p><p>Alt Part No: AB-2</p>", " AB-1  AB-2"},
        {"<p> </p>", ""},
        {"<p>\u00e9t\u00e9 X-1</p><style>p{}</style><script>x()</script>", " \u00e9t\u00e9 X-1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(intake::list_text(vx::html::Document::parse(c.html)), c.text) << c.html.toStdString();
}

namespace {

// Drives one backend through the page workflow. A test gets a document, passes it to run with
// posted pages and then looks at the document, at the returned map and at the boxes. The
// transcript keeps growing over several runs, so a test that runs more than once takes its size
// beforehand and looks only at what was added.
struct Flow {
    guitest::BackendFixture f;
    intaketest::HomeFolder home;

    // Turns fixture names into the text the extension would post. The order is kept, which matters
    // for Proton's page and frame.
    static QString posted(const QStringList& names) {
        QStringList texts;
        for (const QString& n : names)
            texts << page(n);
        return posted_texts(texts);
    }
    // The posted body of page texts.
    static QString posted_texts(const QStringList& texts) {
        // The workflow takes a JSON array of strings, one for each page; the "data not texts" row
        // shows that an array of numbers is refused.
        nlohmann::json arr = nlohmann::json::array();
        for (const QString& t : texts)
            arr.push_back(t.toStdString());
        return QString::fromStdString(arr.dump());
    }
    // Runs the workflow and answers its end ({lines, error}).
    QVariantMap run(QObject* doc, const QString& data, const QString& host, const QString& file = {},
                    bool remove_items = true) {
        // The spy exists before the call, so an end that comes at once is recorded too.
        QSignalSpy spy(f.backend.get(), &gui::backend::Backend::finished);
        f.backend->parseWorkFlow(doc, data, file, host, remove_items);
        // Each wait runs the event loop for at most 100 ms, which lets the worker's results reach
        // this thread. A hundred rounds limit the wait to about ten seconds.
        for (int i = 0; i < 100 && spy.isEmpty(); ++i)
            spy.wait(100);
        // The signal carries the name of the finished call first and its result second, so the
        // result is taken by name.
        for (const auto& args : spy)
            if (args[0].toString() == "parseWorkFlow")
                return args[1].toMap();
        // The fatal assertions of the test library work only in functions that return nothing, so
        // the failure is recorded and an empty map returned; the caller then reads 0 lines and no
        // error from it.
        ADD_FAILURE() << "parseWorkFlow did not finish";
        return {};
    }
    // The whole transcript of the script in force, from its beginning.
    QStringList boxes() const { return gui::DialogScript::active()->transcript(); }
    // POSTs the pages over a socket as the extension does; answers the payload that the server
    // hands on by `signal` (empty when none came).
    template <class Signal>
    QVariantList post_over_socket(Signal signal, const QStringList& pages, const char* host,
                                  const char* trans) {
        // The spy is connected before the request goes out, as the signal may be emitted before
        // the reply has been read.
        QSignalSpy handed(f.backend->backend_commands(), signal);
        const nlohmann::json body = {{"html_body", posted(pages).toStdString()},
                                     {"download_file", ""},
                                     {"host", host},
                                     {"trans", trans}};
        const int port = int(f.backend->extension().httpd_server()->port());
        EXPECT_EQ(vxtest::RawHttp::json(port, "POST", "/", body.dump()).status, 200);
        // The reply only says that the request was taken. The signal is waited for separately, for
        // up to five seconds.
        if (!vxtest::wait_until([&] { return !handed.isEmpty(); }, 5000))
            return {};
        // The signal's one argument is itself a list: the posted pages first, the download's file
        // name second, then the host or the kind, depending on the signal.
        return handed.first().first().toList();
    }
    // A new RFQ as the editor holds it (the tab's view-model keeps the document).
    QObject* new_rfq() {
        // The pointer is borrowed from the tab's view-model and is null when no tab came, so tests
        // check it before they use it.
        QObject* view = f.backend->newTrans(QStringLiteral("rfq"));
        return view ? view->property("trans").value<QObject*>() : nullptr;
    }
    // The document's one line, OLD-1, there before a page is read into it.
    static void add_old_line(QObject* doc) {
        // Documents are passed around as QObject, and their lines are reached only through this
        // cast. Another kind of object is left untouched.
        auto* view = dynamic_cast<object::AVTransView*>(doc);
        if (!view)
            return;
        // The record comes from the list's own model, so it has the line class of the document at
        // hand. That lets the same helper serve an RFQ and an inventory batch.
        auto old = view->items()->db_model().create();
        old->setProperty("pn", "OLD-1");
        view->items()->append(old);
    }
    QObject* new_rfq_with_old_line() {
        QObject* doc = new_rfq();
        add_old_line(doc);
        return doc;
    }
};

// The boxes but the note on a sender who is no stored contact.
QStringList without_sender_note(const QStringList& boxes) {
    // The note comes in addition to a row's real outcome whenever the sender is not in the
    // database. Left in, it would fail each row that expects no box.
    QStringList out;
    for (const QString& b : boxes)
        if (!b.contains("is not a stored contact"))
            out << b;
    return out;
}

// Reads the lines in the list's order, so a comparison with it checks the order as well as the
// contents.
QStringList pns(QObject* doc) {
    QStringList out;
    auto* view = dynamic_cast<object::AVTransView*>(doc);
    // This text matches no expected list, so a failed cast shows up as a readable difference and
    // not as an empty document.
    if (!view)
        return {QStringLiteral("no document")};
    for (const auto& line : view->items()->records())
        out << line->property("pn").toString();
    return out;
}

} // namespace

// The columns show how far a call got. A failure while the page is read leaves the reference and
// contact empty; a failure in the line step leaves both filled in. In either case OLD-1 stays,
// while success replaces it.
TEST(PageIntakeFlow, PostedPagesFillTheDocumentOrShowTheirBox) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    struct Case {
        const char* name;
        QString data;
        QString host;
        QString file;
        // The lines afterwards. The calls use the default of removing the old items, so OLD-1 in
        // this column means that the removal did not happen, because no new lines could be read.
        QStringList lines;
        QString ref;
        QString contact;
        QString box; // empty: none
    };
    // A hundred thousand nested elements, none of them closed. The page has to end in the ordinary
    // parsing box and not exhaust the stack.
    const QString deep = QString::fromStdString(
        nlohmann::json::array({(QString("<div>").repeated(100000)).toStdString()}).dump());
    // The Gmail fixture with its item table twice: no table is the item table.
    QString two_tables = page("gmail_table.html");
    // The 8 is the length of the closing tag, so the end lies just behind it. The piece between
    // both positions is one whole table, and its copy goes in directly after the original.
    const int from = two_tables.indexOf("<table>"), to = two_tables.indexOf("</table>") + 8;
    two_tables.insert(to, two_tables.mid(from, to - from));
    const std::vector<Case> cases = {
        {"gmail table",
         Flow::posted({"gmail_table.html"}),
         "google",
         {},
         {"AB-1001", "CD-2002"},
         "RFQ 4711 landing gear",
         "buyer@example.com",
         {}},
        {"gmail text list",
         Flow::posted({"gmail_list.html"}),
         "google",
         {},
         {"AB-1001"},
         "Legacy thread subject",
         "list@example.com",
         {}},
        {"proton",
         Flow::posted({"proton_page.html", "proton_frame.html"}),
         "proton",
         {},
         {"EF-3003"},
         "Quote request 77",
         "seller@example.com",
         {}},
        {"unknown host",
         Flow::posted({"gmail_table.html"}),
         "yahoo",
         {},
         {"OLD-1"},
         {},
         {},
         "Cannot read email due to error in parsing email"},
        {"data not JSON",
         "<html>",
         "google",
         {},
         {"OLD-1"},
         {},
         {},
         "Cannot read email due to error in parsing email"},
        {"data not texts", "[1, 2]", "google", {}, {"OLD-1"}, {}, {}, "not a text"},
        {"deep page",
         deep,
         "google",
         {},
         {"OLD-1"},
         {},
         {},
         "Cannot read email due to error in parsing email"},
        {"reader failure",
         Flow::posted({"gmail_noheading.html"}),
         "google",
         {},
         {"OLD-1"},
         {},
         {},
         "thread heading"},
        {"missing download",
         Flow::posted({"gmail_table.html"}),
         "google",
         "quote.pdf",
         {"OLD-1"},
         "RFQ 4711 landing gear",
         "buyer@example.com",
         "Error in reading html page due to below error."},
        {"download outside",
         Flow::posted({"gmail_table.html"}),
         "google",
         "../../etc/passwd",
         {"OLD-1"},
         "RFQ 4711 landing gear",
         "buyer@example.com",
         "passwd"},
        {"two styled tables over existing lines",
         Flow::posted_texts({two_tables}),
         "google",
         {},
         {"OLD-1"},
         "RFQ 4711 landing gear",
         "buyer@example.com",
         "count is bigger than one"},
        {"pdf in Downloads",
         Flow::posted({"gmail_table.html"}),
         "google",
         "rfq lines.pdf",
         {"MS20470AD4-6", "NAS1149F0363P", "AN960C10L"},
         "RFQ 4711 landing gear",
         "buyer@example.com",
         {}},
        {"download linked out",
         Flow::posted({"gmail_table.html"}),
         "google",
         "linked.pdf",
         {"OLD-1"},
         "RFQ 4711 landing gear",
         "buyer@example.com",
         "linked.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row has its own backend and home folder, so no document, box or file in Downloads
        // carries over from the row before.
        Flow flow;
        // A link in Downloads to a file outside it is not read.
        QFile::link(vxtest::fixture("intake/gmail_table.html"), flow.home.filePath("Downloads/linked.pdf"));
        // The file name contains a blank, as names of downloads often do, and must be found as it
        // was posted.
        QFile::copy(vxtest::fixture("editor/rfq lines.pdf"), flow.home.filePath("Downloads/rfq lines.pdf"));
        QObject* doc = flow.new_rfq_with_old_line();
        ASSERT_NE(doc, nullptr);
        // The file goes last although the table lists it before the host's results: run takes
        // data, host and file in that order.
        const QVariantMap end = flow.run(doc, c.data, c.host, c.file);
        EXPECT_EQ(pns(doc), c.lines);
        EXPECT_EQ(doc->property("customer_ref").toString(), c.ref);
        QObject* contact = doc->property("contact").value<QObject*>();
        EXPECT_EQ(contact ? contact->property("email").toString() : QString(), c.contact);
        // The sender note is dropped first; what remains is the outcome the row describes.
        const QStringList shown = without_sender_note(flow.boxes());
        if (c.box.isEmpty()) {
            EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
            // The reported count equals the document's whole length only because the old line was
            // removed; with the items kept it would count just the new ones.
            EXPECT_EQ(end.value("lines").toInt(), c.lines.size());
        } else {
            // Checked before the text, because some rows expect words that stand only in the
            // returned error. The box itself must have been shown for them too.
            ASSERT_FALSE(shown.isEmpty());
            // The box's title in the transcript, the reason as the call's error.
            EXPECT_TRUE((shown.join("\n") + end.value("error").toString()).contains(c.box))
                << shown.join("\n").toStdString() << " / " << end.value("error").toString().toStdString();
        }
    }
}

// The last argument of run is false here, so the old line is kept and the two lines of the page go
// behind it.
TEST(PageIntakeFlow, LinesKeptByTheCallFollowTheExistingOnesInOrder) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    Flow flow;
    QObject* doc = flow.new_rfq_with_old_line();
    ASSERT_NE(doc, nullptr);
    auto* view = dynamic_cast<object::AVTransView*>(doc);
    const QVariantMap end = flow.run(doc, Flow::posted({"gmail_table.html"}), "google", {}, false);
    // Two lines were read, although the document then holds three.
    EXPECT_EQ(end.value("lines").toInt(), 2);
    EXPECT_EQ(pns(doc), (QStringList{"OLD-1", "AB-1001", "CD-2002"}));
    // The order numbers continue from the existing line: OLD-1 has 1, so the new lines get 2 and
    // 3. Starting again at 1 would mix old and new lines when they are sorted by this number.
    QStringList orders;
    for (const auto& line : view->items()->records())
        orders << line->property("order").toString();
    EXPECT_EQ(orders, (QStringList{"1", "2", "3"}));
}

// The contact and reference are set before the lines are tried. For a kind that cannot take lines
// the call therefore ends with an error but leaves the first two in the document.
TEST(PageIntakeFlow, AKindWithoutLineClassGetsContactAndReferenceAndTheLineBox) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    Flow flow;
    QObject* tab = flow.f.backend->newTrans(QStringLiteral("opo"));
    ASSERT_NE(tab, nullptr);
    QObject* doc = tab->property("trans").value<QObject*>();
    ASSERT_NE(doc, nullptr);
    const QVariantMap end = flow.run(doc, Flow::posted({"gmail_table.html"}), "google");
    EXPECT_TRUE(end.value("error").toString().contains("have no item lines"))
        << end.value("error").toString().toStdString();
    EXPECT_TRUE(flow.boxes().join("\n").contains("Error in reading html page due to below error."))
        << flow.boxes().join("\n").toStdString();
    EXPECT_EQ(doc->property("customer_ref").toString(), "RFQ 4711 landing gear");
    QObject* contact = doc->property("contact").value<QObject*>();
    EXPECT_EQ(contact ? contact->property("email").toString() : QString(), "buyer@example.com");
}

// For a batch the lines come from the extractor callback and not from the item table. The first
// run has one that answers two offers, the second has none, and both use the same batch.
TEST(PageIntakeFlow, ABatchTakesTheExtractorsOffers) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    Flow flow;
    QString seen;
    // The callback stores the text it was given so that the test can look at it after run has
    // returned, when the extraction is over. The offers are uneven on purpose: one has a price
    // written as text, the other has none.
    flow.f.backend->extension().set_ai_extractor(
        [&seen](const QString& text, const QString&, utils::Progress*) {
            seen = text;
            return std::optional<nlohmann::ordered_json>(nlohmann::ordered_json::parse(
                R"([{"pn": "GH-4004", "qty": 3, "price": "12.50"}, {"pn": "IJ-5005", "qty": 1}])"));
        });
    QObject* batch = flow.f.backend->createNewBatch();
    ASSERT_NE(batch, nullptr);
    const QVariantMap end =
        flow.run(batch, Flow::posted({"proton_page.html", "proton_frame.html"}), "proton");
    EXPECT_EQ(end.value("lines").toInt(), 2) << end.value("error").toString().toStdString();
    EXPECT_EQ(pns(batch), (QStringList{"GH-4004", "IJ-5005"}));
    // The extractor receives the frame's markup with its tags, not the stripped text, so the table
    // structure is still there for it to use.
    EXPECT_TRUE(seen.contains("proton-root") && seen.contains("<td")) << seen.toStdString();
    // Neither offer names a supplier, so each line takes the mail's sender.
    for (const auto& line : dynamic_cast<object::AVTransView*>(batch)->items()->records())
        EXPECT_EQ(line->property("supplier").toString(), "seller@example.com");
    // Checked without filtering: a batch must not even get the note on an unknown sender.
    EXPECT_TRUE(flow.boxes().isEmpty()) << flow.boxes().join("\n").toStdString();

    // No extractor: the line step's box, the lines as they were.
    flow.f.backend->extension().set_ai_extractor({});
    const QVariantMap failed =
        flow.run(batch, Flow::posted({"proton_page.html", "proton_frame.html"}), "proton");
    // The old items were to be removed in this run too. They are still there, so the removal waits
    // until new lines have been obtained.
    EXPECT_EQ(pns(batch), (QStringList{"GH-4004", "IJ-5005"}));
    EXPECT_TRUE(flow.boxes().join("\n").contains("Error in reading html page due to below error."));
    EXPECT_EQ(failed.value("error").toString(), "No AI extraction is set up");
}

// The cancel is pressed from inside the extractor, which fixes the moment: the service has been
// asked, but its offer has not been returned yet.
TEST(PageIntakeFlow, ACancelDuringTheExtractionLeavesTheBatchAsItWas) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    Flow flow;
    gui::backend::Backend& b = *flow.f.backend;
    QObject* batch = b.createNewBatch();
    ASSERT_NE(batch, nullptr);
    Flow::add_old_line(batch);
    // Taken before the run, so the check at the end also notices a row that was written and does
    // not appear in the batch.
    const int rows = orm::exec1("SELECT count(*)::int FROM inventory_item_rel")[0].as<int>();
    bool asked = false;
    b.extension().set_ai_extractor([&](const QString&, const QString&, utils::Progress* progress) {
        asked = true;
        // The user presses Cancel while the service is asked.
        EXPECT_TRUE(utils::run_on_thread_of(&b, [&b] {
            auto display = b.status().progress();
            // Cancel sets the state the worker looks at, and the signal tells the display's
            // listeners; the button does both.
            display->progress()->cancel();
            emit display->progress()->canceled();
        }));
        // The first progress step after the cancel. Whatever happens to it, the offer returned
        // below must not reach the batch.
        progress->inc_progress();
        return std::optional<nlohmann::ordered_json>(nlohmann::ordered_json::parse(R"([{"pn": "ZZ-1"}])"));
    });
    const QVariantMap end =
        flow.run(batch, Flow::posted({"proton_page.html", "proton_frame.html"}), "proton");
    // Without this check the test could pass on an error that came before the extractor was
    // called.
    EXPECT_TRUE(asked);
    EXPECT_EQ(end.value("error").toString(), "Operation aborted by user");
    EXPECT_EQ(end.value("lines").toInt(), 0);
    EXPECT_EQ(pns(batch), QStringList{"OLD-1"}) << "the lines stay, also with remove_items";
    EXPECT_TRUE(flow.boxes().join("\n").contains("Error in reading html page due to below error."))
        << flow.boxes().join("\n").toStdString();
    EXPECT_EQ(orm::exec1("SELECT count(*)::int FROM inventory_item_rel")[0].as<int>(), rows);
}

// Follows a basket the whole way: posted over the socket, read into a new batch, saved, and then
// compared with the rows in the database. The lines of one basket belong to two suppliers.
TEST(PageIntakeFlow, APostedBasketFillsABatchThatSavesEachGroupsSupplier) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    Flow flow;
    // The extension posts the basket as that kind; the server hands it on with the basket's host.
    const QVariantList payload =
        flow.post_over_socket(&utils::BackendCommands::createNewInboundQuote, {"basket.html"},
                              "www.partsbase.example.com", "partsbaseBasket");
    // This signal hands on three values, and the last is the posted kind, not the web address that
    // was sent as the host. The workflow gets it as its host below.
    ASSERT_EQ(payload.size(), 3);
    EXPECT_EQ(payload[2].toString(), "partsbaseBasket");
    // The home tab's part: a new batch in the inventory window, read from the page.
    QObject* batch = flow.f.backend->createNewBatch();
    ASSERT_NE(batch, nullptr);
    // The payload holds pages, file and host, but run takes the file after the host, hence the
    // order 0, 2, 1.
    const QVariantMap end =
        flow.run(batch, payload[0].toString(), payload[2].toString(), payload[1].toString());
    EXPECT_EQ(end.value("lines").toInt(), 3) << end.value("error").toString().toStdString();
    EXPECT_TRUE(flow.boxes().isEmpty()) << flow.boxes().join("\n").toStdString();
    EXPECT_EQ(pns(batch), (QStringList{"BK-1101", "BK-1102", "BK-2201"}));
    // The basket names a supplier for each group of lines and no single sender, so there is nobody
    // to make the batch's contact.
    EXPECT_EQ(batch->property("contact").value<QObject*>(), nullptr) << "a batch gets no contact";
    auto* view = dynamic_cast<object::AVTransView*>(batch);
    // Saving must answer NEW, the result for a document stored for the first time; otherwise the
    // validation message tells why it was refused.
    EXPECT_EQ(view->write().toInt(), int(constants::NEW)) << view->getValidationMessage().toStdString();
    // Part number and description are in the item table, supplier, remarks and quantity in the
    // table that refers to it. The name pattern keeps other rows out, and sorting by part number
    // gives the order of the expected list.
    const orm::Result rows =
        orm::exec("SELECT i.pn, r.supplier, r.remarks, r.qty, i.\"desc\" FROM inventory_item_rel r "
                  "JOIN item i ON i.id = r.item_ptr_id WHERE i.pn LIKE 'BK-%' ORDER BY i.pn");
    // The basket reader drops line breaks and double blanks from its cells.
    struct Row {
        const char *pn, *supplier, *qty, *desc;
    };
    // The quantities are texts because the column is read as one. "ACTUATORASSY" had a line break
    // between its words, which is removed with nothing in its place; "SEAL KIT" keeps its single
    // blank.
    const std::vector<Row> want = {{"BK-1101", "Acme Aero Example", "2", "ACTUATORASSY"},
                                   {"BK-1102", "Acme Aero Example", "10", "SEAL KIT"},
                                   {"BK-2201", "Borealis Parts Example", "1", "STARTER"}};
    // Fatal, because the loop below reads the rows by the expected list's index.
    ASSERT_EQ(rows.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].pn);
        EXPECT_EQ(rows[i][0].as<std::string>(), want[i].pn);
        EXPECT_EQ(rows[i][1].as<std::string>(), want[i].supplier) << "the group's supplier";
        EXPECT_EQ(rows[i][2].as<std::string>(), "Partsbase Basket");
        EXPECT_EQ(rows[i][3].as<std::string>(), want[i].qty);
        EXPECT_EQ(rows[i][4].as<std::string>(), want[i].desc);
    }
}

namespace {

// The settings' marketplace sender; the settings store's answer ("" when written).
QString set_marketplace_sender(const QString& sender) {
    // Works on a copy of all settings and changes one value, so the others are written back as
    // they were. The inner map is a copy as well and must be put back into the outer one, or the
    // change would be lost.
    QVariantMap cfg = *object::get_cfg();
    QVariantMap email = cfg.value("email").toMap();
    email["marketplace_rfq_sender"] = sender;
    cfg["email"] = email;
    return object::write_cfg(cfg);
}

// The posted marketplace mail, naming another company and another buyer's mailbox.
QString marketplace_mail(const QString& company, const QString& mailbox) {
    QString mail = page("marketplace_rfq.html");
    mail.replace("Skyline Aero Example", company).replace("dana@", mailbox + "@");
    return Flow::posted_texts({mail});
}

// Counts the records whose field has exactly this value. Any model name but "company" counts
// contacts.
int stored(const char* model, const QString& field, const QString& value) {
    if (QString::fromLatin1(model) == "company")
        return int(orm::fetch<object::Company>(orm::objects<object::Company>().filter(field, value)).size());
    return int(orm::fetch<object::Contact>(orm::objects<object::Contact>().filter(field, value)).size());
}

} // namespace

// The rows run one after another against the same database and build on each other, so their order
// matters. The first creates the company and its contact, the second must find both, and the later
// ones add addresses or leave out details.
TEST(PageIntakeMarketplace, TheRequestingCompanyAndContactAreStoredOnce) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    Flow flow;
    // The posted mail is treated as a marketplace request only while its sender is set here, so
    // the test cannot go on if the setting was not written.
    ASSERT_EQ(set_marketplace_sender("rfq@marketplace.example.com"), "");
    const QString company = "Skyline Aero Example";
    // The fixture mail, with texts replaced for the later posts.
    struct Case {
        const char* name;
        // Pairs of a text in the fixture and its replacement, applied in the order given.
        std::vector<std::pair<QString, QString>> edits;
        QString ref;
        QString contact; // the document's contact address
        // Totals after the row, not additions by it. The lee address is stored by the third row,
        // so that count is 0 before it and stays 1 in all later rows.
        int companies, danas, lees;
        QString box;               // empty: none; else the box names the missing detail (the lines are in)
        // The statement must give one row with one text column. Joining the columns with bars
        // makes empty values visible: "Dana Buyer||Skyline Aero Example" has a blank phone in the
        // middle.
        const char* sql = nullptr; // a stored row's text afterwards ("|" between columns)
        QString row{};
    };
    // The label stays and its value goes. That is accepted without a box, unlike the row where the
    // whole paragraph is missing: there the contact is stored too, but a box says that it has no
    // phone number.
    const QString blank_phone = "<p>Phone:</p>";
    const std::vector<Case> cases = {
        {"new company and contact", {}, "Partsbase RFQ #987", "dana@skyline.example.com", 1, 1, 0, {}},
        {"the same mail again", {}, "Partsbase RFQ #987", "dana@skyline.example.com", 1, 1, 0, {}},
        {"known company, new address",
         {{"dana@skyline.example.com", "lee@skyline.example.com"}},
         "Partsbase RFQ #987",
         "lee@skyline.example.com",
         1,
         1,
         1,
         {}},
        {"blank phone",
         {{"<p>Phone: +1 555 0100</p>", blank_phone}, {"dana@", "kim@"}},
         "Partsbase RFQ #987",
         "kim@skyline.example.com",
         1,
         1,
         1,
         {},
         "SELECT c.contact || '|' || c.phone || '|' || co.company FROM contact c JOIN company co "
         "ON co.id = c.company_id WHERE c.email = 'kim@skyline.example.com'",
         "Dana Buyer||Skyline Aero Example"},
        {"blank phone in a table cell, new company with a blank city and address",
         {{"<p>Phone: +1 555 0100</p>", "<table><tr><td>Phone:</td><td> </td></tr></table>"},
          {"<td>Springfield</td>", "<td></td>"},
          {"<td>1 Runway Road</td>", "<td>&nbsp;</td>"},
          {"Skyline Aero Example", "Blank Details Aero Example"},
          {"dana@", "pat@"}},
         "Partsbase RFQ #987",
         "pat@skyline.example.com",
         1,
         1,
         1,
         {},
         "SELECT co.city || '|' || co.address || '|' || co.country || '|' || c.phone FROM contact c "
         "JOIN company co ON co.id = c.company_id WHERE c.email = 'pat@skyline.example.com'",
         "||Freedonia|"},
        {"blank reference",
         {{"<p>RFQ #: 987</p>", "<p>RFQ #:</p>"}},
         "Partsbase RFQ #",
         "dana@skyline.example.com",
         1,
         1,
         1,
         {}},
        {"no phone label",
         {{"<p>Phone: +1 555 0100</p>", ""}, {"dana@", "nophone@"}},
         "Partsbase RFQ #987",
         "nophone@skyline.example.com",
         1,
         1,
         1,
         "The marketplace mail has no phone number: the contact nophone@skyline.example.com is stored "
         "without one.",
         "SELECT c.contact || '|' || c.phone FROM contact c WHERE c.email = 'nophone@skyline.example.com'",
         "Dana Buyer|"},
        {"blank company",
         {{"<td>Skyline Aero Example</td>", "<td></td>"}, {"dana@", "nobody@"}},
         "Partsbase RFQ #987",
         "nobody@skyline.example.com",
         1,
         1,
         1,
         "The marketplace mail has no company name: the contact nobody@skyline.example.com is not stored",
         "SELECT count(*)::text FROM contact WHERE email = 'nobody@skyline.example.com'",
         "0"},
        {"bad address",
         {{"dana@skyline.example.com", "dana at skyline"}},
         "Partsbase RFQ #987",
         {},
         1,
         1,
         1,
         "The marketplace mail has no e-mail address (\"dana at skyline\" is none): no contact of Skyline "
         "Aero Example is stored"},
    };
    // Keys of contact and reference already saved. The second row repeats the first one's key and
    // is not saved again; the row with the blank reference uses the same contact but "Partsbase
    // RFQ #" as its reference, so it is a new key and is saved.
    QSet<QString> saved;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString mail = page("marketplace_rfq.html");
        for (const auto& [from, to] : c.edits) {
            // Replacing a text that does not occur does nothing, and the row would then quietly
            // test the unedited mail. This check shows when the fixture and the table no longer
            // match.
            EXPECT_TRUE(mail.contains(from)) << from.toStdString();
            mail.replace(from, to);
        }
        QObject* doc = flow.new_rfq();
        // One backend serves all rows, so the boxes of earlier rows are still in the transcript
        // and have to be skipped.
        const int before = flow.boxes().size();
        const QVariantMap end = flow.run(
            doc, QString::fromStdString(nlohmann::json::array({mail.toStdString()}).dump()), "google");
        EXPECT_EQ(doc->property("customer_ref").toString(), c.ref);
        QObject* contact = doc->property("contact").value<QObject*>();
        EXPECT_EQ(contact ? contact->property("email").toString() : QString(), c.contact);
        // Always asks for the original company, also in the row that posts another name: that row
        // must not add to or rename it.
        EXPECT_EQ(stored("company", "_company", company), c.companies);
        EXPECT_EQ(stored("contact", "_email", "dana@skyline.example.com"), c.danas);
        EXPECT_EQ(stored("contact", "_email", "lee@skyline.example.com"), c.lees);
        if (c.sql) {
            const orm::Result row = orm::exec(c.sql);
            // Fatal, because the next line reads the first row.
            ASSERT_EQ(row.size(), 1u) << c.sql;
            EXPECT_EQ(row[0][0].as<QString>(), c.row);
        }
        const QStringList shown = flow.boxes().mid(before);
        if (c.box.isEmpty()) {
            EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
            EXPECT_EQ(pns(doc), QStringList{"KL-6006"});
            // The stored contact makes the document one that saves (once per contact and
            // reference: a second RFQ of both is refused as a duplicate).
            if (!saved.contains(c.contact + c.ref)) {
                saved.insert(c.contact + c.ref);
                auto* view = dynamic_cast<object::AVTransView*>(doc);
                EXPECT_EQ(view->write().toInt(), int(constants::NEW))
                    << view->getValidationMessage().toStdString();
            }
        } else {
            EXPECT_TRUE(shown.join("\n").contains(c.box)) << shown.join("\n").toStdString();
            // A missing customer detail must not cost the user the lines, so they are expected in
            // these rows as well.
            EXPECT_EQ(pns(doc), QStringList{"KL-6006"}) << "the lines are read all the same";
            EXPECT_EQ(end.value("lines").toInt(), 1);
        }
    }
    // The setting is stored, so it is emptied again for whatever runs next.
    set_marketplace_sender("");
}

namespace {

// Waits until the background work has ended and every call it queued for the GUI thread has run:
// the boxes it shows after its progress display are then in the transcript.
void settle_background() {
    // First the workers: while one is active it can still queue calls, so posting the marker
    // earlier could let it overtake a box.
    EXPECT_TRUE(vxtest::wait_until([] { return utils::default_executor().activeThreadCount() == 0; }, 20000))
        << "the background work ends";
    // The marker goes into the queue behind the calls already waiting there, so once it has run
    // they have run too.
    bool reached = false;
    // The queued connection is essential. The default would run the function at once on this
    // thread, ahead of everything that is still waiting.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(vxtest::wait_until([&] { return reached; }, 10000)) << "the queued calls run";
}

// Supplier and quantity are fixed, so two offers with the same part number and price are the same
// offer. The price is a variant so that a row can pass a text that is no number.
QVariant offer(const QString& pn, const QVariant& price, const QString& delivery = QStringLiteral("TBD")) {
    return QVariantMap{
        {"pn", pn}, {"price", price}, {"supplier", "s@example.com"}, {"qty", 1}, {"delivery", delivery}};
}

// The stored offers of a part number: how many, and the delivery and remarks of the newest.
struct StoredOffers {
    int count = 0;
    QString delivery, remarks;
};
// The highest id comes first, so the first row is the newest offer. Without rows the count is 0
// and both texts are empty.
StoredOffers stored_offers(const QString& pn) {
    const orm::Result r = orm::exec("SELECT r.delivery, r.remarks FROM inventory_item_rel r JOIN item i "
                                    "ON i.id = r.item_ptr_id WHERE i.pn = $1 ORDER BY r.id DESC",
                                    {pn.toStdString()});
    StoredOffers out;
    out.count = int(r.size());
    if (!r.empty()) {
        out.delivery = r[0][0].as<QString>();
        out.remarks = r[0][1].as<QString>();
    }
    return out;
}

// Emits new_ads_parsed and waits until its progress display has closed; answers the boxes shown.
QStringList store_offers(Flow& flow, const QVariantList& offers) {
    gui::backend::Backend& b = *flow.f.backend;
    const int before = flow.boxes().size();
    // Kept for comparison: an earlier call's display may still be set, and an empty list of offers
    // opens no new one. Waiting is needed only for a display that was not there before.
    const auto display_before = b.status().progress();
    emit b.new_ads_parsed(offers);
    // Read directly after the signal, which counts on the display being opened while the signal is
    // handled.
    const auto display = b.status().progress();
    if (display && display != display_before) {
        EXPECT_TRUE(vxtest::wait_until([&] { return display->closed(); }, 10000));
    }
    settle_background(); // the box follows the display's end
    return flow.boxes().mid(before);
}

} // namespace

// The rows share one database and one backend, and each starts from what the earlier ones stored.
// MN-7001 is created by the second row and is then the known offer for the next three.
TEST(PageIntakeOffers, OffersAreStoredOnAWorkerAndCounted) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    Flow flow;
    gui::backend::Backend& b = *flow.f.backend;
    // An unsaved inventory record handed over as it is.
    auto record = std::make_shared<object::InventoryItem>();
    record->setPn("MN-7007");
    record->setPrice("3");
    record->setSupplier("s@example.com");
    // One known offer alone gives no box, but five of them give "0 out of 5 items created"; this
    // list is for the second case.
    QVariantList five_same;
    for (int i = 0; i < 5; ++i)
        five_same << offer("MN-7001", "10", "2 weeks");
    struct Case {
        const char* name;
        QVariantList offers;
        // The first number counts created rows and the second the offers handed over. Of two
        // identical new offers the second meets the row of the first, hence "1 out of 2"; an offer
        // that fails is named separately and does not stop the others.
        QString box;      // empty: none
        QString lookup;   // a part number whose inventory is looked up first (the temporary table)
        QString pn;       // the part number whose rows are counted
        int stored;       // its rows afterwards
        // A known offer is not stored again, but its delivery is updated: the same MN-7001 goes
        // from "TBD" to "2 weeks" while its count stays 1.
        QString delivery; // empty: not checked
        // There is no table until the first look-up, so the rows before it expect -1. The look-up
        // finds nothing stored, two offers then make 2 rows, also for the part number that was not
        // looked up, and the unsaved record makes 3.
        int table_rows;   // the temporary table's rows afterwards (-1: no table)
    };
    const std::vector<Case> cases = {
        {"empty list", {}, {}, {}, "MN-7001", 0, {}, -1},
        {"one new offer before any lookup",
         {offer("MN-7001", "10")},
         "1 out of 1 items created",
         {},
         "MN-7001",
         1,
         "TBD",
         -1},
        {"the same offer again", {offer("MN-7001", "10")}, {}, {}, "MN-7001", 1, "TBD", -1},
        {"the same offer with a new delivery",
         {offer("MN-7001", "10", "2 weeks")},
         {},
         {},
         "MN-7001",
         1,
         "2 weeks",
         -1},
        {"five offers, none new", five_same, "0 out of 5 items created", {}, "MN-7001", 1, "2 weeks", -1},
        {"two identical new offers",
         {offer("MN-7002", "5"), offer("MN-7002", "5")},
         "1 out of 2 items created",
         {},
         "MN-7002",
         1,
         {},
         -1},
        {"one failing offer",
         {offer("MN-7003", "7"), offer("MN-7004", "not a price")},
         "1 out of 2 items created; 1 could not be stored",
         {},
         "MN-7004",
         0,
         {},
         -1},
        {"with the temporary table",
         {offer("MN-7005", "8"), offer("MN-7006", "9")},
         "2 out of 2 items created",
         "MN-7005",
         "MN-7006",
         1,
         {},
         2},
        {"an unsaved inventory record",
         {QVariant::fromValue<QObject*>(record.get())},
         "1 out of 1 items created",
         {},
         "MN-7007",
         1,
         {},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.lookup.isEmpty()) {
            auto* looked = qobject_cast<gui::SortProxyModel*>(b.getAVItemInventoryList(c.lookup));
            // Fatal, because the wait below uses the model.
            ASSERT_NE(looked, nullptr);
            // The look-up's read ends before the offers come, as it does for a user.
            ASSERT_TRUE(vxtest::wait_until([&] { return !looked->loading(); }, 10000));
        }
        const QStringList shown = store_offers(flow, c.offers);
        if (c.box.isEmpty())
            EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
        else
            EXPECT_TRUE(shown.join("\n").contains(c.box)) << shown.join("\n").toStdString();
        const StoredOffers rows = stored_offers(c.pn);
        EXPECT_EQ(rows.count, c.stored);
        // The remarks are read from the newest row, so there is something to compare only if the
        // part number has one.
        if (rows.count > 0) {
            EXPECT_EQ(rows.remarks, "Inserted by AI");
        }
        if (!c.delivery.isEmpty()) {
            EXPECT_EQ(rows.delivery, c.delivery);
        }
        // Null until a look-up has created the table, and asked for again in each row because it
        // can appear in between.
        gui::SortProxyModel* table = b.db_object_manager().temp_inventory_table();
        EXPECT_EQ(table ? table->rowCount() : -1, c.table_rows);
    }
}

// The cancel has to come while an offer is being stored. A database lock stops the third one at a
// known point, so the result does not depend on timing.
TEST(PageIntakeOffers, ACancelKeepsWhatWasStoredAndShowsNoCount) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    Flow flow;
    gui::backend::Backend& b = *flow.f.backend;
    // The third offer's row waits for a lock the test holds, so the cancel comes while it is stored.
    orm::exec("CREATE FUNCTION test_hold() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
              "IF NEW.pn = 'CX-3' THEN PERFORM pg_advisory_xact_lock(4242); END IF; RETURN NEW; END $$");
    // Runs before each insert into item, but the function waits only for CX-3; the first two
    // offers pass without delay.
    orm::exec("CREATE TRIGGER test_hold BEFORE INSERT ON item FOR EACH ROW EXECUTE FUNCTION test_hold()");
    // This lock belongs to the test's connection and stays until it is released by hand. The
    // trigger asks for the same key on the worker's connection and has to wait there. It must be
    // taken before the offers are handed over.
    orm::exec("SELECT pg_advisory_lock(4242)");
    QVariantList offers;
    for (int i = 1; i <= 5; ++i)
        offers << offer(QStringLiteral("CX-%1").arg(i), "4");
    const int before = flow.boxes().size();
    emit b.new_ads_parsed(offers);
    const auto display = b.status().progress();
    ASSERT_TRUE(display);
    // Looks for a request with this key that has not been granted, in this database only, as the
    // view lists the locks of the whole server. One such entry means that the third insert has
    // been reached and is waiting.
    const bool waiting = vxtest::wait_until(
        [] {
            return orm::exec1("SELECT count(*)::int FROM pg_locks l JOIN pg_database d ON d.oid = l.database "
                              "WHERE l.locktype = 'advisory' AND l.objid = 4242 AND NOT l.granted "
                              "AND d.datname = current_database()")[0]
                       .as<int>() > 0;
        },
        10000);
    display->progress()->cancel(); // what the Cancel button does
    emit display->progress()->canceled();
    // Released before the result of the wait is checked: a fatal check returns from the test, and
    // the worker would otherwise stay blocked on the lock.
    orm::exec("SELECT pg_advisory_unlock(4242)");
    ASSERT_TRUE(waiting) << "the third offer did not reach its store";
    EXPECT_TRUE(vxtest::wait_until([&] { return display->closed(); }, 10000));
    settle_background();
    int stored = 0;
    for (int i = 1; i <= 5; ++i)
        stored += stored_offers(QStringLiteral("CX-%1").arg(i)).count;
    // CX-1 and CX-2 were finished, and CX-3 was already under way and is completed once the lock
    // is free. The cancel takes effect before CX-4, so the last two are not stored.
    EXPECT_EQ(stored, 3) << "the offers stored before the cancel stay";
    const QStringList shown = flow.boxes().mid(before);
    // After a cancel there must be no count, although three offers were in fact created.
    EXPECT_FALSE(shown.join("\n").contains("items created")) << shown.join("\n").toStdString();
    // The trigger goes first, because the function cannot be dropped while a trigger uses it.
    orm::exec("DROP TRIGGER test_hold ON item");
    orm::exec("DROP FUNCTION test_hold()");
}

// Three pages are started without waiting in between. Each result has to reach the document it was
// started for, and two mails that name the same new company may create it only once.
TEST(PageIntakeFlow, TwoPostsAtOnceEachFillTheirOwnDocument) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    Flow flow;
    ASSERT_EQ(set_marketplace_sender("rfq@marketplace.example.com"), "");
    QObject* a = flow.new_rfq();
    QObject* b = flow.new_rfq();
    QObject* c = flow.new_rfq();
    // One spy collects the ends of all three calls, so it is set up before the first.
    QSignalSpy spy(flow.f.backend.get(), &gui::backend::Backend::finished);
    flow.f.backend->parseWorkFlow(a, marketplace_mail("Twin Post Aero Example", "twin1"), {}, "google");
    flow.f.backend->parseWorkFlow(b, marketplace_mail("Twin Post Aero Example", "twin2"), {}, "google");
    flow.f.backend->parseWorkFlow(c, Flow::posted({"gmail_table.html"}), {}, "google");
    // The calls may end in any order, so the test waits for their number and then looks at each
    // document.
    ASSERT_TRUE(vxtest::wait_until([&] { return spy.size() >= 3; }, 10000));
    EXPECT_EQ(pns(a), QStringList{"KL-6006"});
    EXPECT_EQ(pns(b), QStringList{"KL-6006"});
    EXPECT_EQ(pns(c), (QStringList{"AB-1001", "CD-2002"}));
    // Company and buyer are the same in both mails; only the address shows which mail reached
    // which document.
    EXPECT_EQ(a->property("contact").value<QObject*>()->property("email").toString(),
              "twin1@skyline.example.com");
    EXPECT_EQ(b->property("contact").value<QObject*>()->property("email").toString(),
              "twin2@skyline.example.com");
    EXPECT_EQ(stored("company", "_company", "Twin Post Aero Example"), 1) << "one company row for both mails";
    set_marketplace_sender("");
}

// The document is destroyed after its page was handed over and before the result comes back. The
// call must still report its end, and it must not store the customer of a document that no longer
// exists.
TEST(PageIntakeFlow, ADocumentClosedWhileItsPageIsReadGetsNothing) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    Flow flow;
    ASSERT_EQ(set_marketplace_sender("rfq@marketplace.example.com"), "");
    // The editor tab holds the document; closing the tab lets both go.
    QObject* tab = flow.f.backend->newTrans(QStringLiteral("rfq"));
    ASSERT_NE(tab, nullptr);
    // Turns null by itself when the document is destroyed, which is how the test sees that this
    // has happened.
    QPointer<QObject> doc = tab->property("trans").value<QObject*>();
    ASSERT_TRUE(doc);
    QSignalSpy spy(flow.f.backend.get(), &gui::backend::Backend::finished);
    flow.f.backend->parseWorkFlow(doc, marketplace_mail("Closed Tab Aero Example", "closed"), {}, "google");
    // Called by name, because the tab is known here only as a QObject.
    QMetaObject::invokeMethod(tab, "clean");
    // Objects marked for deletion go only when this event is delivered. Sending this one type, and
    // no other, removes the document now while results queued by the worker keep waiting, so the
    // close surely comes first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(doc.isNull()) << "the closed tab's document is gone";
    // The end is still announced for a closed document; a caller that waits for it would otherwise
    // wait in vain.
    ASSERT_TRUE(vxtest::wait_until([&] { return !spy.isEmpty(); }, 10000));
    EXPECT_EQ(spy.first()[0].toString(), "parseWorkFlow");
    EXPECT_EQ(spy.first()[1].toMap().value("error").toString(), "The document was closed");
    // The mail names a new company and a new address, so a count of 0 for both shows that storing
    // the customer depends on the document still being there.
    EXPECT_EQ(stored("company", "_company", "Closed Tab Aero Example"), 0) << "nothing is created";
    EXPECT_EQ(stored("contact", "_email", "closed@skyline.example.com"), 0);
    EXPECT_TRUE(flow.boxes().isEmpty()) << flow.boxes().join("\n").toStdString();
    set_marketplace_sender("");
}

TEST(PageIntakeFlow, APagePostedOverTheSocketFillsTheNewRfq) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    Flow flow;
    // The sender is a stored contact: the document takes it and can be saved.
    ASSERT_TRUE(intaketest::stored_contact("Socket Buyer Example", "Buyer", "buyer@example.com"));
    const QVariantList payload =
        flow.post_over_socket(&utils::BackendCommands::createNewRfq, {"gmail_table.html"}, "google", "rfq");
    // The home tab's part: a new RFQ tab, whose editor reads the page into its document.
    ASSERT_EQ(payload.size(), 4);
    // For an RFQ the signal hands on four values: pages, file, host and kind. The kind comes last
    // here, while the basket's signal has it in third place.
    EXPECT_EQ(payload[3].toString(), "rfq");
    QObject* doc = flow.new_rfq();
    const QVariantMap end =
        flow.run(doc, payload[0].toString(), payload[2].toString(), payload[1].toString());
    EXPECT_EQ(end.value("lines").toInt(), 2) << end.value("error").toString().toStdString();
    EXPECT_EQ(pns(doc), (QStringList{"AB-1001", "CD-2002"}));
    EXPECT_EQ(doc->property("customer_ref").toString(), "RFQ 4711 landing gear");
    // Saved, the document's lines are rows.
    auto* view = dynamic_cast<object::AVTransView*>(doc);
    // The sender's stored contact is what lets this document be saved without a further step.
    EXPECT_EQ(view->write().toInt(), 0) << view->getValidationMessage().toStdString();
    EXPECT_EQ(stored("contact", "_email", "buyer@example.com"), 1) << "no second contact for the sender";
}

// Follows a document with an unknown sender to its end: the box, the refused save, the contact
// added by the user, the successful save, and the release of the provisional contact. A second
// document then takes the other way out, by closing its tab.
TEST(PageIntakeFlow, ASenderWhoIsNoContactIsNamedAndTheLinesWaitForTheContact) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    Flow flow;
    gui::backend::Backend& b = *flow.f.backend;
    const QVariantList payload =
        flow.post_over_socket(&utils::BackendCommands::createNewRfq, {"gmail_table.html"}, "google", "rfq");
    ASSERT_EQ(payload.size(), 4);
    QObject* tab = b.newTrans(QStringLiteral("rfq"));
    ASSERT_NE(tab, nullptr);
    QPointer<QObject> doc = tab->property("trans").value<QObject*>();
    const QVariantMap end =
        flow.run(doc, payload[0].toString(), payload[2].toString(), payload[1].toString());
    EXPECT_EQ(end.value("lines").toInt(), 2) << end.value("error").toString().toStdString();
    // The box names the address and the way to add it; the lines and reference are there.
    EXPECT_EQ(flow.boxes().size(), 1) << flow.boxes().join("\n").toStdString();
    // The expected text comes from the function that makes the note, so a change of wording does
    // not break the test; only the place to go, "Customers", is fixed here.
    const QString note = flow.boxes().join("\n");
    EXPECT_TRUE(note.contains(gui::backend::Extension::new_sender_note("buyer@example.com", true)))
        << note.toStdString();
    EXPECT_TRUE(note.contains("Customers")) << note.toStdString();
    EXPECT_EQ(pns(doc), (QStringList{"AB-1001", "CD-2002"}));
    EXPECT_EQ(doc->property("customer_ref").toString(), "RFQ 4711 landing gear");
    QObject* held = doc->property("contact").value<QObject*>();
    // The document shows a contact with the sender's address although none is stored. That object
    // is kept alive by the extension, which the held count below makes visible.
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->property("email").toString(), "buyer@example.com");
    EXPECT_EQ(b.extension().held_count(), 1);

    // Saved as it is, the document is refused and nothing is stored; the lines stay.
    auto* view = dynamic_cast<object::AVTransView*>(doc.data());
    // The provisional contact is not enough for saving, and the attempt must store neither it nor
    // part of the RFQ.
    EXPECT_EQ(view->write().toInt(), int(constants::INVALID));
    // A function and not a number, as the count is needed before and after the successful save.
    const auto rfqs = [] { return orm::exec1("SELECT count(*)::int FROM rfq")[0].as<int>(); };
    EXPECT_EQ(rfqs(), 0);
    EXPECT_EQ(stored("contact", "_email", "buyer@example.com"), 0);
    // A refused save must leave the document as it was, or the user would lose the lines that were
    // read.
    EXPECT_EQ(pns(doc), (QStringList{"AB-1001", "CD-2002"}));

    // The user adds the contact as the box says and chooses it: the document saves with its lines.
    const auto contact = intaketest::stored_contact("New Sender Example", "Buyer", "buyer@example.com");
    ASSERT_TRUE(contact);
    // The document gets a plain pointer, so the owner above has to stay in scope while the
    // document uses the contact.
    view->setContact(contact.get());
    EXPECT_EQ(view->write().toInt(), int(constants::NEW)) << view->getValidationMessage().toStdString();
    EXPECT_EQ(rfqs(), 1);
    // The column has the name of an SQL keyword and needs the quotes. Sorting by it shows that the
    // lines were saved in the order of the page.
    const orm::Result lines =
        orm::exec("SELECT i.pn FROM rfq_item_rel r JOIN item i ON i.id = r.item_ptr_id ORDER BY i.\"order\"");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0][0].as<QString>(), "AB-1001");
    EXPECT_EQ(lines[1][0].as<QString>(), "CD-2002");
    // Saved: the contact held for it is let go.
    EXPECT_TRUE(vxtest::wait_until([&] { return b.extension().held_count() == 0; }, 10000));

    // A second page into a new document holds its contact until the tab is closed.
    QObject* tab2 = b.newTrans(QStringLiteral("rfq"));
    // Nobody stores this sender and the document is not saved, so only closing the tab can end the
    // hold.
    QPointer<QObject> doc2 = tab2->property("trans").value<QObject*>();
    flow.run(doc2, Flow::posted({"gmail_list.html"}), "google");
    EXPECT_EQ(b.extension().held_count(), 1);
    QMetaObject::invokeMethod(tab2, "clean");
    // Delivers the pending deletions at once; the extension can let go of the contact only after
    // the document is destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(doc2.isNull()) << "the closed tab's document is gone";
    // The release need not have happened when the document is gone, so it is waited for.
    EXPECT_TRUE(vxtest::wait_until([&] { return b.extension().held_count() == 0; }, 10000));
}

namespace {

using EngineJson = nlohmann::ordered_json;

// The price may be a number or a text, as both occur in replies: 12.5 in one offer, "0.01" in
// another. The location is a parameter because it marks an entry that is no real offer.
EngineJson engine_offer(const std::string& pn, const std::string& supplier, const EngineJson& price,
                        const std::string& location = "US") {
    return EngineJson{{"bot_id", "alpha"},   {"pn", pn},
                      {"desc", "VALVE"},     {"qty", 2},
                      {"price", price},      {"supplier", supplier},
                      {"location", location}};
}

// The stored offers of a part number as "supplier|price|remarks", in id order.
QStringList stored_offer_rows(const QString& pn) {
    // The three values are joined in the query, so one comparison covers them all and shows the
    // price as the database writes it.
    const orm::Result r = orm::exec("SELECT r.supplier || '|' || r.price || '|' || r.remarks FROM "
                                    "inventory_item_rel r JOIN item i ON i.id = r.item_ptr_id "
                                    "WHERE i.pn = $1 ORDER BY r.id",
                                    {pn.toStdString()});
    QStringList out;
    for (std::size_t i = 0; i < r.size(); ++i)
        out << r[i][0].as<QString>();
    return out;
}

// advanced_settings.enable_search of the settings document.
void set_search(bool on) {
    // Changes one switch in a copy of the settings. The inner map has to be put back into the
    // outer one before the write, and the other advanced settings stay as they are.
    QVariantMap cfg = *object::get_cfg();
    QVariantMap adv = cfg.value("advanced_settings").toMap();
    adv["enable_search"] = on;
    cfg["advanced_settings"] = adv;
    ASSERT_EQ(object::write_cfg(cfg), QString());
}

// Runs the import with price search on and waits for its end and for the offers' display;
// answers the boxes shown and the end ({asked, offers, error}). Search is off again afterwards.
QStringList run_import(Flow& flow, const std::shared_ptr<plugin::MorvaneAPI>& api,
                       QVariantMap* end = nullptr) {
    set_search(true);
    // The destructor switches the search off on each way out of the function, also when a wait has
    // failed, so later tests do not run with it on.
    struct Off {
        ~Off() { set_search(false); }
    } off;
    gui::backend::Backend& b = *flow.f.backend;
    const int before = flow.boxes().size();
    QSignalSpy spy(&b, &gui::backend::Backend::finished);
    b.extension().import_morvane_ads(api);
    // Other calls may report their end through the same signal, so the wait looks for this one's
    // name. It copies the result only if the caller wants it.
    EXPECT_TRUE(vxtest::wait_until(
        [&] {
            for (const auto& args : spy)
                if (args[0].toString() == "importMorvaneAds") {
                    if (end)
                        *end = args[1].toMap();
                    return true;
                }
            return false;
        },
        20000));
    // The import ends when the offers have been fetched; storing them is a second step with its
    // own display. The boxes are complete only after that has closed too.
    const auto display = b.status().progress();
    if (display) {
        EXPECT_TRUE(vxtest::wait_until([&] { return display->closed(); }, 20000));
    }
    settle_background(); // the box follows the display's end
    return flow.boxes().mid(before);
}

} // namespace

// With documents open, their part numbers decide what is asked. The test imports four kinds of
// answer in turn: a new offer, the same one again, no offers, and an engine that fails or is not
// there.
TEST(PageIntakeImport, TheEnginesOffersForTheOpenDocumentsBecomeInventoryOffers) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    Flow flow;
    vxtest::FakeEngine engine;
    auto api = std::make_shared<plugin::MorvaneAPI>(engine.root(), 5, QString());
    // Two open documents whose lines name IM-1 twice and IM-2 once.
    for (const QStringList& lines : {QStringList{"IM-1", "IM-2"}, QStringList{"IM-1", " "}}) {
        auto* view = dynamic_cast<object::AVTransView*>(flow.new_rfq());
        ASSERT_NE(view, nullptr);
        for (const QString& pn : lines) {
            // The second document's other line has a part number of one blank. It must not be sent
            // to the engine, as the request checked below shows.
            auto line = view->items()->db_model().create();
            line->setProperty("pn", pn);
            view->items()->append(line);
        }
    }
    // One part number is finished and has two entries, the other is still being searched and has
    // none. The second entry, with the price 0.01 and "Not found" as its location, only stands for
    // a missing result.
    const EngineJson reply = {
        {"results",
         {{"IM-1",
           {{"status", "completed"},
            {"items",
             {engine_offer("IM-1", "Alpha Parts", 12.5),
              engine_offer("IM-1", "Beta Parts", "0.01", "Not found (Vandrelix)")}}}},
          {"IM-2", {{"status", "still_searching"}, {"pending_bots", EngineJson::array()}}}}}};
    engine.set_json("POST", "/pn_price", reply);

    QStringList shown = run_import(flow, api);
    EXPECT_TRUE(shown.join("\n").contains("1 out of 1 items created")) << shown.join("\n").toStdString();
    // One row and "1 out of 1" in the box: the entry without a real offer is dropped before the
    // counting, not stored or reported as a failure.
    EXPECT_EQ(stored_offer_rows("IM-1"), QStringList{"Alpha Parts|12.5|Inserted with Vandrelix Engine"})
        << "the placeholder is no offer";
    EXPECT_TRUE(stored_offer_rows("IM-2").isEmpty());
    const auto asked = engine.journal();
    // Fatal, because the last request is read next.
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().path, "/pn_price");
    // Three lines name a part number, IM-1 twice and IM-2 once, and the request has two, in the
    // order of their first appearance.
    EXPECT_EQ(asked.back().json, (EngineJson{{"pns", {"IM-1", "IM-2"}}})) << "each part number once";

    // Again: the offer is known, nothing new, no count box.
    shown = run_import(flow, api);
    // The reply has one offer and it is known, which is the case where no count is shown.
    EXPECT_FALSE(shown.join("\n").contains("items created")) << shown.join("\n").toStdString();
    EXPECT_EQ(stored_offer_rows("IM-1").size(), 1);

    // No offers at all: said so, with the part numbers still searched.
    engine.set_json("POST", "/pn_price",
                    EngineJson{{"results",
                                {{"IM-1", {{"status", "completed"}, {"items", EngineJson::array()}}},
                                 {"IM-2", {{"status", "still_searching"}}}}}});
    shown = run_import(flow, api);
    // Both part numbers were asked for; one is finished with an empty list, the other still
    // searched, hence 2 and 1 in the text.
    EXPECT_TRUE(shown.join("\n").contains(
        "The bot engine has no offers for the 2 part numbers of the open documents (1 still being searched)"))
        << shown.join("\n").toStdString();

    // An engine that answers no price reply, and one that is not there: the box, nothing stored.
    engine.set_json("POST", "/pn_price", EngineJson{{"error", "busy"}}, 500);
    QVariantMap end;
    shown = run_import(flow, api, &end);
    // The HTTP status must reach the returned error, while the box carries the general sentence.
    EXPECT_TRUE(end.value("error").toString().contains("500")) << end.value("error").toString().toStdString();
    EXPECT_TRUE(shown.join("\n").contains("Cannot import offers from the bot engine"))
        << shown.join("\n").toStdString();
    // The engine is destroyed at the end of the block and only its address is kept, so the next
    // import asks a place where nobody answers any more.
    QString root;
    {
        vxtest::FakeEngine gone;
        root = gone.root();
    }
    shown = run_import(flow, std::make_shared<plugin::MorvaneAPI>(root, 5, QString()), &end);
    // Only that there is an error is checked, as its wording comes from the network layer and can
    // differ.
    EXPECT_FALSE(end.value("error").toString().isEmpty());
    EXPECT_TRUE(shown.join("\n").contains("Cannot import offers from the bot engine"))
        << shown.join("\n").toStdString();
    // Neither failed import may add to or remove the offer stored at the beginning.
    EXPECT_EQ(stored_offer_rows("IM-1").size(), 1);
}

// No document is open here, so the part numbers come from the jobs of the engine's bots: first the
// list of bots, then each one's jobs, then the prices of all part numbers together.
TEST(PageIntakeImport, WithoutOpenDocumentsTheBotsListsAreImported) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    Flow flow;
    vxtest::FakeEngine engine;
    auto api = std::make_shared<plugin::MorvaneAPI>(engine.root(), 5, QString());
    // Nothing anywhere: the box says there is nothing to import.
    engine.set_json("GET", "/bots", EngineJson{{"bots", EngineJson::array()}});
    // An empty list of bots leaves nothing to ask for, which is told to the user and is not an
    // error.
    QStringList shown = run_import(flow, api);
    EXPECT_TRUE(shown.join("\n").contains("No offers to import: no open document has part numbers"))
        << shown.join("\n").toStdString();

    // Two bots whose lists overlap: alpha has LS-1 and LS-2, beta has LS-2 again.
    engine.set_json("GET", "/bots", EngineJson{{"bots", {{{"id", "alpha"}}, {{"id", "beta"}}}}});
    engine.set_json(
        "GET", "/bots/alpha/jobs",
        EngineJson{{"jobs", {{{"index", 0}, {"details", "LS-1"}}, {{"index", 1}, {"details", "LS-2"}}}}});
    engine.set_json("GET", "/bots/beta/jobs", EngineJson{{"jobs", {{{"index", 0}, {"details", "LS-2"}}}}});
    engine.set_json(
        "POST", "/pn_price",
        EngineJson{{"results",
                    {{"LS-1", {{"status", "completed"}, {"items", {engine_offer("LS-1", "Gamma", 3)}}}},
                     {"LS-2",
                      {{"status", "completed"},
                       {"items", {engine_offer("LS-2", "Gamma", 4), engine_offer("LS-2", "Delta", 5)}}}}}}});
    shown = run_import(flow, api);
    // One offer for LS-1 and two for LS-2 make three. Had the double entry been imported twice,
    // the second number would be larger.
    EXPECT_TRUE(shown.join("\n").contains("3 out of 3 items created")) << shown.join("\n").toStdString();
    EXPECT_EQ(stored_offer_rows("LS-1"), QStringList{"Gamma|3|Inserted with Vandrelix Engine"});
    // The same part number from two suppliers is two offers, not a duplicate.
    EXPECT_EQ(stored_offer_rows("LS-2").size(), 2);
    // The last request names LS-2 once although both bots list it, in the order in which the lists
    // were read.
    EXPECT_EQ(engine.journal().back().json, (EngineJson{{"pns", {"LS-1", "LS-2"}}}));
}
