// A page posted by the browser extension, through the bundle's home tab with the real back end:
// the POST opens a new RFQ tab whose editor reads the page into its document. The binary runs on an
// Xvfb display of its own; the window is grabbed to a PNG in build/screenshots/.
#include "IntakePages.h"
#include "constants.h"
#include "gui/DialogScript.h"
#include "gui/Gui.h"
#include "gui/GuiTestSupport.h"
#include "gui/backend/Backend.h"
#include "gui/backend/Extension.h"
#include "gui/backend/Morvane.h"
#include "gui/backend/intake/IntakePlaces.h"
#include "lib/orm/Connection.h"
#include "object/models/Customer.h"
#include "object/models/UserConfig.h"
#include "object/view/av_trans/AVTransView.h"
#include "object/view/model_list/ModelList.h"
#include "support/FakeEngine.h"
#include "support/RawHttp.h"
#include "support/TestSupport.h"
#include "utils/BackendCommands.h"
#include "utils/IntakeGate.h"

#include <QApplication>
#include <QDir>
#include <QJSValue>
#include <QMessageBox>
#include <QPixmap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using intaketest::page;

TEST(PageIntakeHomeTab, APostedGmailPageOpensAFilledRfqTab) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    guitest::InstallFolder install;
    gui::DialogScript::install({});
    gui::Gui g;
    QQuickWindow* main = guitest::load_main_window(g);
    ASSERT_TRUE(main) << "the main window shows";
    QObject* tabBar = main->findChild<QObject*>(QStringLiteral("rootTabBar"));
    ASSERT_TRUE(tabBar);
    const int tabs = tabBar->property("count").toInt();

    QSignalSpy finished(g.backend(), &gui::backend::Backend::finished);
    const int port = int(g.backend()->extension().httpd_server()->port());
    const nlohmann::json body = {
        {"html_body", nlohmann::json::array({page("gmail_table.html").toStdString()}).dump()},
        {"download_file", ""},
        {"host", "google"},
        {"trans", "rfq"}};
    EXPECT_EQ(vxtest::RawHttp::json(port, "POST", "/", body.dump()).status, 200);
    ASSERT_TRUE(guitest::wait_until([&] { return !finished.isEmpty(); }, 10000)) << "the page was read";
    EXPECT_EQ(finished.first()[0].toString(), "parseWorkFlow");
    EXPECT_EQ(finished.first()[1].toMap().value("lines").toInt(), 2)
        << finished.first()[1].toMap().value("error").toString().toStdString();

    QObject* editor = main->findChild<QObject*>(QStringLiteral("rfqTab"));
    ASSERT_TRUE(editor) << "the POST opened an RFQ tab";
    EXPECT_EQ(tabBar->property("count").toInt(), tabs + 1);
    QObject* view = editor->property("transViewObject").value<QObject*>();
    ASSERT_TRUE(view);
    auto* rfq = dynamic_cast<object::AVTransView*>(view->property("trans").value<QObject*>());
    ASSERT_TRUE(rfq);
    EXPECT_EQ(rfq->property("customer_ref").toString(), "RFQ 4711 landing gear");
    QObject* contact = rfq->property("contact").value<QObject*>();
    EXPECT_EQ(contact ? contact->property("email").toString() : QString(), "buyer@example.com");
    QStringList pns;
    for (const auto& line : rfq->items()->records())
        pns << line->property("pn").toString();
    EXPECT_EQ(pns, (QStringList{"AB-1001", "CD-2002"}));
    // The sender is no stored contact: the one box says so.
    const QStringList shown = gui::DialogScript::active()->transcript();
    ASSERT_EQ(shown.size(), 1) << shown.join("\n").toStdString();
    EXPECT_TRUE(shown[0].contains(gui::backend::Extension::new_sender_note("buyer@example.com", true)))
        << shown[0].toStdString();
    guitest::grab_window(main, "intake_posted_rfq.png");
    gui::DialogScript::uninstall();
}

