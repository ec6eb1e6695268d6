// The intake's readers and extraction over fixture pages, and parseWorkFlow end to end: the
// page is read on a worker, the boxes land in the dialog script's transcript and the document
// gets contact, reference and lines.
#include "gui/BackendFixture.h"
#include "gui/DialogScript.h"
#include "gui/backend/Backend.h"
#include "gui/backend/Extension.h"
#include "gui/backend/intake/ItemExtraction.h"
#include "gui/backend/intake/MailReaders.h"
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
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>

namespace intake = gui::backend::intake;

namespace {

QString page(const QString& name) {
    QFile f(vxtest::fixture(QStringLiteral("intake/") + name));
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name.toStdString();
    return QString::fromUtf8(f.readAll());
}

intake::Pages pages_of(const QStringList& names) {
    intake::Pages out;
    for (const QString& n : names)
        out.push_back(vx::html::Document::parse(page(n)));
    return out;
}

} // namespace

TEST(PageIntakeReaders, SubjectBodyAndSenderOfEachHost) {
    QTemporaryDir work;
    const QString here = QDir::currentPath();
    QDir::setCurrent(work.path());
    struct Case {
        const char* host;
        QStringList pages;
        QString subject;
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
        try {
            const QString host = QString::fromLatin1(c.host);
            const intake::MailPage m = host == "google"   ? intake::google_parser(pages)
                                       : host == "proton" ? intake::proton_parser(pages, generic)
                                                          : intake::web_parser(pages);
            EXPECT_TRUE(c.error.isEmpty()) << "no error";
            EXPECT_EQ(m.subject, c.subject);
            EXPECT_EQ(m.sender, c.sender);
            EXPECT_TRUE(intake::stripped_pieces(m.body).join(' ').startsWith(c.body_start))
                << intake::stripped_pieces(m.body).join(' ').toStdString();
            if (host == "proton") {
                EXPECT_TRUE(m.body_text.startsWith("Helloteam")) << m.body_text.toStdString();
                QFile trace(QStringLiteral("email_body.txt"));
                ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
                EXPECT_EQ(QString::fromUtf8(trace.readAll()), m.body_text);
                EXPECT_EQ(trace.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
            }
        } catch (const intake::ReaderError& e) {
            EXPECT_FALSE(c.error.isEmpty()) << e.what();
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(c.error)) << e.what();
        }
    }
    // A Proton page without an address element: no sender, subject and body as usual.
    {
        intake::Pages pages;
        pages.push_back(vx::html::Document::parse(QStringLiteral("<iframe data-subject='S'></iframe>")));
        pages.push_back(vx::html::Document::parse(page("proton_frame.html")));
        const intake::MailPage m = intake::proton_parser(pages, generic);
        EXPECT_EQ(m.subject, "S");
        EXPECT_FALSE(m.sender.has_value());
        EXPECT_TRUE(m.body_text.startsWith("Helloteam"));
    }
    QDir::setCurrent(here);
}

