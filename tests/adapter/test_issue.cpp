// Issuing a document on the test PostgreSQL: the cells collected from every section of a template,
// the progress calls, every way issuing stops before a file is written, the document written on
// its own thread only, and files that belong to another document.
#include "AdapterDbFixture.h"
#include "XlsxTestUtil.h"
#include "adapter/IssuedFiles.h"
#include "lib/xlsx/Workbook.h"
#include "object/models/InvoiceItem.h"
#include "object/models/InvoiceSC.h"
#include "object/models/ProformaInvoiceItem.h"
#include "object/models/ProformaInvoiceSC.h"
#include "object/models/QuoteItem.h"
#include "object/models/QuoteSC.h"
#include "object/view/av_trans/IssueDocument.h"
#include "object/view/model_list/ModelList.h"
#include "utils/Progress.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <thread>

using namespace object;

namespace {

// Records every call; cancels (throws) at the given step.
class RecordingProgress : public utils::Progress {
public:
    // With the default of 0 nothing is cancelled, because the step count is already 1 at the first
    // comparison.
    explicit RecordingProgress(int abort_at = 0) : m_abortAt(abort_at) {}
    void show_progress(int max, const QString&, bool) override {
        calls << QStringLiteral("show %1").arg(max);
    }
    using utils::Progress::show_progress;
    void inc_progress() override {
        // The step is counted and recorded before the throw, so a run cancelled at step 3 still
        // shows three "inc" entries.
        ++steps;
        calls << QStringLiteral("inc");
        if (steps == m_abortAt)
            throw utils::OperationAborted();
    }
    void finish_progress(const QString& name, const QVariant&) override { calls << "finish " + name; }
    void complete_progress_save_msg(const QString& path) override { calls << "saved " + path; }
    void complete_progress_error_save_pdf_msg(const QString& path, const QString& error) override {
        calls << "pdf error " + path;
        // The error text is kept apart from the call list, so a test can compare the calls exactly
        // and search the text for a fragment.
        pdf_error = error;
    }
    void complete_progress_no_excel_in_system(const QString& path) override { calls << "no excel " + path; }
    QStringList calls;
    QString pdf_error;
    int steps = 0;

private:
    int m_abortAt;
};

// A small layout made to spill over: one line fits a single page, so the two lines of the test
// quote need two pages of 50 rows. "C+" places a value one row below the line's first row. An item
// key with -1 puts its label into the value's own cell, while one with a column letter puts the
// label in that column.
const char* kMiniConfig = R"(
header:
  our_ref: G8
  page: G10
  currency_id: G11
  contact:
    contact: B9
    company:
      company: B8
  date: G9
profile:
  company_name: E1
  company_phone: E3
reoccuring_header:
  our_ref: [G, 8]
  page: [G, 10]
  profile.company_name: [E, 1]
footer:
  item_total: H1
  total: H4
  remarks: B1
  signature: B9
  bank:
    bank_name: B5
    bank_account: E5
keys:
  remarks: 'Remarks: '
items:
  headers:
    item_id: A
    pn: B
    mfg: C+
    price: F
    remarks: B+
  keys:
    remarks: [Remarks, -1]
    mfg: [Mfg, H]
sheet_cfg:
  first_row: 1
  first_page_header_length: 14
  page_max_rows_count: 50
  one_page_max_item_count: 1
  pages_max_item_count_first_page: 2
  pages_max_item_count_last: 1
  pages_max_item_count_other_page: 5
  first_item_index: 15
  item_length: 2
  other_page_header_length_seg_1: 8
  other_page_header_length_seg_2: 2
  customer_ref_and_email_row_index: 13
  footer_length: 10
  footer_source_address: 40
  last_col: h
  logo_position: A0
)";