namespace {

// The posted body of one page.
std::string posted(const QString& page_text, const char* host, const char* trans) {
    return nlohmann::json{{"html_body", nlohmann::json::array({page_text.toStdString()}).dump()},
                          {"download_file", ""},
                          {"host", host},
                          {"trans", trans}}
        .dump();
}

// The RFQ document of the editor tab the intake opened last.
object::AVTransView* posted_rfq(QQuickWindow* main) {
    QObject* editor = nullptr;
    for (QObject* e : main->findChildren<QObject*>(QStringLiteral("rfqTab")))
        editor = e;
    QObject* view = editor ? editor->property("transViewObject").value<QObject*>() : nullptr;
    return view ? dynamic_cast<object::AVTransView*>(view->property("trans").value<QObject*>()) : nullptr;
}

void set_setting(const char* group, const char* key, const QVariant& value) {
    QVariantMap cfg = *object::get_cfg();
    QVariantMap g = cfg.value(group).toMap();
    g[key] = value;
    cfg[group] = g;
    ASSERT_EQ(object::write_cfg(cfg), QString());
}

} // namespace

// The box about a new sender as the user sees it (no dialog script): it names the address and the
// way to add the contact, over the filled RFQ tab; a marketplace mail without the company's name
// names that first.
TEST(PageIntakeHomeTab, ANewSendersBoxNamesTheAddressOverTheFilledTab) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    guitest::InstallFolder install;
    gui::DialogScript::install({});
    gui::Gui g;
    QQuickWindow* main = guitest::load_main_window(g);
    ASSERT_TRUE(main) << "the main window shows";
    gui::DialogScript::uninstall();
    struct Case {
        const char* shot; // the pictures' name
        QString page;
        const char* market_sender;
        QString box;
        int lines;
    };
    const std::vector<Case> cases = {
        {"intake_new_sender", page("gmail_table.html"), "",
         gui::backend::Extension::new_sender_note("buyer@example.com", true), 2},
        {"intake_marketplace_no_company", page("marketplace/blank_company.html"),
         "rfq@marketplace.example.com",
         "The marketplace mail has no company name: the contact pat@blankco.example.com is not stored (a "
         "contact belongs to a company).\n\n" +
             gui::backend::Extension::new_sender_note("pat@blankco.example.com", false),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shot);
        set_setting("email", "marketplace_rfq_sender", QString::fromLatin1(c.market_sender));
        QString text;
        int lines_behind = -1;
        // The box runs modally; this looks for it from inside its loop, grabs it and closes it.
        QTimer look;
        look.setInterval(100);
        QObject::connect(&look, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible())
                    continue;
                text = box->text();
                if (object::AVTransView* rfq = posted_rfq(main))
                    lines_behind = int(rfq->items()->records().size());
                QString dir = QString::fromLocal8Bit(qgetenv("VX_SCREENSHOT_DIR"));
                if (dir.isEmpty())
                    dir = vxtest::bin_dir() + QStringLiteral("/../screenshots");
                QDir().mkpath(dir);
                QPixmap shot = box->grab();
                EXPECT_TRUE(shot.save(dir + QStringLiteral("/%1_box.png").arg(QLatin1String(c.shot))));
                guitest::grab_window(main, QStringLiteral("%1_tab.png").arg(QLatin1String(c.shot)));
                box->accept();
                look.stop();
                return;
            }
        });
        look.start();
        const int port = int(g.backend()->extension().httpd_server()->port());
        EXPECT_EQ(vxtest::RawHttp::json(port, "POST", "/", posted(c.page, "google", "rfq")).status, 200);
        ASSERT_TRUE(guitest::wait_until([&] { return !text.isEmpty(); }, 20000)) << "the box showed";
        EXPECT_EQ(text, c.box);
        EXPECT_EQ(lines_behind, c.lines) << "the lines are in before the box waits";
    }
    set_setting("email", "marketplace_rfq_sender", "");
}

