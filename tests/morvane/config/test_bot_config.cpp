/*
 * Writes small JSON configurations into temporary folders, loads them and checks what the queries
 * answer and what a rewrite leaves on disk. The loaded configuration is shared by the whole
 * process: load_config() fills it, and the queries take no file and answer from the latest load,
 * so a test has to load before it asks. set_host_args() changes that shared state first and then
 * rewrites the file it was loaded from. Several tests therefore load the file again, or read its
 * bytes, to tell the state in memory from the state on disk.
 */
#include "morvane/config/BotConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace morvane;
using namespace morvane::config;

namespace {

// A folder of its own for one configuration, removed with the object. The file name matters: error
// messages are searched for it, and folder listings are compared with it.
struct TempConfig {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("bot_config.json")); }
    // Truncating lets a test write a second, shorter configuration over the first. The file is
    // closed when f goes out of scope, so the text is on disk before the caller loads it. A failed
    // ASSERT leaves only this function, not the calling test.
    void write(const QByteArray& text) const {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // A file that cannot be opened gives an empty array, not an error.
    QByteArray read() const {
        QFile f(path());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
};

// The hosts text is pasted in as it is, so it must be a complete JSON value. The members silent
// and account are there because a load fails without them.
QByteArray with_hosts(const QByteArray& hosts) {
    return "{\"silent\": true, \"account\": {}, \"hosts\": " + hosts + "}";
}

} // namespace

TEST(BotConfig, EnabledHostsFollowTheCustomListOrTheEnabledFlags) {
    struct Case {
        const char* name;
        QByteArray hosts;
        QStringList expected;
    };
    // A custom list with entries is the answer as it stands, including repeated labels and labels
    // without an entry. An empty list hands the choice to the enabled flags, read by truth in file
    // order: 1 and "yes" count as enabled, 0 and null do not.
    const std::vector<Case> cases = {
        {"flags in file order",
         R"({"custom_enabled": [], "a": {"enabled": true}, "b": {"enabled": false}, "c": {"enabled": true}})",
         {"a", "c"}},
        {"none enabled", R"({"custom_enabled": [], "a": {"enabled": false}, "b": {"enabled": 0}})", {}},
        {"custom list wins over the flag",
         R"({"custom_enabled": ["b"], "a": {"enabled": true}, "b": {"enabled": false}})",
         {"b"}},
        {"custom label without entry", R"({"custom_enabled": ["x"], "a": {"enabled": true}})", {"x"}},
        {"repeated custom label", R"({"custom_enabled": ["a", "a"], "a": {"enabled": true}})", {"a", "a"}},
        {"flags by truth",
         R"({"custom_enabled": [], "a": {"enabled": 1}, "b": {"enabled": "yes"}, "c": {"enabled": null}})",
         {"a", "b"}},
    };
    for (const Case& c : cases) {
        TempConfig t;
        t.write(with_hosts(c.hosts));
        load_config(t.path());
        EXPECT_EQ(get_enabled_hosts_names(), c.expected) << c.name;
        // Asking twice shows that the first query did not use up or alter the configuration.
        EXPECT_EQ(get_enabled_hosts_names(), c.expected) << c.name << " (second query)";
    }
}

TEST(BotConfig, HostArgsLookups) {
    TempConfig t;
    t.write(with_hosts(
        R"({"custom_enabled": ["x"], "a": {"enabled": true}, "b": {"enabled": true, "args": {"pn": "1"}}})"));
    load_config(t.path());
    EXPECT_EQ(get_host_args(QStringLiteral("b")), Json::parse(R"({"pn": "1"})"));
    Json fresh = get_host_args(QStringLiteral("a"));
    EXPECT_EQ(fresh, Json::object());
    // Changing the returned object must not reach the configuration: the next query still gives an
    // empty one, and asking has not added an args member to the entry.
    fresh["changed"] = 1;
    EXPECT_EQ(get_host_args(QStringLiteral("a")), Json::object()) << "a fresh empty object on every call";
    EXPECT_FALSE(cfg()["hosts"]["a"].contains("args"));
    // The label x stands in the custom list, so it counts as enabled, but it has no entry under
    // hosts. Looking up its args must therefore fail and name the label.
    try {
        get_host_args(QStringLiteral("x"));
        ADD_FAILURE() << "no entry x";
    } catch (const KeyError& e) {
        EXPECT_EQ(e.key(), QStringLiteral("x"));
    }
    EXPECT_THROW(set_host_args(QStringLiteral("x"), Json::object()), KeyError);
    EXPECT_FALSE(cfg()["hosts"].contains("x")) << "nothing changed before the error";
}

