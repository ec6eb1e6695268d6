// Hostile workbooks: how long opening each takes and how much memory it needs before it is
// refused (or read). Each input is a few megabytes on disk at most; the goal is every one read or
// refused within 10 s and 1 GiB peak.
//
// usage: xlsx_hostile_bench [--dir DIR]
#include "LoadAverage.h"
#include "XlsxTestUtil.h"
#include "lib/xlsx/Workbook.h"
#include "lib/xlsx/XlsxError.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

namespace {

// Builds oversized workbooks from a small valid one and measures how opening and walking each
// ends. The valid file's parts are copied unchanged except for one, which is replaced by a head, a
// block repeated many times and a tail. For each input the file is written first, then the memory
// mark is reset and the clock started, so the making of the file stays out of the time. The memory
// figure is the kernel's high-water mark converted from kB to MiB, or 0 where it can't be read.
double peakMb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// The mark drops to the memory resident at this moment, so an earlier input's peak does not carry
// over to the next.
void resetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

} // namespace

int main(int argc, char** argv) {
    const vxbench::LoadAverage loadAverage;
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    QString dir = tmp.path();
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--dir")
            dir = QString::fromLocal8Bit(argv[i + 1]);

    vx::xlsx::Workbook base;
    base.activeSheet().setValue(1, 1, QStringLiteral("x"));
    const QString good = dir + QStringLiteral("/base.xlsx");
    base.save(good);
    const auto entries = xlsxtest::zipEntries(good);
    const QByteArray sheet = entries.value(QStringLiteral("xl/worksheets/sheet1.xml"));
    // The tag is 11 characters long, so data points just behind it: the left part ends with the
    // open tag and the rest starts with the rows.
    const int data = sheet.indexOf("<sheetData>") + 11;
    struct Input {
        const char* name;
        QString part;
        QByteArray head, fill;
        qint64 repeat;
        QByteArray tail;
        bool understated;
    };
    // Each block is 1 MiB, so 3000 repeats make 3145728000 bytes and 300 make 314572800. Such
    // uniform data deflates to a tiny fraction of that.
    const QByteArray mb(1 << 20, ' '), xs(1 << 20, 'x');
    const std::vector<Input> inputs{
        {"3 GB of white space in the cell data", "xl/worksheets/sheet1.xml", sheet.left(data), mb, 3000,
         sheet.mid(data), false},
        {"the same, size understated", "xl/worksheets/sheet1.xml", sheet.left(data), mb, 3000,
         sheet.mid(data), true},
        {"one 300 MB inline string", "xl/worksheets/sheet1.xml",
         sheet.left(data) + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>", xs, 300,
         "</t></is></c></row>" + sheet.mid(data), false},
        {"the same, size understated", "xl/worksheets/sheet1.xml",
         sheet.left(data) + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>", xs, 300,
         "</t></is></c></row>" + sheet.mid(data), true},
        {"one 300 MB shared string, size understated", "xl/sharedStrings.xml",
         "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>", xs, 300,
         "</t></si></sst>", true},
    };
    std::printf("%-45s %10s %10s %10s  %s\n", "input", "file KB", "seconds", "peak MiB", "outcome");
    for (const Input& in : inputs) {
        std::vector<xlsxtest::RepeatedPart> parts;
        // The part under test is left out here and added once below; -1 means that its size is not
        // understated.
        for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
            if (it.key() != in.part)
                parts.push_back({it.key(), it.value(), {}, 0, {}, -1});
        // An understated part passes the length of its head alone as its size, though the repeated
        // blocks and the tail follow.
        parts.push_back(
            {in.part, in.head, in.fill, in.repeat, in.tail, in.understated ? qint64(in.head.size()) : -1});
        const QString path = dir + QStringLiteral("/hostile.xlsx");
        xlsxtest::writeRepeatedZip(path, parts);
        resetPeak();
        QElapsedTimer t;
        t.start();
        QString outcome = QStringLiteral("read");
        try {
            vx::xlsx::Workbook wb(path);
            // The empty callback makes the walk over the cells part of the measurement, beyond
            // opening the file.
            wb.activeSheet().forEachValue([](int, int, const QVariant&) {});
        } catch (const vx::xlsx::Error& e) {
            // A refusal is a result like any other, so the loop goes on to the next input.
            outcome = QStringLiteral("refused: ") + e.message();
        }
        std::printf("%-45s %10lld %10.2f %10.0f  %s\n", in.name, QFileInfo(path).size() / 1024,
                    t.elapsed() / 1000.0, peakMb(), outcome.toUtf8().constData());
    }
    return 0;
}
