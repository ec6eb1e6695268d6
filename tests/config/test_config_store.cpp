/*
 * Exercises the configuration store against throwaway install folders and compares what it holds
 * in memory with the bytes on disk. A test lays out the folder, places a settings file where the
 * case needs one, calls config::init and then goes through the free getters and writers. Those
 * functions take no handle, so they share state that init points at the given folder; it has to
 * run before them, and each test runs it anew. Saves report failure as a text, empty on success,
 * while the load and read_yaml throw for files they cannot open.
 */
#include "config/Config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSize>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString& p) {
    QFile f(p);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Creates missing parent folders, so a test can place config/db_config.yaml before init runs.
// ASSERT_TRUE needs a void function, which is why the constructor below calls this helper instead
// of asserting itself.
void writeFile(const QString& p, const QByteArray& text) {
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// An install folder with the shipped files the store needs.
struct InstallDir {
    QTemporaryDir dir;
    InstallDir() {
        writeFile(dir.path() + "/view_config.yaml",
                  "view:\n  table:\n    pagination:\n    - 100\n    - 250\n");
        writeFile(dir.path() + "/config_schema.json", "{}");
        writeFile(dir.path() + "/config_schema.yaml", "{}\n");
    }
    // Canonical because the store resolves links in the install folder; on a linked temporary
    // folder the plain path would differ as text.
    QString path(const QString& rel) const { return QFileInfo(dir.path()).canonicalFilePath() + "/" + rel; }
};

} // namespace