class Issuing : public adaptertest::AdapterDbTest {
public:
    // Builds what issuing reads: the template folder, the logo file, the settings that point to
    // both, and a stored contact. Paths lie below the fixture's own folder, so output is looked
    // for there.
    void SetUp() override {
        AdapterDbTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be checked again
        // before continuing.
        if (IsSkipped())
            return;
        write_template("quote", "mini", kMiniConfig);
        QFile logo(path("logo.png"));
        ASSERT_TRUE(logo.open(QIODevice::WriteOnly));
        logo.write(xlsxtest::picture(40, 20));
        logo.close();
        change_settings([&](QVariantMap& doc) {
            set_path(doc, {"profile", "settings", "templates_dir"}, path("templates"));
            set_path(doc, {"issuing", "quote", "output_dir"}, path("out/quote"));
            set_path(doc, {"issuing", "invoice", "output_dir"}, path("out/invoice"));
            // Needed by the test that switches to the shipped tarvel templates; the other tests
            // use the mini profile.
            set_path(doc, {"profile", "tarvel", "logo"}, path("logo.png"));
            // The account number is filed under its currency, so a document in USD gets "000" in
            // the bank_account cell. The other entries are used whatever the currency.
            QVariantMap mini{
                {"company_name", "Your Co"},
                {"company_phone", "+1 555"},
                {"shrink_to_items", false},
                {"logo", path("logo.png")},
                {"signature", "Sales Dept"},
                {"bank",
                 QVariantMap{{"bank_name", "Your Bank"},
                             {"currency", QVariantMap{{"USD", QVariantMap{{"bank_account", "000"}}}}}}}};
            set_path(doc, {"profile", "mini"}, mini);
        });
        m_contact = stored_contact();
    }
    // Opening for writing empties an existing config, so a test can call this again to replace the
    // layout. It returns void because the ASSERT macros need that.
    void write_template(const QString& kind, const QString& name, const QByteArray& config) {
        const QString folder = path("templates/" + kind + "/" + name);
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile f(folder + "/config.yaml");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(config);
        f.close();
        adaptertest::write_example_template(folder + "/issue.xlsx");
    }
    // Two lines worth 2 x 12.5 + 1 x 3 = 28. The second has no manufacturer and no remarks, to
    // show how blanks are treated. The slash in the reference becomes a dash in the file name,
    // Q-7.xlsx.
    std::unique_ptr<QuoteSC> quote(const QString& ref = QStringLiteral("Q/7")) {
        auto q = std::make_unique<QuoteSC>();
        // Documents are handed the raw pointer, so the fixture has to keep the contact alive for
        // as long as a test uses them.
        q->setContact(m_contact.get());
        q->setOur_ref(ref);
        q->setCurrency(QStringLiteral("$"));
        q->setRemarks(QStringLiteral("call back"));
        q->setDate(QStringLiteral("2024-01-31"));
        add_line(*q, "PN-1", "2", "12.5", "BOEING", "note");
        add_line(*q, "PN-2", "1", "3", "", "");
        return q;
    }
    // The line class is a parameter because each kind of document is filled with its own item
    // class; quotes are the default.
    template <class Line = QuoteItem>
    void add_line(AVTransView& doc, const QString& pn, const QString& qty, const QString& price,
                  const QString& mfg, const QString& remarks) {
        auto line = std::make_shared<Line>();
        line->setPn(pn);
        line->setQty(qty);
        line->setPrice(price);
        line->setMfg(mfg);
        line->setRemarks(remarks);
        doc.items()->append(line);
    }
    std::shared_ptr<Contact> m_contact;
};

} // namespace

TEST_F(Issuing, EverySectionInFileOrderSixStepsOneCompletion) {
    auto q = quote();
    RecordingProgress p;
    const IssueResult r = issue_document(*q, false, "mini", &p);
    const QString xlsx = path("out/quote/Q-7.xlsx");
    EXPECT_EQ(r.path, xlsx);
    EXPECT_EQ(r.page_count, 2);
    const QVariantList values{"Q/7",
                              "1 of 2",
                              "USD",
                              "Ann",
                              "ACME Ann",
                              "31-01-2024", // header
                              "Your Co",
                              "+1 555", // profile
                              "Q/7",
                              "2 of 2",
                              "Your Co", // page 2
                              28.0,
                              28.0,
                              "Remarks: issued. call back",
                              "Sales Dept",
                              "Your Bank",
                              "000",
                              "1",
                              "PN-1",
                              "BOEING",
                              "Mfg",
                              12.5,
                              "note",
                              "Remarks note", // line 1
                              "2",
                              "PN-2",
                              3.0}; // line 2
    const QStringList at{"G8",  "G10", "G11", "B9",  "B8",  "G9",  "E1",  "E3",  "G58",
                         "G60", "E51", "H91", "H94", "B91", "B99", "B95", "E95", "A15",
                         "B15", "C16", "H16", "F15", "B16", "B16", "A17", "B17", "F17"};
    EXPECT_EQ(r.values, values);
    EXPECT_EQ(r.positions, at);
    // The exact comparison also proves that issuing itself makes no "show" or "finish" call;
    // opening and closing the display is left to the caller.
    EXPECT_EQ(p.calls, (QStringList{"inc", "inc", "inc", "inc", "inc", "inc", "saved " + xlsx}));
    EXPECT_EQ(q->remarks(), "issued. call back");
    EXPECT_EQ(q->_page, 3) << "one past the last page number handed out";
    EXPECT_EQ(q->_max_page_count, 2);
    EXPECT_EQ(q->_template, "mini");

    // Read back from disk, so the checks below cover what was written and not just the lists
    // returned.
    vx::xlsx::Workbook wb(xlsx);
    EXPECT_EQ(wb.sheetNames(), QStringList{"New sheet"});
    const auto& ws = wb.sheet(0);
    EXPECT_EQ(ws.value(u"B16").toString(), "Remarks note") << "a later value for the same cell wins";
    EXPECT_EQ(ws.value(u"C18").toString(), "MFG") << "an empty text keeps the template's value";
    EXPECT_DOUBLE_EQ(ws.value(u"F15").toDouble(), 12.5);
}

