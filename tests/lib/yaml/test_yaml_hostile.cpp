// Hostile YAML: inputs that once crashed, hung or exhausted the loader end in a clear error (or
// load) within the CTest time limit of these cases; nothing here waits or sleeps.
#include "config/Config.h"
#include "lib/yaml/Yaml.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using vx::yaml::dump;
using vx::yaml::load;

namespace {

QByteArray fixture(const char* name) {
    QFile f(vxtest::fixture(QStringLiteral("hostile/") + QLatin1String(name)));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(std::string("missing fixture ") + name);
    return f.readAll();
}

// The error text of loading `text`, or "" when it loads.
std::string errorOf(const QByteArray& text) {
    try {
        load(text);
        return {};
    } catch (const vx::yaml::Error& e) {
        return e.what();
    }
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

// What the code writes to the standard output (file descriptor 1) while fn runs.
template <typename Fn> std::string standardOutputOf(Fn fn) {
    std::fflush(stdout);
    char name[] = "/tmp/vx-stdout-XXXXXX";
    const int tmp = ::mkstemp(name);
    const int saved = ::dup(1);
    ::dup2(tmp, 1);
    fn();
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    std::string out;
    char buf[4096];
    ::lseek(tmp, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(tmp, buf, sizeof buf)) > 0;)
        out.append(buf, std::size_t(n));
    ::close(tmp);
    ::unlink(name);
    return out;
}

} // namespace

TEST(YamlHostile, AliasInsideItsOwnAnchorIsAnErrorNamingTheAnchor) {
    struct Case {
        const char* file;
        int column; // where the alias stands (1-based)
    };
    for (const Case& c : {Case{"yaml-self-alias-seq.yaml", 8}, Case{"yaml-self-alias-map.yaml", 11},
                          Case{"yaml-self-alias-merge.yaml", 12}}) {
        SCOPED_TRACE(c.file);
        try {
            load(fixture(c.file));
            ADD_FAILURE() << "loaded";
        } catch (const vx::yaml::Error& e) {
            EXPECT_TRUE(contains(e.what(), "anchor 'a'")) << e.what();
            EXPECT_EQ(e.line(), 0);
            EXPECT_EQ(e.column(), c.column - 1) << e.what();
        }
    }
    // Deeper cycles and aliases of complete nodes.
    EXPECT_TRUE(contains(errorOf("top: &t\n  inner:\n    list: [1, {back: *t}]\n"), "anchor 't'"));
    EXPECT_TRUE(contains(errorOf("&root [1, [2, *root]]"), "anchor 'root'"));
    EXPECT_EQ(load("a: &a [1]\nb: [*a, *a]\n").toMap().value("b"),
              QVariant(QVariantList{QVariantList{1LL}, QVariantList{1LL}}))
        << "an alias of a complete node is its value";
    EXPECT_EQ(load("a: &x 1\nb: *x\nc: &x 2\nd: *x\n"),
              QVariant(QVariantMap{{"a", 1LL}, {"b", 1LL}, {"c", 2LL}, {"d", 2LL}}))
        << "an anchor defined again names the newer node from there on";
    EXPECT_FALSE(errorOf("a: *nowhere\n").empty());
}

