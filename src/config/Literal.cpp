/*
 * Turns schema text into an ordered JSON value with a recursive descent parser that makes one pass
 * over the bytes. All methods share the read position m_i: value looks at the next character and
 * hands over to the method for that kind of value, which leaves m_i just behind what it consumed.
 * Objects and arrays call back into value with a raised depth. Any error goes through fail, which
 * turns the current position into a line and column and throws, so no partial result is returned.
 */
#include "config/Literal.h"

#include <cctype>
#include <charconv>
#include <cstring>

namespace config {

LiteralError::LiteralError(const std::string& what, int line, int column)
    : std::runtime_error(what + " (line " + std::to_string(line) + ", column " + std::to_string(column) +
                         ")"),
      m_line(line), m_column(column) {}

namespace {

// Keeps a pointer into the caller's bytes without copying them, so the QByteArray must outlive the
// parser and stay unchanged meanwhile.
class Parser {
public:
    explicit Parser(const QByteArray& t) : m_s(t.constData()), m_n(static_cast<size_t>(t.size())) {}

    nlohmann::ordered_json document() {
        skip();
        auto v = value(0);
        skip();
        // A value followed by anything but white space is rejected, so "1 2" fails at the 2.
        if (m_i != m_n)
            fail("unexpected text after the value");
        return v;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        int line = 1, col = 1;
        for (size_t k = 0; k < m_i && k < m_n; ++k) {
            if (m_s[k] == '\n') {
                ++line;
                col = 1;
            } else {
                ++col;
            }
        }
        throw LiteralError(what, line, col);
    }
    bool at_end() const { return m_i >= m_n; }
    // The zero character at the end lets callers compare the next character without a bounds check
    // of their own.
    char peek() const { return at_end() ? '\0' : m_s[m_i]; }
    void skip() {
        while (!at_end() && std::strchr(" \t\r\n", m_s[m_i]))
            ++m_i;
    }
    bool word(const char* w) {
        const size_t len = std::strlen(w);
        if (m_n - m_i >= len && std::memcmp(m_s + m_i, w, len) == 0) {
            const size_t e = m_i + len;
            // The word must end here, otherwise "Trueish" would be read as True with text left
            // over. On a mismatch m_i stays put, so the next word can be tried at the same place.
            if (e < m_n && (std::isalnum(static_cast<unsigned char>(m_s[e])) || m_s[e] == '_'))
                return false;
            m_i = e;
            return true;
        }
        return false;
    }

    nlohmann::ordered_json value(int depth) {
        // Bounds the recursion so that deeply nested input gives an error instead of exhausting
        // the stack. The top value has depth 0, and an element inside a container at depth 200
        // fails.
        if (depth > 200)
            fail("nesting too deep");
        skip();
        const char c = peek();
        if (c == '{')
            return object(depth);
        if (c == '[')
            return array(depth);
        if (c == '"' || c == '\'')
            return text();
        if (c == '-' || c == '+' || (c >= '0' && c <= '9'))
            return number();
        if (word("True") || word("true"))
            return true;
        if (word("False") || word("false"))
            return false;
        if (word("None") || word("null"))
            return nullptr;
        fail(at_end() ? "unexpected end of text" : std::string("unexpected character '") + c + "'");
    }

    nlohmann::ordered_json object(int depth) {
        ++m_i;
        nlohmann::ordered_json o = nlohmann::ordered_json::object();
        skip();
        if (peek() == '}') {
            ++m_i;
            return o;
        }
        for (;;) {
            skip();
            if (peek() != '"' && peek() != '\'')
                fail("a mapping key must be a text");
            const std::string key = text().get<std::string>();
            skip();
            if (peek() != ':')
                fail("':' expected after a mapping key");
            ++m_i;
            // A repeated key overwrites the value but keeps its first place: {"a":1,"b":2,"a":3}
            // gives a=3, then b=2.
            o[key] = value(depth + 1);
            skip();
            if (peek() == ',') {
                ++m_i;
                skip();
                if (peek() == '}') { // trailing comma, as the literal notation allows
                    ++m_i;
                    return o;
                }
                continue;
            }
            if (peek() == '}') {
                ++m_i;
                return o;
            }
            fail("',' or '}' expected");
        }
    }