// The new sender's RFQ saved as it came in: the save's box says that a stored contact must be
// chosen and how to add it, nothing is stored and the tab keeps its lines; with the contact added
// and chosen, the same tab saves.
TEST(PageIntakeHomeTab, SavingTheNewSendersRfqSaysToChooseAContactThenSavesWithIt) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    guitest::InstallFolder install;
    gui::DialogScript::install({});
    gui::Gui g;
    QQuickWindow* main = guitest::load_main_window(g);
    ASSERT_TRUE(main) << "the main window shows";
    QSignalSpy finished(g.backend(), &gui::backend::Backend::finished);
    const int port = int(g.backend()->extension().httpd_server()->port());
    EXPECT_EQ(
        vxtest::RawHttp::json(port, "POST", "/", posted(page("gmail_list.html"), "google", "rfq")).status,
        200);
    ASSERT_TRUE(guitest::wait_until([&] { return !finished.isEmpty(); }, 10000)) << "the page was read";
    object::AVTransView* rfq = posted_rfq(main);
    ASSERT_TRUE(rfq);
    QObject* editor = nullptr;
    for (QObject* e : main->findChildren<QObject*>(QStringLiteral("rfqTab")))
        editor = e;
    QObject* save = editor->property("saveButton").value<QObject*>();
    ASSERT_TRUE(save);
    const auto stored = [] {
        return orm::exec1("SELECT count(*)::int FROM rfq r JOIN contact c ON c.id = r.contact_id WHERE "
                          "c.email = 'list@example.com' AND r.customer_ref = 'Legacy thread subject'")[0]
            .as<int>();
    };

    QMetaObject::invokeMethod(save, "clicked");
    QQuickWindow* box = nullptr;
    ASSERT_TRUE(guitest::wait_until([&] { return (box = guitest::shown_window("errorDialog")) != nullptr; }))
        << "the save shows its box";
    const QString text = box->property("text").toString().trimmed();
    EXPECT_TRUE(
        text.startsWith("contact: The contact list@example.com is not stored, so this document cannot "
                        "be saved yet. Add the contact in the Customers window"))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(object::add_contact_steps(QStringLiteral("contact"), true).mid(1)))
        << "in the words of the new sender's box: " << text.toStdString();
    guitest::grab_window(box, "intake_new_sender_save_box.png");
    guitest::grab_window(main, "intake_new_sender_save_tab.png");
    QMetaObject::invokeMethod(box, "close");
    EXPECT_EQ(stored(), 0) << "nothing is stored";
    ASSERT_EQ(rfq->items()->records().size(), 1u) << "the tab keeps its line";

    // The contact added (as the Customers window stores it) and chosen: the tab saves.
    const auto contact = intaketest::stored_contact("List Sender Example", "List Buyer", "list@example.com");
    ASSERT_TRUE(contact);
    rfq->setContact(contact.get());
    QMetaObject::invokeMethod(save, "clicked");
    EXPECT_TRUE(guitest::wait_until([&] { return stored() == 1; }))
        << rfq->getValidationMessage().toStdString();
    EXPECT_EQ(orm::exec1("SELECT i.pn FROM rfq_item_rel l JOIN item i ON i.id = l.item_ptr_id JOIN rfq r ON "
                         "r.id = l.rfq_id WHERE r.customer_ref = 'Legacy thread subject'")[0]
                  .as<QString>(),
              "AB-1001");
    guitest::grab_window(main, "intake_new_sender_saved.png");
    gui::DialogScript::uninstall();
}