TEST(PageIntakeExtraction, TheStyleTestPicksTheOneItemTable) {
    struct Case {
        const char* name;
        QString html;
        int candidates;
    };
    const QString styled =
        "<tr><td style='a'>P/N</td><td style='b'>Qty</td></tr><tr><td>X1</td><td>1</td></tr>";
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
    const std::vector<Case> cases = {
        {"<p>AB-1</p><p>Alt Part No: AB-2</p>", " AB-1  AB-2"},
        {"<p> </p>", ""},
        {"<p>\u00e9t\u00e9 X-1</p><style>p{}</style><script>x()</script>", " \u00e9t\u00e9 X-1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(intake::list_text(vx::html::Document::parse(c.html)), c.text) << c.html.toStdString();
}

namespace {

struct Flow {
    guitest::BackendFixture f;
    QTemporaryDir home;
    QByteArray oldHome = qgetenv("HOME");
    QString oldDir = QDir::currentPath();

    Flow() {
        qputenv("HOME", home.path().toUtf8());
        QDir::setCurrent(home.path());
        QDir(home.path()).mkpath(QStringLiteral("Downloads"));
        gui::DialogScript::install({});
    }
    ~Flow() {
        gui::DialogScript::uninstall();
        qputenv("HOME", oldHome);
        QDir::setCurrent(oldDir);
    }
    static QString posted(const QStringList& names) {
        nlohmann::json arr = nlohmann::json::array();
        for (const QString& n : names)
            arr.push_back(page(n).toStdString());
        return QString::fromStdString(arr.dump());
    }
    // Runs the workflow and answers its end ({lines, error}).
    QVariantMap run(QObject* doc, const QString& data, const QString& host, const QString& file = {},
                    bool remove_items = true) {
        QSignalSpy spy(f.backend.get(), &gui::backend::Backend::finished);
        f.backend->parseWorkFlow(doc, data, file, host, remove_items);
        for (int i = 0; i < 100 && spy.isEmpty(); ++i)
            spy.wait(100);
        for (const auto& args : spy)
            if (args[0].toString() == "parseWorkFlow")
                return args[1].toMap();
        ADD_FAILURE() << "parseWorkFlow did not finish";
        return {};
    }
    QStringList boxes() const { return gui::DialogScript::active()->transcript(); }
    // A new RFQ as the editor holds it (the tab's view-model keeps the document).
    QObject* new_rfq() {
        QObject* view = f.backend->newTrans(QStringLiteral("rfq"));
        return view ? view->property("trans").value<QObject*>() : nullptr;
    }
};

QStringList pns(QObject* doc) {
    QStringList out;
    auto* view = dynamic_cast<object::AVTransView*>(doc);
    if (!view)
        return {QStringLiteral("no document")};
    for (const auto& line : view->items()->records())
        out << line->property("pn").toString();
    return out;
}

} // namespace

TEST(PageIntakeFlow, PostedPagesFillTheDocumentOrShowTheirBox) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    struct Case {
        const char* name;
        QString data;
        QString host;
        QString file;
        QStringList lines;
        QString ref;
        QString contact;
        QString box; // empty: none
    };
    const QString deep = QString::fromStdString(
        nlohmann::json::array({(QString("<div>").repeated(100000)).toStdString()}).dump());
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
        Flow flow;
        // A link in Downloads to a file outside it is not read.
        QFile::link(vxtest::fixture("intake/gmail_table.html"), flow.home.filePath("Downloads/linked.pdf"));
        QFile::copy(vxtest::fixture("editor/rfq lines.pdf"), flow.home.filePath("Downloads/rfq lines.pdf"));
        QObject* doc = flow.new_rfq();
        ASSERT_NE(doc, nullptr);
        auto* view = dynamic_cast<object::AVTransView*>(doc);
        auto old = view->items()->db_model().create();
        old->setProperty("pn", "OLD-1");
        view->items()->append(old);
        const QVariantMap end = flow.run(doc, c.data, c.host, c.file);
        EXPECT_EQ(pns(doc), c.lines);
        EXPECT_EQ(doc->property("customer_ref").toString(), c.ref);
        QObject* contact = doc->property("contact").value<QObject*>();
        EXPECT_EQ(contact ? contact->property("email").toString() : QString(), c.contact);
        const QStringList shown = flow.boxes();
        if (c.box.isEmpty()) {
            EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
            EXPECT_EQ(end.value("lines").toInt(), c.lines.size());
        } else {
            ASSERT_FALSE(shown.isEmpty());
            // The box's title in the transcript, the reason as the call's error.
            EXPECT_TRUE((shown.join("\n") + end.value("error").toString()).contains(c.box))
                << shown.join("\n").toStdString() << " / " << end.value("error").toString().toStdString();
        }
    }
}

TEST(PageIntakeFlow, ABatchTakesTheExtractorsOffers) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    Flow flow;
    QString seen;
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
    EXPECT_TRUE(seen.contains("proton-root") && seen.contains("<td")) << seen.toStdString();
    for (const auto& line : dynamic_cast<object::AVTransView*>(batch)->items()->records())
        EXPECT_EQ(line->property("supplier").toString(), "seller@example.com");
    EXPECT_TRUE(flow.boxes().isEmpty()) << flow.boxes().join("\n").toStdString();

    // No extractor: the line step's box, the lines as they were.
    flow.f.backend->extension().set_ai_extractor({});
    const QVariantMap failed =
        flow.run(batch, Flow::posted({"proton_page.html", "proton_frame.html"}), "proton");
    EXPECT_EQ(pns(batch), (QStringList{"GH-4004", "IJ-5005"}));
    EXPECT_TRUE(flow.boxes().join("\n").contains("Error in reading html page due to below error."));
    EXPECT_EQ(failed.value("error").toString(), "No AI extraction is set up");
}

