// The built program stops its start with status 1 and names the missing file.
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(StartUpProgram, MissingViewOrSchemaFileEndsWithStatusOneNamingTheFile) {
    if (!QFile::exists(vxtest::bin_dir() + "/main"))
        GTEST_SKIP() << "the program is not built";
    for (const char* file : {"config_schema.json", "view_config.yaml"}) {
        SCOPED_TRACE(file);
        // A fresh installation for each file, so that the second run lacks only view_config.yaml
        // and not the schema too.
        vxtest::InstalledProgram app;
        ASSERT_TRUE(QFile::remove(app.path(file)));
        const auto r = app.run();
        EXPECT_EQ(r.status, 1);
        // The message may come on either stream, so both are searched. The boot text must be
        // absent from both as well.
        const QString err = r.err + r.out;
        EXPECT_TRUE(err.contains(app.path(file)) || err.contains(file)) << err.toStdString();
        EXPECT_FALSE(err.contains("Initiating django")) << "the start stops before the database boot";
    }
}
