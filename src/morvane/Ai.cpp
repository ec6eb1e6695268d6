/*
 * Three independent, stateless guesses about a site: from selectors on its page, from its cookie
 * names, and from day words in a date text. None of them changes its inputs or depends on another,
 * so callers may use them in any order.
 */
#include "morvane/Ai.h"

#include <iostream>

namespace morvane {

bool is_captcha_page(const vx::html::Element& page) {
    static const char* const selectors[] = {".geetest_radar_tip", "#captcha-box", ".slidercaptcha",
                                            "#appointment_captcha_month"};
    for (const char* s : selectors)
        if (!page.select(QString::fromLatin1(s)).empty())
            return true;
    return false;
}

bool is_logged_in_by_cookies(const nlohmann::ordered_json& cookies_arr,
                             const std::function<void(const QString&)>& logger) {
    auto say = [&](const char* text) {
        if (logger)
            logger(QString::fromLatin1(text));
        else
            std::cout << text << "\n" << std::flush;
    };
    // Null, an object or an empty array alike mean not logged in, without a message.
    if (!cookies_arr.is_array())
        return false;
    for (const auto& cookie : cookies_arr) {
        if (!cookie.is_object() || !cookie.contains("name") || !cookie["name"].is_string())
            continue;
        // "access" is looked for as written, so "Access_Id" fails this test, while "SSO_Id" passes
        // the next one through its lowered copy.
        const QString name = QString::fromStdString(cookie["name"].get<std::string>());
        if (name.contains(QStringLiteral("access"))) {
            say("Found access and name in cookies therefore assuming logged in");
            return true;
        }
        if (name.toLower().contains(QStringLiteral("sso"))) {
            say("Found SSO and name in cookies therefore assuming logged in");
            return true;
        }
    }
    return false;
}

// On 1 March 2024 "Gestern, 18:30" becomes "29.02.2024, 18:30". Today's words are tried first, and
// the first word found ends the search. A hit returns the lowered text, a miss the original with
// its case.
QString parse_date(const std::optional<QString>& date, const utils::Clock& now) {
    if (!date)
        return QString();
    QString raw = date->toLower();
    const QDateTime t = now ? now() : utils::system_now();
    auto fmt = [](const QDate& d) {
        return QString::asprintf("%02d.%02d.%04d", d.day(), d.month(), d.year());
    };
    for (const char* w : {"heute", "today"}) {
        if (raw.contains(QLatin1String(w)))
            return raw.replace(QLatin1String(w), fmt(t.date()));
    }
    for (const char* w : {"gestern", "yesterday"}) {
        if (raw.contains(QLatin1String(w)))
            return raw.replace(QLatin1String(w), fmt(t.date().addDays(-1)));
    }
    return *date;
}

} // namespace morvane
