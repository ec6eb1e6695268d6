/*
 * Writes JSON trees as text by appending to one string, and reads text back through the library's
 * parser. Two recursive writers, dump_into and write_sorted, differ in how they lay out and order
 * containers, but share quote_into for keys and texts and scalar_into for the other values, so
 * escapes and numbers look alike in each form. The reader adds a nesting bound through a parser
 * callback and turns the library's syntax and range exceptions into JsonError.
 */
#include "lib/text/PyJson.h"

#include "lib/text/PyFloat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace vx::text {

namespace {

void append_u(std::string& out, unsigned cp) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", cp);
    out += buf;
}

// Decodes one UTF-8 sequence at s[i]; advances i. A malformed sequence reads as U+FFFD.
unsigned next_code_point(std::string_view s, size_t& i) {
    // The caller makes sure that i is below s.size(). Each failure below advances i by one byte
    // only, so the bytes after a bad lead byte are examined again on their own.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    unsigned cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        // A continuation byte without a lead, or a byte from 0xF8 up, cannot start a sequence.
        ++i;
        return 0xFFFD;
    }
    // The text ends inside the sequence. E2 82 at the end reads as two U+FFFD: one for the lead
    // byte, one for the continuation byte left alone.
    if (i + static_cast<size_t>(len) > s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
        // The byte that breaks the sequence is not swallowed: after C3 22 the quote 22 is read
        // next and still gets its escape.
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        // Each continuation byte adds six bits. C3 A9 starts with 3, and (3 << 6) | 0x29 gives
        // 0xE9.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Smallest code point that needs a sequence of each length, indexed by len. It rejects
    // overlong forms: C0 80 decodes to 0, below 0x80. Surrogates such as ED A0 80 (0xD800) are
    // refused in the same test.
    static const unsigned minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<size_t>(len);
    return cp;
}

void quote_into(std::string& out, std::string_view s) {
    out += '"';
    size_t i = 0;
    while (i < s.size()) {
        // A run of printable ASCII that needs no escape goes in at once.
        size_t plain = i;
        // Bytes from 0x80 up end the run whether char is signed or not: as negative values they
        // fail the first comparison, as positive ones the second.
        while (plain < s.size() && s[plain] >= 0x20 && s[plain] < 0x7F && s[plain] != '"' && s[plain] != '\\')
            ++plain;
        if (plain > i) {
            out.append(s.data() + i, plain - i);
            i = plain;
            // Back to the loop condition, since the run may have reached the end and
            // next_code_point reads s[i] unchecked.
            continue;
        }
        const unsigned cp = next_code_point(s, i);
        // The continue statements in the cases belong to the while loop, so only code points
        // without a short escape get past the switch.
        switch (cp) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\b':
            out += "\\b";
            continue;
        case '\f':
            out += "\\f";
            continue;
        default:
            break;
        }
        if (cp >= 0x20 && cp < 0x7F) {
            out += static_cast<char>(cp);
        } else if (cp > 0xFFFF) {
            const unsigned v = cp - 0x10000;
            append_u(out, 0xD800 | (v >> 10));
            append_u(out, 0xDC00 | (v & 0x3FF));
        } else {
            append_u(out, cp);
        }
    }
    out += '"';
}

// Handles everything but containers, which both writers test for first; an object or array passed
// here would append nothing.
void scalar_into(std::string& out, const nlohmann::ordered_json& v) {
    using T = nlohmann::ordered_json::value_t;
    switch (v.type()) {
    case T::null:
    case T::discarded:
        out += "null";
        return;
    case T::boolean:
        out += v.get<bool>() ? "true" : "false";
        return;
    case T::number_integer:
        out += std::to_string(v.get<std::int64_t>());
        return;
    case T::number_unsigned:
        out += std::to_string(v.get<std::uint64_t>());
        return;
    case T::number_float: {
        // Values that are not finite are named here because py_float_repr spells them nan and inf,
        // unlike Python's json module.
        const double d = v.get<double>();
        if (std::isnan(d))
            out += "NaN";
        else if (std::isinf(d))
            out += d > 0 ? "Infinity" : "-Infinity";
        else
            out += py_float_repr(d);
        return;
    }
    case T::string:
        quote_into(out, v.get_ref<const std::string&>());
        return;
    case T::binary:
        // The text appended so far stays in out. The public writers build into a local string, so
        // their callers get the exception and no partial text.
        throw JsonError("binary values have no JSON form");
    case T::object:
    case T::array:
        break;
    }
}

void newline(std::string& out, int level) {
    out += '\n';
    out.append(static_cast<size_t>(level) * 4, ' ');
}

