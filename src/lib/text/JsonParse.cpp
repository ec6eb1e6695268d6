/*
 * Parses JSON text into an ordered document by trying a fast reader for plain input first and the
 * library's SAX reader second. Both send the same events to a Builder, which keeps a stack of open
 * objects and arrays and places each finished value in its parent, or in root when nothing is
 * open. When the fast reader gives up, its half-filled Builder is discarded and the text is read
 * again from the start into a new one. Malformed text and nesting beyond the limit leave as
 * exceptions, not as a return value.
 */
#include "lib/text/JsonParse.h"

#include "lib/text/PyJson.h"

#include <charconv>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vx::text {

namespace {

using Json = nlohmann::ordered_json;

// The reader's events, building the value bottom up. Each open object or array has a level of
// its own; the levels' buffers are kept for the next value at that depth.
class Builder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // A negative limit counts as 0, which admits a lone scalar but no object or array.
    explicit Builder(int maxDepth) : m_maxDepth(static_cast<std::size_t>(maxDepth < 0 ? 0 : maxDepth)) {}

    Json root;

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) { return put(Json(v)); }
    bool string(string_t& v) { return put(Json(std::move(v))); }
    bool binary(binary_t& v) { return put(Json::binary(std::move(v))); }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    // The key waits in the level of its object until put() takes it along with the value. A nested
    // object has a level of its own, so its keys cannot overwrite the one waiting here.
    bool key(string_t& k) {
        m_levels[m_depth - 1].key = std::move(k);
        return true;
    }

    bool end_object() {
        // The level is closed before put() runs, so that the finished object lands in its parent
        // and not in itself.
        Level& l = m_levels[--m_depth];
        Json o(Json::value_t::object);
        auto& members = o.get_ref<Json::object_t&>();
        members.reserve(l.members.size());
        for (auto& [k, v] : l.members) {
            bool repeated = false;
            // A repeated key keeps its first position and takes the last value:
            // {"a":1,"b":2,"a":3} becomes {"a":3,"b":2}. As this search has ruled out duplicates,
            // the member can be appended directly below.
            for (auto& m : members)
                if (m.first == k) {
                    m.second = std::move(v);
                    repeated = true;
                    break;
                }
            if (!repeated)
                members.emplace_back(std::move(k), std::move(v));
        }
        // clear() destroys the moved-from members but keeps the capacity for the next object at
        // this depth.
        l.members.clear();
        return put(std::move(o));
    }

    bool end_array() {
        Level& l = m_levels[--m_depth];
        Json a(Json::value_t::array);
        a.get_ref<Json::array_t&>() = std::move(l.items);
        // The items went to the array as a whole buffer; the assignment puts the moved-from vector
        // into a known empty state before the level is used again.
        l.items = {};
        return put(std::move(a));
    }

    // A template, because the library reports errors with different exception classes and each
    // should be thrown as its own type. Since it never returns, parse_json() need not look at the
    // result of sax_parse().
    template <class Exception> bool parse_error(std::size_t, const std::string&, const Exception& e) {
        throw e;
    }

private:
    // An open object fills key and members, an open array fills items; the object flag tells put()
    // which.
    struct Level {
        bool object = false;
        std::string key;
        std::vector<std::pair<std::string, Json>> members;
        std::vector<Json> items;
    };

    bool open(bool object) {
        // Checked before the level opens: with a limit of 2, [[1]] passes and the third bracket of
        // [[[1]]] throws.
        if (m_depth >= m_maxDepth)
            throw JsonError("JSON nested deeper than " + std::to_string(m_maxDepth) + " levels");
        // Levels are added but never removed, so m_levels.size() is the greatest depth so far and
        // m_depth the current one. Adding one may move the others in memory, so no Level reference
        // may be held across open().
        if (m_depth == m_levels.size())
            m_levels.emplace_back();
        m_levels[m_depth++].object = object;
        return true;
    }

    // Every value passes through here, finished objects and arrays included. Inside an object,
    // key() must have been called first.
    bool put(Json&& v) {
        if (m_depth == 0) {
            root = std::move(v);
            return true;
        }
        Level& l = m_levels[m_depth - 1];
        if (l.object)
            l.members.emplace_back(std::move(l.key), std::move(v));
        else
            l.items.push_back(std::move(v));
        return true;
    }

    std::vector<Level> m_levels;
    std::size_t m_depth = 0;
    std::size_t m_maxDepth;
};

// A quick pass for the plain text replies are made of: ASCII strings without escapes, numbers
// that need no range check, at most kDeepest levels. It hands the same events to the builder,
// and gives up (false) at anything else, good or bad: the library's reader then reads the text
// from the start, with its values, checks and messages.
class PlainReader {
public:
    PlainReader(std::string_view text, Builder& out)
        : m_p(text.data()), m_end(text.data() + text.size()), m_out(out) {}

    bool read() {
        if (!value(0))
            return false;
        blanks();
        // Only blanks may follow the value, so "1 2" is refused here although its first number was
        // read.
        return m_p == m_end;
    }

private:
    // value() calls itself once per level, so this also bounds the stack the pass uses. It is
    // separate from the Builder's limit, which throws where this one just gives up.
    static constexpr int kDeepest = 64;