TEST(BotConfig, SilentAndAccountAreTakenAtLoad) {
    struct Case {
        QByteArray silent;
        bool expected;
    };
    // The member is judged by truth as in Python: zero, null, the empty string and the empty list
    // are false. A string with text is true whatever it says, so "no" makes the bot silent.
    const std::vector<Case> cases = {{"1", true},    {"0", false},        {"null", false},
                                     {"true", true}, {"\"\"", false},     {"\"no\"", true},
                                     {"[]", false},  {"{\"a\": 1}", true}};
    for (const Case& c : cases) {
        TempConfig t;
        // There is no hosts member here, and the load still succeeds; hosts is missed only when a
        // query needs it.
        t.write("{\"silent\": " + c.silent + ", \"account\": {\"name\": \"N\"}}");
        load_config(t.path());
        EXPECT_EQ(is_silent(), c.expected) << c.silent.constData();
        EXPECT_EQ(account()["name"], "N");
        // Writing through account() and reading through cfg() shows that both reach the same
        // object. A copy would still read "N".
        account()["name"] = "M";
        EXPECT_EQ(cfg()["account"]["name"], "M") << "account is the member itself";
    }
}

TEST(BotConfig, BadFilesFailTheLoadNamingFileOrMemberAndKeepTheFile) {
    struct Case {
        const char* name;
        QByteArray text; // empty: no file
        const char* expectPart;
    };
    // The syntax error is the comma before the closing brace. The number 1e400 is valid JSON but
    // lies beyond the largest double, about 1.8e308, and is refused rather than turned into
    // infinity.
    const std::vector<Case> cases = {
        {"missing file", {}, "No such file"},
        {"not JSON", "{\"silent\": true, \"account\": {},}", "JSON syntax error at line 1"},
        {"not an object", "[1, 2]", "not a JSON object"},
        {"no account", "{\"silent\": true}", "missing key 'account'"},
        {"no silent", "{\"account\": {}}", "missing key 'silent'"},
        {"a number past a double", "{\"silent\": true, \"account\": {\"n\": 1e400}}",
         "JSON number out of range"},
    };
    for (const Case& c : cases) {
        TempConfig t;
        if (!c.text.isEmpty())
            t.write(c.text);
        // ADD_FAILURE records the failure without throwing, so a load that wrongly succeeds is not
        // caught below, and the remaining cases still run.
        try {
            load_config(t.path());
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const std::exception& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.expectPart), std::string::npos) << c.name << ": " << what;
            EXPECT_NE(what.find("bot_config.json"), std::string::npos)
                << c.name << ": names the file: " << what;
        }
        // A failed load must leave the disk alone: an existing file keeps its bytes, and a missing
        // one is not created.
        if (!c.text.isEmpty())
            EXPECT_EQ(t.read(), c.text) << c.name << ": file unchanged";
        else
            EXPECT_FALSE(QFileInfo::exists(t.path())) << c.name;
    }
    // A host query on a configuration without "hosts" names the member.
    TempConfig t;
    t.write("{\"silent\": true, \"account\": {}}");
    load_config(t.path());
    EXPECT_THROW(get_enabled_hosts_names(), KeyError);
    // The custom list is empty, so the flags are consulted, and entry a has none. The error names
    // the missing member, not the host.
    t.write("{\"silent\": true, \"account\": {}, \"hosts\": {\"custom_enabled\": [], \"a\": {}}}");
    load_config(t.path());
    try {
        get_enabled_hosts_names();
        ADD_FAILURE() << "entry without enabled";
    } catch (const KeyError& e) {
        EXPECT_EQ(e.key(), QStringLiteral("enabled"));
    }
}

TEST(BotConfig, RewriteIsPythonsIndentedAsciiFormWithEveryMemberInPlace) {
    TempConfig t;
    t.write(R"({"silent": 0, "account": {"name": "J\u00f6rg", "salary": 1e3},
  "hosts": {"custom_enabled": [], "a": {"enabled": true, "x_unknown": [1, 2.50, {}],
  "args": {"username": "Ä", "password": "p"}}, "b": {"enabled": false}}, "zz": "emoji 😀"})");
    load_config(t.path());
    // Host b has no args yet, so the new member is appended after enabled.
    set_host_args(QStringLiteral("b"), Json::parse(R"({"pn": "1-2", "pn_list": ["A", "B"]})"));
    const QByteArray golden = R"({
    "silent": 0,
    "account": {
        "name": "J\u00f6rg",
        "salary": 1000.0
    },
    "hosts": {
        "custom_enabled": [],
        "a": {
            "enabled": true,
            "x_unknown": [
                1,
                2.5,
                {}
            ],
            "args": {
                "username": "\u00c4",
                "password": "p"
            }
        },
        "b": {
            "enabled": false,
            "args": {
                "pn": "1-2",
                "pn_list": [
                    "A",
                    "B"
                ]
            }
        }
    },
    "zz": "emoji \ud83d\ude00"
})";
    EXPECT_EQ(t.read(), golden);
    struct stat sb {};
    ASSERT_EQ(::stat(QFile::encodeName(t.path()).constData(), &sb), 0);
    // Only the owner may read or write the rewritten file, since args can carry user names and
    // passwords. The mask drops the file type bits from the mode.
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
    EXPECT_EQ(get_host_args(QStringLiteral("b"))["pn_list"][1], "B");
    // Replacing existing args keeps their place; the rewritten file loads back to the same.
    set_host_args(QStringLiteral("a"), Json::parse(R"({"username": "u"})"));
    // This has to be a copy, because the load on the next line replaces the configuration that
    // cfg() refers to.
    const Json before = cfg();
    load_config(t.path());
    EXPECT_EQ(cfg().dump(), before.dump());
    auto keys = [](const Json& o) {
        std::vector<std::string> k;
        for (auto it = o.begin(); it != o.end(); ++it)
            k.push_back(it.key());
        return k;
    };
    // args was replaced, not removed and added again; the order of the keys is compared, not just
    // their presence.
    EXPECT_EQ(keys(cfg()["hosts"]["a"]), (std::vector<std::string>{"enabled", "x_unknown", "args"}));
    // Hidden files are listed too, so that a temporary file with a leading dot would also be
    // found.
    EXPECT_EQ(QDir(t.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"bot_config.json"})
        << "no temporary file left";
}