// A marketplace mail whose buyer gave no phone: the RFQ tab gets the customer, the reference and
// the lines; the contact is stored with an empty phone.
TEST(PageIntakeHomeTab, AMarketplaceMailWithABlankPhoneFillsTheRfqTab) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    guitest::InstallFolder install;
    gui::DialogScript::install({});
    gui::Gui g;
    QQuickWindow* main = guitest::load_main_window(g);
    ASSERT_TRUE(main) << "the main window shows";
    set_setting("email", "marketplace_rfq_sender", "rfq@marketplace.example.com");
    QString mail = page("marketplace_rfq.html");
    mail.replace("<p>Phone: +1 555 0100</p>", "<p>Phone: </p>")
        .replace("Skyline Aero Example", "Blank Phone Aero Example")
        .replace("dana@", "blankphone@");
    QSignalSpy finished(g.backend(), &gui::backend::Backend::finished);
    const int port = int(g.backend()->extension().httpd_server()->port());
    EXPECT_EQ(vxtest::RawHttp::json(port, "POST", "/", posted(mail, "google", "rfq")).status, 200);
    ASSERT_TRUE(guitest::wait_until([&] { return !finished.isEmpty(); }, 10000)) << "the page was read";
    EXPECT_EQ(finished.first()[1].toMap().value("lines").toInt(), 1)
        << finished.first()[1].toMap().value("error").toString().toStdString();
    object::AVTransView* rfq = posted_rfq(main);
    ASSERT_TRUE(rfq);
    EXPECT_EQ(rfq->property("customer_ref").toString(), "Partsbase RFQ #987");
    QObject* contact = rfq->property("contact").value<QObject*>();
    EXPECT_EQ(contact ? contact->property("email").toString() : QString(), "blankphone@skyline.example.com");
    ASSERT_EQ(rfq->items()->records().size(), 1u);
    EXPECT_EQ(rfq->items()->records().front()->property("pn").toString(), "KL-6006");
    const orm::Result row =
        orm::exec("SELECT c.contact || '|' || c.phone || '|' || co.company || '|' || co.city "
                  "FROM contact c JOIN company co ON co.id = c.company_id "
                  "WHERE c.email = 'blankphone@skyline.example.com'");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0][0].as<QString>(), "Dana Buyer||Blank Phone Aero Example|Springfield");
    EXPECT_TRUE(gui::DialogScript::active()->transcript().isEmpty())
        << gui::DialogScript::active()->transcript().join("\n").toStdString();
    guitest::grab_window(main, "intake_marketplace_blank_phone.png");
    set_setting("email", "marketplace_rfq_sender", "");
    gui::DialogScript::uninstall();
}

