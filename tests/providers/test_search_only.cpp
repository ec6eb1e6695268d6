// The adapters that only search (Ririrore, Safran, StockMarket) and the web-mail bots, without a
// browser: addresses from their roots, the logged-in tests, parse and crawl, and the help box.
#include "ProviderTestEnv.h"

#include "morvane/bot/data/Object.h"
#include "plugin/providers/CheckGmail.h"
#include "plugin/providers/Gmail.h"
#include "plugin/providers/Ririrore.h"
#include "plugin/providers/Safran.h"
#include "plugin/providers/StockMarket.h"
#include "plugin/providers/ZazeDedu.h"
#include "support/ScriptedDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>
#include <atomic>
#include <thread>

using namespace plugin::providers;
using Json = nlohmann::ordered_json;
using vxtest::dicts;
using vxtest::page_of;
using vxtest::ProviderEnv;

namespace {

// A root is either one address or a group of named ones, as the adapter needs. Some end in a slash
// and some do not, while the addresses expected below have single slashes in their paths, so keep
// the endings when editing.
const Json kRoots = Json::parse(
    R"({"ririrore": {"app": "https://app.ririrore.example", "public": "https://ririrore.example/"},
    "safran": {"portal": "https://portal.safran.example", "login": "https://login.safran.example"},
    "stockmarket": "https://stockmarket.example",
    "webmail": {"site": "https://mail.example", "app": "https://app.mail.example", "signin": "https://signin.example"}})");

// The kinds of content a fetched page can arrive with here: nothing, either truth value, or a
// parsed page. The search-only adapters must give the same answer for each, since their result
// does not depend on what was fetched.
const std::vector<morvane::FetchedPage> kAnyPages = {
    morvane::FetchedPage{}, morvane::FetchedPage{true}, morvane::FetchedPage{false},
    morvane::FetchedPage{page_of(QStringLiteral("<p>r</p>"))}};

// A search-only adapter answers one keyless record of the search: no offer, no placeholder.
void expect_search_done(const std::optional<std::vector<morvane::RecordPtr>>& records, const char* label,
                        const char* pn) {
    // The order of the checks guards the next access: the optional before its list, the size
    // before front(), the cast before its use. A failed ASSERT leaves only this helper, so the
    // calling loop goes on with its next page.
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 1u);
    const auto o = std::dynamic_pointer_cast<morvane::data::Object>(records->front());
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->has_key()) << "the store cannot keep it";
    EXPECT_EQ(o->host(), QString::fromLatin1(label));
    EXPECT_EQ(o->payload(), pn);
}

} // namespace

TEST(SearchOnly, RiriroreAddressesAndLogInTest) {
    ProviderEnv env(Json::object(), kRoots);
    // The two arguments differ on purpose: the search address and the payload both show "ABC" from
    // the list, not the single part number "x".
    Ririrore r(PnArgs{QStringLiteral("x"), {QStringLiteral("ABC")}, {}, {}});
    EXPECT_EQ(r.host, QStringLiteral("https://app.ririrore.example/dashboard"));
    EXPECT_EQ(r.login_path, QStringLiteral("https://app.ririrore.example/login"));
    EXPECT_EQ(r.browser_profile_id, QStringLiteral("62"));
    EXPECT_EQ(r.data_model.name, QStringLiteral("Object"));
    vxtest::CaptureStdout quiet;
    EXPECT_EQ(r.search_link(0), QStringLiteral("https://ririrore.example/search/get-result?pn=?ABC"));
    const auto form = page_of(QStringLiteral("<input id=\"login\"><input id=\"password\">"));
    // The answer depends on earlier calls: the same page gives false on the first call and true on
    // the second. Another is_logged_in call on r before this line would use up that first answer
    // and break the test.
    EXPECT_EQ(r.is_logged_in(page_of(QStringLiteral("<p>x</p>"))), false) << "first test after construction";
    EXPECT_EQ(r.is_logged_in(page_of(QStringLiteral("<p>x</p>"))), true);
    EXPECT_EQ(r.is_logged_in(form), false);
    for (const auto& p : kAnyPages)
        expect_search_done(r.parse(p), "ririrore", "ABC");
}

TEST(SearchOnly, SafranAddressesAndLogInTest) {
    ProviderEnv env(Json::object(), kRoots);
    Safran s(PnArgs{QStringLiteral("OWN"), {QStringLiteral("A"), QStringLiteral("B")}, {}, {}});
    EXPECT_EQ(s.pn(), QStringLiteral("OWN")) << "the part number argument, also with a list";
    EXPECT_EQ(s.host, QStringLiteral("https://portal.safran.example/app1/load/SP0005"));
    EXPECT_EQ(s.search_template_string, s.host);
    EXPECT_EQ(s.login_path, QStringLiteral("https://login.safran.example/lp/loginInterim"));
    EXPECT_EQ(s.is_logged_in(page_of(QStringLiteral("<form id=\"login-form\"></form>"))), false);
    // Only the presence of the login form counts against being logged in, so even an empty page
    // passes.
    EXPECT_EQ(s.is_logged_in(page_of(QString())), true);
    for (const auto& p : kAnyPages)
        expect_search_done(s.parse(p), "safran", "OWN");
    // A scraper made from default options and a null offer: crawl has to answer false without
    // needing a browser or a record.
    morvane::Scraper none{morvane::ScraperOptions{}};
    EXPECT_EQ(s.crawl(none, nullptr), false);
}

