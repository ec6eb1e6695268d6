/*
 * Checks how the user name and the browser profile folder are worked out, then the fixed values
 * and the enum tables. compute_user_name() and browser_prof_for() are tested through their
 * arguments, while init_constants() stores its result for the whole process, where user_name() and
 * BROWSER_PROF() read it. The tests therefore call init_constants() before reading those values,
 * and the last call uses the real lookup, so no stubbed name is left behind.
 */
#include "morvane/constants/Constants.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace morvane;
using namespace morvane::constants;

TEST(BotConstants, UserNameFallsBackWhenTheLookupHasNoEntry) {
    struct Case {
        const char* name;
        UserLookup lookup;
        QString expected;
    };
    // Whatever keeps the lookup from giving a usable name leads to the fallback: no entry, an
    // empty name, an exception, which must not get out, and an empty function object, which must
    // not be called.
    const std::vector<Case> cases = {
        {"entry found", [](unsigned) { return std::optional<QString>(QStringLiteral("alice")); }, "alice"},
        {"no entry", [](unsigned) { return std::optional<QString>(); }, FALLBACK_USER_NAME},
        {"empty login name", [](unsigned) { return std::optional<QString>(QString()); }, FALLBACK_USER_NAME},
        {"lookup fails", [](unsigned) -> std::optional<QString> { throw std::runtime_error("nss down"); },
         FALLBACK_USER_NAME},
        {"no lookup", UserLookup(), FALLBACK_USER_NAME},
    };
    for (const Case& c : cases) {
        // The user id is arbitrary, as the stub lookups ignore it.
        const QString name = compute_user_name(c.lookup, 4242);
        EXPECT_EQ(name, c.expected) << c.name;
        EXPECT_EQ(browser_prof_for(name), QStringLiteral("/home/") + c.expected + QStringLiteral("/temp/"))
            << c.name;
    }
    EXPECT_EQ(browser_prof_for(QStringLiteral("bob"), QStringLiteral("windows")),
              QStringLiteral("c:/home/bob/temp/"));
    // The profiles live under the user's home, whatever its name (root's is /root).
    const std::vector<std::pair<QString, QString>> homes = {
        {"/root", "/root/temp/"}, {"/srv/users/bob/", "/srv/users/bob/temp/"}, {"/", "/temp/"}};
    // A slash at the end of the home is not doubled: "/srv/users/bob/" gives
    // "/srv/users/bob/temp/", and "/" gives "/temp/".
    for (const auto& [home, expected] : homes)
        EXPECT_EQ(browser_prof_for(QStringLiteral("bob"), QStringLiteral("linux"), home), expected)
            << home.toStdString();
    // On windows the home passed in has no effect; the path is still built from the user name.
    EXPECT_EQ(browser_prof_for(QStringLiteral("bob"), QStringLiteral("windows"), QStringLiteral("/root")),
              QStringLiteral("c:/home/bob/temp/"));
}

TEST(BotConstants, ComputedOnceByInitAndOverriddenByTheEnvironment) {
    // Both variables are cleared first, as values from the machine running the tests would
    // otherwise decide the path. HOME is saved, because it is put back further down.
    qunsetenv(BROWSER_PROF_ENV);
    const QByteArray home = qgetenv("HOME");
    qunsetenv("HOME");
    init_constants([](unsigned) { return std::optional<QString>(); });
    // Without a home the path is built from the name alone, here the fallback.
    EXPECT_EQ(user_name(), FALLBACK_USER_NAME);
    EXPECT_EQ(BROWSER_PROF(), QStringLiteral("/home/") + FALLBACK_USER_NAME + QStringLiteral("/temp/"));
    init_constants([](unsigned) { return std::optional<QString>(QStringLiteral("carol")); });
    EXPECT_EQ(BROWSER_PROF(), QStringLiteral("/home/carol/temp/"));
    qputenv("HOME", "/var/lib/carol");
    init_constants([](unsigned) { return std::optional<QString>(QStringLiteral("carol")); });
    EXPECT_EQ(BROWSER_PROF(), QStringLiteral("/var/lib/carol/temp/")) << "under the home";
    qputenv("HOME", home);
    qputenv(BROWSER_PROF_ENV, "/tmp/profiles/");
    // The override counts at once, without another init_constants(), and is returned as given,
    // with no temp folder added.
    EXPECT_EQ(BROWSER_PROF(), QStringLiteral("/tmp/profiles/"));
    qunsetenv(BROWSER_PROF_ENV);
    EXPECT_EQ(CHROME_DIR(), QStringLiteral("./chromium/linux/chrome-wrapper"));
    EXPECT_EQ(CHROME_DRIVER_DIR(), QStringLiteral("./chromium/driver/linux/chromedriver"));
    EXPECT_EQ(CHROME_PROC_NAME(), QStringLiteral("chrome"));
    // The real password database answers for the user running the tests.
    init_constants();
    // The name depends on the machine, so the test can only ask that there is one.
    EXPECT_FALSE(user_name().isEmpty());
}

TEST(BotConstants, ValuesAndEnumerations) {
    EXPECT_EQ(resolve_file(QStringLiteral("log")), QStringLiteral("log"));
    EXPECT_EQ(DB_FILE, QStringLiteral("ads.sqlite"));
    EXPECT_EQ(TMUX_SESSION_NAME, QStringLiteral("morvane_session"));
    EXPECT_EQ(AD_STATE_ERROR, AD_STATE_CANCELLED);
    EXPECT_EQ(static_cast<int>(AD_STATE_CANCELLED), 3);
    // Two names share the value 3, and the listing must keep both, so four distinct values give
    // five entries in the order of declaration.
    const auto ad = enum_members(QMetaEnum::fromType<AdState>());
    const std::vector<std::pair<QString, int>> expectedAd = {{"AD_STATE_NEW", 0},
                                                             {"AD_STATE_READ", 1},
                                                             {"AD_STATE_SENT", 2},
                                                             {"AD_STATE_ERROR", 3},
                                                             {"AD_STATE_CANCELLED", 3}};
    EXPECT_EQ(ad, expectedAd);
    EXPECT_EQ(enum_members(QMetaEnum::fromType<BotState>()).size(), 5u);
    EXPECT_EQ(enum_members(QMetaEnum::fromType<BotAction>()).size(), 2u);
    EXPECT_EQ(enum_members(QMetaEnum::fromType<HumanIntervene>()).size(), 3u);
    EXPECT_EQ(NO_SIGNAL, -1);
    EXPECT_EQ(USER_ABORT_SIGNAL, 1);
    EXPECT_EQ(USER_WAIT_SIGNAL, 4);
}
