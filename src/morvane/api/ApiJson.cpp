/*
 * Turns request bodies into checked JSON values and values back into reply text. A body passes the
 * content type test, then the empty test, then a parse with bounded nesting; the converters
 * further down read single values by Python's rules. Failures leave as exceptions of three kinds:
 * FrameworkError for the body as a whole, ReplyError for a bad part number, std::invalid_argument
 * for a value that gives no 64-bit integer.
 */
#include "morvane/api/ApiJson.h"

#include "lib/text/PyJson.h"
#include "morvane/config/BotConfig.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <vector>

namespace morvane::api {

namespace {

std::string trim(std::string s) {
    // The unsigned char parameter matters: std::isspace is undefined for the negative values a
    // plain char can hold for non-ASCII bytes.
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Callers pass the JSON value, not their trimmed copy, so the message quotes a text with its
// blanks.
[[noreturn]] void bad_int(const Json& v) {
    if (v.is_string())
        throw std::invalid_argument("invalid literal for int() with base 10: '" + v.get<std::string>() + "'");
    throw std::invalid_argument(
        "int() argument must be a string, a bytes-like object or a real number, not '" + py_type_name(v) +
        "'");
}

} // namespace

std::string compact_text(const Json& value) {
    return vx::text::py_json_sorted_compact(value);
}

std::string reply_text(const Json& value) {
    std::string out = compact_text(value);
    out += '\n';
    return out;
}

bool declares_json(const std::string& contentType) {
    const std::string mime = lower(trim(contentType.substr(0, contentType.find(';'))));
    if (mime == "application/json")
        return true;
    // The prefix takes 12 characters and the suffix 5, so a size above 17 demands a name between
    // them: application/vnd.api+json passes, application/+json does not.
    return mime.rfind("application/", 0) == 0 && mime.size() > 17 &&
           mime.compare(mime.size() - 5, 5, "+json") == 0;
}

Json parse_body(const std::string& contentType, std::string_view body) {
    if (!declares_json(contentType))
        throw FrameworkError(415,
                             "Unsupported Media Type: the request body must be declared as application/json");
    if (body.empty())
        throw FrameworkError(400, "Bad Request: the request body is empty, JSON expected");
    // The parser reports the outermost bracket at depth 0, so 64 levels pass and the 65th opening,
    // at depth 64, throws. FrameworkError is neither of the types caught below, so it reaches the
    // caller unchanged.
    const Json::parser_callback_t bound = [](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= kMaxBodyDepth)
            throw FrameworkError(400, "Bad Request: JSON nested deeper than " +
                                          std::to_string(kMaxBodyDepth) + " levels");
        return true;
    };
    // Nesting needs an opening bracket per level: a body with fewer than the bound is parsed
    // without the per-value check.
    const auto openings =
        std::count(body.begin(), body.end(), '[') + std::count(body.begin(), body.end(), '{');
    try {
        // Brackets inside strings are counted too; that can only send a shallow body down the
        // checked path, never let a deep one around it.
        if (openings < kMaxBodyDepth)
            return Json::parse(body.begin(), body.end());
        return Json::parse(body.begin(), body.end(), bound);
    } catch (const Json::parse_error& e) {
        throw FrameworkError(400, "Bad Request: JSON syntax error at byte " + std::to_string(e.byte));
    } catch (const Json::out_of_range&) {
        // A number too large for a double, such as 1e999, ends here.
        throw FrameworkError(400, "Bad Request: a JSON number is out of range");
    }
}

bool truthy(const Json& v) {
    return config::json_truth(v);
}

std::int64_t py_int(const Json& v) {
    using T = Json::value_t;
    switch (v.type()) {
    case T::boolean:
        return v.get<bool>() ? 1 : 0;
    case T::number_integer:
        return v.get<std::int64_t>();
    case T::number_unsigned: {
        const auto u = v.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            throw std::invalid_argument("integer " + std::to_string(u) + " is larger than 64 bits");
        return std::int64_t(u);
    }
    case T::number_float: {
        const double d = v.get<double>();
        if (std::isnan(d))
            throw std::invalid_argument("cannot convert float NaN to integer");
        if (std::isinf(d))
            throw std::invalid_argument("cannot convert float infinity to integer");
        const double t = std::trunc(d);
        // 2^63 is exact as a double while the largest int64 is not, hence >= on one side and < on
        // the other: -2^63 still converts. The test must come before the cast, which is undefined
        // out of range.
        if (t >= 9223372036854775808.0 || t < -9223372036854775808.0)
            throw std::invalid_argument("integer " + vx::text::py_json_dumps(v) + " is larger than 64 bits");
        return std::int64_t(t);
    }
    case T::string: {
        const std::string s = trim(v.get<std::string>());
        size_t i = 0;
        bool neg = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            neg = s[i++] == '-';
        if (i == s.size())
            bad_int(v);
        // Digits, with single underscores between them (Python's int() takes "1_000").
        unsigned long long mag = 0;
        bool lastDigit = false;
        for (; i < s.size(); ++i) {
            const char c = s[i];
            if (c == '_') {
                // An underscore needs a digit right before it and must not end the text, so "_1",
                // "1__0" and "1_" are refused.
                if (!lastDigit || i + 1 == s.size())
                    bad_int(v);
                lastDigit = false;
                continue;
            }
            if (c < '0' || c > '9')
                bad_int(v);
            lastDigit = true;
            const unsigned d = unsigned(c - '0');
            // Tested before multiplying, so mag never wraps: at 1844674407370955161 a next digit 5
            // still fits the unsigned maximum, a 6 throws.
            if (mag > (std::numeric_limits<unsigned long long>::max() - d) / 10)
                throw std::invalid_argument("integer " + s + " is larger than 64 bits");
            mag = mag * 10 + d;
        }
        const unsigned long long limit = neg ? 9223372036854775808ULL : 9223372036854775807ULL;
        if (mag > limit)
            throw std::invalid_argument("integer " + s + " is larger than 64 bits");
        // Negating while still unsigned also covers -9223372036854775808, whose magnitude has no
        // positive int64.
        return neg ? std::int64_t(0 - mag) : std::int64_t(mag);
    }
    default:
        bad_int(v);
    }
}

QString element_text(const Json& v, const QString& where) {
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    // Booleans and floats go on to the error: 12 gives "12", but 12.0 and true are refused.
    if (v.is_number_integer()) // signed and unsigned
        return QString::fromStdString(v.dump());
    throw ReplyError(400, Json{{"error", "Part numbers must be texts or integers: " + where.toStdString()}});
}

QString element_text(const Json& v, const char* list, int index) {
    // This test must accept the same types as the overload above, which reads the place only when
    // it throws; otherwise an error would name an empty place.
    if (v.is_string() || v.is_number_integer())
        return element_text(v, QString());
    return element_text(v, QString::fromLatin1(list) + QLatin1Char('[') + QString::number(index) +
                               QLatin1Char(']'));
}

std::string py_type_name(const Json& v) {
    using T = Json::value_t;
    switch (v.type()) {
    case T::null:
    case T::discarded:
        return "NoneType";
    case T::boolean:
        return "bool";
    case T::number_integer:
    case T::number_unsigned:
        return "int";
    case T::number_float:
        return "float";
    case T::string:
        return "str";
    case T::array:
        return "list";
    case T::object:
        return "dict";
    case T::binary:
        return "bytes";
    }
    return "object";
}

} // namespace morvane::api
