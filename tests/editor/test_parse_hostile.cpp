// Item-line readers fed the hostile inputs: markup gumbo cannot take and a PDF whose page inflates
// far beyond its size are each a ParseError naming the problem, and the readers go on working.
#include "gui/parse/Parse.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// EXPECT_TRUE is not fatal, so a fixture that cannot be opened marks the test failed but still
// returns an empty array, and the caller goes on with it.
QByteArray hostile(const char* name) {
    QFile f(vxtest::fixture(QStringLiteral("hostile/") + QLatin1String(name)));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// pdf-inflate-bomb.py: one page whose content stream (FlateDecode) is `lines` text lines.
QByteArray one_page_pdf(int lines) {
    QByteArray raw = "BT /F1 10 Tf 40 780 Td 12 TL\n";
    // The ' operator moves down by the 12 TL leading and shows the string, so one repeat is one
    // text line of 27 bytes.
    raw += QByteArray("(MS20470AD4-6 100 Rivet) '\n").repeated(lines);
    raw += "ET";
    const QByteArray comp = qCompress(raw, 9).mid(4); // qCompress puts the length before the zlib stream
    // An entry's index plus one is its object number, and the references inside the strings rely
    // on that: "4 0 R" must stay the stream at index 3. Reordering the list breaks the page.
    const QList<QByteArray> objs = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
        "/Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(comp.size()) + " /Filter /FlateDecode >>\nstream\n" + comp +
            "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objs.size(); ++i) {
        // The offset is taken before the object is appended, so it points at the "1 0 obj" text.
        // The header is 9 bytes, which makes the first offset 9.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objs.size() + 1) + "\n0000000000 65535 f \n";
    // A cross-reference entry has a fixed width of 20 bytes, hence the zero padding: offset 9
    // becomes 0000000009 followed by " 00000 n " and the newline.
    for (qsizetype o : offsets)
        pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// The local QFile flushes and closes when it goes out of scope, so the data is on disk before the
// caller hands the path to a reader.
QString write(const QTemporaryDir& dir, const char* name, const QByteArray& data) {
    const QString path = dir.filePath(QLatin1String(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    return path;
}

} // namespace

TEST(ParseHostile, MarkupGumboCannotTakeIsAParseErrorOfTheClipboardReader) {
    const QString html = QString::fromUtf8(hostile("html-gumbo-assert.html"));
    // The second round repeats the refusal after a good parse, which shows that neither outcome
    // leaves state behind that changes the next call.
    for (int round = 0; round < 2; ++round) {
        try {
            parse::parse_html_table(html);
            ADD_FAILURE() << "the markup was read";
        } catch (const parse::ParseError& e) {
            EXPECT_NE(std::string(e.what()).find("The HTML cannot be read"), std::string::npos) << e.what();
        }
        EXPECT_EQ(parse::parse_html_table(QStringLiteral("<table><tr><td>AB-1<td>2</table>")).rows.size(),
                  1u);
    }
    QString bypass = QStringLiteral("<div x'>");
    // The divs are left open, so they nest 200000 deep. The table after them is readable by
    // itself, as the loop above shows for similar markup, so the error must come from what
    // precedes it.
    for (int i = 0; i < 200000; ++i)
        bypass += QStringLiteral("<div>");
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(parse::parse_html_table(bypass + QStringLiteral("<table><tr><td>A</table>")),
                 parse::ParseError);
    EXPECT_LT(t.elapsed(), 5000);
}

TEST(ParseHostile, APdfInflatingBeyondTheBoundIsRefusedNamingTheFile) {
    QTemporaryDir dir;
    const QString small = write(dir, "small.pdf", one_page_pdf(20));
    // The small file is the control: it comes from the same builder, so a refusal of the large one
    // cannot be blamed on a malformed PDF.
    EXPECT_TRUE(parse::pdf_text(small).contains(QStringLiteral("MS20470AD4-6")));
    // 80 MB of text operators in a file of a few hundred kilobytes.
    const QByteArray bomb = one_page_pdf(80 * 1024 * 1024 / 27);
    ASSERT_LT(bomb.size(), 1024 * 1024);
    const QString path = write(dir, "bomb file.pdf", bomb);
    QElapsedTimer t;
    t.start();
    try {
        parse::pdf_text(path);
        ADD_FAILURE() << "the bomb was read";
    } catch (const parse::ParseError& e) {
        EXPECT_NE(std::string(e.what()).find("bomb file.pdf"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("inflates to more than 64 MB"), std::string::npos) << e.what();
    }
    EXPECT_LT(t.elapsed(), 10000);
}