TEST(BotConfig, RewriteThroughALinkReplacesTheTarget) {
    TempConfig t;
    const QString real = t.dir.filePath(QStringLiteral("real.json"));
    QFile f(real);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(with_hosts(R"({"custom_enabled": [], "a": {"enabled": true}})"));
    // Closed before the load, as text still in the buffer would be missing from the file.
    f.close();
    ASSERT_TRUE(QFile::link(real, t.path()));
    load_config(t.path());
    set_host_args(QStringLiteral("a"), Json::parse(R"({"k": 1})"));
    // A rewrite that puts a new file in place of the given path would turn the link into a plain
    // file. Loading by the real name afterwards shows that the change arrived in the target.
    EXPECT_TRUE(QFileInfo(t.path()).isSymLink());
    load_config(real);
    EXPECT_EQ(get_host_args(QStringLiteral("a"))["k"], 1);
}

TEST(BotConfig, AFailedRewriteKeepsTheOldFileAndTheChangeInMemory) {
    TempConfig t;
    // Large enough that the rewrite passes the file size limit set below.
    const QByteArray big = QByteArray(100 * 1024, 'x');
    const QByteArray text =
        with_hosts(R"({"custom_enabled": [], "a": {"enabled": true, "note": ")" + big + R"("}})");
    t.write(text);
    load_config(t.path());
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error instead, and that error is what the rewrite has to
    // report.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    lim.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    // The outcome is kept in a flag and checked after the limit and the signal handler are
    // restored, as both apply to the whole process.
    bool threw = false;
    try {
        set_host_args(QStringLiteral("a"), Json::parse(R"({"password": "secret"})"));
    } catch (const ConfigError& e) {
        threw = true;
        EXPECT_NE(std::string(e.what()).find("bot_config.json"), std::string::npos) << e.what();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_TRUE(threw);
    EXPECT_EQ(t.read(), text) << "old file kept";
    EXPECT_EQ(QDir(t.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"bot_config.json"});
    EXPECT_EQ(get_host_args(QStringLiteral("a"))["password"], "secret") << "the change in memory stays";
}

TEST(BotConfig, DefaultPathIsTheWorkingDirectorysFile) {
    TempConfig t;
    t.write(with_hosts(R"({"custom_enabled": [], "a": {"enabled": true}})"));
    // The working folder belongs to the whole process, so it is remembered and put back. Both the
    // load and the rewrite have to run before it changes back, because the default path is
    // relative.
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(t.dir.path()));
    load_config();
    set_host_args(QStringLiteral("a"), Json::object());
    QDir::setCurrent(old);
    EXPECT_EQ(config_path(), QStringLiteral("bot_config.json"));
    // Empty args are written as an empty object, not left out.
    EXPECT_TRUE(t.read().contains("\"args\": {}"));
}

TEST(BotConfig, SiteRootsAreReadAndKeptByTheRewrite) {
    TempConfig t;
    // The shared text is reused by replacing its opening with one that puts site_roots in front. A
    // root may be a single address, as for zerar, or an object of named addresses, as for safran.
    t.write(
        with_hosts(R"({"custom_enabled": [], "zerar": {"enabled": true}})")
            .replace(
                "{\"silent\"",
                R"({"site_roots": {"zerar": "https://shop.example", "safran": {"portal": "https://p.example",
        "login": "https://l.example/"}}, "silent")"));
    load_config(t.path());
    // A copy, so that it still holds the first answer after the rewrite and the second load.
    const Json roots = site_roots();
    EXPECT_EQ(roots["zerar"], "https://shop.example");
    EXPECT_EQ(roots["safran"]["login"], "https://l.example/");
    set_host_args(QStringLiteral("zerar"), Json::parse(R"({"pn": "X"})"));
    load_config(t.path());
    EXPECT_EQ(site_roots().dump(), roots.dump()) << "the rewrite keeps the member as it was";

    t.write(with_hosts(R"({"custom_enabled": []})"));
    load_config(t.path());
    EXPECT_EQ(site_roots(), Json::object()) << "no member: no roots";
    // A list is not a valid form for the roots. The load accepts it, and the error comes when the
    // roots are asked for.
    t.write(R"({"silent": 1, "account": {}, "site_roots": ["https://x.example"]})");
    load_config(t.path());
    EXPECT_THROW(site_roots(), ConfigError);
}
