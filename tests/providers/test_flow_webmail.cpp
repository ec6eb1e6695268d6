// The web-mail bots in headless chromium against the fixture web-mail site: a new message, a
// reply in the conversation found by subject with its attachment, the notifier when no
// conversation qualifies, the mailbox search, and the drive download into the profile.
#include "FlowEnv.h"

#include "morvane/bot/data/Object.h"
#include "plugin/providers/CheckGmail.h"
#include "plugin/providers/Gmail.h"
#include "plugin/providers/ZazeDedu.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <thread>

using namespace plugin::providers;
using Json = nlohmann::ordered_json;

namespace {

// Does for web-mail providers what start() does for the site adapters. The order matters: the site
// gives the root for the configuration, the provider is made from the configuration, the driver
// uses the provider's profile, and the bot takes both. Afterwards the test can adjust the provider
// and call pass().
class WebMailFlow : public vxtest::FlowTest {
protected:
    // The site and a bot of its own for a web-mail provider (they are not registered).
    // The provider is made once the roots are configured.
    template <typename P>
    std::shared_ptr<P> start_mail(const std::function<std::shared_ptr<P>()>& make = [] {
        return std::make_shared<P>();
    }) {
        site = std::make_unique<vxtest::sites::FixtureSite>(QStringLiteral("webmail"));
        // The three addresses lie on one fixture site under different paths; "{root}" is filled in
        // from the site made just above.
        env.write_config(Json::object(), with_root(Json::parse(R"({"webmail": {"site": "{root}/site",
            "app": "{root}/app", "signin": "{root}/signin"}})")));
        const std::shared_ptr<P> provider = make();
        morvane::DeployArgs d;
        // The browser runs in the provider's own profile, which is where the download test later
        // looks for its file.
        d.profile_id = provider->browser_profile_id.toStdString();
        d.headless = true;
        // Kept in the fixture as well as given to the bot, so that a test can act in the same
        // browser as the user would.
        driver = morvane::deploy_driver(d);
        morvane::BotOptions o;
        // The empty sleeper makes the bot's pauses take no time.
        o.sleeper = [](double) {};
        o.safe_wait = kSafeWait;
        o.element_wait_scale = kElementWaitScale;
        theBot = std::make_shared<morvane::Bot>(provider, driver, false, o);
        theBot->init_all();
        theBot->start_bot();
        // The first pass() starts from the provider's host page, already open.
        theBot->scraper().navigate(provider->host);
        // This is the same object the bot holds, so fields set on it after this call and before
        // pass() take effect in the bot.
        return provider;
    }
};

// Plays the person at the notification. The text is recorded first, then the user's action runs
// inside the call, so the bot gets control back only when that action is done.
struct ClickingNotifier : Notifier {
    std::function<void()> user;
    QStringList texts;
    void show_notification(const QString& text) override {
        texts << text;
        // Calling an empty std::function throws, and the reply test sets no action.
        if (user)
            user();
    }
};

} // namespace

TEST_F(WebMailFlow, ANewMessageIsFilledInAndLeftUnsent) {
    auto g = start_mail<Gmail>([] {
        return std::make_shared<Gmail>(QStringLiteral("buyer@example.com"), QStringLiteral("Our offer"),
                                       QStringLiteral("RFQ 12"));
    });
    vxtest::CaptureStdout out;
    pass();
    // The fields are read back from the compose form that is still open after the pass.
    EXPECT_EQ(page_value("return document.getElementById('to').value"), "buyer@example.com");
    EXPECT_EQ(page_value("return document.querySelector('input[name=subjectbox]').value"), "RFQ 12");
    EXPECT_EQ(page_value("return document.getElementById('newBody').textContent"), "Our offer");
    EXPECT_TRUE(stored().empty());
}

