// Waiting for a person: log-in (cookies, the provider's test, its own log-in) and captcha pages.
#include "BotFixture.h"

using namespace bottest;

namespace {
// Options for a site with one part number that asks for a log-in. The login path is what makes the
// bot call on the provider: the second block of LogInStep clears it and then expects zero log-ins.
vxtest::ScriptedProviderOptions login_site() {
    vxtest::ScriptedProviderOptions o;
    o.pn_list = QStringList{"A"};
    o.provider.login_path = QStringLiteral("/login");
    return o;
}
const char* const kCaptchaPage = "<html><body><div id=\"captcha-box\"></div></body></html>";
} // namespace

TEST(HumanWaits, LoggedInByCookiesOrByTheProvidersTest) {
    struct Case {
        Json cookies;
        std::optional<bool> providerSays;
        bool loggedIn;
        const char* line; // the cookie message, or none
    };
    // The first two rows show that a matching cookie outweighs a provider that says false. The
    // next two share a cookie whose name does not match because of its case, so the provider's
    // answer decides: false gives false, true gives true.
    const std::vector<Case> cases = {
        {Json::array({{{"name", "access_token"}}}), false, true,
         "Found access and name in cookies therefore assuming logged in"},
        {Json::array({{{"name", "MySSOid"}}}), false, true,
         "Found SSO and name in cookies therefore assuming logged in"},
        {Json::array({{{"name", "ACCESS"}}}), false, false, nullptr},
        {Json::array({{{"name", "ACCESS"}}}), true, true, nullptr},
        {Json::array(), std::nullopt, false, nullptr},
    };
    for (const Case& c : cases) {
        BotEnv e(login_site());
        e.driver->cookies = c.cookies;
        e.provider->logged_in_test = [&](const vx::html::Element&) { return c.providerSays; };
        const std::optional<bool> r = e.bot->human().is_logged_in();
        // An empty answer and a plain false both count as not logged in here, so the last row does
        // not tell them apart.
        EXPECT_EQ(r && *r, c.loggedIn) << c.cookies.dump();
        EXPECT_TRUE(e.logs->of(QStringLiteral(".human")).contains(QStringLiteral("Checking if logged in")));
        if (c.line) {
            EXPECT_TRUE(e.logs->of(QStringLiteral(".human")).contains(QString::fromLatin1(c.line)));
        }
    }
}

TEST(HumanWaits, LogInStep) {
    {
        BotEnv e(login_site());
        e.driver->cookies = Json::array({{{"name", "access_token"}}});
        // Building the bot already writes lines to the .bot log; without the clear, the exact
        // comparison below would see them too.
        e.logs->clear();
        e.bot->log_in();
        EXPECT_EQ(e.logs->of(QStringLiteral(".bot")), QStringList{"Logged in already"});
        EXPECT_EQ(e.bot->state(), BOT_STATE_STOP);
        EXPECT_EQ(e.provider->logins(), 0);
    }
    {
        vxtest::ScriptedProviderOptions o = login_site();
        o.provider.login_path.clear();
        BotEnv e(o);
        e.bot->log_in();
        EXPECT_EQ(e.logs->count("Checking if logged in"), 1) << "one test, whatever it answers";
        EXPECT_EQ(e.provider->logins(), 0);
    }
    {
        // The provider logs in by itself: one cycle, then the state waits for the pull step.
        BotEnv e(login_site());
        // The cookie appears only inside the hook, so the first check finds none and the log-in
        // has to be asked for.
        e.provider->on_login = [&](Scraper&) {
            e.driver->cookies = Json::array({{{"name", "sso"}}}); // on the bot's thread
            return true;
        };
        e.bot->log_in();
        EXPECT_EQ(e.provider->logins(), 1);
        EXPECT_EQ(e.logs->count("Login required"), 1);
        EXPECT_EQ(e.logs->count("Navigating to URI for login: http://127.0.0.1:9/zerar/login"), 1);
        EXPECT_EQ(e.driver->count("get http://127.0.0.1:9/zerar/login"), 1);
        EXPECT_EQ(e.sleeps.count(1), 1);
        // The log-in worked, yet log_in() returns with the error state and its reason still set.
        // The pull_message() call below is what puts the bot back to run.
        EXPECT_EQ(e.bot->state(), BOT_STATE_ERROR);
        EXPECT_EQ(e.bot->human_intervene(), HUMAN_INTERVENE_LOG_IN);
        EXPECT_EQ(e.sounds->count(utils::Sound::Warning), 0) << "a log-in wait makes no sound";
        e.bot->pull_message();
        EXPECT_EQ(e.bot->state(), BOT_STATE_RUN);
    }
}

