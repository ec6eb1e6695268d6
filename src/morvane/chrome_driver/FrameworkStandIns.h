/*
 * Supplies fixed launch constants, the profile root, a folder maker and a JSON writer that follows
 * Python's text form. The writer appends to one string passed down by reference: py_json_dumps()
 * starts it empty, py_json_dump() walks the value and calls itself for nested ones, and
 * py_json_string() escapes keys and texts. Text in any script therefore comes out as plain ASCII.
 */
#pragma once
// Stand-ins for the bot framework's constants, folder helper and Python-style JSON writer, used
// by the browser launch until the framework's own modules land; removed when they do.
#include "lib/text/PyFloat.h"
#include "lib/webdriver/Json.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace morvane::standin {

inline const std::string VERSION = "1.0.0";
inline const std::string CHROME_DIR = "./chromium/linux/chrome-wrapper";
inline const std::string CHROME_DRIVER_DIR = "./chromium/driver/linux/chromedriver";
inline const std::string CHROME_PROC_NAME = "chrome";

// Root of the bots' browser profiles, ending in "/": MORVANE_BROWSER_PROF when set, else
// "/home/<login name>/temp/".
inline std::string BROWSER_PROF() {
    // A variable set to the empty text counts as unset, which also keeps back() off an empty
    // string. Both "/x" and "/x/" give "/x/".
    if (const char* over = std::getenv("MORVANE_BROWSER_PROF"); over && *over) {
        std::string p = over;
        return p.back() == '/' ? p : p + "/";
    }
    // getpwuid() answers null when the user has no account entry, so a fixed folder name stands in
    // for the login name.
    const passwd* pw = getpwuid(getuid());
    return std::string("/home/") + (pw && pw->pw_name ? pw->pw_name : "morvane") + "/temp/";
}

// Makes the folder with its missing parents: false when it made it, true when it could not (it
// exists, no permission, bad path).
inline bool make_dir(const std::string& path) {
    std::error_code ec;
    // The error_code overloads report failure without throwing. A folder that already exists takes
    // the same answer as a failure, so false means strictly "newly made".
    if (path.empty() || std::filesystem::exists(path, ec))
        return true;
    return !std::filesystem::create_directories(path, ec) || ec;
}

// Python's json.dumps(value) with its defaults: ", " and ": " separators, non-ASCII as \u escapes.
inline void py_json_string(const std::string& s, std::string& out) {
    static const char* hex = "0123456789abcdef";
    auto u16 = [&](unsigned v) {
        out += "\\u";
        for (int sh = 12; sh >= 0; sh -= 4)
            out += hex[(v >> sh) & 0xF];
    };
    out += '"';
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        unsigned cp = c;
        size_t n = 1;
        // Decodes one UTF-8 sequence into a code point; the bytes C3 A9 give (0x03 << 6) | 0x29 =
        // 0xE9. The length tests keep the reads inside the string, so a C3 that is the last byte
        // is taken as the value 0xC3 by itself.
        if (c >= 0xF0 && i + 3 < s.size() + 0)
            cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) |
                 (s[i + 3] & 0x3Fu),
            n = 4;
        else if (c >= 0xE0 && i + 2 < s.size())
            cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu), n = 3;
        else if (c >= 0xC0 && i + 1 < s.size())
            cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu), n = 2;
        // Advance before the switch: its cases use continue to go to the next character, and would
        // loop forever on the same one otherwise.
        i += n;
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
        if (cp < 0x20 || cp > 0x7E) {
            if (cp >= 0x10000) {
                cp -= 0x10000;
                u16(0xD800 + (cp >> 10));
                u16(0xDC00 + (cp & 0x3FF));
            } else {
                u16(cp);
            }
        } else {
            out += static_cast<char>(cp);
        }
    }
    out += '"';
}

inline void py_json_dump(const vx::webdriver::Json& v, std::string& out) {
    using vx::webdriver::Json;
    switch (v.type()) {
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [k, x] : v.items()) {
            if (!first)
                out += ", ";
            first = false;
            py_json_string(k, out);
            out += ": ";
            py_json_dump(x, out);
        }
        out += '}';
        break;
    }
    case Json::value_t::array: {
        out += '[';
        for (size_t i = 0; i < v.size(); ++i) {
            if (i)
                out += ", ";
            py_json_dump(v[i], out);
        }
        out += ']';
        break;
    }
    case Json::value_t::string:
        py_json_string(v.get<std::string>(), out);
        break;
    case Json::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        break;
    case Json::value_t::number_float: {
        const double d = v.get<double>();
        // Python writes these three words for values that JSON has no number for, whereas the
        // library's own dump() would write null.
        out += std::isnan(d)   ? "NaN"
               : std::isinf(d) ? (d > 0 ? "Infinity" : "-Infinity")
                               : vx::py_float_repr(d);
        break;
    }
    case Json::value_t::null:
        out += "null";
        break;
    default:
        // Integers, signed and unsigned, end up here; their plain digits are the same in both
        // forms.
        out += v.dump();
    }
}

inline std::string py_json_dumps(const vx::webdriver::Json& v) {
    std::string out;
    py_json_dump(v, out);
    return out;
}

} // namespace morvane::standin
