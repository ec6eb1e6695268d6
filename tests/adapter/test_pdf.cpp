// PDF conversion against a recording `libreoffice` on PATH: the command line, the paths, and every
// way a conversion can fail without a PDF (the workbook always stays).
#include "AdapterTestSupport.h"
#include "adapter/PDF.h"
#include "config/Config.h"
#include "support/ScopedEnv.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using adapter::PdfError;

namespace {

// Writes a PDF of the workbook's name into the --outdir folder, as LibreOffice does.
const char* kWritePdf = "name=$(basename \"$7\"); printf '%%PDF-1.4 fake' > \"$6/${name%.*}.pdf\"";

// Every test gets its own temporary folder holding a small workbook at dev/xlsx/Q-0001.xlsx. The
// workbook bytes are not a real spreadsheet, which is enough because the tests put a shell script
// in place of LibreOffice or leave the command out.
class PdfConversion : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("XDG_CACHE_HOME", dir.filePath("cache").toUtf8());
        // Folder names that a text replacement would break.
        folder = dir.filePath("dev/xlsx");
        // A fatal assertion in SetUp makes gtest skip the test body, so no test runs against a
        // folder or workbook that could not be made.
        ASSERT_TRUE(QDir().mkpath(folder));
        workbook = folder + "/Q-0001.xlsx";
        QFile f(workbook);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("workbook bytes");
    }
    QTemporaryDir dir;
    vxtest::ScopedEnv env;
    QString folder, workbook;
};

} // namespace

TEST_F(PdfConversion, RunsLibreOfficeWithItsOwnProfileBesideTheWorkbook) {
    vxtest::FakeCommands fakes;
    fakes.add("libreoffice", 0, kWritePdf);
    // The arguments 150 and "h" leave no trace in the command line expected below.
    const QString pdf = adapter::convert_excel_to_pdf(workbook, 150, "h");
    EXPECT_EQ(pdf, folder + "/Q-0001.pdf");
    EXPECT_TRUE(QFileInfo(pdf).size() > 0);
    const QStringList calls = fakes.calls("libreoffice");
    ASSERT_EQ(calls.size(), 1);
    const QString profile = QUrl::fromLocalFile(dir.filePath("cache") + "/vandrelix/libreoffice").toString();
    // The recorded call is one string with its arguments joined by the 0x1f character. Their order
    // matters to the fake script too: counting from 1, the output folder is argument 6 and the
    // workbook is argument 7, which kWritePdf reads as $6 and $7.
    EXPECT_EQ(calls[0].split(QChar(0x1f)),
              (QStringList{"-env:UserInstallation=" + profile, "--headless", "--convert-to", "pdf",
                           "--outdir", folder, workbook}));
    EXPECT_TRUE(QFileInfo::exists(workbook));
}

TEST_F(PdfConversion, PdfPathChangesTheExtensionOnly) {
    struct Case {
        QString workbook, pdf;
    };
    // Only the last suffix of the file name may change: Q.1.xlsx becomes Q.1.pdf, folders named
    // xlsx, dev or devices stay as they are, and INV-7, which has no suffix, gets .pdf appended.
    const Case cases[] = {{"/data/xlsx/Q-1.xlsx", "/data/xlsx/Q-1.pdf"},
                          {"/home/u/dev/out/Q-1.xlsx", "/home/u/dev/out/Q-1.pdf"},
                          {"/home/u/devices/Q.1.xlsx", "/home/u/devices/Q.1.pdf"},
                          {"/srv/out/INV-7", "/srv/out/INV-7.pdf"}};
    for (const Case& c : cases)
        EXPECT_EQ(adapter::pdf_path_for(c.workbook), c.pdf) << c.workbook.toStdString();
}

