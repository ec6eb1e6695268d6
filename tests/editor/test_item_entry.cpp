// Item lines from the clipboard (QMimeData with HTML and with plain text) and from PDF files (a path
// with a space), through the back end's slots on the test PostgreSQL: lines appended or replacing
// the old ones, the fallback from the table to the text with its log lines, an unreadable PDF that
// leaves the lines, and old stored lines that are gone once the document is saved.
#include "EditorFixture.h"
#include "gui/backend/ParseManager.h"
#include "object/models/RFQ.h"
#include "object/models/RFQItem.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

using namespace gui::backend;
using namespace object;

namespace {

// A header row naming the columns, then three item rows. The tests take the first part number,
// MS20470AD4-6, as the sign that new lines have arrived; the PDF test expects the same three part
// numbers from its file.
const char* kTable = "<html><body><table>"
                     "<tr><th>Part Number</th><th>Qty</th><th>Description</th></tr>"
                     "<tr><td>MS20470AD4-6</td><td>100</td><td>Rivet</td></tr>"
                     "<tr><td>NAS1149F0363P</td><td>25</td><td>Washer</td></tr>"
                     "<tr><td>AN960C10L</td><td>40</td><td>Washer small</td></tr>"
                     "</table></body></html>";

// The slots under test return before the document changes, so each test puts its input in place,
// calls the slot, then polls with one of the wait helpers before it compares lines. The helpers
// that build documents need m_contact, which SetUp stores first.
class ItemEntry : public editortest::EditorTest {
protected:
    // A null html leaves the HTML format off the clipboard altogether, while an empty but non-null
    // string would still set one. The plain text is set in either case.
    void put_on_clipboard(const QString& html, const QString& text) {
        auto* mime = new QMimeData;
        if (!html.isNull())
            mime->setHtml(html);
        mime->setText(text);
        // The clipboard takes ownership of the mime object, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(mime);
    }
    std::shared_ptr<RFQ> rfq_with_lines(const QStringList& pns) {
        auto rfq = new_document<RFQ>(m_contact);
        rfq->setCustomer_ref(QStringLiteral("RFQ-ENTRY"));
        // Old lines have quantity 1, so the 25 and 2 checked later can only come from the parsed
        // input.
        for (const QString& pn : pns)
            add_line<RFQItem>(*rfq, pn, QStringLiteral("1"));
        return rfq;
    }
    QStringList pns(const AVTransView& doc) const {
        QStringList out;
        for (const RecordRef& line : *doc.items())
            out << line->property("pn").toString();
        return out;
    }
    // Waits until the entry's work ended: the document holds `expected` lines, or the entry's
    // failure was logged.
    bool wait_lines(const AVTransView& doc, int expected) {
        // Only the number of lines is compared, so this returns at once if the document already
        // holds that many. Use it where the count changes; where it does not, wait on a part
        // number or a log message instead.
        return wait_for([&] { return doc.items()->size() == expected; });
    }
    // Searches everything logged under "gui" since the log was last cleared, so an earlier message
    // with the same piece also satisfies it.
    bool wait_logged(const QString& piece) {
        return wait_for([&] {
            for (const QString& m : messages(QStringLiteral("gui")))
                if (m.contains(piece))
                    return true;
            return false;
        });
    }
    QString pdf_url(const char* name, bool percent_encoded) const {
        const QString path =
            vxtest::source_dir() + QStringLiteral("/tests/fixtures/editor/") + QLatin1String(name);
        return percent_encoded ? QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)
                               : QStringLiteral("file://") + path;
    }

    void SetUp() override {
        EditorTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it is
        // checked here before a contact is stored.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_contact = stored_contact(QStringLiteral("Ann"));
    }
    std::shared_ptr<Contact> m_contact;
};