TEST_F(Issuing, StopsBeforeAnyFileWithTheDocumentUnchanged) {
    struct Case {
        const char* name;
        // Runs after SetUp and before the quote is made, and changes the settings or the template
        // so that issuing has to fail.
        std::function<void(Issuing&)> arrange;
        int abort_at;
        const char* error;
        QString ref = QStringLiteral("Q/7");
    };
    // Each case names the fragment its error message must contain, so a failure for some other
    // reason does not pass. The first one relies on the file system: a name of 300 letters is
    // longer than the 255 bytes usual for one file name.
    const Case cases[] = {
        {"a spreadsheet that cannot be written", [](Issuing&) {}, 0, "could not be saved",
         QString(300, QLatin1Char('Q'))},
        {"cancel at step 3", [](Issuing&) {}, 3, "Operation aborted by user"},
        {"a missing setting",
         [](Issuing& t) {
             t.change_settings([](QVariantMap& d) { remove_path(d, {"issuing", "quote", "output_dir"}); });
         },
         0, "issuing.quote.output_dir"},
        {"a missing profile entry",
         [](Issuing& t) {
             t.change_settings([](QVariantMap& d) { remove_path(d, {"profile", "mini", "company_phone"}); });
         },
         0, "profile.mini.company_phone"},
        {"an unwritable folder",
         [](Issuing& t) {
             // A plain file takes the name of the parent folder, so the output folder below it
             // cannot be created, whatever the user's rights.
             QFile f(t.path("blocker"));
             f.open(QIODevice::WriteOnly);
             t.change_settings([&](QVariantMap& d) {
                 set_path(d, {"issuing", "quote", "output_dir"}, t.path("blocker/quote"));
             });
         },
         0, "blocker"},
        {"a missing item attribute",
         [](Issuing& t) {
             // The replacement works on a copy of the layout. It adds a column for an attribute
             // that the lines do not have, and the message gives the number of the line concerned.
             t.write_template(
                 "quote", "mini",
                 QByteArray(kMiniConfig).replace("    price: F\n", "    price: F\n    weight: D\n"));
         },
         0, "Line 1: no 'weight'"},
        {"a footer address that is no row",
         [](Issuing& t) {
             // "HX" has a column but no row number, so it cannot be moved to the footer's place on
             // the last page.
             t.write_template("quote", "mini", QByteArray(kMiniConfig).replace("total: H4", "total: HX"));
         },
         0, "HX"},
        {"a document attribute the header names",
         [](Issuing& t) {
             t.write_template("quote", "mini", QByteArray(kMiniConfig).replace("  date: G9", "  dated: G9"));
         },
         0, "'dated'"},
        {"no layout",
         [](Issuing& t) {
             t.write_template("quote", "mini", QByteArray(kMiniConfig).replace("sheet_cfg:", "other:"));
         },
         0, "sheet_cfg"},
    };
    for (const Case& c : cases) {
        // Every case gets its own SetUp and TearDown, so a setting removed or a layout changed by
        // one case is put back for the next. The checks in this loop are EXPECTs because an ASSERT
        // would leave the test before the TearDown at the end.
        SetUp();
        c.arrange(*this);
        auto q = quote(c.ref);
        RecordingProgress p(c.abort_at);
        try {
            issue_document(*q, false, "mini", &p);
            ADD_FAILURE() << c.name << ": issued";
        } catch (const std::exception& e) {
            // The cancellation arrives here as well, so OperationAborted has to stay a
            // std::exception with a readable message.
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String(c.error)))
                << c.name << ": " << e.what();
        }
        EXPECT_TRUE(QDir(path("out/quote")).entryList(QDir::Files).isEmpty()) << c.name;
        // The path is built as issuing builds it, with the slash replaced by a dash. A claim left
        // behind would keep the name reserved for a document that has no file.
        EXPECT_FALSE(
            adapter::issued_path_owner(path("out/quote/") + QString(c.ref).replace('/', '-') + ".xlsx"))
            << c.name << ": a claim whose file was not written is released";
        // Remarks still without "issued" and a page count of 0 show that the document is written
        // to only after the file has been saved.
        EXPECT_EQ(q->remarks(), "call back") << c.name;
        EXPECT_EQ(q->_max_page_count, 0) << c.name;
        EXPECT_TRUE(p.calls.filter("saved").isEmpty() && p.calls.filter("pdf error").isEmpty()) << c.name;
        TearDown();
    }
}

