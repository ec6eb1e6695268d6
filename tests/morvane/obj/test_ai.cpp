/*
 * Checks three heuristics with tables of inputs and results: captcha pages by their markup, a
 * login by cookie names, and day words replaced by dates. The cases share no state. The message
 * callback and the clock are passed in, so messages can be collected and no result depends on the
 * day of the run.
 */
#include "morvane/Ai.h"

#include <gtest/gtest.h>

using namespace morvane;

// The word alone is not enough: class 'captcha' is refused, while 'slidercaptcha' or an id of
// 'captcha-box' is accepted.
TEST(PageHeuristics, CaptchaPages) {
    struct Case {
        const char* html;
        bool captcha;
    };
    const std::vector<Case> cases = {
        {"<div class='slidercaptcha'></div>", true},
        {"<div id='captcha-box'></div>", true},
        {"<span class='x geetest_radar_tip'></span>", true},
        {"<select id='appointment_captcha_month'>", true},
        {"<div class='captcha'></div>", false},
        {"<p>plain</p>", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_captcha_page(vx::html::Document::parse(QByteArray(c.html))), c.captcha) << c.html;
}

TEST(PageHeuristics, LoggedInByCookies) {
    struct Case {
        const char* cookies;
        bool expected;
        const char* message; // nullptr: nothing logged
    };
    // SSO takes precedence in the message when both words occur, even in different cookies. The
    // last case shows that "access" as a value does not count and that a name that is no string is
    // passed over.
    const std::vector<Case> cases = {
        {"[]", false, nullptr},
        {R"([{"name": "x_access_token"}])", true,
         "Found access and name in cookies therefore assuming logged in"},
        {R"([{"name": "Access"}])", false, nullptr},
        {R"([{"name": "ACCESS_SSO"}])", true, "Found SSO and name in cookies therefore assuming logged in"},
        {R"([{"name": "MySSO"}, {"name": "access"}])", true,
         "Found SSO and name in cookies therefore assuming logged in"},
        {R"([{"value": "access"}, {"name": 5}, {"name": "sid"}])", false, nullptr},
    };
    for (const Case& c : cases) {
        QStringList said;
        const bool r = is_logged_in_by_cookies(nlohmann::ordered_json::parse(c.cookies),
                                               [&](const QString& m) { said << m; });
        EXPECT_EQ(r, c.expected) << c.cookies;
        EXPECT_EQ(said, c.message ? QStringList{QString::fromLatin1(c.message)} : QStringList()) << c.cookies;
    }
}

TEST(PageHeuristics, RelativeDayWords) {
    struct Case {
        std::optional<QString> input;
        QDate today;
        QString expected;
    };
    // Case is ignored and the text around the word is kept. "TODAY today" has both words replaced,
    // but in "heute oder gestern" only today's word is. Yesterday of 1 March 2024 crosses into a
    // leap day, 29.02.2024.
    const std::vector<Case> cases = {
        {std::nullopt, QDate(2026, 1, 1), ""},
        {QString(), QDate(2026, 1, 1), ""},
        {"Heute, 14:05", QDate(2026, 12, 19), "19.12.2026, 14:05"},
        {"Yesterday", QDate(2024, 3, 1), "29.02.2024"},
        {"heute oder gestern", QDate(2025, 5, 5), "05.05.2025 oder gestern"},
        {"12.03.2024", QDate(2025, 5, 5), "12.03.2024"},
        {"Vor 3 Tagen", QDate(2025, 5, 5), "Vor 3 Tagen"},
        {"TODAY today", QDate(2025, 1, 9), "09.01.2025 09.01.2025"},
    };
    for (const Case& c : cases) {
        const QDateTime now(c.today, QTime(0, 0, 9));
        EXPECT_EQ(parse_date(c.input, [now] { return now; }), c.expected)
            << c.input.value_or("None").toStdString();
    }
}
