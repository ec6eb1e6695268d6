// A new profile's seeding (the Preferences bytes, the merge of dotted preference names and its
// conflicts), path normalisation and the launch arguments, without starting a browser.
#include "morvane/chrome_driver/ChromeWithPrefs.h"
#include "morvane/chrome_driver/DeployDriver.h"

#include "logger/Logger.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using morvane::ChromeOptions;
using morvane::ChromeWithPrefs;
using morvane::Json;

namespace {

// Returns a marker text instead of an empty string when the file cannot be opened, so a comparison
// can tell an absent file from an empty one and a failed check shows which it was.
std::string read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<missing>");
}

// Collects the records of one named logger for the length of a scope. It has to be constructed
// before the call under test, because only records logged after the handler is added are kept. The
// destructor takes the handler off again even when a failed assertion leaves the test early, so a
// later test does not write into it.
struct LogCapture {
    LogCapture() {
        logger.setLevel(vx::log::Level::DEBUG);
        logger.addHandler(handler);
    }
    ~LogCapture() { logger.removeHandler(handler); }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& r : handler->records())
            out.push_back(r.message.toStdString());
        return out;
    }
    vx::log::Logger& logger = vx::log::get_logger("undetected_chromedriver");
    std::shared_ptr<vx::log::MemoryHandler> handler = std::make_shared<vx::log::MemoryHandler>();
};

TEST(PathNormalisation, IsTextualPosixNormalisation) {
    // Nothing here needs to exist on disk, because the result follows from the text alone. In
    // "a/../../b" the first ".." cancels "a", the second has nothing left to cancel and stays,
    // giving "../b"; under a root the surplus ".." is dropped instead, so "/.." gives "/". Exactly
    // two leading slashes are kept as POSIX allows, while three or more collapse to one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "."},
        {"/home/u/temp/12", "/home/u/temp/12"},
        {"/home/u/temp/", "/home/u/temp"},
        {"/home//u///temp/./12/", "/home/u/temp/12"},
        {"/home/u/temp/../x", "/home/u/x"},
        {"/..", "/"},
        {"a/../../b", "../b"},
        {"./a/./", "a"},
        {"//srv/x", "//srv/x"},
        {"///srv/x", "/srv/x"},
        {"/home/u/temp/12/downloads", "/home/u/temp/12/downloads"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(morvane::normpath(in), out) << "'" << in << "'";
}

// Replays the two steps that build the nested object: undot_key turns each name and value into a
// one-branch object, and merge folds that branch into the result so far. For {"download.a": 1} the
// branch is {"download":{"a":1}}, and a later "download.b" lands in the same inner object.
TEST(ProfileSeeding, DottedNamesBecomeNestedObjectsInTheOrderGiven) {
    struct Case {
        const char* name;
        Json prefs;         // in the order given
        const char* merged; // compact dump, or "Conflict at ..." for a clash
    };
    // Two branches clash when they meet at a path where the values differ and are not both
    // objects. "a.b.c" = 1 followed by "a.b" = {"c": 2} meets at a.b.c with 1 against 2, while the
    // same leaf with the equal value 1 is accepted. The empty-segment row also depends on Json
    // keeping insertion order, since sorted keys would put "" before "a".
    const std::vector<Case> cases = {
        {"one name", Json{{"download.default_directory", "/p/downloads"}},
         R"({"download":{"default_directory":"/p/downloads"}})"},
        {"shared head keeps first position",
         Json{{"download.a", 1}, {"plugins.x", true}, {"download.b", 2}, {"download.c", 3}},
         R"({"download":{"a":1,"b":2,"c":3},"plugins":{"x":true}})"},
        {"plain value then dotted", Json{{"download", 1}, {"download.x", 2}}, "Conflict at download"},
        {"dotted then plain value", Json{{"download.x", 2}, {"download", 1}}, "Conflict at download"},
        {"deeper clash names the path", Json{{"a.b.c", 1}, {"a.b", Json{{"c", 2}}}}, "Conflict at a.b.c"},
        {"same leaf twice, equal", Json{{"a", Json{{"b", 1}}}, {"a.b", 1}}, R"({"a":{"b":1}})"},
        {"empty segments", Json{{"a..b", 1}, {".x", 2}, {"y.", 3}},
         R"({"a":{"":{"b":1}},"":{"x":2},"y":{"":3}})"},
        {"names inside a mapping value are not split", Json{{"a", Json{{"b.c", 1}}}}, R"({"a":{"b.c":1}})"},
    };
    for (const auto& c : cases) {
        Json merged;
        std::string got;
        try {
            // The first branch becomes the target itself, and merge is called from the second name
            // on, so a single name never reaches merge.
            bool first = true;
            for (const auto& [k, v] : c.prefs.items()) {
                Json one = ChromeWithPrefs::undot_key(k, v);
                if (first)
                    merged = one, first = false;
                else
                    ChromeWithPrefs::merge(merged, one);
            }
            // The dump and the exception text go into the same variable, so one column of the
            // table can describe both success and a clash.
            got = merged.dump();
        } catch (const std::runtime_error& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.merged) << c.name;
    }
}

// The order of these assignments is part of the expected result: the Preferences text is compared
// byte for byte, and its top-level keys appear in the order in which their first dotted name was
// added, which is profile, download, plugins.
Json deploy_prefs(const std::string& downloads) {
    Json p = Json::object();
    p["profile.cookie_controls_mode"] = 0;
    p["profile.default_content_setting_values.cookies"] = 1;
    p["download.default_directory"] = downloads;
    p["download.prompt_for_download"] = false;
    p["download.directory_upgrade"] = true;
    p["plugins.always_open_pdf_externally"] = true;
    return p;
}

TEST(ProfileSeeding, ANewProfileGetsItsFoldersAndThePreferencesBytes) {
    QTemporaryDir root;
    // Neither "bots" nor "12" exists yet, so the call has to create the missing parent folder as
    // well as the profile.
    const std::string profile = root.path().toStdString() + "/bots/12";
    ChromeOptions options;
    options.add_experimental_option("prefs", deploy_prefs(profile + "/downloads"));
    // An unrelated option acts as a control: only "prefs" may be taken out of the options.
    options.add_experimental_option("other", 1);
    LogCapture logs;
    ChromeWithPrefs::_handle_prefs(options, profile);

    EXPECT_TRUE(QDir(QString::fromStdString(profile + "/downloads")).exists());
    // The file has a space after each colon and comma, unlike the compact dump in the merge test,
    // so the two formats cannot be swapped in the expectations.
    const std::string expected =
        R"({"profile": {"cookie_controls_mode": 0, "default_content_setting_values": )"
        R"({"cookies": 1}}, "download": {"default_directory": ")" +
        profile +
        R"(/downloads", "prompt_for_download": false, "directory_upgrade": )"
        R"(true}, "plugins": {"always_open_pdf_externally": true}})";
    EXPECT_EQ(read(QString::fromStdString(profile + "/Default/Preferences")), expected);
    EXPECT_FALSE(options.experimental_options.contains("prefs"))
        << "prefs reach Chrome only through the file";
    EXPECT_TRUE(options.experimental_options.contains("other"));
    const std::vector<std::string> lines = {
        "New directory for browser profile created: " + profile,
        "Saving cookies preferences are written to file",
        "New file contents" + expected,
    };
    // Comparing the whole list fixes the number and order of the messages too. The last one joins
    // its label and the JSON without a space between them.
    EXPECT_EQ(logs.messages(), lines);
}

