// The item-line readers of the document editor: the plain-text list reader and the PDF reader
// (the input written as the PDF file). Each either gives lines or its ParseError naming the
// problem, within the bounds of what it reads.
#include "fuzz/FuzzHarness.h"
#include "gui/parse/Parse.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> g_dir;

void run(const QByteArray& input) {
    try {
        (void)parse::text_lines(QString::fromUtf8(input));
    } catch (const parse::ParseError&) {
    }
    const QString path = g_dir->filePath(QStringLiteral("case.pdf"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw vxfuzz::Failure("cannot write the PDF file");
    f.write(input);
    f.close();
    try {
        (void)parse::pdf_text(path);
    } catch (const parse::ParseError& e) {
        if (!std::string(e.what()).empty() && std::string(e.what()).find("case.pdf") == std::string::npos)
            throw vxfuzz::Failure(std::string("a PDF error that does not name the file: ") + e.what());
    }
}

} // namespace

vxfuzz::Driver vxfuzz::makeDriver() {
    vxfuzz::Driver d;
    d.name = "fuzz_items";
    d.defaultCases = 2000;
    d.maxInputBytes = 256 * 1024;
    d.dictionary = {"%PDF-1.4\n",
                    "obj\n",
                    "endobj\n",
                    "stream\n",
                    "\nendstream",
                    "<<",
                    ">>",
                    "/Length ",
                    "/Filter /FlateDecode",
                    "/Type /Page",
                    "/Contents 4 0 R",
                    "/Kids [3 0 R]",
                    "xref\n",
                    "trailer\n",
                    "startxref\n",
                    "%%EOF",
                    "BT",
                    "ET",
                    "Tj",
                    "'",
                    "(",
                    ")",
                    "\t",
                    "\n",
                    "MS20470AD4-6 100 Rivet"};
    d.setUp = [] { g_dir = std::make_unique<QTemporaryDir>(); };
    d.run = run;
    d.tearDown = [] { g_dir.reset(); };
    return d;
}