namespace {

// The settings' marketplace sender; the settings store's answer ("" when written).
QString set_marketplace_sender(const QString& sender) {
    QVariantMap cfg = *object::get_cfg();
    QVariantMap email = cfg.value("email").toMap();
    email["marketplace_rfq_sender"] = sender;
    cfg["email"] = email;
    return object::write_cfg(cfg);
}

int stored(const char* model, const QString& field, const QString& value) {
    if (QString::fromLatin1(model) == "company")
        return int(orm::fetch<object::Company>(orm::objects<object::Company>().filter(field, value)).size());
    return int(orm::fetch<object::Contact>(orm::objects<object::Contact>().filter(field, value)).size());
}

} // namespace

TEST(PageIntakeMarketplace, TheRequestingCompanyAndContactAreStoredOnce) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    Flow flow;
    ASSERT_EQ(set_marketplace_sender("rfq@marketplace.example.com"), "");
    const QString company = "Skyline Aero Example";
    // The fixture mail, with one text replaced for the later posts.
    struct Case {
        const char* name;
        QString from, to;
        QString ref;     // empty: refused, the document unchanged
        QString contact; // the document's contact address
        int companies, danas, lees;
        QString box;
    };
    const std::vector<Case> cases = {
        {"new company and contact", {}, {}, "Partsbase RFQ #987", "dana@skyline.example.com", 1, 1, 0, {}},
        {"the same mail again", {}, {}, "Partsbase RFQ #987", "dana@skyline.example.com", 1, 1, 0, {}},
        {"known company, new address",
         "dana@skyline.example.com",
         "lee@skyline.example.com",
         "Partsbase RFQ #987",
         "lee@skyline.example.com",
         1,
         1,
         1,
         {}},
        {"no phone", "<p>Phone: +1 555 0100</p>", "", {}, {}, 1, 1, 1, "phone"},
        {"bad address", "dana@skyline.example.com", "dana at skyline", {}, {}, 1, 1, 1, "no e-mail address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString mail = page("marketplace_rfq.html");
        if (!c.from.isEmpty())
            mail.replace(c.from, c.to);
        QObject* doc = flow.new_rfq();
        const int before = flow.boxes().size();
        const QVariantMap end = flow.run(
            doc, QString::fromStdString(nlohmann::json::array({mail.toStdString()}).dump()), "google");
        EXPECT_EQ(doc->property("customer_ref").toString(), c.ref);
        QObject* contact = doc->property("contact").value<QObject*>();
        EXPECT_EQ(contact ? contact->property("email").toString() : QString(), c.contact);
        EXPECT_EQ(stored("company", "_company", company), c.companies);
        EXPECT_EQ(stored("contact", "_email", "dana@skyline.example.com"), c.danas);
        EXPECT_EQ(stored("contact", "_email", "lee@skyline.example.com"), c.lees);
        const QStringList shown = flow.boxes().mid(before);
        if (c.box.isEmpty()) {
            EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
            EXPECT_EQ(pns(doc), QStringList{"KL-6006"});
        } else {
            EXPECT_TRUE(shown.join("\n").contains("Cannot create the customer from the marketplace mail"));
            EXPECT_TRUE(end.value("error").toString().contains(c.box))
                << end.value("error").toString().toStdString();
            EXPECT_TRUE(pns(doc).isEmpty());
        }
    }
    set_marketplace_sender("");
}

TEST(PageIntakeOffers, OffersAreStoredOnAWorkerAndCounted) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    Flow flow;
    const auto offer = [](const QString& pn, const QVariant& price) {
        return QVariant(QVariantMap{{"pn", pn}, {"price", price}, {"supplier", "s@example.com"}, {"qty", 1}});
    };
    struct Case {
        const char* name;
        QVariantList offers;
        QString box; // empty: none
    };
    const std::vector<Case> cases = {
        {"empty list", {}, {}},
        {"one new offer", {offer("MN-7001", "10")}, "1 out of 1 items created"},
        {"the same offer again", {offer("MN-7001", "10")}, {}},
        {"two identical new offers",
         {offer("MN-7002", "5"), offer("MN-7002", "5")},
         "1 out of 2 items created"},
        {"one failing offer",
         {offer("MN-7003", "7"), offer("MN-7004", "not a price")},
         "1 could not be stored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = flow.boxes().size();
        QSignalSpy done(flow.f.backend.get(), &gui::backend::Backend::finish_progress_signal);
        emit flow.f.backend->new_ads_parsed(c.offers);
        if (!c.offers.isEmpty())
            for (int i = 0; i < 100 && done.isEmpty(); ++i)
                done.wait(100);
        if (!c.box.isEmpty())
            vxtest::wait_until([&] { return flow.boxes().mid(before).join("\n").contains(c.box); }, 5000);
        else
            QTest::qWait(100);
        const QStringList shown = flow.boxes().mid(before);
        if (c.box.isEmpty())
            EXPECT_TRUE(shown.isEmpty()) << shown.join("\n").toStdString();
        else
            EXPECT_TRUE(shown.join("\n").contains(c.box)) << shown.join("\n").toStdString();
    }
}