TEST_F(ItemEntry, AClipboardTableIsAppendedOrReplacesTheLines) {
    put_on_clipboard(QString::fromUtf8(kTable), QStringLiteral("ignored"));
    auto appended = rfq_with_lines({QStringLiteral("OLD-1"), QStringLiteral("OLD-2")});
    EXPECT_TRUE(backend().setFromClipboard(appended.get(), false)) << "the slot answers at once";
    // Two old lines plus three table rows.
    ASSERT_TRUE(wait_lines(*appended, 5));
    EXPECT_EQ(pns(*appended), (QStringList{"OLD-1", "OLD-2", "MS20470AD4-6", "NAS1149F0363P", "AN960C10L"}))
        << "the old two first";
    // Index 3 is the second table row, as the two old lines hold indexes 0 and 1.
    EXPECT_EQ(appended->items()->at(3)->property("qty").toString(), "25");
    EXPECT_EQ(appended->items()->at(4)->property("desc").toString(), "Washer small");
    EXPECT_NE(dynamic_cast<RFQItem*>(appended->items()->at(2).get()), nullptr)
        << "lines of the document's kind";

    auto replaced = rfq_with_lines({QStringLiteral("OLD-1"), QStringLiteral("OLD-2")});
    // Called with the document alone: the old lines go.
    QMetaObject::invokeMethod(&backend(), "setFromClipboard", Q_ARG(QObject*, replaced.get()));
    // value(0) gives an empty string for an empty list, so polling cannot run out of range if the
    // old lines are already gone and the new ones not yet in.
    ASSERT_TRUE(wait_for([&] { return pns(*replaced).value(0) == QLatin1String("MS20470AD4-6"); }));
    EXPECT_EQ(pns(*replaced), (QStringList{"MS20470AD4-6", "NAS1149F0363P", "AN960C10L"}));
}