// The extension's price-import request (a GET) through the home tab, with price search off and
// then on: off, the box says so and the engine is asked nothing at all; on, the engine's offers
// for the open RFQ's part numbers are stored as inventory offers.
TEST(PageIntakeHomeTab, APriceImportRequestHonoursTheSearchSwitch) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    vxtest::FakeEngine engine;
    set_setting("advanced_settings", "con_search_uri", engine.root());
    set_setting("advanced_settings", "enable_search", false);
    const nlohmann::ordered_json offer = {{"bot_id", "alpha"}, {"pn", "AB-1001"},
                                          {"desc", "PUMP"},    {"qty", 1},
                                          {"price", "40"},     {"supplier", "Home Tab Parts"},
                                          {"location", "US"}};
    engine.set_json("GET", "/health", nlohmann::ordered_json{{"status", "ok"}});
    engine.set_json("GET", "/bots", nlohmann::ordered_json{{"bots", nlohmann::ordered_json::array()}});
    engine.set_json(
        "POST", "/pn_price",
        nlohmann::ordered_json{
            {"results",
             {{"AB-1001", {{"status", "completed"}, {"items", {offer}}}},
              {"CD-2002", {{"status", "completed"}, {"items", nlohmann::ordered_json::array()}}}}}});
    guitest::InstallFolder install;
    gui::DialogScript::install({});
    gui::Gui g;
    QQuickWindow* main = guitest::load_main_window(g);
    ASSERT_TRUE(main) << "the main window shows";
    QSignalSpy finished(g.backend(), &gui::backend::Backend::finished);
    const int port = int(g.backend()->extension().httpd_server()->port());
    EXPECT_EQ(
        vxtest::RawHttp::json(port, "POST", "/", posted(page("gmail_table.html"), "google", "rfq")).status,
        200);
    ASSERT_TRUE(guitest::wait_until([&] { return !finished.isEmpty(); }, 10000)) << "the page was read";
    ASSERT_TRUE(posted_rfq(main));
    const auto stored = [] {
        return orm::exec1(
                   "SELECT count(*)::int FROM inventory_item_rel r JOIN item i ON i.id = r.item_ptr_id "
                   "WHERE i.pn = 'AB-1001' AND r.supplier = 'Home Tab Parts' "
                   "AND r.remarks = 'Inserted with Vandrelix Engine'")[0]
            .as<int>();
    };
    const auto transcript = [] { return gui::DialogScript::active()->transcript().join("\n"); };
    struct Case {
        bool search;
        QString box;
        int stored;
    };
    const std::vector<Case> cases{
        {false, QStringLiteral("Error | ") + QString::fromUtf8(gui::backend::kSearchOffMessage), 0},
        {true, QStringLiteral("1 out of 1 items created"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search ? "search on" : "search off");
        set_setting("advanced_settings", "enable_search", c.search);
        engine.clear_journal();
        finished.clear();
        // A GET gets no answer; the connection is closed.
        vxtest::RawHttp::json(port, "GET", "/", "");
        EXPECT_TRUE(guitest::wait_until(
            [&] {
                for (const auto& args : finished)
                    if (args[0].toString() == "importMorvaneAds")
                        return true;
                return false;
            },
            20000))
            << "the import ends";
        EXPECT_TRUE(guitest::wait_until([&] { return transcript().contains(c.box); }, 20000))
            << transcript().toStdString();
        EXPECT_TRUE(guitest::wait_until([&] { return stored() == c.stored; }, 20000))
            << "stored: " << stored();
        bool asked = false;
        for (const auto& r : engine.journal())
            asked = asked || (r.path == "/pn_price" &&
                              r.json == nlohmann::ordered_json{{"pns", {"AB-1001", "CD-2002"}}});
        EXPECT_EQ(asked, c.search);
        if (!c.search) {
            EXPECT_TRUE(engine.journal().empty()) << "nothing at all reaches the engine";
        }
    }
    set_setting("advanced_settings", "enable_search", false);
    set_setting("advanced_settings", "con_search_uri", "");
    gui::DialogScript::uninstall();
}

namespace {

// The tab-bar button of the editor tab `editor`, or null.
QQuickItem* tab_button_of(QQuickWindow* main, QObject* editor) {
    QObject* tabBar = main->findChild<QObject*>(QStringLiteral("rootTabBar"));
    const int count = tabBar ? tabBar->property("count").toInt() : 0;
    for (int i = 1; i < count; ++i) {
        QQuickItem* button = nullptr;
        QMetaObject::invokeMethod(tabBar, "itemAt", Q_RETURN_ARG(QQuickItem*, button), Q_ARG(int, i));
        if (button && button->property("tab").value<QObject*>() == editor)
            return button;
    }
    return nullptr;
}

// The batch pop-ups open in the inventory window.
int open_batches() {
    QQuickWindow* inventory = guitest::shown_window("inventoryWindow");
    if (!inventory)
        return 0;
    QVariant open;
    QMetaObject::invokeMethod(inventory, "openChildren", Q_RETURN_ARG(QVariant, open));
    if (open.userType() == qMetaTypeId<QJSValue>())
        return open.value<QJSValue>().property(QStringLiteral("length")).toInt();
    return int(open.toList().size());
}

// The first visible button under `root` whose text is `text`, or null.
QQuickItem* button_with_text(QQuickItem* root, const QString& text) {
    if (!root)
        return nullptr;
    if (root->isVisible() && root->property("text").toString() == text &&
        root->metaObject()->indexOfSignal("clicked()") >= 0)
        return root;
    for (QQuickItem* c : root->childItems())
        if (QQuickItem* hit = button_with_text(c, text))
            return hit;
    return nullptr;
}

} // namespace