TEST(ProfileSeeding, TextBeyondAsciiIsEscapedAndTheFileIsAscii) {
    QTemporaryDir root;
    const std::string profile = root.path().toStdString() + "/p";
    ChromeOptions options;
    // The bytes c3 84 are U+00C4, which fits one escape. The bytes f0 9f 98 80 are U+1F600, which
    // lies above U+FFFF and needs a surrogate pair: 0x1F600 - 0x10000 = 0xF600, whose upper ten
    // bits give d83d and lower ten bits de00.
    options.add_experimental_option("prefs", Json{{"a.b", "\xc3\x84 \xf0\x9f\x98\x80 \"q\"\\"}});
    ChromeWithPrefs::_handle_prefs(options, profile);
    EXPECT_EQ(read(QString::fromStdString(profile + "/Default/Preferences")),
              R"({"a": {"b": "\u00c4 \ud83d\ude00 \"q\"\\"}})");
}

// A profile folder that is already there wins over the options: its file stays as it was, and the
// prefs are still removed from the options, so they are dropped rather than passed on to the
// launch.
TEST(ProfileSeeding, AnExistingProfileKeepsItsPreferences) {
    QTemporaryDir root;
    const std::string profile = root.path().toStdString() + "/p";
    QDir().mkpath(QString::fromStdString(profile + "/Default"));
    QFile old(QString::fromStdString(profile + "/Default/Preferences"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("{\"kept\": 1}");
    old.close();
    ChromeOptions options;
    options.add_experimental_option("prefs", deploy_prefs(profile + "/downloads"));
    LogCapture logs;
    // The notice about the existing folder goes to standard output as well as to the log, so both
    // channels are captured before the call.
    vxtest::CaptureStdout out;
    ChromeWithPrefs::_handle_prefs(options, profile);
    EXPECT_EQ(out.text(), "Directory exists: " + profile + "\n");
    EXPECT_EQ(read(QString::fromStdString(profile + "/Default/Preferences")), "{\"kept\": 1}");
    EXPECT_FALSE(options.experimental_options.contains("prefs"));
    const std::vector<std::string> lines = {
        "Cannot create directory for browser profile because it exists: " + profile,
        "Profile already initiated, if login isn't being saved, please delete dir: " + profile,
    };
    EXPECT_EQ(logs.messages(), lines);
    // The early exit comes before the downloads folder is made, even though the discarded prefs
    // name it.
    EXPECT_FALSE(QDir(QString::fromStdString(profile + "/downloads")).exists());
}

// The merge has to finish before the first folder is created and before the option is erased. In
// the other order a clash would leave an empty profile folder behind, and the next launch would
// take it for an initiated profile and skip the seeding.
TEST(ProfileSeeding, AConflictMakesNothingAndKeepsThePrefs) {
    QTemporaryDir root;
    const std::string profile = root.path().toStdString() + "/p";
    ChromeOptions options;
    options.add_experimental_option("prefs", Json{{"download", 1}, {"download.x", 2}});
    EXPECT_THROW(
        {
            try {
                ChromeWithPrefs::_handle_prefs(options, profile);
            } catch (const std::runtime_error& e) {
                // EXPECT_THROW checks the type but does not hand over the exception, so the text
                // is checked in an inner handler, which rethrows for the outer check.
                EXPECT_STREQ(e.what(), "Conflict at download");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_FALSE(QDir(QString::fromStdString(profile)).exists());
    EXPECT_TRUE(options.experimental_options.contains("prefs"));
}

TEST(ProfileSeeding, NoPrefsLeaveEverythingAlone) {
    QTemporaryDir root;
    const std::string profile = root.path().toStdString() + "/p";
    // Null stands for an option that was never set, and the empty object for one that was set
    // without names. Both return before the folder is touched, and the empty object stays in the
    // options, unlike prefs that were processed.
    for (const Json& prefs : {Json(), Json::object()}) {
        ChromeOptions options;
        if (!prefs.is_null())
            options.add_experimental_option("prefs", prefs);
        const Json before = options.experimental_options;
        ChromeWithPrefs::_handle_prefs(options, profile);
        EXPECT_EQ(options.experimental_options, before);
        EXPECT_FALSE(QDir(QString::fromStdString(profile)).exists());
    }
}

TEST(ProfileSeeding, AProfileFolderThatCannotBeMadeIsReportedAndTheLaunchGoesOn) {
    QTemporaryDir root;
    // A plain file in the middle of the path makes creating the folder fail for every user, root
    // included, which a test based on permissions could not guarantee.
    QFile blocker(root.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const std::string profile = root.path().toStdString() + "/file/p"; // below a plain file
    ChromeOptions options;
    options.add_experimental_option("prefs", deploy_prefs(profile + "/downloads"));
    LogCapture logs;
    vxtest::CaptureStdout out;
    EXPECT_NO_THROW(ChromeWithPrefs::_handle_prefs(options, profile));
    // A folder that could not be made takes the same path as one that exists, so the output says
    // "exists" although nothing is there.
    EXPECT_EQ(out.text(), "Directory exists: " + profile + "\n");
    EXPECT_EQ(logs.messages().back(),
              "Profile already initiated, if login isn't being saved, please delete dir: " + profile);
    EXPECT_FALSE(options.experimental_options.contains("prefs"));
}

TEST(LaunchArguments, ThePartsOrderWithTheMarkerAsABareArgument) {
    const std::string marker = morvane::launch_marker();
    // Chromium refuses to start as root with its sandbox on, so the switch is expected only when
    // the effective user is root. It comes first and shifts every later argument by one.
    const bool root = ::geteuid() == 0;
    std::vector<std::string> expected;
    if (root)
        expected.push_back("--no-sandbox");
    for (const char* a : {"--disable-dev-shm-usage", "--enable-crash-reporter", "--enable-logging", "--v=1"})
        expected.push_back(a);
    expected.push_back(marker);
    expected.push_back("--app=http://start/");
    EXPECT_EQ(morvane::launch_arguments(marker, "http://start/", false), expected);
    expected.push_back("--headless");
    EXPECT_EQ(morvane::launch_arguments(marker, "http://start/", true), expected);
    // As root the list is one switch, then four fixed ones at 1 to 4, then the marker at index 5;
    // otherwise the four fixed ones take 0 to 3 and the marker is at 4.
    EXPECT_EQ(expected[root ? 5 : 4], marker) << "sixth with the sandbox switch, fifth without it";
}

TEST(LaunchArguments, MarkersAreEpochSecondsInPlainNotationAndDiffer) {
    const std::string a = morvane::launch_marker();
    const std::string b = morvane::launch_marker();
    // Both calls normally fall within the same second, so whole seconds would not tell them apart;
    // the fractional part checked below is what carries the difference.
    EXPECT_NE(a, b);
    // Default formatting of a double this large would give an exponent form such as 1.7e+09, which
    // loses the digits that make a marker unique.
    EXPECT_EQ(a.find('e'), std::string::npos);
    const double now = static_cast<double>(std::time(nullptr));
    EXPECT_NEAR(std::stod(a), now, 5);
    EXPECT_NE(a.find('.'), std::string::npos);
}

} // namespace