TEST(HumanWaits, OneChimePerCaptchaEpisode) {
    BotEnv e(login_site());
    e.bot->solve_captcha();
    EXPECT_EQ(e.logs->of(QStringLiteral(".human")),
              (QStringList{"Checking if captcha page", "AI returned that it is not a captcha page"}));
    EXPECT_EQ(e.bot->state(), BOT_STATE_STOP) << "no page, no change";
    EXPECT_EQ(e.sounds->count(utils::Sound::Warning), 0);

    // Both episodes use the same bot, so the sound count adds up (1, then 2), while the call
    // counter and the log start afresh in each round.
    for (int episode = 1; episode <= 2; ++episode) {
        e.driver->source = kCaptchaPage;
        int calls = 0;
        e.provider->on_solve_captcha = [&](Scraper&) {
            // The page stays a captcha page for nine calls and changes during the tenth, which
            // ends the wait.
            if (++calls == 10)
                e.driver->source = "<html><body>ok</body></html>";
        };
        // Set to 1 so that the 30 found afterwards must come from this episode and is not left
        // over from the one before.
        e.bot->set_stall_time(1);
        e.logs->clear();
        e.bot->start_bot();
        e.bot->solve_captcha();
        EXPECT_EQ(calls, 10);
        EXPECT_EQ(e.sounds->count(utils::Sound::Warning), episode) << "one chime per episode";
        EXPECT_EQ(e.logs->count("Captcha procedure begin"), 1);
        EXPECT_EQ(e.logs->count("Setting stall time to 30seconds"), 1);
        EXPECT_EQ(e.bot->stall_time(), 30);
        EXPECT_EQ(e.bot->state(), BOT_STATE_RUN);
        EXPECT_EQ(e.bot->human_intervene(), HUMAN_INTERVENE_CAPTCHA);
    }
    // Two episodes of ten looks make 20 sleeps of one second.
    EXPECT_EQ(e.sleeps.count(1), 20) << "one second per look at the page";

    // A later log-in wait turns the reason into a log-in.
    e.bot->set_log_in_required();
    // The captcha reason outlasts its episode, as the loop has just checked; it is replaced here,
    // not cleared at the end of the wait.
    EXPECT_EQ(e.bot->human_intervene(), HUMAN_INTERVENE_LOG_IN);

    // Silent configuration: no chime.
    load_sound_config(true);
    e.driver->source = kCaptchaPage;
    e.provider->on_solve_captcha = [&](Scraper&) { e.driver->source = "<html></html>"; };
    e.bot->solve_captcha();
    // Still the two chimes of the loop above: this third episode adds none.
    EXPECT_EQ(e.sounds->count(utils::Sound::Warning), 2);
}

TEST(HumanWaits, PauseDuringTheCaptchaStands) {
    BotEnv e(login_site());
    e.driver->source = kCaptchaPage;
    e.provider->on_solve_captcha = [&](Scraper&) {
        // The pause comes before the page changes, so the wait ends with the bot already paused.
        // Setting the state to run without a look at it would lose the person's pause.
        e.bot->pause_bot(); // the person pauses the bot meanwhile
        e.driver->source = "<html></html>";
    };
    e.bot->start_bot();
    e.bot->solve_captcha();
    EXPECT_EQ(e.bot->state(), BOT_STATE_PAUSE);
}