// Any web page may post to the intake server (its answers allow every origin, as the extension
// needs), and each post opens a tab or a batch: a page posting in a loop grew the desktop by
// about 9 MB a post (tests/fixtures/hostile/intake-tabs-growth.py). With INTAKE_OPEN_LIMIT unsaved
// tabs and batches from posts open, the next post is answered 503 with the reason, opens nothing,
// and the status bar says the desktop is busy; saving one of them or closing one frees a place.
TEST(PageIntakeHomeTab, PostsPastTheBoundOpenNothingUntilATabIsSavedOrClosed) {
    if (!guitest::use_database())
        GTEST_SKIP() << "no test PostgreSQL";
    guitest::InstallFolder install;
    gui::DialogScript::install({});
    gui::Gui g;
    QQuickWindow* main = guitest::load_main_window(g);
    ASSERT_TRUE(main) << "the main window shows";
    // The sender is a stored contact, so a posted RFQ can be saved as it came.
    ASSERT_TRUE(intaketest::stored_contact("Bound Aero Example", "Bound Buyer", "bound@example.com"));

    gui::backend::Extension& ext = g.backend()->extension();
    const std::shared_ptr<utils::IntakeGate> gate = ext.intake_places().gate();
    const int limit = utils::INTAKE_OPEN_LIMIT;
    ASSERT_EQ(gate->limit(), limit);
    const int port = int(ext.httpd_server()->port());
    QString mail = page("gmail_table.html");
    mail.replace("buyer@example.com", "bound@example.com");
    const std::string rfq = posted(mail, "google", "rfq");
    // The basket as the reproducer posts it: no kind, the basket's host.
    const std::string basket = nlohmann::json{
        {"html_body", nlohmann::json::array({page("basket.html").toStdString()}).dump()},
        {"download_file", ""},
        {"host",
         "partsbaseBasket"}}.dump();
    QObject* tabBar = main->findChild<QObject*>(QStringLiteral("rootTabBar"));
    ASSERT_TRUE(tabBar);
    const int tabsBefore = tabBar->property("count").toInt();
    QSignalSpy finished(g.backend(), &gui::backend::Backend::finished);
    const auto reads = [&] {
        int n = 0;
        for (const auto& args : finished)
            n += args[0].toString() == "parseWorkFlow";
        return n;
    };
    QSignalSpy busy(ext.backend_commands(), &utils::BackendCommands::desktopBusy);

    // Three baskets, the rest RFQs: every place taken.
    const int baskets = 3;
    for (int i = 0; i < limit; ++i)
        ASSERT_EQ(vxtest::RawHttp::json(port, "POST", "/", i < baskets ? basket : rfq).status, 200)
            << "post " << i;
    ASSERT_TRUE(guitest::wait_until([&] { return reads() == limit; }, 120000)) << reads() << " pages read";
    EXPECT_EQ(tabBar->property("count").toInt(), tabsBefore + limit - baskets);
    EXPECT_EQ(open_batches(), baskets);
    EXPECT_TRUE(guitest::wait_until([&] { return gate->open() == limit && gate->queued() == 0; }))
        << gate->open() << " open, " << gate->queued() << " on their way";

    // Past the bound: the answer says why, nothing opens, the status bar says so.
    QQuickItem* status = guitest::first_named(main->contentItem(), QStringLiteral("intakeStatusText"));
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->isVisible());
    for (const std::string& body : {rfq, basket}) {
        const vxtest::HttpReply refused = vxtest::RawHttp::json(port, "POST", "/", body);
        EXPECT_EQ(refused.status, 503);
        EXPECT_EQ(refused.header("access-control-allow-origin"), "*") << "the extension can read the answer";
        EXPECT_EQ(refused.header("content-type"), "application/json");
        const nlohmann::json answer = nlohmann::json::parse(refused.body, nullptr, false);
        EXPECT_EQ(answer.value("error", ""), utils::IntakeGate::busy_text(limit).toStdString())
            << refused.body;
        EXPECT_EQ(answer.value("busy", false), true);
    }
    EXPECT_TRUE(guitest::wait_until([&] { return status->isVisible(); })) << "the status bar says so";
    EXPECT_EQ(status->property("text").toString(), utils::IntakeGate::busy_text(limit));
    EXPECT_EQ(g.backend()->intakeStatus(), utils::IntakeGate::busy_text(limit));
    // Reported once while every place stays taken (a page posting in a loop floods nothing).
    EXPECT_EQ(busy.count(), 1);
    EXPECT_EQ(tabBar->property("count").toInt(), tabsBefore + limit - baskets) << "no tab opened";
    EXPECT_EQ(open_batches(), baskets) << "no batch opened";
    EXPECT_EQ(reads(), limit) << "no page was read";
    guitest::grab_window(main, "intake_busy_status.png");

    // Saving one RFQ frees its place: the next post opens a tab, the one after is refused again.
    object::AVTransView* saved = posted_rfq(main);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->write().toInt(), int(constants::NEW)) << saved->getValidationMessage().toStdString();
    EXPECT_TRUE(guitest::wait_until([&] { return gate->open() == limit - 1; }, 10000)) << gate->open();
    EXPECT_TRUE(guitest::wait_until([&] { return !status->isVisible(); })) << "the status bar clears";
    EXPECT_EQ(vxtest::RawHttp::json(port, "POST", "/", rfq).status, 200);
    ASSERT_TRUE(guitest::wait_until([&] { return reads() == limit + 1; }, 20000));
    EXPECT_EQ(tabBar->property("count").toInt(), tabsBefore + limit - baskets + 1);
    EXPECT_EQ(vxtest::RawHttp::json(port, "POST", "/", rfq).status, 503);

    // Closing an unsaved tab (the user discards its changes) frees a place too.
    QObject* editor = nullptr;
    for (QObject* e : main->findChildren<QObject*>(QStringLiteral("rfqTab")))
        if (e->property("transViewObject").value<QObject*>()->property("trans").value<QObject*>() != saved)
            editor = e;
    QQuickItem* button = tab_button_of(main, editor);
    ASSERT_TRUE(button);
    QObject* close = button->property("closeButton").value<QObject*>();
    ASSERT_TRUE(close);
    QMetaObject::invokeMethod(close, "clicked");
    QQuickItem* discard = nullptr;
    ASSERT_TRUE(guitest::wait_until([&] {
        return (discard = button_with_text(main->contentItem(), "Discard")) != nullptr;
    })) << "the save-changes box asks";
    QPointer<QObject> closing = editor;
    QMetaObject::invokeMethod(discard, "clicked");
    // The tab and its editor are deleted later: outside a running event loop, on request.
    EXPECT_TRUE(guitest::wait_until([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return closing.isNull();
    })) << "the tab closes";
    EXPECT_EQ(tabBar->property("count").toInt(), tabsBefore + limit - baskets);
    EXPECT_TRUE(guitest::wait_until([&] { return gate->open() == limit - 1; }, 10000)) << gate->open();
    EXPECT_EQ(vxtest::RawHttp::json(port, "POST", "/", basket).status, 200);
    EXPECT_TRUE(guitest::wait_until([&] { return reads() == limit + 2; }, 20000));
    EXPECT_EQ(open_batches(), baskets + 1) << "the basket opened its batch";
    EXPECT_TRUE(guitest::wait_until([&] { return gate->open() == limit; }));
    gui::DialogScript::uninstall();
}