TEST(YamlHostile, AliasExpansionIsBoundedAndMergeChainsAreCheap) {
    const std::string laughs = errorOf(fixture("yaml-billion-laughs-9.yaml"));
    EXPECT_TRUE(contains(laughs, "nodes once its aliases are expanded")) << laughs;
    EXPECT_TRUE(contains(laughs, "line ")) << laughs;

    // Each level merges the one before twice: 2^30 merges if expanded naively, 31 keys in fact.
    const QVariantMap chain = load(fixture("yaml-merge-chain-30.yaml")).toMap();
    ASSERT_EQ(chain.size(), 31);
    const QVariantMap last = chain.value("b30").toMap();
    EXPECT_EQ(last.size(), 31);
    for (int k = 0; k <= 30; ++k)
        EXPECT_EQ(last.value(QStringLiteral("k%1").arg(k)), QVariant("v")) << k;

    // The limit counts the expanded document: just below it loads, just above it does not.
    QByteArray wide = "a: &a [";
    for (int i = 0; i < 999; ++i)
        wide += "1,";
    wide += "1]\nb: [";
    for (int i = 0; i < 996; ++i)
        wide += "*a,";
    wide += "*a]\n";
    // 1 root + 2 keys + 1001 for a + 1 + 997 * 1001 for b = 999 002 nodes; two more aliases exceed
    // a million.
    EXPECT_EQ(errorOf(wide), "");
    EXPECT_TRUE(contains(errorOf(wide.replace("b: [", "b: [*a,*a,")), "nodes once its aliases are expanded"));

    // Aliases multiply nesting too: each level holds the one before inside 300 brackets.
    QByteArray deep;
    for (int k = 1; k <= 3; ++k)
        deep += "l" + QByteArray::number(k) + ": &l" + QByteArray::number(k) + " " + QByteArray(300, '[') +
                (k > 1 ? "*l" + QByteArray::number(k - 1) : QByteArray("1")) + QByteArray(300, ']') + "\n";
    EXPECT_TRUE(contains(errorOf(deep), "levels deep once its aliases are expanded")) << errorOf(deep);
    QVariant nested = 1;
    for (int i = 0; i < 400; ++i)
        nested = QVariantList{nested};
    EXPECT_EQ(load(dump(nested)), nested) << "400 levels load, and their dump loads again";
    EXPECT_TRUE(contains(errorOf(QByteArray(401, '[') + "1" + QByteArray(401, ']')), "levels deep"));
    EXPECT_THROW(dump(QVariantList{nested}), vx::yaml::Error) << "and 401 are not written";

    // Merging the same wide base over and over is work too, and bounded the same way.
    QByteArray merges = "base: &b {";
    for (int i = 0; i < 2000; ++i)
        merges += "k" + QByteArray::number(i) + ": 1, ";
    merges += "z: 1}\nuse:\n  <<: [";
    for (int i = 0; i < 999; ++i)
        merges += "*b, ";
    merges += "*b]\n";
    EXPECT_TRUE(contains(errorOf(merges), "nodes once its aliases are expanded"));
}

TEST(YamlHostile, StreamsThatNeverEndAsDocumentsAreErrors) {
    for (const QByteArray& text : {fixture("yaml-leading-comma-hang.yaml"), QByteArray(",,"),
                                   QByteArray(", a"), QByteArray("a: 1\n,\n"), QByteArray("- 1\n- 2\n,\n")}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(errorOf(text).empty());
    }
    EXPECT_EQ(errorOf(","), "expected the node content, but found ',' at line 1, column 1");
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    EXPECT_TRUE(contains(errorOf(deep), "nested too deeply")) << errorOf(deep);
}

