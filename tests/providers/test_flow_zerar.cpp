// Zerar in headless chromium against its fixture site, pass by pass through the runtime: log-in,
// encoded searches, offers with their keys, detail pages, the bulk path with rows loaded on
// scroll, no-result and changed pages, a captcha, an expired session and a slow page.
#include "FlowEnv.h"

#include "plugin/providers/Zerar.h"

#include <QFile>
#include <thread>

using namespace plugin::providers;
using Json = nlohmann::ordered_json;

namespace {

const Json kRoots = {{"zerar", "{root}"}};

// Adds typed access to the provider, for settings that only Zerar has.
class ZerarFlow : public vxtest::FlowTest {
protected:
    // Needs a bot, so call it after start(); it gives null if the bot's provider is not a Zerar.
    std::shared_ptr<Zerar> zerar() const { return std::dynamic_pointer_cast<Zerar>(theBot->provider_ptr()); }
};

} // namespace

// One pass per part number: one with three offers, one that needs encoding, one without offers.
// Counts and keys are checked between passes, because the store keeps growing.
TEST_F(ZerarFlow, LogsInSearchesEncodedPartNumbersAndStoresOffersWithDetails) {
    start(QStringLiteral("zerar"), {"285W0024-1B", "A B&C/D#E", "NOPE-1"}, kRoots);
    vxtest::CaptureStdout out;
    pass();
    EXPECT_EQ(site->logins(), 1);
    const auto logins = site->requests_to("/aviation-supply/j_spring_security_check");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].value("j_username"), site->user().toStdString());
    // One search gives three offers, the last under the related number "285W0024-1B-N". The order
    // is checked too, and the indexes below rely on it: offers[1] is the 2345.0 exchange offer.
    EXPECT_EQ(stored_keys(), (QStringList{"285W0024-1B zerar 3845.0", "285W0024-1B zerar 2345.0",
                                          "285W0024-1B-N zerar 99.5"}));
    const auto offers = stored();
    EXPECT_EQ(offers[1]["delivery"], "2 days (Exchange Price)");
    EXPECT_EQ(offers[0]["cond"], "NS") << "the detail page was read";
    EXPECT_EQ(offers[0]["cert"], "FAA 8130");
    EXPECT_EQ(offers[0]["state"], morvane::AD_STATE_SENT);
    EXPECT_FALSE(site->requests_to("/aviation-supply/p/285W0024-1B").empty());

    pass();
    const auto searches = site->requests_to("/aviation-supply/search");
    // Exactly one search per pass; the log-in and the detail page are recorded under other paths.
    ASSERT_EQ(searches.size(), 2u);
    EXPECT_EQ(searches[1].value("text"), "A B&C/D#E") << "blank, &, / and # arrive as one value";
    EXPECT_TRUE(stored_keys().contains(QStringLiteral("A B&C/D#E zerar 10.0")));

    pass();
    EXPECT_TRUE(stored_keys().contains(QStringLiteral("NOPE-1 zerar 0.01"))) << "a page without offers";
    for (const auto& r : site->requests())
        EXPECT_EQ(r.value("page"), "") << "the next-page link is not followed";
    EXPECT_TRUE(password_kept_secret(out.text()));
}

TEST_F(ZerarFlow, AChangedPageIsSavedAndTheNextPartNumberStillSearched) {
    start(QStringLiteral("zerar"), {"CHANGED-1", "285W0024-1B"}, kRoots);
    vxtest::CaptureStdout out;
    pass();
    EXPECT_TRUE(stored().empty()) << "nothing stored for a page not understood";
    EXPECT_TRUE(env.logged("Page not understood: zerar CHANGED-1: no div with id \"resultsList\""));
    const QStringList html = env.saved_pages(), png = env.saved_pages(QStringLiteral(".png"));
    ASSERT_EQ(html.size(), 1u);
    ASSERT_EQ(png.size(), 1u) << "with a screenshot";
    // The size check rules out a screenshot file that was created but left empty.
    EXPECT_GT(QFileInfo(png[0]).size(), 100);
    const QByteArray kept = vxtest::ProviderEnv::read(html[0]);
    EXPECT_TRUE(kept.contains("results-v2"));
    EXPECT_FALSE(kept.contains(site->password().toUtf8())) << "the password input is blanked";
    EXPECT_EQ(page_value("return document.querySelector('input[type=password]').value"), "")
        << "and empty in the browser when the screenshot was taken";
    // How many passes it takes to reach the next part number is left open, so passes are made
    // until something is stored.
    EXPECT_TRUE(pass_until([this] { return !stored().empty(); })) << "the next part number is searched";
    EXPECT_EQ(stored().size(), 3u);
    EXPECT_TRUE(stored_keys().contains(QStringLiteral("285W0024-1B zerar 3845.0")));
    EXPECT_TRUE(password_kept_secret(out.text()));
}

