// The built program stops its start with status 1 and names the missing file.
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A copy of the built program and its install files, without the connection file.
struct Installed {
    QTemporaryDir dir;
    Installed()
    {
        const QString bin = vxtest::bin_dir();
        QDirIterator it(bin, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString src = it.next();
            const QString rel = QDir(bin).relativeFilePath(src);
            if (rel.startsWith("config/") || rel.contains(".so"))
                continue;
            QDir().mkpath(QFileInfo(dir.path() + "/" + rel).absolutePath());
            QFile::copy(src, dir.path() + "/" + rel);
        }
        QFile::setPermissions(dir.path() + "/main", QFile::permissions(bin + "/main"));
    }
};

} // namespace

TEST(StartUpProgram, MissingViewOrSchemaFileEndsWithStatusOneNamingTheFile)
{
    if (!QFile::exists(vxtest::bin_dir() + "/main"))
        GTEST_SKIP() << "the program is not built";
    for (const char* file : {"config_schema.json", "view_config.yaml"}) {
        SCOPED_TRACE(file);
        Installed app;
        ASSERT_TRUE(QFile::remove(app.dir.path() + "/" + file));
        QProcess p;
        p.setWorkingDirectory(app.dir.path());
        p.start(app.dir.path() + "/main", QStringList{});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError() + p.readAllStandardOutput());
        EXPECT_TRUE(err.contains(app.dir.path() + "/" + file) || err.contains(file)) << err.toStdString();
        EXPECT_FALSE(err.contains("Initiating django")) << "the start stops before the database boot";
    }
}