TEST_F(ItemEntry, WithoutAUsableTableThePlainTextIsReadAndLogged) {
    struct Case {
        const char* name;
        QString html; // null: no HTML on the clipboard
    };
    const Case cases[] = {
        {"no HTML", QString()},
        {"HTML without a table", QStringLiteral("<p>Please quote</p>")},
        {"a table that gives no line",
         QStringLiteral("<table><tr><th>Part Number</th><th>Qty</th></tr></table>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The exact message counts below hold for one case only, so the log starts empty each
        // time.
        m_log->clear();
        put_on_clipboard(c.html, QStringLiteral("AB-123 2 Valve\nCD-9 Seal"));
        auto rfq = rfq_with_lines({QStringLiteral("OLD-1")});
        backend().setFromClipboard(rfq.get(), true);
        // One old line becomes two new ones; an append would have ended at three.
        ASSERT_TRUE(wait_lines(*rfq, 2)) << c.name;
        EXPECT_EQ(pns(*rfq), (QStringList{"AB-123", "CD-9"}));
        EXPECT_EQ(rfq->items()->at(0)->property("qty").toString(), "2");
        EXPECT_EQ(messages(QStringLiteral("gui"), vx::log::Level::ERROR).size(), 1) << "the table's failure";
        const QStringList warnings = messages(QStringLiteral("gui"), vx::log::Level::WARNING);
        ASSERT_EQ(warnings.size(), 2) << warnings.join(" / ").toStdString();
        // Compared character for character, spelling included, so a change to the logged wording
        // must be made here too.
        EXPECT_EQ(warnings[0],
                  "Trying parse text list, as clipboard reading is not possibile in excel or html due "
                  "to exception above");
        EXPECT_TRUE(warnings[1].contains(QStringLiteral("AB-123 2 Valve"))) << "then the clipboard's text";
    }

    // A long text is logged cut to 200 characters with its length.
    m_log->clear();
    const QString tail = QStringLiteral("TAIL-MARK");
    // 12 + 400 + 9 = 421 characters: the cut at 200 falls among the x's, well before the tail. The
    // run of x's gives no item line, hence the single line expected.
    const QString longText = QStringLiteral("AB-1 1 Bolt\n") + QString(400, QLatin1Char('x')) + tail;
    put_on_clipboard(QString(), longText);
    auto rfq = rfq_with_lines({});
    backend().setFromClipboard(rfq.get(), true);
    ASSERT_TRUE(wait_lines(*rfq, 1));
    const QStringList warnings = messages(QStringLiteral("gui"), vx::log::Level::WARNING);
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_FALSE(warnings[1].contains(tail)) << "cut to 200 characters";
    EXPECT_TRUE(warnings[1].contains(QString::number(longText.size()))) << "with the text's length";
    EXPECT_TRUE(warnings[1].contains(longText.left(200)));
}

TEST_F(ItemEntry, PlainTextWithoutLinesLeavesAReplacedDocumentEmpty) {
    put_on_clipboard(QString(), QStringLiteral("Dear Sir, please quote."));
    auto rfq = rfq_with_lines({QStringLiteral("OLD-1"), QStringLiteral("OLD-2")});
    backend().setFromClipboard(rfq.get(), true);
    ASSERT_TRUE(wait_lines(*rfq, 0));
    auto kept = rfq_with_lines({QStringLiteral("OLD-1")});
    backend().setFromClipboard(kept.get(), false);
    ASSERT_TRUE(wait_logged(QStringLiteral("Trying parse text list")));
    // An append that adds nothing leaves no change to wait for, so pending work is run before the
    // lines are compared.
    settle();
    QCoreApplication::processEvents();
    EXPECT_EQ(pns(*kept), QStringList{"OLD-1"}) << "nothing to append";
}

TEST_F(ItemEntry, APdfFileFillsTheLinesWhateverItsUrlForm) {
    for (const bool encoded : {false, true}) {
        SCOPED_TRACE(encoded ? "percent-encoded URL" : "raw URL with a space");
        auto rfq = rfq_with_lines({QStringLiteral("OLD-1")});
        // The capture must begin before the slot is called, and each URL form gets its own.
        vxtest::CaptureStdout out;
        EXPECT_TRUE(backend().setFromPdf(pdf_url("rfq lines.pdf", encoded), rfq.get(), false));
        ASSERT_TRUE(wait_lines(*rfq, 4));
        EXPECT_EQ(pns(*rfq), (QStringList{"OLD-1", "MS20470AD4-6", "NAS1149F0363P", "AN960C10L"}));
        // The clipboard table says just "Rivet", so this description comes from the PDF.
        EXPECT_EQ(rfq->items()->at(1)->property("desc").toString(), "Rivet solid");
        EXPECT_NE(out.text().find("Setting trans items"), std::string::npos);
    }
}

TEST_F(ItemEntry, AnUnreadablePdfLeavesTheLines) {
    for (const char* name : {"not a pdf.pdf", "no such file.pdf"}) {
        SCOPED_TRACE(name);
        // Without this, the second file's wait would match the first file's message and end before
        // its own work had.
        m_log->clear();
        auto rfq = rfq_with_lines({QStringLiteral("OLD-1"), QStringLiteral("OLD-2")});
        backend().setFromPdf(pdf_url(name, false), rfq.get(), true);
        // The line count stays at two, so the logged failure is the only sign that the work ended.
        ASSERT_TRUE(wait_logged(QStringLiteral("setFromPdf failed")));
        EXPECT_EQ(pns(*rfq), (QStringList{"OLD-1", "OLD-2"})) << "the old lines stay";
        EXPECT_TRUE(boxes().isEmpty()) << "no box for the user";
    }
}

TEST_F(ItemEntry, ReplacedStoredLinesAreGoneOnceTheDocumentIsSaved) {
    auto rfq = rfq_with_lines({QStringLiteral("OLD-1"), QStringLiteral("OLD-2")});
    save(*rfq);
    const std::string id = rfq->record().pk().toString().toStdString();
    // Left open at the end so that a further AND condition can be added; the join to item is there
    // for its pn column.
    const std::string lines =
        "SELECT count(*) FROM rfq_item_rel r JOIN item i ON i.id = r.item_ptr_id WHERE r.rfq_id = " + id;
    ASSERT_EQ(count(lines), 2);

    backend().setFromPdf(pdf_url("rfq lines.pdf", true), rfq.get(), true);
    // The new lines are in memory now, while the database still has the two old rows.
    ASSERT_TRUE(wait_for([&] { return pns(*rfq).value(0) == QLatin1String("MS20470AD4-6"); }));
    EXPECT_EQ(rfq->items()->size(), 3);
    EXPECT_EQ(count(lines), 2) << "nothing is written before the save";
    save(*rfq);
    EXPECT_EQ(count(lines), 3);
    // A total of three could also be old and new rows mixed, so the old part numbers are looked
    // for by name.
    EXPECT_EQ(count(lines + " AND i.pn LIKE 'OLD-%'"), 0) << "the old stored lines are deleted with the save";
}

TEST_F(ItemEntry, LinesOfAnyListGoIntoTheDocument) {
    // set_trans_items directly, as the intake fills documents: a line that is no item line leaves
    // the document as it was, even with the old lines to be removed.
    auto rfq = rfq_with_lines({QStringLiteral("OLD-1")});
    auto line = std::make_shared<RFQItem>();
    line->setPn(QStringLiteral("NEW-1"));
    // Called directly, this fills the document before it returns, so no wait is needed.
    backend().parse_manager().set_trans_items({line}, rfq.get(), true);
    EXPECT_EQ(pns(*rfq), QStringList{"NEW-1"});
    EXPECT_NE(rfq->items()->at(0).get(), line.get()) << "a copy of the parsed line, not the line itself";

    auto contact = std::make_shared<Contact>();
    // The contact comes after a valid line, so the list is refused as a whole; the exception
    // reaches the caller directly.
    EXPECT_THROW(backend().parse_manager().set_trans_items({line, contact}, rfq.get(), true),
                 std::invalid_argument);
    EXPECT_EQ(pns(*rfq), QStringList{"NEW-1"}) << "unchanged";
}

} // namespace
