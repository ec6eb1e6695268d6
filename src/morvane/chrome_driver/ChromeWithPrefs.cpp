/*
 * Turns dotted preference names into one nested JSON object and writes it into a new browser
 * profile before the browser starts. The constructor normalises the profile path, adds it to the
 * arguments, has _handle_prefs seed the folder and then calls launch(), so the file is in place
 * when the browser reads its profile. Within the seeding, undot_key nests each name and merge
 * folds the results together before the disk is touched. The path and JSON helpers work on their
 * arguments alone, with no shared state.
 */
#include "morvane/chrome_driver/ChromeWithPrefs.h"

#include "morvane/chrome_driver/DriverLog.h"
#include "morvane/utils/Text.h"

#include "lib/text/PyJson.h"

#include "logger/Logger.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

namespace morvane {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// The error text Python gives an operating-system error on a path.
std::runtime_error os_error(int err, const std::string& path) {
    return std::runtime_error("[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": '" + path +
                              "'");
}

// UTF-8 text to Latin-1 bytes (the writer escapes everything beyond ASCII, so this is a copy).
std::string to_latin1(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size() && c <= 0xC3) {
            // Joins the low two bits of the lead byte with six from the next one: C3 A9 gives C0 |
            // 29 = E9. Lead bytes above C3 would need more than eight bits and end in the throw
            // below.
            out += static_cast<char>(((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F));
            ++i;
        } else {
            throw std::runtime_error("'latin-1' codec can't encode the preferences text");
        }
    }
    return out;
}

std::string from_latin1(const std::string& bytes) {
    std::string out;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // The reverse split: E9 becomes C3 (C0 | 3) and A9 (80 | 29), so the text read back
            // from disk is valid UTF-8 for the log.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

// Works on the text only, so symbolic links are not resolved and the path need not exist.
// "/a//b/./c/" gives "/a/b/c", and "a/.." leaves nothing and so gives ".".
std::string normpath(const std::string& path) {
    if (path.empty())
        return ".";
    int initialSlashes = path[0] == '/' ? 1 : 0;
    // POSIX allows two leading slashes a meaning of their own; three or more count as one.
    if (initialSlashes && path.size() > 1 && path[1] == '/' && (path.size() < 3 || path[2] != '/'))
        initialSlashes = 2;
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        const std::string comp = path.substr(i, j - i);
        i = j + 1;
        if (comp.empty() || comp == ".")
            continue;
        // A ".." is kept only where there is nothing to remove: at the start of a relative path or
        // after another kept "..". "a/../../b" becomes "../b", while in "/a/../../b" the second
        // ".." is dropped at the root, giving "/b".
        if (comp != ".." || (!initialSlashes && parts.empty()) || (!parts.empty() && parts.back() == ".."))
            parts.push_back(comp);
        else if (!parts.empty())
            parts.pop_back();
    }
    std::string out(static_cast<size_t>(initialSlashes), '/');
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k)
            out += '/';
        out += parts[k];
    }
    return out.empty() ? "." : out;
}

// Recurses on the text after the first dot, so the value ends up under the last segment. Empty
// segments are kept as empty member names: "a..b" nests through "".
Json ChromeWithPrefs::undot_key(const std::string& key, const Json& value) {
    if (const auto dot = key.find('.'); dot != std::string::npos)
        return Json{{key.substr(0, dot), undot_key(key.substr(dot + 1), value)}};
    Json out = Json::object();
    out[key] = value;
    return out;
}

// Changes a in place and returns it. Objects under the same key are merged recursively and equal
// values are accepted, but differing values, or an object against a plain value, throw. With "x.y"
// = 1 already in a, adding "x.y" = 2 reports "Conflict at x.y". Members merged before the throw
// stay in a.
Json& ChromeWithPrefs::merge(Json& a, const Json& b, std::vector<std::string> path) {
    for (const auto& [key, bv] : b.items()) {
        if (!a.contains(key)) {
            a[key] = bv;
        } else if (a[key].is_object() && bv.is_object()) {
            auto sub = path;
            sub.push_back(key);
            merge(a[key], bv, sub);
        } else if (a[key] != bv) {
            std::string where;
            for (const auto& p : path)
                where += p + ".";
            throw std::runtime_error("Conflict at " + where + key);
        }
    }
    return a;
}

void ChromeWithPrefs::_handle_prefs(ChromeOptions& options, const std::string& userDataDir) {
    auto& exp = options.experimental_options;
    // With no preferences to write, nothing is created here and the options stay as they are,
    // including an empty "prefs".
    if (!exp.contains("prefs") || !exp["prefs"].is_object() || exp["prefs"].empty())
        return;
    Json merged;
    bool first = true;
    for (const auto& [key, value] : exp["prefs"].items()) {
        Json one = undot_key(key, value);
        if (first)
            merged = std::move(one), first = false;
        else
            merge(merged, one);
    }

    // Failures from here on must not stop the launch: the catch reports them and control still
    // reaches the erase at the end. The merge stays outside this block so that a name clash
    // reaches the caller.
    try {
        if (!utils::make_dir(q(userDataDir))) {
            LOG_WARNING(driver_logger(), "New directory for browser profile created: " + q(userDataDir));
            utils::make_dir(q(userDataDir + "/downloads"));
        } else {
            LOG_INFO(driver_logger(),
                     "Cannot create directory for browser profile because it exists: " + q(userDataDir));
            // Jumps to the catch to skip the writing, so a profile folder that already exists
            // keeps the preferences the browser has saved in it.
            throw std::runtime_error("Directory exists: " + userDataDir);
        }
        const std::string defaultDir = userDataDir + "/Default";
        if (::mkdir(defaultDir.c_str(), 0777) != 0)
            throw os_error(errno, defaultDir);
        const std::string prefsFile = defaultDir + "/Preferences";
        {
            std::ofstream f(prefsFile, std::ios::binary | std::ios::trunc);
            if (!f)
                throw os_error(errno ? errno : EACCES, prefsFile);
            f << to_latin1(vx::text::py_json_dumps(merged));
            // Pushes the buffered text out now, so a failed write shows in the stream state tested
            // next; left to the destructor, it would go unnoticed.
            f.flush();
            if (!f)
                throw os_error(errno ? errno : EIO, prefsFile);
            LOG_INFO(driver_logger(), QStringLiteral("Saving cookies preferences are written to file"));
        }
        std::ifstream in(prefsFile, std::ios::binary);
        if (!in)
            throw os_error(errno ? errno : EACCES, prefsFile);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LOG_INFO(driver_logger(), "New file contents" + q(from_latin1(text)));
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        LOG_INFO(driver_logger(),
                 "Profile already initiated, if login isn't being saved, please delete dir: " +
                     q(userDataDir));
    }
    exp.erase("prefs");
}

ChromeWithPrefs::ChromeWithPrefs(ChromeOptions& options, const std::string& userProfileDir,
                                 const std::string& browserExecutablePath,
                                 const std::string& chromeDriverPath) {
    // Order matters: both the argument and the seeding use the normalised path, so the browser
    // opens the same folder that was seeded, and launch() comes last because it takes the finished
    // options.
    m_userDataDir = normpath(userProfileDir);
    options.add_argument("--user-data-dir=" + m_userDataDir);
    _handle_prefs(options, m_userDataDir);
    launch(options, browserExecutablePath, chromeDriverPath);
}

} // namespace morvane
