#pragma once
// JSON text in the two forms Python's json module writes with its defaults, and a reader with a
// nesting bound for files and pages that come from outside.
//
// Writing (json.dumps with ensure_ascii on): every character outside printable ASCII becomes a
// lower-case \uXXXX escape (characters beyond U+FFFF as a surrogate pair), floats are written as
// py_float_repr ("1.0", "1e-05"; NaN, Infinity, -Infinity), members keep their order.
//   Compact: one line, ", " between items and ": " after keys  -> {"a": 1, "b": [1, 2]}
//   Indent4: one item per line, 4 blanks per level, "," and ": ", {} and [] for empty ones, no
//            newline after the last bracket.
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace vx::text {

enum class JsonStyle { Compact, Indent4 };

// Deepest nesting of arrays and objects that json_loads accepts by default.
inline constexpr int kMaxJsonDepth = 256;

class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string py_json_dumps(const nlohmann::ordered_json& value, JsonStyle style = JsonStyle::Compact);

// The form of a web reply (json.dumps with sort_keys and separators "," and ":"): keys sorted
// by code point at every level, no blanks, escapes and numbers as py_json_dumps writes them.
std::string py_json_sorted_compact(const nlohmann::ordered_json& value);

// A JSON string literal (with its quotes) of UTF-8 text, escaped as py_json_dumps does.
std::string py_json_quote(std::string_view utf8);
// The same literal appended to out.
void py_json_quote_into(std::string& out, std::string_view utf8);

// Parses JSON text; members keep their order (a repeated key keeps its first place and its last
// value). Throws JsonError with line and column on a syntax error, for a number beyond a double's
// range (1e400), and when arrays and objects nest deeper than maxDepth.
nlohmann::ordered_json json_loads(std::string_view text, int maxDepth = kMaxJsonDepth);

} // namespace vx::text