TEST(YamlHostile, EveryDumpReadsBackLongKeysIncluded) {
    // A damaged template whose quoted key runs to the end of the file: the key is longer than
    // the implicit form allows, so the dump writes it explicitly.
    const QVariant damaged = load(fixture("yaml-dump-long-key-unreadable.yaml"));
    EXPECT_EQ(load(dump(damaged)), damaged);

    // Date-times keep their offset from UTC (the dump once wrote them without it); an offset of a
    // day or more is no time zone, and the text stays text.
    struct Stamp {
        const char* text;
        int offset; // seconds; -1: not a date-time
    };
    for (const Stamp& c :
         {Stamp{"2001-12-14t21:59:43.10-05:00", -5 * 3600}, Stamp{"2024-01-01 10:00:00 +14:00", 14 * 3600},
          Stamp{"2024-01-01 10:00:00Z", 0}, Stamp{"2024-01-01 10:00:00 +23:59", 23 * 3600 + 59 * 60},
          Stamp{"2024-01-01 10:00:00 +24:00", -1}, Stamp{"2024-01-01 10:00:00 +99:00", -1}}) {
        SCOPED_TRACE(c.text);
        const QVariant v = load(c.text);
        if (c.offset < 0) {
            EXPECT_EQ(v, QVariant(QString::fromLatin1(c.text)));
        } else {
            ASSERT_EQ(v.userType(), int(QMetaType::QDateTime));
            EXPECT_EQ(v.toDateTime().offsetFromUtc(), c.offset);
        }
        const QVariant back = load(dump(v));
        EXPECT_EQ(back, v) << dump(v).toStdString();
        EXPECT_EQ(back.toDateTime().offsetFromUtc(), v.toDateTime().offsetFromUtc()) << dump(v).toStdString();
    }

    struct Case {
        const char* name;
        QString key;
        bool explicitForm;
    };
    const QString e300 = QString(300, QChar(0xE9)); // written as 300 escapes of 4 characters
    const std::vector<Case> cases{
        {"1024 plain characters", QString(1024, 'a'), false},
        {"1025 plain characters", QString(1025, 'a'), true},
        {"1022 characters and quotes", QString(1021, 'a') + ':', false},
        {"1023 characters and quotes", QString(1022, 'a') + ':', true},
        {"escapes make it long", e300, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap doc{{c.key, QVariantMap{{"x", QVariantList{1, QVariantMap{{c.key, "v"}}}}}},
                              {"list", QVariantList{QVariantMap{{c.key, QVariantList{1, 2}}, {"b", 1}}}},
                              {"plain", 1}};
        const QByteArray text = dump(doc);
        EXPECT_EQ(text.contains("? "), c.explicitForm) << text.left(200).toStdString();
        EXPECT_EQ(load(text), QVariant(doc));
    }
}

// The dump writes no deeper than the loader reads: what it writes reads back, and a deeper value
// (a view settings document 100 000 lists deep from the window) is an error, also for the store,
// which keeps its file, rather than a recursion that runs the stack out.
TEST(YamlHostile, DumpsNoDeeperThanTheLoaderReads) {
    struct Case {
        int depth;
        bool maps;
        bool written;
    };
    const QTemporaryDir dir;
    const QString file = dir.filePath("view_config.yaml");
    ASSERT_EQ(config::write_cfg_file(QVariantMap{{"view", 1}}, file), QString());
    for (const Case& c : {Case{400, false, true}, Case{400, true, true}, Case{401, false, false},
                          Case{401, true, false}, Case{100000, false, false}, Case{100000, true, false}}) {
        SCOPED_TRACE(std::to_string(c.depth) + (c.maps ? " mappings" : " lists"));
        // Every level kept, so the value is freed one level at a time.
        std::vector<QVariant> levels;
        QVariant v = 1;
        for (int i = 0; i < c.depth; ++i) {
            v = c.maps ? QVariant(QVariantMap{{"k", v}}) : QVariant(QVariantList{v});
            levels.push_back(v);
        }
        if (c.written) {
            EXPECT_EQ(load(dump(v)), v);
        } else {
            EXPECT_THROW(dump(v), vx::yaml::Error);
            EXPECT_TRUE(
                config::write_cfg_file(QVariantMap{{"view", v}}, file).contains("nested more than 400"));
            EXPECT_EQ(load(read_file(file)), QVariant(QVariantMap{{"view", 1}}))
                << "the file keeps its content";
        }
        v = QVariant();
        for (auto it = levels.rbegin(); it != levels.rend(); ++it)
            *it = QVariant();
    }
}

TEST(YamlHostile, RefusedTaggedValuesNeverAppearInTheError) {
    struct Case {
        const char* text;
        const char* where; // the key path the error names
        const char* tag;
    };
    const std::vector<Case> cases{
        {"password: !!int hunter2\n", "'password'", "tag:yaml.org,2002:int"},
        {"db:\n  password: !!float hunter2\n", "'db.password'", "tag:yaml.org,2002:float"},
        {"servers:\n- name: a\n- password: !!bool hunter2\n", "'servers[1].password'",
         "tag:yaml.org,2002:bool"},
        {"x: !!timestamp hunter2\n", "'x'", "tag:yaml.org,2002:timestamp"},
        {"x: !!null hunter2\n", "'x'", "tag:yaml.org,2002:null"},
        {"!!int hunter2: 1\n", "a key", "tag:yaml.org,2002:int"},
        {"k: !secret hunter2\n", "'k'", "!secret"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string e = errorOf(c.text);
        EXPECT_TRUE(contains(e, c.where)) << e;
        EXPECT_TRUE(contains(e, c.tag)) << e;
        EXPECT_FALSE(contains(e, "hunter2")) << e;
    }

    // Reading a settings file prints the error and nothing else.
    QTemporaryDir dir;
    const QString path = dir.filePath("db_config.yaml");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("server: 127.0.0.1\npassword: !!int hunter2\n");
    f.close();
    QVariant read;
    const std::string printed = standardOutputOf([&] { read = config::read_yaml(path); });
    EXPECT_FALSE(read.isValid());
    EXPECT_EQ(printed,
              "invalid value for the tag 'tag:yaml.org,2002:int' (at 'password') at line 2, column 11\n");
}

TEST(YamlHostile, ProgramStartsWithAHostileConnectionFileAndEndsWithItsMessage) {
    for (const char* file :
         {"yaml-self-alias-seq.yaml", "yaml-self-alias-map.yaml", "yaml-self-alias-merge.yaml",
          "yaml-billion-laughs-9.yaml", "yaml-leading-comma-hang.yaml"}) {
        SCOPED_TRACE(file);
        vxtest::InstalledProgram app;
        QDir().mkpath(app.path("config"));
        QFile::copy(vxtest::fixture(QStringLiteral("hostile/") + QLatin1String(file)),
                    app.path("config/db_config.yaml"));
        // An unreadable connection file opens the connection dialog; the script cancels it.
        QFile script(app.path("dialog_script.txt"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("Cancel\n");
        script.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VANDRELIX_DIALOG_SCRIPT", app.path("dialog_script.txt"));
        env.insert("VANDRELIX_PLUGIN_SERVER_PORT", "0");
        env.insert("VANDRELIX_CLOSE_WHEN_SHOWN", "1");
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(app.dir());
        p.start(app.path("main"), QStringList());
        ASSERT_TRUE(p.waitForFinished(30000)) << "the program ends";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "no crash";
        EXPECT_EQ(p.exitCode(), 1);
        const QString all = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        EXPECT_TRUE(all.contains("Database Configuration | "))
            << "the dialog was offered: " << all.toStdString();
        EXPECT_TRUE(all.contains(QRegularExpression(
            "Database connection issue detected: Connection failed: the connection file \\S+db_config.yaml "
            "cannot be read: \\S")))
            << "the log gives the reader's reason: " << all.toStdString();
        EXPECT_FALSE(all.contains("holds no connection settings")) << all.toStdString();
        if (QLatin1String(file).startsWith(QLatin1String("yaml-self-alias"))) {
            EXPECT_TRUE(all.contains(QRegularExpression("cannot be read: [^\\n]*anchor 'a'")))
                << "a self-referencing anchor is named: " << all.toStdString();
        }
    }
}

TEST(YamlHostile, BaseSixtyNumbersThatDoNotFitStayText) {
    const QVariant v = load(fixture("yaml-sexagesimal-overflow.yaml")).toMap().value(QStringLiteral("v"));
    EXPECT_EQ(v, QVariant(QStringLiteral("1:0:0:0:0:0:0:0:0:0:0:0")));
    struct Case {
        const char* text;
        QVariant value;
    };
    const std::vector<Case> cases = {
        {"1:0:0:0:0:0:0:0:0:0", QVariant(qlonglong(10077696000000000LL))}, // 60^9: fits
        {"-1:30", QVariant(qlonglong(-90))},
        {"1:99999999999999999999", QVariant(QStringLiteral("1:99999999999999999999"))},
        {"2562047788015215:30:8", QVariant(QStringLiteral("2562047788015215:30:8"))}, // one past the top
        {"2562047788015215:30:7", QVariant(qlonglong(9223372036854775807LL))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vx::yaml::resolve_plain(QString::fromLatin1(c.text)), c.value) << c.text;
    // What stays text writes back as text.
    EXPECT_EQ(load(dump(load(fixture("yaml-sexagesimal-overflow.yaml")))).toMap().value(QStringLiteral("v")),
              v);
}