TEST_F(WebMailFlow, AReplyOpensTheQualifyingRowAndAttachesTheFile) {
    auto g = start_mail<Gmail>([] {
        return std::make_shared<Gmail>(QStringLiteral("buyer@example.com"),
                                       QStringLiteral("Please see the quote. "), QStringLiteral("RFQ 12"));
    });
    const QString file = env.dir.path() + QStringLiteral("/quote-12.pdf");
    {
        // The inner scope closes the file, and so writes it out, before the browser is asked to
        // attach it.
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write("%PDF-1.4");
    }
    // attach_dir takes the path of the file itself, not of its folder.
    g->attach_dir = file;
    g->is_reply = true;
    ClickingNotifier notifier;
    // A plain pointer is stored, so the notifier must outlive every pass that may use it.
    g->p = &notifier;
    vxtest::CaptureStdout out;
    pass();
    EXPECT_TRUE(notifier.texts.isEmpty()) << "the conversation was found";
    EXPECT_EQ(page_value("return document.getElementById('opened').textContent"), ":3m")
        << "the row of the one qualifying candidate, not the last subject span";
    EXPECT_EQ(page_value("return document.getElementById('attachment-name').textContent"), "quote-12.pdf");
    // The message ends in a blank, which parts it from the quoted text: "Please see the quote. "
    // followed by "Quoted earlier mail".
    EXPECT_EQ(page_value("return document.getElementById('replyBody').textContent"),
              "Please see the quote. Quoted earlier mail")
        << "the message goes before what the body holds";
    // The pass empties the path, so a later pass has no file to attach again.
    EXPECT_EQ(g->attach_dir, QString()) << "attached once";
    const auto searches = site->requests_to("/app/mail/u/0/");
    ASSERT_FALSE(searches.empty());
    EXPECT_EQ(searches.back().value("q"), "from: buyer@example.com, subject: RFQ 12");
}

TEST_F(WebMailFlow, WithoutAQualifyingConversationTheUserIsAsked) {
    auto g = start_mail<Gmail>([] {
        return std::make_shared<Gmail>(QStringLiteral("x@example.com"), QStringLiteral("Hi "),
                                       QStringLiteral("No such subject"));
    });
    g->is_reply = true;
    ClickingNotifier notifier;
    // The user opens the conversation by hand, then confirms.
    notifier.user = [this] { driver->execute_script("document.getElementById('single').click();"); };
    g->p = &notifier;
    vxtest::CaptureStdout out;
    pass();
    // Equality with a list of one text also proves that the user was asked exactly once.
    EXPECT_EQ(notifier.texts, QStringList{"Please navigate to email, and click OK"});
    EXPECT_EQ(page_value("return document.getElementById('opened').textContent"), "single");
    // The reply went into the conversation the user opened, so the bot took up its work on that
    // page after the notification.
    EXPECT_EQ(page_value("return document.getElementById('replyBody').textContent"),
              "Hi Quoted earlier mail");
}

TEST_F(WebMailFlow, TheMailboxSearchTypesThePartNumber) {
    auto c =
        start_mail<CheckGmail>([] { return std::make_shared<CheckGmail>(QStringLiteral("A B&C/D#E"), 2); });
    vxtest::CaptureStdout out;
    pass();
    // The 2 given to CheckGmail picks the mailbox and appears in the path as "/u/2/".
    const auto searches = wait_for_requests("/app/mail/u/2/", 2);
    ASSERT_EQ(searches.size(), 2u) << "the mailbox, then its search";
    EXPECT_EQ(searches[1].value("q"), "A B&C/D#E");
    std::string shown;
    // Tries up to 100 times at 50 ms, about five seconds, since the request may be recorded before
    // the browser shows its answer.
    for (int i = 0; i < 100 && shown != "A B&C/D#E"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // A script can fail while the page is being replaced; such a try counts as not shown yet.
        // The script itself returns an empty text while the element is absent.
        try {
            shown = page_value("var e = document.getElementById('searched'); return e ? e.textContent : '';");
        } catch (const std::exception&) {
        }
    }
    EXPECT_EQ(shown, "A B&C/D#E") << "the result is left on screen";
}

TEST_F(WebMailFlow, TheDriveDownloadLandsInTheProfilesDownloads) {
    auto z = start_mail<ZazeDedu>();
    driver->get(site->root(QStringLiteral("/site/drive/view")).toStdString()); // the user opens the document
    vxtest::CaptureStdout out;
    pass();
    // The directory is optional and is dereferenced next, so the test must stop if it is not set.
    ASSERT_TRUE(z->browser_profile_dir);
    const QString expected = *z->browser_profile_dir + QStringLiteral("/downloads/Quote-7.pdf");
    QElapsedTimer t;
    t.start();
    // The browser may still be writing when the pass ends, so the file is looked for every 100 ms
    // for up to ten seconds.
    while (!QFile::exists(expected) && t.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(QFile::exists(expected)) << expected.toStdString();
    EXPECT_EQ(site->requests_to("/site/drive/download").size(), 1u);
    ASSERT_EQ(handed->pages.size(), 1u);
    ASSERT_EQ(handed->pages[0].size(), 1u);
    // The cast gives null for a record of another type, which the next line catches before its
    // path is read.
    const auto record = std::dynamic_pointer_cast<morvane::data::Object>(handed->pages[0][0]);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->downloaded_file(), expected.toStdString());
}
