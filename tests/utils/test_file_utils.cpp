/*
 * Checks the path, folder, URL and desktop-opener helpers against the real file system. Path and
 * URL rules are held in tables of input and expected output; the opener cases run scripted
 * commands in place of xdg-open and nautilus and read back the arguments these recorded. The
 * working folder, PATH and the viewer copies belong to the whole process, so cases that change or
 * count them restore or clear them and cannot run side by side in threads.
 */
#include "utils/FileUtils.h"

#include "constants.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>

using namespace utils;
using vxtest::CaptureStdout;

namespace {

// Runs the body with the working folder set to `dir`.
class InFolder {
public:
    explicit InFolder(const QString& dir) : m_old(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~InFolder() { QDir::setCurrent(m_old); }

private:
    QString m_old;
};

TEST(ProgramPaths, RelativeToTheInvocationFolder) {
    QTemporaryDir home;
    // Declared after home, so it is destroyed first: the old working folder is back before the
    // temporary one is deleted.
    InFolder in(home.path());
    // Read back after the change, because the system may spell the folder differently from
    // home.path() when a symbolic link is on the way.
    const QString cwd = QDir::currentPath();
    const std::vector<std::tuple<QString, QString, QString>> cases{
        {"templates/a", "/opt/app/bin/app", "/opt/app/bin/templates/a"},
        {"templates/a", "app", cwd + "/templates/a"},
        {"templates/a", "./bin/../app", cwd + "/templates/a"},
        {"templates/a", "sub//bin/app", cwd + "/sub/bin/templates/a"},
        {"templates/a", "/app", "/templates/a"},
        {"/tmp/b", "/opt/app/bin/app", "/tmp/b"},
        {"x/../y", "/opt/app", "/opt/x/../y"},
    };
    // The last component of the program path is dropped and the rest made absolute and tidy:
    // "sub//bin/app" gives cwd + "/sub/bin". The relative part is appended untouched, so "x/../y"
    // keeps its dots, and an absolute one ignores the program path.
    for (const auto& [rel, prog, expected] : cases)
        EXPECT_EQ(get_abs_path(rel, prog), expected) << rel.toStdString() << " from " << prog.toStdString();
    EXPECT_TRUE(get_abs_path("a").endsWith("/a"));
}

TEST(ProgramPaths, FinalComponentAndExtension) {
    EXPECT_EQ(get_name_from_abs_path("/home/u/report.pdf"), "report.pdf");
    EXPECT_EQ(get_name_from_abs_path("/home/u/"), "");
    EXPECT_EQ(get_name_from_abs_path("report.pdf"), "report.pdf");
    const std::vector<std::tuple<QString, QString, std::string>> cases{
        {"/x/report.xlsx", "pdf", "/x/report.pdf"},
        {"/x/README", "pdf", "/x/README.pdf"},
        {"/x/a.tar.gz", "zip", "/x/a.tar.zip"},
        {"/x/.bashrc", "bak", "/x/.bashrc.bak"},
        {"rel/a.b", "c", "rel/a.c"},
        {"/x/report.xlsx/", "pdf", "/x/report.pdf"},
        {"/x/./a.b", "c", "/x/a.c"},
        {"//x//a.b", "c", "/x/a.c"},
        {"a.", "pdf", "a..pdf"},
        {"/x/.", "pdf", "/x.pdf"},
    };
    // Only the last suffix is replaced, so "/x/a.tar.gz" with "zip" gives "/x/a.tar.zip", and a
    // leading dot starts a name rather than a suffix. The path is tidied first, which turns "/x/."
    // into "/x" and then "/x.pdf".
    for (const auto& [path, ext, expected] : cases)
        EXPECT_EQ(change_extension(path, ext).string(), expected) << path.toStdString();
    // With no file name to extend, an empty extension, or one whose slash would add a folder
    // level, the call throws instead of returning a path.
    EXPECT_THROW(change_extension("/", "pdf"), FileError);
    EXPECT_THROW(change_extension("", "pdf"), FileError);
    EXPECT_THROW(change_extension(".", "pdf"), FileError);
    EXPECT_THROW(change_extension("/x/a.b", ""), FileError);
    EXPECT_THROW(change_extension("/x/a.b", "p/q"), FileError);
    EXPECT_TRUE(std::filesystem::exists(get_project_root()));
    EXPECT_EQ(is_dev_env(), !constants::RELEASE_BUILD);
}

TEST(Folders, CreatedWithParentsOrLeftAlone) {
    QTemporaryDir root;
    const QString deep = root.filePath("a/b/c");
    check_make_dir(deep);
    EXPECT_TRUE(QFileInfo(deep).isDir());
    // The file inside would vanish if the second call emptied or recreated the folder. It also
    // serves below as a path that cannot become a folder.
    QFile marker(deep + "/keep");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    check_make_dir(deep);
    EXPECT_TRUE(QFile::exists(deep + "/keep")) << "an existing folder is unchanged";
    EXPECT_THROW(check_make_dir(deep + "/keep"), FileError);
}

TEST(FileUrls, BecomeAbsoluteDecodedPaths) {
    QTemporaryDir home;
    InFolder in(home.path());
    const QString cwd = QDir::currentPath();
    const std::vector<std::pair<QString, QString>> cases{
        {"file:///home/u/a.pdf", "/home/u/a.pdf"},
        {"file://host/home/u/a.pdf", "/home/u/a.pdf"},
        {"/home/u/./x/../a.pdf", "/home/u/a.pdf"},
        {"file:///home/u/a.pdf?v=1#p", "/home/u/a.pdf"},
        {"a.pdf", cwd + "/a.pdf"},
        {"file:///home/u/My%20File.pdf", "/home/u/My File.pdf"},
        {"file:///home/u/%C3%BCber%23.pdf", QString::fromUtf8("/home/u/über#.pdf")},
        {"/home/u/a;b.pdf", "/home/u/a;b.pdf"},
        {"/home/u/100%.pdf", "/home/u/100%.pdf"},
        {"file:///home/u/100%.pdf", "/home/u/100%.pdf"}, // a "%" without two hex digits stays
        {"file:///home/u/a%2", "/home/u/a%2"},
        {"file:///home/u/%41%2f.pdf", "/home/u/A/.pdf"},
    };
    // A file URL loses host, query and fragment before it is decoded, so "%23" survives as "#" in
    // the name. Decoded bytes are read as UTF-8, and "%2f" turns into a real slash: "%41%2f.pdf"
    // becomes "A/.pdf".
    for (const auto& [uri, path] : cases)
        EXPECT_EQ(uri_to_path(uri), path) << uri.toStdString();

    // A file whose name has a space is found through its URL.
    QFile f(home.filePath("My File.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The length is explicit because the data holds a NUL: 5 + 1 + 4 = 10 bytes, of which a plain
    // C string would keep 5.
    f.write("bytes\0here", 10);
    f.close();
    const QString url = QUrl::fromLocalFile(home.filePath("My File.txt")).toString(QUrl::FullyEncoded);
    EXPECT_TRUE(url.contains("%20"));
    EXPECT_EQ(read_file_to_bolb(uri_to_path(url)), QByteArray("bytes\0here", 10));
    EXPECT_THROW(read_file_to_bolb(home.filePath("missing")), FileError);
}

TEST(DesktopOpener, StoredBytesShownThroughATemporaryCopyThatOutlivesTheOpener) {
    vxtest::FakeCommands fake;
    // The fake opener records what the file held when it was opened.
    fake.add("xdg-open", 0, QStringLiteral("cat \"$1\" > '%1/seen'").arg(fake.dir()));
    // Only the text after the last dot counts as extension, with its case kept. A suffix of X's
    // looks like the placeholder in temporary-file templates, so it has to come through literally.
    const std::vector<std::pair<std::optional<QString>, QString>> names{{QString("scan.final.PDF"), ".PDF"},
                                                                        {std::nullopt, ""},
                                                                        {QString("README"), ""},
                                                                        {QString(""), ""},
                                                                        {QString("scan.XXXXXX"), ".XXXXXX"}};
    // Copies left by an earlier case in the same process would spoil the count of 5 below.
    remove_viewer_copies();
    int n = 0;
    for (const auto& [name, ext] : names) {
        CaptureStdout out;
        os_read_binary_file(QByteArray("%PDF-1.4 data"), name);
        EXPECT_EQ(out.text(), "Outside context\n");
        const QStringList calls = fake.calls("xdg-open");
        // One fake serves the whole loop and its record grows by one call per name, so the last
        // entry is the current one.
        ASSERT_EQ(calls.size(), ++n);
        const QString path = calls.last();
        // The fake's record has 0x1f between arguments, as the nautilus check further down shows.
        EXPECT_FALSE(path.contains(QChar(0x1f))) << "one argument";
        EXPECT_TRUE(path.startsWith(QDir::tempPath() + "/"));
        const QString last = QFileInfo(path).fileName();
        if (ext.isEmpty()) {
            EXPECT_FALSE(last.contains('.')) << last.toStdString();
        } else {
            EXPECT_TRUE(last.endsWith(ext)) << last.toStdString();
        }
        QFile seen(fake.dir() + "/seen");
        ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
        EXPECT_EQ(seen.readAll(), QByteArray("%PDF-1.4 data")) << "complete on disk when the opener runs";
        EXPECT_TRUE(QFile::exists(path)) << "the viewer may read it after the opener returned";
    }
    const QStringList copies = viewer_copies();
    EXPECT_EQ(copies.size(), 5);
    remove_viewer_copies();
    for (const QString& c : copies)
        EXPECT_FALSE(QFile::exists(c));
}

TEST(DesktopOpener, FailingOrMissingOpenerIsAnError) {
    remove_viewer_copies();
    {
        vxtest::FakeCommands fake;
        fake.add("xdg-open", 3);
        CaptureStdout out;
        EXPECT_THROW(os_read_binary_file(QByteArray("x"), QString("a.pdf")), FileError);
        EXPECT_TRUE(out.text().empty());
        const QStringList calls = fake.calls("xdg-open");
        ASSERT_EQ(calls.size(), 1);
        EXPECT_FALSE(QFile::exists(calls.first())) << "a copy nobody will read is removed at once";
        EXPECT_TRUE(viewer_copies().isEmpty());
        // os_open_file ignores the opener's status.
        EXPECT_NO_THROW(os_open_file("/tmp/some file.pdf"));
        EXPECT_EQ(fake.calls("xdg-open").last(), "/tmp/some file.pdf");
    }
    const QByteArray oldPath = qgetenv("PATH");
    QTemporaryDir empty;
    // An empty folder as PATH makes the commands impossible to find, which is an error even for
    // os_open_file. The EXPECT macros do not leave the test, so the restoring line below is
    // reached.
    qputenv("PATH", empty.path().toLocal8Bit());
    EXPECT_THROW(os_read_binary_file(QByteArray("x")), FileError);
    EXPECT_THROW(os_open_file("/tmp/a.pdf"), FileError);
    EXPECT_THROW(open_focus_file("/tmp/a.pdf"), FileError);
    qputenv("PATH", oldPath);
}

TEST(DesktopOpener, OpenFileResolvesFromTheProgramFolderAndFocusSelects) {
    vxtest::FakeCommands fake;
    fake.add("xdg-open");
    fake.add("nautilus", 0, QStringLiteral("touch '%1/nautilus.done'").arg(fake.dir()));
    os_open_file("/abs/report; rm -rf x.pdf");
    os_open_file("out/report.pdf");
    const QStringList calls = fake.calls("xdg-open");
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0], "/abs/report; rm -rf x.pdf") << "the path is one argument, no shell";
    EXPECT_EQ(calls[1], get_abs_path("out/report.pdf"));

    // Unlike os_open_file, this passes a relative path on unchanged, and "$(echo x)" arrives as
    // plain text.
    open_focus_file("rel/$(echo x).xlsx");
    // nautilus runs on its own; wait for its marker without sleeping blindly.
    const QString done = fake.dir() + "/nautilus.done";
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(done); }, 5000));
    const QStringList focus = fake.calls("nautilus");
    ASSERT_EQ(focus.size(), 1);
    EXPECT_EQ(focus[0], QString("--select") + QChar(0x1f) + "rel/$(echo x).xlsx");
}

} // namespace