TEST(SearchOnly, StockMarketLogInTestWritesWhatItFound) {
    ProviderEnv env(Json::object(), kRoots);
    StockMarket m;
    EXPECT_EQ(m.host, QStringLiteral("https://stockmarket.example/StockMarket/Welcome.do"));
    EXPECT_EQ(m.login_path, QStringLiteral("https://stockmarket.example/StockMarket/LoadLogin.do"));
    EXPECT_EQ(m.browser_profile_id, QStringLiteral("stockmarket"));
    vxtest::CaptureStdout out;
    EXPECT_EQ(m.is_logged_in(page_of(QStringLiteral("<span class=\"usrname\">Jo</span>"))), true);
    EXPECT_EQ(m.is_logged_in(page_of(QStringLiteral("<span>Jo</span>"))), false);
    // The element found, or None, is printed after the heading of each test. The text is compared
    // as a whole, so the check stands before the parse loop, whose output would otherwise be part
    // of it.
    EXPECT_EQ(out.text(), "Test login\n<span class=\"usrname\">Jo</span>\nTest login\nNone\n");
    // The adapter was built without arguments, so the payload is the part number its constructor
    // supplies.
    for (const auto& p : kAnyPages)
        expect_search_done(m.parse(p), "stockmarket", "285W0024-1B");
}

TEST(WebMail, AddressesAndLogInTest) {
    ProviderEnv env(Json::object(), kRoots);
    Gmail g(QStringLiteral("buyer@example.com"), QStringLiteral("Hello"), QStringLiteral("RFQ 12"));
    EXPECT_EQ(g.host, QStringLiteral("https://mail.example"));
    EXPECT_EQ(
        g.login_path,
        QStringLiteral(
            "https://signin.example/AccountChooser/signinchooser?service=mail&continue="
            "https%3A%2F%2Fapp.mail.example%2Fmail%2F&flowName=GlifWebSignIn&flowEntry=AccountChooser"));
    EXPECT_EQ(g.inbox_uri, QStringLiteral("https://app.mail.example/mail/u/0/#inbox"));
    EXPECT_EQ(g.reply_search_string(), QStringLiteral("from: buyer@example.com, subject: RFQ 12"));
    EXPECT_EQ(g.browser_profile_id, QStringLiteral("botgmail"));
    // The index 3 has no influence: the bot has no list of searches, and the getter answers with
    // the site itself.
    EXPECT_EQ(g.search_link_getter(3), Json("https://mail.example"));
    struct Case {
        QString body;
        bool want;
    };
    // A sign-in page is recognised by an element whose text is exactly "Sign in" or "Login",
    // whatever its tag. Longer text, or even a trailing blank as in the last case, does not match
    // and counts as logged in.
    for (const Case& c : std::vector<Case>{{"<p>Inbox</p>", true},
                                           {"<button>Sign in</button>", false},
                                           {"<p><b>Login</b></p>", false},
                                           {"<p>Login to continue</p>", true},
                                           {"<p>Sign in </p>", true}}) {
        EXPECT_EQ(g.is_logged_in(page_of(c.body)), c.want) << c.body.toStdString();
    }
    for (const auto& p : kAnyPages)
        EXPECT_TRUE(g.parse(p)->empty());

    CheckGmail c;
    EXPECT_EQ(c.pn, QStringLiteral("test"));
    EXPECT_EQ(c.mailbox_address(), QStringLiteral("https://app.mail.example/mail/u/0/"));
    // The address is put together on each call, so changing the inbox after construction takes
    // effect at once: 2 replaces the 0 after "/u/".
    c.inbox_id = 2;
    EXPECT_EQ(c.mailbox_address(), QStringLiteral("https://app.mail.example/mail/u/2/"));
    EXPECT_EQ(c.login_path, g.login_path);
}

TEST(WebMail, AStoppedReplyBotOpensNothing) {
    ProviderEnv env(Json::object(), kRoots);
    auto drv = std::make_shared<vxtest::ScriptedDriver>();
    morvane::ScraperOptions o;
    o.name = QStringLiteral("gmail");
    o.driver = drv;
    morvane::Scraper s(o);
    Gmail g;
    // Has to be set before pull_action, which then returns the empty alternative of its result.
    // The scripted driver's empty call list shows that the flag was looked at before the browser
    // was used.
    g.stop = true;
    EXPECT_TRUE(std::holds_alternative<std::monostate>(g.pull_action(s)));
    EXPECT_TRUE(drv->calls().empty());
}