TEST(ConnectionFile, FirstStartCreatesPrivateFileWithFiveSortedKeys) {
    InstallDir inst;
    config::init(inst.dir.path());
    const QString path = config::config_dir();
    // config_dir gives the path of the file, not of its folder.
    EXPECT_EQ(path, inst.path("config/db_config.yaml"));
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(
        readAll(path),
        QByteArray("name: Database\npassword: ''\nport: 5432\nserver: localhost\nusername: Username\n"));
    // Compared for equality, so a single group or other bit fails. Qt reports the current user's
    // rights beside the owner's, hence both pairs.
    EXPECT_EQ(QFile::permissions(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadUser | QFileDevice::WriteUser);
    const QVariantMap m = config::get_db_cfg().toMap();
    EXPECT_EQ(m.value("port").toInt(), 5432);
    EXPECT_EQ(m.value("name").toString(), "Database");
    EXPECT_EQ(m.size(), 5);
}

TEST(ConnectionFile, ExtraKeysSurviveRoundTrip) {
    InstallDir inst;
    // Written before init, so the store finds this file and does not create its default one.
    writeFile(inst.path("config/db_config.yaml"),
              "_name: other\n_password: p2\n_username: u2\nname: db\npassword: secret\nport: 6543\nserver: "
              "host\nusername: u\n");
    config::init(inst.dir.path());
    QVariantMap m = config::get_db_cfg().toMap();
    EXPECT_EQ(m.value("_name").toString(), "other");
    EXPECT_EQ(m.value("port").toInt(), 6543);
    m["server"] = "newhost";
    EXPECT_EQ(config::write_db_cfg(m), QString());
    EXPECT_EQ(config::get_db_cfg().toMap().value("server").toString(), "newhost");
    const QByteArray text = readAll(config::config_dir());
    // Keys are saved sorted, and the underscore sorts before lower-case letters. The changed
    // server lies behind this prefix.
    EXPECT_TRUE(text.startsWith("_name: other\n_password: p2\n_username: u2\nname: db\n"))
        << text.constData();
    EXPECT_EQ(QFile::permissions(config::config_dir()) & QFileDevice::ReadOther, 0);
}

TEST(ConnectionFile, EachSaveChangesOnlyItsOwnCache) {
    InstallDir inst;
    config::init(inst.dir.path());
    const QVariant view = config::get_view_cfg();
    QVariantMap db = config::get_db_cfg().toMap();
    db["name"] = "changed";
    EXPECT_EQ(config::write_db_cfg(db), QString());
    EXPECT_EQ(config::get_view_cfg(), view);
    QVariantMap v;
    v["view"] = QVariantMap{{"table", QVariantMap{{"pagination", QVariantList{50}}}}};
    EXPECT_EQ(config::write_view_cfg(v), QString());
    EXPECT_EQ(config::get_view_cfg(), QVariant(v));
    EXPECT_EQ(config::get_db_cfg().toMap().value("name").toString(), "changed");
    // Reads the file again, past the cache.
    EXPECT_EQ(config::read_yaml(config::view_config_dir()), QVariant(v));
}

TEST(ConnectionFile, FailedSaveReportsAndKeepsCacheAndFile) {
    InstallDir inst;
    config::init(inst.dir.path());
    const QVariant before = config::get_db_cfg();
    const QByteArray fileBefore = readAll(config::config_dir());
    // Make the file's folder unusable: a plain file stands where the folder was.
    const QString folder = inst.path("config");
    // A plain file in the folder's place makes the save fail even for root, whom permission bits
    // would not stop.
    ASSERT_TRUE(QDir().rename(folder, folder + ".moved"));
    writeFile(folder, "not a folder");
    QVariantMap changed = before.toMap();
    changed["name"] = "lost";
    const QString err = config::write_db_cfg(changed);
    EXPECT_FALSE(err.isEmpty());
    // The cache may take the new values only once the file is written.
    EXPECT_EQ(config::get_db_cfg(), before);
    // The plain file has to go first, or the folder cannot get its name back.
    QFile::remove(folder);
    ASSERT_TRUE(QDir().rename(folder + ".moved", folder));
    EXPECT_EQ(readAll(config::config_dir()), fileBefore);
}

TEST(ViewFile, ValueWithoutYamlFormIsRefusedAndNothingChanges) {
    InstallDir inst;
    config::init(inst.dir.path());
    const QVariant before = config::get_view_cfg();
    const QByteArray fileBefore = readAll(config::view_config_dir());
    QVariantMap changed = before.toMap();
    // QSize stands for a type the YAML writer does not know. The refusal has to come before the
    // file is touched.
    changed["size"] = QSize(3, 4);
    EXPECT_TRUE(config::write_view_cfg(changed).contains("cannot represent"));
    EXPECT_EQ(config::get_view_cfg(), before);
    EXPECT_EQ(readAll(config::view_config_dir()), fileBefore);
}

TEST(ConnectionFile, CorruptFileGivesNoSettingsInsteadOfACrash) {
    InstallDir inst;
    writeFile(inst.path("config/db_config.yaml"), "name: [unclosed\nport: : :\n");
    // Starts before init, since the file is parsed and the error printed there.
    testing::internal::CaptureStdout();
    config::init(inst.dir.path());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(config::get_db_cfg().isValid());
    EXPECT_FALSE(out.empty()) << "the parser's error is printed";
}

TEST(Yaml, ReadMissingFileThrowsAndSyntaxErrorGivesNoValue) {
    QTemporaryDir d;
    QDir().mkpath(d.path() + "/folder.yaml");
    struct Case {
        QString path;
        const char* error;
    };
    const std::vector<Case> unreadable{
        {d.path() + "/missing.yaml", "[Errno 2] No such file or directory: '"},
        {d.path() + "/folder.yaml", "[Errno 21] Is a directory: '"},
    };
    for (const auto& c : unreadable) {
        try {
            config::read_yaml(c.path);
            ADD_FAILURE() << "read: " << c.path.toStdString();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.error + c.path.toStdString() + "'");
        }
    }
    writeFile(d.path() + "/bad.yaml", "a: b: c\n");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(config::read_yaml(d.path() + "/bad.yaml").isValid());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("line"), std::string::npos);
    writeFile(d.path() + "/empty.yaml", "");
    // An empty file gives the same invalid value as a syntax error; only the printed message tells
    // them apart.
    EXPECT_FALSE(config::read_yaml(d.path() + "/empty.yaml").isValid());
}

TEST(Paths, ResolveFileAndUpdateServer) {
    InstallDir inst;
    config::init(inst.dir.path());
    const QString base = QFileInfo(inst.dir.path()).canonicalFilePath();
    EXPECT_EQ(config::resolve_file("a/b.yaml"), base + "/a/b.yaml");
    // The path is joined as text, base + "/" + "/etc/x", so a leading slash does not make it
    // absolute.
    EXPECT_EQ(config::resolve_file("/etc/x"), base + "//etc/x");
    EXPECT_EQ(config::name_photo_dir(), base + "/name.png");
    EXPECT_EQ(config::get_update_server(), "https://linux.updates.vandrelix.app");
}

TEST(ViewFile, MissingViewFileStopsTheLoad) {
    QTemporaryDir d;
    EXPECT_THROW(config::init(d.path()), std::runtime_error);
}
