// The settings document store and the logo step: loading (first row, new row, fallback),
// replacing, and what is never stored or logged.
#include "ObjectTestSupport.h"
#include "config/Settings.h"
#include "object/models/Models.h"
#include "object/models/UserConfig.h"

#include <QFile>
#include <functional>
#include <limits>
#include <vector>

using namespace object;

namespace {

const char* kSecret = "s3cr3t-service-pw";

// Prepares a defaults document and one stored logo, but does not load the store. Each test calls
// load_cfg() itself, after it has put the config table into the state it wants to see loaded.
class SettingsStore : public objtest::ObjectDbTest {
protected:
    void SetUp() override {
        ObjectDbTest::SetUp();
        // A skip in the base SetUp only leaves that function, so this one has to stop by itself
        // before it uses the database.
        if (IsSkipped())
            return;
        QFile png(m_dir.path() + "/brand.PNG");
        ASSERT_TRUE(png.open(QIODevice::WriteOnly));
        // The explicit length of 10 is the one byte 0x89 plus the nine characters after it.
        png.write(QByteArray("\x89PNG-bytes", 10));
        png.close();
        // The profiles cover the kinds of logo value: a name in the logo table, a file path and an
        // empty text. The settings entry has a logo name too, but must be passed over. The
        // password is there so that the log checks have something to look for.
        write_defaults(QByteArray("advanced_settings:\n  enable_search: false\n  api_password: ") + kSecret +
                       "\nissuing:\n  quote:\n    confirm_part_availability: true\n"
                       "profile:\n  settings:\n    logo: MainLogo\n  tmpl_db:\n    logo: MainLogo\n"
                       "  tmpl_file:\n    logo: " +
                       (m_dir.path() + "/brand.PNG").toUtf8() + "\n  tmpl_none:\n    logo: ''\n");
        sql("INSERT INTO logo (name, image) VALUES ('MainLogo', '\\x4c4f474f')");
    }
    // A missing group or profile gives an empty map and not an error, so a lookup in the result
    // simply finds nothing.
    QVariantMap profile(const QVariantMap& doc, const char* name) {
        return doc.value("profile").toMap().value(name).toMap();
    }
    // Searches each captured log line for the password that SetUp wrote into the defaults. Call it
    // after the steps whose logging matters.
    void expect_no_secret_logged() {
        for (const QString& l : log_lines())
            EXPECT_FALSE(l.contains(kSecret)) << "logged: " << l.toStdString();
    }
};

TEST_F(SettingsStore, AnEmptyTableGetsOneRowOfTheDefaultsForTheCurrentUser) {
    load_cfg();
    EXPECT_EQ(sql_int("SELECT count(*) FROM config"), 1);
    EXPECT_EQ(sql_text("SELECT username FROM config"), vxtest::pg_server().user.toStdString());
    EXPECT_TRUE(logged("Created new config for current_user " + vxtest::pg_server().user));
    EXPECT_TRUE(logged("Global config loaded successfully."));
    const auto doc = get_cfg();
    EXPECT_EQ(profile(*doc, "tmpl_db").value("logo_bin").toByteArray(), QByteArray("LOGO"));
    EXPECT_EQ(profile(*doc, "tmpl_file").value("logo_bin").toByteArray(), QByteArray("\x89PNG-bytes", 10));
    EXPECT_FALSE(profile(*doc, "tmpl_none").contains("logo_bin"));
    EXPECT_FALSE(profile(*doc, "settings").contains("logo_bin")) << "the common settings are no profile";
    // Casting the whole document to text finds the key at any depth, so logo bytes stored under
    // any profile would be counted.
    EXPECT_EQ(sql_int("SELECT count(*) FROM config WHERE setting::text LIKE '%logo_bin%'"), 0);
    // Compares addresses and not contents: callers share one document until a write replaces it.
    EXPECT_EQ(get_cfg().get(), doc.get()) << "the same document on every call";
    expect_no_secret_logged();
}

TEST_F(SettingsStore, TheFirstRowIsReadAndWrittenWhicheverUserConnects) {
    // zed is inserted first but alice is expected, so the first row goes by user name and not by
    // order of insertion. Both documents carry the issuing group, because write_cfg() throws for a
    // document without it.
    sql(R"(INSERT INTO config VALUES
        ('zed', '{"issuing": {"quote": {"confirm_part_availability": true}}, "who": "zed"}', now()),
        ('alice', '{"issuing": {"quote": {"confirm_part_availability": true}}, "who": "alice"}', now()))");
    load_cfg();
    EXPECT_EQ(get_cfg()->value("who").toString(), QStringLiteral("alice"));
    // Works on a copy, since the loaded document is shared; only write_cfg() puts a changed one in
    // its place.
    QVariantMap next = *get_cfg();
    next.insert("who", "changed");
    // An empty text means the write succeeded; a refusal or a database error comes back as its
    // message.
    EXPECT_EQ(write_cfg(next), QString());
    EXPECT_EQ(sql_text("SELECT setting->>'who' FROM config WHERE username = 'alice'"), "changed");
    EXPECT_EQ(sql_text("SELECT setting->>'who' FROM config WHERE username = 'zed'"), "zed");
}

TEST_F(SettingsStore, AnUnreadableTableFallsBackToTheDefaultsWithoutLogos) {
    // Without the table the read fails. The logo table is still there, so the missing logo_bin
    // below shows that the logo step is not applied to the fallback document.
    sql("DROP TABLE config");
    load_cfg();
    const auto doc = get_cfg();
    EXPECT_EQ(doc->value("advanced_settings").toMap().value("api_password").toString(), QString(kSecret));
    EXPECT_FALSE(profile(*doc, "tmpl_db").contains("logo_bin"));
    EXPECT_TRUE(logged("django WARNING Could not load global config: "));
    expect_no_secret_logged();
}

TEST_F(SettingsStore, AStoredDocumentTheLogoStepCannotHandleIsIgnored) {
    // The row itself reads well, but its profile has no logo key, so the logo step fails on it.
    // That failure drops the whole stored document, including its who entry, and the defaults take
    // its place.
    sql(R"(INSERT INTO config VALUES ('alice', '{"profile": {"tmpl": {"no_logo_key": 1}}, "who": "alice"}', now()))");
    load_cfg();
    EXPECT_FALSE(get_cfg()->contains("who"));
    EXPECT_TRUE(get_cfg()->contains("advanced_settings")) << "the defaults are used";
    EXPECT_TRUE(logged("Could not load global config: 'logo'"));
}

TEST_F(SettingsStore, WriteChecksStoresAndOnlyThenReplacesTheDocument) {
    load_cfg();
    // Holding this pointer keeps the old document alive, so its address cannot be reused by a new
    // one and the address comparisons below are reliable.
    const auto before = get_cfg();
    QVariantMap bad = *before;
    bad.remove("issuing");
    // A missing required group is thrown, unlike the refusals that write_cfg() returns as text.
    EXPECT_THROW(write_cfg(bad), std::out_of_range);
    EXPECT_EQ(get_cfg().get(), before.get()) << "a refused document replaces nothing";

    QVariantMap next = *before; // still holds the logo bytes of the loaded document
    // toMap() returns a copy, so the changed group has to be inserted back into next, or the edit
    // would be lost.
    QVariantMap adv = next.value("advanced_settings").toMap();
    adv.insert("enable_search", true);
    next.insert("advanced_settings", adv);
    const std::string stampBefore = sql_text("SELECT created_at::text FROM config");
    // Capturing starts right before the write and ends right after it, so out holds just what
    // write_cfg() printed.
    testing::internal::CaptureStdout();
    const QString written = write_cfg(next);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(written, QString());
    EXPECT_NE(out.find("Global\nTrue\n"), std::string::npos) << "two lines on standard output: " << out;
    EXPECT_NE(get_cfg().get(), before.get());
    EXPECT_TRUE(get_cfg()->value("advanced_settings").toMap().value("enable_search").toBool());
    EXPECT_EQ(profile(*get_cfg(), "tmpl_db").value("logo_bin").toByteArray(), QByteArray("LOGO"))
        << "the new in-memory document has its logos";
    EXPECT_EQ(sql_text("SELECT setting->'advanced_settings'->>'enable_search' FROM config"), "true");
    EXPECT_EQ(sql_int("SELECT count(*) FROM config WHERE setting::text LIKE '%logo_bin%'"), 0)
        << "logo bytes are never stored";
    // The content is the same as in the write before, so a newer stamp shows that an unchanged
    // document is written too.
    EXPECT_EQ(write_cfg(next), QString());
    EXPECT_GT(sql_text("SELECT created_at::text FROM config"), stampBefore) << "every write stamps the row";
    EXPECT_TRUE(logged("Config updated for current_user."));
    expect_no_secret_logged();
}

// Against the shipped schema: a value of another type than the schema's is refused with its path
// and stores nothing; settings the schema does not name are kept as they are.
TEST_F(SettingsStore, AValueOfAnotherTypeThanTheSchemasIsRefused) {
    // Loaded before the writes, which are then checked against it: the dotted path in a refusal
    // names the setting, and the type name is the one the schema gives it.
    config::load_schema(vxtest::source_dir() + "/install/config_schema.json");
    load_cfg();
    struct Case {
        const char* name;
        QStringList path;
        QVariant value;
        const char* refusal; // empty: stored
    };
    // The two entries with an empty refusal are the counterparts: a length of 6 as a number passes
    // where the text "6" is refused, and a number is accepted for a setting the schema does not
    // name, though the defaults hold a text there.
    const std::vector<Case> cases = {
        {"a settings group replaced by a text",
         {"database", "rfq"},
         "[object Object]",
         "The setting 'database.rfq' must be of dict type."},
        {"a sub-page replaced by a text",
         {"profile", "tarvel"},
         "x",
         "The setting 'profile.tarvel' must be of dict type."},
        {"an ID length as text",
         {"issuing", "quote", "id"},
         QVariantMap{{"prefix", "Q"}, {"length", "6"}},
         "The setting 'issuing.quote.id' must be of id type."},
        {"a check box as text",
         {"advanced_settings", "enable_search"},
         "yes",
         "The setting 'advanced_settings.enable_search' must be of checkbox type."},
        {"a list as text",
         {"uneditable", "inventory_list"},
         "Main",
         "The setting 'uneditable.inventory_list' must be of orderedList type."},
        {"a whole ID length", {"issuing", "quote", "id"}, QVariantMap{{"prefix", "Q"}, {"length", 6}}, ""},
        {"a setting the schema does not name", {"advanced_settings", "api_password"}, 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = get_cfg();
        const std::string storedBefore = sql_text("SELECT setting::text FROM config");
        // Returns a copy of the document with the value put at the case's path. For issuing,
        // quote, id, level 0 opens issuing, level 1 opens quote and level 2 inserts the value at
        // id; each level is then inserted back into the one above. A level that is missing starts
        // as an empty map. It is a std::function because it calls itself.
        std::function<QVariantMap(QVariantMap, int)> with = [&](QVariantMap doc, int i) {
            doc.insert(c.path[i], i + 1 == c.path.size()
                                      ? c.value
                                      : QVariant(with(doc.value(c.path[i]).toMap(), i + 1)));
            return doc;
        };
        const QString answer = write_cfg(with(*before, 0));
        EXPECT_EQ(answer, QString::fromUtf8(c.refusal));
        // True for a refusal text that is not empty, which means the write must have been turned
        // down.
        if (*c.refusal) {
            EXPECT_EQ(get_cfg().get(), before.get()) << "a refused document replaces nothing";
            EXPECT_EQ(sql_text("SELECT setting::text FROM config"), storedBefore) << "and stores nothing";
        } else {
            EXPECT_NE(get_cfg().get(), before.get());
        }
    }
}

namespace {

// A value of `depth` nested lists (or mappings) around 1. `levels` keeps every level, so that the
// value is freed one level at a time (release) rather than by a recursion as deep.
struct Nested {
    std::vector<QVariant> levels;
    // Wraps the value once per step: depth 3 with lists gives [[[1]]], and depth 0 gives the plain
    // 1. Repeated calls add to the same levels, so one release() covers the values of all of them.
    QVariant make(int depth, bool maps) {
        QVariant v = qlonglong(1);
        for (int i = 0; i < depth; ++i) {
            v = maps ? QVariant(QVariantMap{{"k", v}}) : QVariant(QVariantList{v});
            levels.push_back(v);
        }
        return v;
    }
    void release() {
        // Goes from the outermost level inwards. Clearing an outer level only drops one reference
        // to the next, which levels still holds, so each step frees a single level. From the
        // inside out, the last step would free the whole chain in one recursion.
        for (auto it = levels.rbegin(); it != levels.rend(); ++it)
            *it = QVariant();
    }
};

} // namespace

// The settings documents the store once took (tests/fixtures/hostile/settings-write-cases.txt):
// null for a whole group or a setting, NaN (read back as null), a list 100 000 deep that ran the
// converter's stack out. Every validator finding but "unknown field" refuses the document, as do
// numbers JSON cannot hold and nesting past the readers' bound; the stored row and the document
// in use stay as they were.
TEST_F(SettingsStore, ADocumentThatIsNotValidOrHasNoJsonFormIsNotStored) {
    config::load_schema(vxtest::source_dir() + "/install/config_schema.json");
    load_cfg();
    // Declared before cases, which hold the nested values too, so it outlives them.
    Nested deep;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        QStringList path;
        QVariant value;
        const char* refusal; // empty: stored
    };
    // Settings the schema does not name are still checked for NaN and for depth, but may be null.
    // The depth cases stand on both sides of the bound of 256: 100000 levels are refused and 200
    // are stored. A refusal for depth names a short path near the top, not the full one.
    std::vector<Case> cases = {
        {"null for a whole group",
         {"database"},
         QVariant(),
         "The setting 'database' has no value (null value not allowed)."},
        {"null for a setting",
         {"issuing", "quote", "min_line_item_cost"},
         QVariant(),
         "The setting 'issuing.quote.min_line_item_cost' has no value (null value not allowed)."},
        {"NaN for a group",
         {"profile", "tarvel", "bank", "currency"},
         nan,
         "The setting 'profile.tarvel.bank.currency' is not a number (NaN)."},
        {"infinity for a number",
         {"issuing", "quote", "min_line_item_cost"},
         -inf,
         "The setting 'issuing.quote.min_line_item_cost' is not a finite number (-Infinity)."},
        {"NaN under a setting the schema does not name",
         {"advanced_settings", "api_password"},
         nan,
         "The setting 'advanced_settings.api_password' is not a number (NaN)."},
        {"a number below its bound",
         {"issuing", "quote", "min_line_item_cost"},
         -1,
         "The setting 'issuing.quote.min_line_item_cost' is out of range (min value is 0)."},
        {"a list 100 000 deep",
         {"database", "invoice", "db_headers"},
         deep.make(100000, false),
         "The setting 'database.invoice.db_headers.0' is nested deeper than 256 levels."},
        {"a mapping 100 000 deep under a setting the schema does not name",
         {"advanced_settings", "layout"},
         deep.make(100000, true),
         "The setting 'advanced_settings.layout.k.k' is nested deeper than 256 levels."},
        {"null under a setting the schema does not name", {"advanced_settings", "note"}, QVariant(), ""},
        {"a list 200 deep under a setting the schema does not name",
         {"advanced_settings", "layout"},
         deep.make(200, false),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read again for each case, because an accepted write replaces the document: later cases
        // build on what earlier ones stored.
        const auto before = get_cfg();
        const std::string storedBefore = sql_text("SELECT setting::text FROM config");
        std::function<QVariantMap(QVariantMap, int)> with = [&](QVariantMap doc, int i) {
            doc.insert(c.path[i], i + 1 == c.path.size()
                                      ? c.value
                                      : QVariant(with(doc.value(c.path[i]).toMap(), i + 1)));
            return doc;
        };
        EXPECT_EQ(write_cfg(with(*before, 0)), QString::fromUtf8(c.refusal));
        if (*c.refusal) {
            EXPECT_EQ(get_cfg().get(), before.get()) << "a refused document replaces nothing";
            EXPECT_EQ(sql_text("SELECT setting::text FROM config"), storedBefore) << "and stores nothing";
        } else {
            EXPECT_NE(get_cfg().get(), before.get());
            // What was stored reads back as the document written.
            QVariant stored = QVariant::fromValue(*get_cfg());
            for (const QString& key : c.path)
                stored = stored.toMap().value(key);
            EXPECT_EQ(stored, c.value);
            // The jsonb operator ? asks whether the key exists, so a stored null counts as
            // present. The query looks in advanced_settings only, so an accepted case under
            // another group would need a different one.
            EXPECT_EQ(sql_int("SELECT count(*) FROM config WHERE setting->'advanced_settings' ? '" +
                              c.path.last().toStdString() + "'"),
                      1);
        }
    }
    cases.clear(); // before the deep values' levels go, so none is freed by a deep recursion
    deep.release();
}

TEST_F(SettingsStore, AFailedDatabaseWriteKeepsTheCurrentDocument) {
    load_cfg();
    const auto before = get_cfg();
    // Renaming makes the write fail while the row is kept, and the table can be put back under its
    // name at the end.
    sql("ALTER TABLE config RENAME TO config_gone");
    QVariantMap next = *before;
    next.insert("extra", 1);
    const QString error = write_cfg(next);
    // The database error is returned as text and not thrown. The document in use must be the one
    // from before, without the extra entry.
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(get_cfg().get(), before.get());
    sql("ALTER TABLE config_gone RENAME TO config");
}

TEST_F(SettingsStore, WritingOnAnEmptyTableInsertsARowForTheCurrentUser) {
    // Loading without a table leaves the defaults in memory. The empty table is created only
    // afterwards, because load_cfg() would have put a row into it, and the write would then have
    // had a row to update.
    sql("DROP TABLE config");
    load_cfg();
    sql("CREATE TABLE config (username text PRIMARY KEY, setting jsonb NOT NULL, created_at timestamptz NOT "
        "NULL)");
    EXPECT_EQ(write_cfg(*get_cfg()), QString());
    EXPECT_EQ(sql_text("SELECT username FROM config"), vxtest::pg_server().user.toStdString());
}

TEST_F(SettingsStore, LogoValuesResolveFromFilesOrTheLogoTable) {
    struct Case {
        const char* name;
        QVariant value;
        QVariant bytes;
        QString warning;
    };
    const QString missing = m_dir.path() + "/missing.jpeg";
    // An invalid QVariant in bytes means no logo. Paths ending in PNG or jpeg are read as files
    // whatever their case, while pic.gif is looked up as a name in the table, as its warning
    // shows. An empty or missing value gives no logo.
    const std::vector<Case> cases = {
        {"empty text", QString(""), {}, {}},
        {"no value", QVariant(), {}, {}},
        {"name in the table", "MainLogo", QByteArray("LOGO"), {}},
        {"names are case-sensitive", "mainlogo", {}, "Logo 'mainlogo' not found in database."},
        {"a gif path is a name", "pic.gif", {}, "Logo 'pic.gif' not found in database."},
        {"upper-case PNG file", m_dir.path() + "/brand.PNG", QByteArray("\x89PNG-bytes", 10), {}},
        {"missing jpeg file", missing, {}, "Failed to load logo from file " + missing + ": "},
    };
    for (const Case& c : cases) {
        // The result is compared as a QVariant, so no value and an empty byte array are not taken
        // for the same type of answer.
        EXPECT_EQ(resolve_logo_value(c.value), c.bytes) << c.name;
        if (!c.warning.isEmpty()) {
            EXPECT_TRUE(logged("django WARNING " + c.warning)) << c.name;
        }
    }
}

TEST_F(SettingsStore, TheLogoStepOnDocumentShapes) {
    // A document without a profile group is left as it is; this is not an error, unlike a profile
    // of the wrong shape further down.
    QVariantMap noProfile{{"a", 1}};
    apply_logos_to_config(noProfile);
    EXPECT_EQ(noProfile, (QVariantMap{{"a", 1}}));
    // The name exists in the logo table, so the unchanged map shows that settings is skipped and
    // not merely unresolved.
    QVariantMap onlySettings{{"profile", QVariantMap{{"settings", QVariantMap{{"logo", "MainLogo"}}}}}};
    const QVariantMap copy = onlySettings;
    apply_logos_to_config(onlySettings);
    EXPECT_EQ(onlySettings, copy);
    // A logo that cannot be found still gets its logo_bin key, so code reading the document has to
    // test the value and not just the key.
    QVariantMap unresolved{{"profile", QVariantMap{{"t", QVariantMap{{"logo", "Nope"}}}}}};
    apply_logos_to_config(unresolved);
    EXPECT_TRUE(unresolved["profile"].toMap()["t"].toMap().contains("logo_bin"));
    EXPECT_FALSE(unresolved["profile"].toMap()["t"].toMap()["logo_bin"].isValid()) << "set, with no value";

    // Each entry breaks one level: profile is not a map, a profile entry is not a map, the logo
    // key is missing, and the logo is a number instead of a text.
    const std::vector<QVariantMap> broken = {
        {{"profile", "not a mapping"}},
        {{"profile", QVariantMap{{"t", "not a mapping"}}}},
        {{"profile", QVariantMap{{"t", QVariantMap{{"other", 1}}}}}},
        {{"profile", QVariantMap{{"t", QVariantMap{{"logo", 5}}}}}},
    };
    // Taken by copy, because the step changes the map it is given and the list is const.
    for (QVariantMap b : broken)
        EXPECT_THROW(apply_logos_to_config(b), std::runtime_error);

    // Given a QVariant holding JSON text, the step parses it and returns the finished map instead
    // of changing its argument.
    const QVariantMap parsed = apply_logos_to_config(QVariant(R"({"profile": {"t": {"logo": "MainLogo"}}})"));
    EXPECT_EQ(parsed["profile"].toMap()["t"].toMap()["logo_bin"].toByteArray(), QByteArray("LOGO"));
}

} // namespace

namespace {

TEST_F(SettingsStore, LoadingTheDataModelLoadsTheStoreBeforeTheRecordClasses) {
    // The test does not call load_cfg(), so the log line and the settings read below can only come
    // from init_models().
    object::init_models();
    EXPECT_TRUE(logged("Global config loaded successfully."));
    // Looks the class up by its registered name, which shows that the record classes are
    // registered once init_models() returns.
    EXPECT_EQ(orm::Registry::instance().get("Company").table(), QStringLiteral("company"));
    EXPECT_EQ(
        object::get_cfg()->value("issuing").toMap().value("quote").toMap().value("confirm_part_availability"),
        QVariant(true));
}

} // namespace