TEST(WebMail, ZazeDeduNamesTheDownloadedFile) {
    ProviderEnv env(Json::object(), kRoots);
    ZazeDedu z;
    EXPECT_TRUE(z.brute_mode);
    EXPECT_FALSE(z.captcha);
    EXPECT_FALSE(z.log_in_required);
    EXPECT_EQ(z.home_page, QStringLiteral("https://mail.example"));
    // The page that logs the reply bot out does not matter here, in line with log_in_required
    // being false.
    EXPECT_EQ(z.is_logged_in(page_of(QStringLiteral("<button>Sign in</button>"))), true);
    // A page as the file viewer shows it, with the file's data as JSON text inside an element.
    // Escaping keeps the quotes and other special characters as text, so the parser hands back the
    // same JSON.
    auto viewer = [](const QString& json) {
        return morvane::FetchedPage{page_of(QStringLiteral("<div id=\"drive-active-item-info\">") +
                                            json.toHtmlEscaped() + QStringLiteral("</div>"))};
    };
    auto object = [](const std::optional<std::vector<morvane::RecordPtr>>& r) {
        return std::dynamic_pointer_cast<morvane::data::Object>(r->at(0));
    };
    // Without the viewer element there is no error: the answer is one record with an empty file
    // name. Only a viewer with unusable data makes parse throw.
    const auto plainPage = z.parse(morvane::FetchedPage{page_of(QStringLiteral("<p>drive</p>"))});
    ASSERT_EQ(plainPage->size(), 1u);
    EXPECT_EQ(object(plainPage)->downloaded_file(), "");
    EXPECT_EQ(object(plainPage)->host(), QStringLiteral("zazededu"));
    EXPECT_THROW(z.parse(viewer(R"({"title": "Quote.pdf"})")), std::runtime_error)
        << "no profile folder known";
    // From here on the file's path can be built as profile folder, "/downloads/" and title. The
    // throwing call above depends on this still being unset, so the order matters.
    z.browser_profile_dir = QStringLiteral("/profiles/zazededu");
    EXPECT_EQ(object(z.parse(viewer(R"({"title": "Quote 7.pdf", "id": 3})")))->downloaded_file(),
              "/profiles/zazededu/downloads/Quote 7.pdf");
    // The title becomes part of a path, so it must be a plain file name: empty, "..", or a slash
    // of either kind is refused. The doubled backslash is JSON's escape for a single one. The last
    // three lack a title, are no object, or are no JSON.
    for (const char* bad : {R"({"title": ""})", R"({"title": ".."})", R"({"title": "../x.pdf"})",
                            R"({"title": "a\\b.pdf"})", R"({"name": "x"})", R"(["title"])", "not json"}) {
        EXPECT_ANY_THROW(z.parse(viewer(QString::fromUtf8(bad)))) << bad;
    }
}

TEST(WebMail, HelpDialogOnTheGuiThreadParentedToTheMainWindow) {
    EXPECT_EQ(findMainWindow(), nullptr);
    QMainWindow main;
    main.show();
    EXPECT_EQ(findMainWindow(), &main);
    QWidget* parentSeen = nullptr;
    QString title;
    // Queues one click on the dialog. It has to be called before the GUI thread enters the dialog,
    // because the dialog holds that thread in its event loop until it is answered; the timer fires
    // inside that loop. It works once, so each dialog needs its own call.
    auto answer = [&] {
        QTimer::singleShot(20, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    // Parent and title are read before the click, since the click ends the dialog.
                    parentSeen = box->parentWidget();
                    title = box->windowTitle();
                    box->button(QMessageBox::Ok)->click();
                    return;
                }
        });
    };
    vxtest::CaptureStdout out;
    answer();
    {
        HelpDialog d(QStringLiteral("Open the conversation"));
        EXPECT_EQ(d.dlg->text(), QStringLiteral("Open the conversation"));
    }
    EXPECT_EQ(parentSeen, &main);
    EXPECT_EQ(title, QStringLiteral("Please help navigation"));
    EXPECT_EQ(out.text(), "Opened\n");

    // From a bot's thread the box is still made on the GUI thread, which the caller waits for.
    parentSeen = nullptr;
    // Written by the worker and read by the GUI thread while both run, hence atomic.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        HelpDialog d(QStringLiteral("from a bot"));
        done = true;
    });
    answer();
    QElapsedTimer t;
    t.start();
    // The GUI thread must go on handling events here. The worker waits for this thread to make the
    // box, so joining it straight away would leave each waiting for the other. The time limit
    // turns a hanging dialog into the failed check below.
    while (!done && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(done);
    worker.join();
    EXPECT_EQ(parentSeen, &main);
}
