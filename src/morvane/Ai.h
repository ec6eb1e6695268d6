#pragma once
// Page heuristics: a captcha on the page, a logged-in session in the cookies, relative day words.
#include "lib/html/HtmlDocument.h"
#include "morvane/utils/Text.h"

#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

namespace morvane {

// True when one of ".geetest_radar_tip", "#captcha-box", ".slidercaptcha",
// "#appointment_captcha_month" matches.
bool is_captcha_page(const vx::html::Element& page);

// True for the first cookie whose name holds "access" (case kept) or "sso" (any case); the
// logger gets the matching message. Cookies without a text name are passed over.
bool is_logged_in_by_cookies(const nlohmann::ordered_json& cookies_arr,
                             const std::function<void(const QString&)>& logger = {});

// "heute"/"today" and "gestern"/"yesterday" (in the lowered text) replaced by the date
// "%d.%m.%Y" of today or yesterday; other texts unchanged; none gives "".
QString parse_date(const std::optional<QString>& date, const utils::Clock& now = utils::system_now);

} // namespace morvane