    nlohmann::ordered_json array(int depth) {
        ++m_i;
        nlohmann::ordered_json a = nlohmann::ordered_json::array();
        skip();
        if (peek() == ']') {
            ++m_i;
            return a;
        }
        for (;;) {
            // A value is required here, so "[,]" fails on the comma while "[1,]" is accepted by
            // the check after the comma.
            a.push_back(value(depth + 1));
            skip();
            if (peek() == ',') {
                ++m_i;
                skip();
                if (peek() == ']') {
                    ++m_i;
                    return a;
                }
                continue;
            }
            if (peek() == ']') {
                ++m_i;
                return a;
            }
            fail("',' or ']' expected");
        }
    }

    // Appends one code point as one to four bytes. For example 0x20AC takes the three-byte branch:
    // 0xE0|2, 0x80|2 and 0x80|0x2C give E2 82 AC.
    static void put_utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    unsigned hex4() {
        if (m_n - m_i < 4)
            fail("incomplete \\u escape");
        unsigned v = 0;
        const auto r = std::from_chars(m_s + m_i, m_s + m_i + 4, v, 16);
        // from_chars stops at the first character that is not a hex digit, so "12G4" leaves the
        // pointer short of four and is refused.
        if (r.ptr != m_s + m_i + 4)
            fail("invalid \\u escape");
        m_i += 4;
        return v;
    }

    // Must be called with m_i on the opening quote. Only the same quote character ends the text,
    // so 'say "hi"' needs no escapes.
    nlohmann::ordered_json text() {
        const char quote = m_s[m_i++];
        std::string out;
        for (;;) {
            if (at_end())
                fail("unterminated text");
            const char c = m_s[m_i++];
            if (c == quote)
                break;
            if (c == '\n')
                fail("line break inside a text");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_end())
                fail("unterminated text");
            const char e = m_s[m_i++];
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\'':
                out += '\'';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned cp = hex4();
                if (cp >= 0xD800 && cp < 0xDC00 && m_n - m_i >= 6 && m_s[m_i] == '\\' &&
                    m_s[m_i + 1] == 'u') {
                    m_i += 2;
                    const unsigned lo = hex4();
                    if (lo < 0xDC00 || lo > 0xDFFF)
                        fail("invalid surrogate pair");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                }
                put_utf8(out, cp);
                break;
            }
            default:
                fail(std::string("unknown escape '\\") + e + "'");
            }
        }
        // Texts must be valid UTF-8 (checked by letting the JSON library hold it).
        try {
            nlohmann::ordered_json j = out;
            (void)j.dump();
            return j;
        } catch (const std::exception&) {
            fail("text is not valid UTF-8");
        }
    }

    // The scan only finds where the number ends; from_chars decides whether it is well formed.
    // "1.2.3" is taken as a whole and then refused because the conversion stops at the second
    // point.
    nlohmann::ordered_json number() {
        const size_t start = m_i;
        if (peek() == '-' || peek() == '+')
            ++m_i;
        bool isFloat = false;
        while (!at_end()) {
            const char c = m_s[m_i];
            if (c >= '0' && c <= '9') {
                ++m_i;
            } else if (c == '.' || c == 'e' || c == 'E' ||
                       ((c == '-' || c == '+') && (m_s[m_i - 1] == 'e' || m_s[m_i - 1] == 'E'))) {
                // A sign counts as part of the number only right after the exponent letter, as in
                // 1e-5.
                isFloat = true;
                ++m_i;
            } else {
                break;
            }
        }
        // from_chars does not accept a leading plus, so it is stepped over.
        const char* b = m_s + start + (m_s[start] == '+' ? 1 : 0);
        const char* e = m_s + m_i;
        if (!isFloat) {
            long long v = 0;
            const auto r = std::from_chars(b, e, v);
            if (r.ec == std::errc() && r.ptr == e)
                return v;
        }
        // Also reached by whole numbers that do not fit long long: 9223372036854775808 becomes a
        // floating-point value instead of an error. A lone sign fails both conversions.
        double d = 0;
        const auto r = std::from_chars(b, e, d);
        if (r.ec != std::errc() || r.ptr != e)
            fail("invalid number");
        return d;
    }

    const char* m_s;
    size_t m_n;
    size_t m_i = 0;
};

} // namespace

nlohmann::ordered_json parse_literal(const QByteArray& text) {
    return Parser(text).document();
}

} // namespace config
