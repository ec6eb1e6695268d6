// A page posted by the browser extension, through the bundle's home tab with the real back end:
// the POST opens a new RFQ tab whose editor reads the page into its document. The binary runs on an
// Xvfb display of its own; the window is grabbed to a PNG in build/screenshots/.
#include "IntakePages.h"
#include "gui/DialogScript.h"
#include "gui/Gui.h"
#include "gui/GuiTestSupport.h"
#include "gui/backend/Backend.h"
#include "gui/backend/Extension.h"
#include "object/view/av_trans/AVTransView.h"
#include "object/view/model_list/ModelList.h"
#include "support/RawHttp.h"
#include "support/TestSupport.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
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
    EXPECT_TRUE(gui::DialogScript::active()->transcript().isEmpty())
        << gui::DialogScript::active()->transcript().join("\n").toStdString();
    guitest::grab_window(main, "intake_posted_rfq.png");
    gui::DialogScript::uninstall();
}