// level is the indentation of the line v starts on: items go one level deeper and the closing
// bracket returns to level. It matters only for Indent4.
void dump_into(std::string& out, const nlohmann::ordered_json& v, JsonStyle style, int level) {
    if (v.is_object()) {
        // Returns before any line break is written, which keeps an empty object on one line.
        if (v.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            // In Indent4 the line break follows the comma directly, so no blank is left at the end
            // of a line.
            if (!first)
                out += style == JsonStyle::Compact ? ", " : ",";
            first = false;
            if (style == JsonStyle::Indent4)
                newline(out, level + 1);
            quote_into(out, it.key());
            out += ": ";
            dump_into(out, it.value(), style, level + 1);
        }
        if (style == JsonStyle::Indent4)
            newline(out, level);
        out += '}';
    } else if (v.is_array()) {
        if (v.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const auto& e : v) {
            if (!first)
                out += style == JsonStyle::Compact ? ", " : ",";
            first = false;
            if (style == JsonStyle::Indent4)
                newline(out, level + 1);
            dump_into(out, e, style, level + 1);
        }
        if (style == JsonStyle::Indent4)
            newline(out, level);
        out += ']';
    } else {
        scalar_into(out, v);
    }
}

} // namespace

void py_json_quote_into(std::string& out, std::string_view utf8) {
    quote_into(out, utf8);
}

std::string py_json_quote(std::string_view utf8) {
    std::string out;
    // Enough for the text and its two quotes when nothing needs an escape; escapes let the string
    // grow.
    out.reserve(utf8.size() + 2);
    quote_into(out, utf8);
    return out;
}

std::string py_json_dumps(const nlohmann::ordered_json& value, JsonStyle style) {
    std::string out;
    dump_into(out, value, style, 0);
    return out;
}

namespace {

void write_sorted(std::string& out, const nlohmann::ordered_json& v) {
    if (v.is_object()) {
        // Sorts pointers to the members, so no value is copied and v keeps its own order.
        // std::string compares bytes as unsigned, which the order below relies on for keys outside
        // ASCII.
        std::vector<std::pair<const std::string*, const nlohmann::ordered_json*>> members;
        members.reserve(v.size());
        for (auto it = v.begin(); it != v.end(); ++it)
            members.emplace_back(&it.key(), &it.value());
        // Byte order of UTF-8 is code point order, which is how Python sorts keys.
        std::sort(members.begin(), members.end(),
                  [](const auto& a, const auto& b) { return *a.first < *b.first; });
        // An empty object needs no case of its own, as the loop adds nothing between the brackets.
        out += '{';
        bool first = true;
        for (const auto& [k, value] : members) {
            if (!first)
                out += ',';
            first = false;
            quote_into(out, *k);
            out += ':';
            write_sorted(out, *value);
        }
        out += '}';
    } else if (v.is_array()) {
        out += '[';
        bool first = true;
        for (const nlohmann::ordered_json& e : v) {
            if (!first)
                out += ',';
            first = false;
            write_sorted(out, e);
        }
        out += ']';
    } else {
        scalar_into(out, v);
    }
}

} // namespace

std::string py_json_sorted_compact(const nlohmann::ordered_json& value) {
    std::string out;
    write_sorted(out, value);
    return out;
}

nlohmann::ordered_json json_loads(std::string_view text, int maxDepth) {
    using J = nlohmann::ordered_json;
    // The parser reports depth 0 for the outermost container, so with maxDepth 2 the third bracket
    // of [[[ arrives with depth 2 and throws. JsonError is not a library exception, so it passes
    // both handlers below unchanged.
    const J::parser_callback_t bound = [&](int depth, J::parse_event_t event, J&) {
        if ((event == J::parse_event_t::object_start || event == J::parse_event_t::array_start) &&
            depth >= maxDepth) {
            throw JsonError("JSON nested deeper than " + std::to_string(maxDepth) + " levels");
        }
        // Returning false would make the parser drop the value.
        return true;
    };
    try {
        return J::parse(text.begin(), text.end(), bound);
    } catch (const J::parse_error& e) {
        // Line and column of the byte where parsing stopped (1-based, as editors count).
        size_t line = 1, col = 1;
        const size_t stop = e.byte == 0 ? 0 : std::min(e.byte - 1, text.size());
        for (size_t k = 0; k < stop; ++k) {
            if (text[k] == '\n') {
                ++line;
                col = 1;
            } else {
                ++col;
            }
        }
        std::string what = e.what();
        // Cuts the library's own prefix and position, which the message below replaces. If the
        // expected words are not found, the search yields npos and the whole text is kept.
        const auto colon = what.find(": ", what.find("parse error"));
        if (colon != std::string::npos)
            what = what.substr(colon + 2);
        throw JsonError("JSON syntax error at line " + std::to_string(line) + " column " +
                        std::to_string(col) + ": " + what);
    } catch (const J::out_of_range& e) {
        // A number beyond a double (1e400): no value of this program can hold it.
        std::string what = e.what();
        // Drops the bracketed exception id in front of the message.
        const auto close = what.find("] ");
        if (close != std::string::npos)
            what = what.substr(close + 2);
        throw JsonError("JSON number out of range: " + what);
    }
}

} // namespace vx::text