    void blanks() {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    // Does not look at what follows the word: in "truex" the x is refused by the caller, which
    // expects a comma, a closing bracket or the end.
    bool word(const char* w) {
        const size_t n = std::strlen(w);
        if (static_cast<size_t>(m_end - m_p) < n || std::memcmp(m_p, w, n) != 0)
            return false;
        m_p += n;
        return true;
    }

    // The text between quotes, when it is plain printable ASCII.
    bool text(std::string& out) {
        // Starts on the opening quote and, on success, ends just past the closing one. With no
        // escapes in between, the bytes are the value and can be copied in one piece.
        const char* start = ++m_p;
        while (m_p < m_end) {
            const unsigned char c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                out.assign(start, m_p);
                ++m_p;
                return true;
            }
            if (c == '\\' || c < 0x20 || c >= 0x80)
                return false;
            ++m_p;
        }
        return false;
    }

    bool number() {
        const char* start = m_p;
        if (m_p < m_end && *m_p == '-')
            ++m_p;
        const char* digits = m_p;
        // A leading 0 stands alone. In "01" the 1 is left over for the check after the exponent to
        // catch.
        if (m_p < m_end && *m_p == '0')
            ++m_p;
        else
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
        if (m_p == digits)
            return false;
        bool whole = true;
        if (m_p < m_end && *m_p == '.') {
            whole = false;
            const char* frac = ++m_p;
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            if (m_p == frac)
                return false;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            whole = false;
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            const char* exp = m_p;
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            if (m_p == exp)
                return false;
        }
        if (m_p < m_end && (*m_p == '.' || *m_p == '+' || (*m_p >= '0' && *m_p <= '9')))
            return false; // "01" and the like: the library says what is wrong
        if (whole) {
            // The sign is not counted. The largest signed 64-bit value has 19 digits, so up to 18
            // fit both integer types and the conversions below cannot overflow.
            if (m_p - digits > 18)
                return false; // may not fit: the library decides between integer and float
            // Negative numbers are stored as signed and others as unsigned, as the library's
            // reader does, so the value's type does not depend on which reader handled the text.
            if (*start == '-') {
                Builder::number_integer_t v = 0;
                std::from_chars(start, m_p, v);
                return m_out.number_integer(v);
            }
            Builder::number_unsigned_t v = 0;
            std::from_chars(start, m_p, v);
            return m_out.number_unsigned(v);
        }
        double v = 0;
        const auto r = std::from_chars(start, m_p, v);
        if (r.ec != std::errc() || r.ptr != m_p)
            return false; // out of a double's range
        // The Builder ignores the second argument, the number's source text, so one shared
        // constant serves for every call.
        return m_out.number_float(v, m_none);
    }

    // The items of an open object or array, each read by `item`, up to and past `close`.
    template <class Item> bool items(char close, Item&& item) {
        blanks();
        // An empty container is accepted only here, before the first item. After a comma another
        // item must follow, so "[1,]" fails in item().
        if (m_p < m_end && *m_p == close) {
            ++m_p;
            return true;
        }
        while (true) {
            if (!item())
                return false;
            blanks();
            if (m_p == m_end)
                return false;
            if (*m_p == close) {
                ++m_p;
                return true;
            }
            if (*m_p++ != ',')
                return false;
        }
    }

    bool value(int depth) {
        blanks();
        if (m_p == m_end)
            return false;
        switch (*m_p) {
        case '{':
            // depth counts the containers around this value: 64 nested ones are read, and the 65th
            // makes the pass give up.
            if (depth == kDeepest)
                return false;
            ++m_p;
            // The result can be ignored, since opening a level either returns true or throws
            // JsonError.
            m_out.start_object(0);
            return items('}',
                         [&] {
                             blanks();
                             if (m_p == m_end || *m_p != '"' || !text(m_key))
                                 return false;
                             // The text moves into the Builder before the value is read, which
                             // lets a nested object reuse m_key.
                             m_out.key(m_key);
                             blanks();
                             if (m_p == m_end || *m_p != ':')
                                 return false;
                             ++m_p;
                             return value(depth + 1);
                         }) &&
                   m_out.end_object();
        case '[':
            if (depth == kDeepest)
                return false;
            ++m_p;
            m_out.start_array(0);
            return items(']', [&] { return value(depth + 1); }) && m_out.end_array();
        case '"': {
            std::string s;
            return text(s) && m_out.string(s);
        }
        case 't':
            return word("true") && m_out.boolean(true);
        case 'f':
            return word("false") && m_out.boolean(false);
        case 'n':
            return word("null") && m_out.null();
        default:
            // Also takes any character that starts no JSON value; number() finds no digit there
            // and returns false.
            return number();
        }
    }

    const char* m_p;
    const char* m_end;
    Builder& m_out;
    std::string m_key;
    const std::string m_none;
};

} // namespace

Json parse_json(std::string_view text, int maxDepth) {
    {
        // The inner block frees this Builder and whatever it holds before the second reading. If
        // maxDepth is below the fast reader's own limit, nesting that is too deep throws from here
        // and the second reading never starts.
        Builder b(maxDepth);
        if (PlainReader(text, b).read())
            return std::move(b.root);
    }
    // A new Builder is required: the first may have stopped with levels open, and values would
    // then be added to those instead of becoming root.
    Builder b(maxDepth);
    Json::sax_parse(text.begin(), text.end(), &b);
    // root is a member, not a local variable, so without std::move the whole document would be
    // copied.
    return std::move(b.root);
}

} // namespace vx::text