TEST_F(PdfConversion, EveryConversionWithoutAPdfIsAnError) {
    struct Case {
        const char* name;
        int exitCode;
        QString script;
        const char* message;
        std::chrono::milliseconds limit;
    };
    // The first case pairs the PDF-writing script with exit status 1, so a failing status must
    // count even where a file is written. In the last case exec replaces the shell with sleep, so
    // no separate child outlives the process that gets stopped.
    const Case cases[] = {
        {"exit 1", 1, kWritePdf, "returned non-zero exit status 1", adapter::kPdfTimeLimit},
        {"no file", 0, "", "wrote no PDF", adapter::kPdfTimeLimit},
        {"empty file", 0, "name=$(basename \"$7\"); : > \"$6/${name%.*}.pdf\"", "wrote an empty PDF",
         adapter::kPdfTimeLimit},
        {"too slow", 0, "exec sleep 30", "timed out after 1.5 seconds", std::chrono::milliseconds(1500)},
    };
    for (const Case& c : cases) {
        // A new recorder for each case keeps the call count at the end of the loop to this case
        // alone.
        vxtest::FakeCommands fakes;
        fakes.add("libreoffice", c.exitCode, c.script);
        // An older PDF of the name is removed first, so it cannot pass for this conversion's.
        QFile old(folder + "/Q-0001.pdf");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("%PDF old");
        old.close();
        const auto started = std::chrono::steady_clock::now();
        try {
            adapter::convert_excel_to_pdf(workbook, 0, {}, c.limit);
            // This failure is not fatal, so the checks after the try block and the remaining cases
            // still run.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const PdfError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String(c.message)))
                << c.name << ": " << e.what();
        }
        // The bound lies well below the 30 seconds of the sleeping script, so a conversion that
        // waited for the script to finish would fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.name;
        EXPECT_TRUE(QFileInfo::exists(workbook)) << c.name << ": the workbook stays";
        EXPECT_FALSE(QFileInfo::exists(folder + "/Q-0001.pdf")) << c.name << ": no PDF is left";
        EXPECT_EQ(fakes.calls("libreoffice").size(), 1) << c.name;
    }
}

TEST_F(PdfConversion, TimeOutTextNamesTheCommand) {
    vxtest::FakeCommands fakes;
    fakes.add("libreoffice", 0, "exec sleep 30");
    try {
        adapter::convert_excel_to_pdf(workbook, 0, {}, std::chrono::milliseconds(500));
        ADD_FAILURE() << "no error";
    } catch (const PdfError& e) {
        EXPECT_TRUE(
            QString::fromUtf8(e.what()).startsWith("Command '['libreoffice', '-env:UserInstallation="))
            << e.what();
    }
}

TEST_F(PdfConversion, MissingLibreOfficeIsAnError) {
    // PATH points to a folder that is never created, so no libreoffice can be found, not even one
    // installed on the machine.
    vxtest::ScopedEnv path("PATH", dir.filePath("empty").toUtf8());
    EXPECT_THROW(adapter::convert_excel_to_pdf(workbook), PdfError);
    EXPECT_TRUE(QFileInfo::exists(workbook));
}

TEST_F(PdfConversion, RelativeWorkbookIsTakenFromTheInstallFolder) {
    vxtest::FakeCommands fakes;
    fakes.add("libreoffice", 0, kWritePdf);
    // The folder has to lie inside the install folder for a relative path to lead to it. Qt
    // replaces the XXXXXX with a unique part and deletes the folder when the object goes out of
    // scope.
    QTemporaryDir inside(config::install_dir() + "/pdf-test-XXXXXX");
    QFile f(inside.filePath("Q-2.xlsx"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    const QString rel = QDir(config::install_dir()).relativeFilePath(inside.filePath("Q-2.xlsx"));
    ASSERT_TRUE(QDir::isRelativePath(rel));
    // A relative workbook still yields an absolute PDF path. The comparison is textual, so the
    // expected path is normalised first.
    EXPECT_EQ(adapter::convert_excel_to_pdf(rel), QDir::cleanPath(inside.filePath("Q-2.pdf")));
}