TEST(PageIntakeFlow, TwoPostsAtOnceEachFillTheirOwnDocument) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    Flow flow;
    ASSERT_EQ(set_marketplace_sender("rfq@marketplace.example.com"), "");
    QString other = page("marketplace_rfq.html");
    other.replace("Skyline Aero Example", "Twin Post Aero Example").replace("dana@", "twin2@");
    QString first = page("marketplace_rfq.html");
    first.replace("Skyline Aero Example", "Twin Post Aero Example").replace("dana@", "twin1@");
    const auto post = [](const QString& html) {
        return QString::fromStdString(nlohmann::json::array({html.toStdString()}).dump());
    };
    QObject* a = flow.new_rfq();
    QObject* b = flow.new_rfq();
    QObject* c = flow.new_rfq();
    QSignalSpy spy(flow.f.backend.get(), &gui::backend::Backend::finished);
    flow.f.backend->parseWorkFlow(a, post(first), {}, "google");
    flow.f.backend->parseWorkFlow(b, post(other), {}, "google");
    flow.f.backend->parseWorkFlow(c, Flow::posted({"gmail_table.html"}), {}, "google");
    ASSERT_TRUE(vxtest::wait_until([&] { return spy.size() >= 3; }, 10000));
    EXPECT_EQ(pns(a), QStringList{"KL-6006"});
    EXPECT_EQ(pns(b), QStringList{"KL-6006"});
    EXPECT_EQ(pns(c), (QStringList{"AB-1001", "CD-2002"}));
    EXPECT_EQ(a->property("contact").value<QObject*>()->property("email").toString(),
              "twin1@skyline.example.com");
    EXPECT_EQ(b->property("contact").value<QObject*>()->property("email").toString(),
              "twin2@skyline.example.com");
    EXPECT_EQ(stored("company", "_company", "Twin Post Aero Example"), 1) << "one company row for both mails";
    set_marketplace_sender("");
}

TEST(PageIntakeFlow, APagePostedOverTheSocketFillsTheNewRfq) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    Flow flow;
    // The sender is a stored contact: the document takes it and can be saved.
    object::Company company;
    company.setCompany("Socket Buyer Example");
    company.setCity("Springfield");
    company.setCountry("Freedonia");
    company.setAddress("2 Runway Road");
    ASSERT_EQ(company.write().toInt(), 0) << company.getValidationMessage().toStdString();
    object::Contact buyer;
    buyer.setCompany(&company);
    buyer.setContact("Buyer");
    buyer.setEmail("buyer@example.com");
    ASSERT_EQ(buyer.write().toInt(), 0) << buyer.getValidationMessage().toStdString();
    const int port = int(flow.f.backend->extension().httpd_server()->port());
    QSignalSpy posted(flow.f.backend->backend_commands(), &utils::BackendCommands::createNewRfq);
    nlohmann::json body = {{"html_body", Flow::posted({"gmail_table.html"}).toStdString()},
                           {"download_file", ""},
                           {"host", "google"},
                           {"trans", "rfq"}};
    EXPECT_EQ(vxtest::RawHttp::json(port, "POST", "/", body.dump()).status, 200);
    ASSERT_TRUE(vxtest::wait_until([&] { return !posted.isEmpty(); }, 5000));
    // The home tab's part: a new RFQ tab, whose editor reads the page into its document.
    const QVariantList payload = posted.first().first().toList();
    ASSERT_EQ(payload.size(), 4);
    EXPECT_EQ(payload[3].toString(), "rfq");
    QObject* doc = flow.new_rfq();
    const QVariantMap end =
        flow.run(doc, payload[0].toString(), payload[2].toString(), payload[1].toString());
    EXPECT_EQ(end.value("lines").toInt(), 2) << end.value("error").toString().toStdString();
    EXPECT_EQ(pns(doc), (QStringList{"AB-1001", "CD-2002"}));
    EXPECT_EQ(doc->property("customer_ref").toString(), "RFQ 4711 landing gear");
    // Saved, the document's lines are rows.
    auto* view = dynamic_cast<object::AVTransView*>(doc);
    EXPECT_EQ(view->write().toInt(), 0) << view->getValidationMessage().toStdString();
    EXPECT_EQ(stored("contact", "_email", "buyer@example.com"), 1) << "no second contact for the sender";
}