TEST_F(ZerarFlow, ACaptchaWaitsForThePersonAndStoresNothingMeanwhile) {
    start(QStringLiteral("zerar"), {"285W0024-1B", "A B&C/D#E", "NOPE-1"}, kRoots);
    vxtest::CaptureStdout out;
    pass();
    ASSERT_EQ(stored().size(), 3u);
    // Switched on only after a normal pass, so the bot is already logged in and the captcha meets
    // it during a search.
    site->set_captcha(true);
    pass(); // the search answers the captcha page
    EXPECT_EQ(stored().size(), 3u) << "no record from a captcha page";
    // Atomic because the helper thread writes it while the test's thread may read it.
    std::atomic<bool> sawWait{false};
    // Has to start before pass(), which blocks on the captcha. It looks 200 times at 50 ms, about
    // ten seconds, for the bot's call for help, then lifts the captcha even if it saw none, so
    // that pass() is not left waiting for good.
    std::thread person([&] {
        for (int i = 0; i < 200 && !sawWait; ++i) {
            if (theBot->human_intervene() == morvane::HUMAN_INTERVENE_CAPTCHA)
                sawWait = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        site->set_captcha(false);
    });
    pass(); // waits on the captcha until the person has solved it, then searches
    // Joined before sawWait is judged; a std::thread destroyed while still joinable would also end
    // the program.
    person.join();
    EXPECT_TRUE(sawWait) << "the bot waited for a person";
    EXPECT_TRUE(env.logged("Captcha procedure begin"));
    EXPECT_TRUE(pass_until(stored_key(QStringLiteral("NOPE-1 zerar 0.01"))))
        << "the search goes on afterwards";
}

TEST_F(ZerarFlow, AnExpiredSessionIsLoggedIntoOnTheNextPass) {
    start(QStringLiteral("zerar"), {"285W0024-1B", "A B&C/D#E", "NOPE-1"}, kRoots);
    vxtest::CaptureStdout out;
    pass();
    ASSERT_EQ(site->logins(), 1);
    // Comes between passes, so the bot still takes itself to be logged in when it makes the next
    // search.
    site->expire_sessions();
    pass(); // the search meets the log-in page
    EXPECT_TRUE(env.logged("Page not understood: zerar A B&C/D#E"));
    EXPECT_TRUE(pass_until(stored_key(QStringLiteral("NOPE-1 zerar 0.01"))));
    // Two in all: the log-in of the first pass and the one after the session ended.
    EXPECT_EQ(site->logins(), 2) << "logged in again";
}

TEST_F(ZerarFlow, ASlowPageIsWaitedFor) {
    start(QStringLiteral("zerar"), {"SLOW-1"}, kRoots);
    site->set_delay(QStringLiteral("SLOW-1"), 3);
    vxtest::CaptureStdout out;
    pass();
    // The whole list is compared, so a 0.01 record from reading the page too early would fail the
    // test.
    EXPECT_EQ(stored_keys(), QStringList{"SLOW-1 zerar 10.0"});
}

TEST_F(ZerarFlow, TheBulkPathReadsRowsLoadedOnScroll) {
    start(QStringLiteral("zerar"), {"285W0024-1B", "LATE-1"}, kRoots);
    // Turns off the search for single part numbers; it must be set before the first pass.
    zerar()->one_item = false;
    // The list is read once the browser shows the bulk result: the site's fixed waits (12 s
    // after the submit) are kept at a tenth here, so that a loaded machine still lets the result
    // page arrive before it is scrolled.
    plugin::providers::waits::ScopedScale some_wait(0.1);
    vxtest::CaptureStdout out;
    pass();
    const auto orders = site->requests_to("/aviation-supply/multiOrder/submit");
    ASSERT_EQ(orders.size(), 1u);
    // Browsers send the line breaks of a text area as CR LF, so the CR is removed before splitting
    // at LF.
    const QStringList lines = QString::fromStdString(orders[0].value("mobulkText"))
                                  .remove(QLatin1Char('\r'))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The order holds 400 lines although the test names two part numbers; those two come first,
    // each with the quantity 1.
    EXPECT_EQ(lines.size(), 400);
    EXPECT_EQ(lines[0], QStringLiteral("285W0024-1B 1"));
    EXPECT_EQ(lines[1], QStringLiteral("LATE-1 1"));
    EXPECT_EQ(site->requests_to("/aviation-supply/multiOrder/invalid").size(), 1u);
    EXPECT_TRUE(stored_keys().contains(QStringLiteral("LATE-1 zerar 5.0")))
        << "the row loaded on scroll is read";
    EXPECT_TRUE(stored_keys().contains(QStringLiteral("285W0024-1B zerar 2345.0")));
}