TEST_F(Issuing, NamesThatLeaveTheTemplateFolderAreRefused) {
    auto q = quote();
    // A step upwards, an empty name, a nested path and the parent folder itself: none of them is a
    // plain folder name.
    for (const QString& name :
         {QStringLiteral("../x"), QString(), QStringLiteral("a/b"), QStringLiteral("..")}) {
        EXPECT_THROW(issue_document(*q, false, name), IssueError) << name.toStdString();
    }
    // The issue type also forms part of the template path, so it is held to the same rule.
    EXPECT_THROW(issue_document(*q, false, "mini", nullptr, "../quote"), IssueError);
    EXPECT_EQ(q->remarks(), "call back");
}

TEST_F(Issuing, DocumentIsWrittenOnItsOwnThreadOnly) {
    auto q = quote();
    QThread* const home = q->thread();
    // Atomic because a signal sent from the worker would raise it there while this thread is
    // running.
    std::atomic<int> foreign{0};
    QSignalSpy spy(q.get(), &AVTransView::text_changed);
    // A direct connection runs the lambda in the thread that emits the signal. A queued one would
    // run it in the document's own thread, and the count would stay 0 whatever the worker did.
    QObject::connect(
        q.get(), &AVTransView::text_changed, q.get(),
        [&] {
            if (QThread::currentThread() != home)
                ++foreign;
        },
        Qt::DirectConnection);
    IssueResult r;
    std::atomic<bool> done{false};
    std::string error;
    // An exception that leaves a std::thread ends the whole program, so it is caught and its text
    // passed out. The result and the text are written before the flag is set and read after the
    // join.
    std::thread worker([&] {
        try {
            r = issue_document(*q, false, "mini");
        } catch (const std::exception& e) {
            error = e.what();
        }
        // Set after a failure too, or the loop below would never end.
        done = true;
    });
    // The document's thread has to keep handling events while it waits: work passed to it from the
    // worker can run only here, and a plain join would block it.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    // Checked first, as the counts below mean little if issuing failed.
    ASSERT_EQ(error, "");
    EXPECT_EQ(foreign, 0) << "no document signal on the worker";
    EXPECT_GE(spy.count(), 1);
    EXPECT_EQ(q->remarks(), "issued. call back");
}

TEST_F(Issuing, FilesOfAnotherDocumentAreNeverOverwritten) {
    // Invoice and proforma both resolve to the issue type "invoice". With the same reference they
    // therefore share one output path, INV-7.xlsx, which is the collision wanted here.
    change_settings([&](QVariantMap& d) {
        set_path(d, {"profile", "settings", "templates_dir"}, vxtest::source_dir() + "/install/templates");
    });
    auto invoice = std::make_unique<InvoiceSC>();
    invoice->setContact(m_contact.get());
    invoice->setBill_to(m_contact.get());
    invoice->setShip_to(m_contact.get());
    invoice->setOur_ref("INV/7");
    invoice->setCurrency("USD");
    add_line<InvoiceItem>(*invoice, "PN-1", "1", "10", "", "");
    const QString first = issue_document(*invoice, false, "tarvel").spreadsheet;
    EXPECT_EQ(first, path("out/invoice/INV-7.xlsx"));
    QFile f(first);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Kept so that the file can be compared byte for byte after the refused attempt.
    const QByteArray bytes = f.readAll();
    f.close();

    auto proforma = std::make_unique<ProformaInvoiceSC>();
    proforma->setContact(m_contact.get());
    proforma->setBill_to(m_contact.get());
    proforma->setShip_to(m_contact.get());
    proforma->setOur_ref("INV/7");
    proforma->setCurrency("USD");
    add_line<ProformaInvoiceItem>(*proforma, "PN-9", "1", "10", "", "");
    try {
        issue_document(*proforma, false, "tarvel");
        ADD_FAILURE() << "the proforma was issued over the invoice";
    } catch (const std::exception& e) {
        // The refusal names the document that owns the file, by kind and by its original reference
        // with the slash.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("invoice INV/7")) << e.what();
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes) << "the invoice's file is intact";
    // "issued" has six letters, so this compares the start of the remarks: a refused document is
    // not marked.
    EXPECT_NE(proforma->remarks().left(6), "issued");

    // The invoice itself issues again over its own file.
    EXPECT_EQ(issue_document(*invoice, false, "tarvel").spreadsheet, first);
}

