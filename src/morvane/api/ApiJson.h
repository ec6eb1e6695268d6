#pragma once
// JSON as the control API reads and writes it.
//
// Replies are written the way the web framework of the original service wrote them, which the
// front end's clients were built against: members of every object in sorted key order, compact
// (no blanks), every character outside printable ASCII as a \u escape, floats as Python prints
// them ("12.0"), followed by one newline.
//
// Request bodies are JSON only when the request declares a JSON content type; a body that does
// not parse, or nests deeper than kMaxBodyDepth, is the framework's 400 answer naming the cause.
#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace morvane::api {

using Json = nlohmann::ordered_json;

inline constexpr int kMaxBodyDepth = 64;

// A framework answer: one text/plain line, never JSON (400, 401, 403, 404, 405, 413, 415, 500).
class FrameworkError : public std::runtime_error {
public:
    FrameworkError(int status, const std::string& line) : std::runtime_error(line), m_status(status) {}
    int status() const { return m_status; }

private:
    int m_status;
};

// A handler's own error reply (a JSON object with its status), thrown from a helper.
class ReplyError : public std::runtime_error {
public:
    ReplyError(int status, Json body)
        : std::runtime_error(body.dump()), m_status(status), m_body(std::move(body)) {}
    int status() const { return m_status; }
    const Json& body() const { return m_body; }

private:
    int m_status;
    Json m_body;
};

// The reply text of a value (sorted keys, compact, ASCII escapes, trailing newline).
std::string reply_text(const Json& value);
// The same without the newline (for log and console lines).
std::string compact_text(const Json& value);

// Whether a Content-Type header value declares JSON (application/json or application/*+json).
bool declares_json(const std::string& contentType);
// The body as JSON; FrameworkError 415 when the type is not JSON, 400 for an empty or malformed
// body ("JSON syntax error at byte 17") or one nested too deep.
Json parse_body(const std::string& contentType, std::string_view body);

// Python's truth of a JSON value: null, false, 0, 0.0, "", [] and {} are false.
bool truthy(const Json& v);

// Python's int() of a JSON value: integers unchanged, floats truncated toward zero, true/false 1/0,
// a text holding a whole decimal number (sign, blanks around, "_" between digits). Anything else,
// and a value beyond 64 bits, throws std::invalid_argument with Python's wording.
std::int64_t py_int(const Json& v);

// The text of a part number: a text as it is, an integer in decimal. Anything else throws
// ReplyError 400 {"error": "Part numbers must be texts or integers: <where>"}.
QString element_text(const Json& v, const QString& where);
// The same for element index of the list `list`, where "<list>[<index>]" is made only for the error.
QString element_text(const Json& v, const char* list, int index);

// Python's name of a JSON value's type ("list", "str", "int", ...), for error texts.
std::string py_type_name(const Json& v);

} // namespace morvane::api