TEST_F(Issuing, AFileNoIssuingRecordedIsMovedAside) {
    ASSERT_TRUE(QDir().mkpath(path("out/quote")));
    QFile old(path("out/quote/Q-7.xlsx"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // The file is written directly, so no issuing has recorded an owner for it. Such a file is
    // kept under another name and does not stop the new document.
    old.write("from before");
    old.close();
    adaptertest::LogCapture log;
    auto q = quote();
    issue_document(*q, false, "mini");
    const QStringList baks = QDir(path("out/quote")).entryList({"Q-7.xlsx.*.bak"});
    ASSERT_EQ(baks.size(), 1);
    // The added part is eight digits, a dash and six digits between the old name and ".bak".
    EXPECT_TRUE(QRegularExpression("^Q-7\\.xlsx\\.\\d{8}-\\d{6}\\.bak$").match(baks[0]).hasMatch())
        << baks[0].toStdString();
    QFile moved(path("out/quote/" + baks[0]));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), "from before");
    EXPECT_TRUE(log.contains("was moved aside to", vx::log::Level::WARNING));
    // The old text is no spreadsheet, so a workbook that opens under the original name has to be
    // the new file.
    EXPECT_NO_THROW(vx::xlsx::Workbook(path("out/quote/Q-7.xlsx")));
}

TEST_F(Issuing, AFailedConversionKeepsTheSpreadsheet) {
    vxtest::FakeCommands fakes;
    fakes.add("libreoffice", 1);
    auto q = quote();
    RecordingProgress p;
    const IssueResult r = issue_document(*q, true, "mini", &p);
    const QString xlsx = path("out/quote/Q-7.xlsx");
    // Without a PDF the result's main path falls back to the spreadsheet.
    EXPECT_EQ(r.path, xlsx);
    EXPECT_TRUE(QFileInfo::exists(xlsx));
    EXPECT_TRUE(r.pdf.isEmpty());
    // The PDF error takes the place of the "saved" call, so the user gets one closing message and
    // not two.
    EXPECT_EQ(p.calls.last(), "pdf error " + xlsx);
    EXPECT_TRUE(p.pdf_error.contains("non-zero exit status 1")) << p.pdf_error.toStdString();
    EXPECT_TRUE(p.calls.filter("saved").isEmpty());
    EXPECT_EQ(q->remarks(), "issued. call back") << "the spreadsheet is saved, so the document is issued";
}

TEST_F(Issuing, HelpersOfTheIssueType) {
    struct Case {
        const char* cls;
        const char* user;
        const char* type;
    };
    // With no type given, the class name decides, with or without its namespace. A given type goes
    // first: one that contains "invoice" is reduced to it, and "packing_list" stands as it is even
    // for an invoice class.
    const Case cases[] = {{"object::QuoteSC", "", "quote"},
                          {"InvoiceSC", "", "invoice"},
                          {"CustInvoiceSC", "", "invoice"},
                          {"ProformaInvoiceSC", "", "invoice"},
                          {"OPOSC", "", "opo"},
                          {"CustInvoiceSC", "packing_list", "packing_list"},
                          {"QuoteSC", "my_invoice_copy", "invoice"}};
    for (const Case& c : cases)
        EXPECT_EQ(transform_issue_type(c.cls, c.user), c.type) << c.cls << " " << c.user;
    EXPECT_EQ(currency_id("$"), "USD");
    EXPECT_EQ(currency_id("Dollar"), "USD");
    EXPECT_EQ(currency_id("EUR"), "EUR");
    // Names are matched by exact case, and a text that is not known comes back unchanged.
    EXPECT_EQ(currency_id("dollar"), "dollar");
    EXPECT_EQ(issued_remarks(QString()), "issued");
    EXPECT_EQ(issued_remarks("issued"), "issued");
    EXPECT_EQ(issued_remarks("late"), "issued. late");
    // Just the exact text "issued" is left alone. Remarks that merely begin with it get the prefix
    // once more.
    EXPECT_EQ(issued_remarks("issued. late"), "issued. issued. late");
}
