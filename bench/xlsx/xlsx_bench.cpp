// Writes a 100 000-row x 10-column sheet (part numbers, texts, numbers, dates) and reads every
// cell of it back, printing seconds, rows/s and peak memory; then runs the same work with
// python3-openpyxl on this machine (unless --no-openpyxl) and prints the speed-up.
//
// Both sides run each phase --runs times (default 5), each run a process of its own, and the
// medians are reported (peak memory: the highest run). A write is timed until its workbook is
// freed. Our sheets are written at deflate level 1 (the library's default); the write is also
// run at level 6, the level zlib, openpyxl and libxlsxwriter use, and that file's size and time
// are printed beside it.
//
// usage: xlsx_bench [--rows N] [--runs N] [--dir DIR] [--no-openpyxl]
#include "LoadAverage.h"
#include "lib/xlsx/Workbook.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

// Runs one program in two roles: started normally it is the parent, which launches its own
// executable once per run with a phase argument, and the child so started does one write or read
// and prints its figures. The parent parses that line, keeps the median time and the highest peak,
// and then drives a Python script through the same phases. Peak memory comes from the kernel's
// high-water mark, so it must be reset before a phase and read after it. The write phase has to
// come first, because our reader and the Python reader both open the file it leaves.
const char* kConditions[] = {"NE", "OH", "SV", "AR", "RP"};

// Peak resident memory of this process in MiB since the last reset.
double peakMb() {
    // The kernel gives the figure in kB, as in "VmHWM:   204800 kB": cutting six characters drops
    // the label, the first word is 204800, and dividing by 1024 gives 200 MiB. If the file can't
    // be opened or has no such line, the result is 0.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Writing 5 to clear_refs makes Linux set the high-water mark to the memory resident now, not to
// zero, so what the process already holds still counts in the next peak. If the file can't be
// opened, the old mark stays.
void resetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// In a child this holds one run; in the parent it holds the median seconds and the highest peak in
// MiB over several runs.
struct Phase {
    double seconds = 0;
    double peak = 0;
};

Phase writeSheet(const QString& path, int rows, int level) {
    resetPeak();
    QElapsedTimer t;
    t.start();
    {
        // The inner block sets the workbook's lifetime, so that its destructor runs before the
        // clock is read below.
        vx::xlsx::Workbook wb;
        wb.setSheetCompressionLevel(level);
        auto& ws = wb.activeSheet();
        vx::xlsx::Style header;
        header.font.bold = true;
        header.border.left.style = header.border.right.style = header.border.top.style =
            header.border.bottom.style = QStringLiteral("thin");
        header.alignment.horizontal = QStringLiteral("center");
        header.alignment.vertical = QStringLiteral("top");
        // The style is registered once and its index is shared by all ten header cells.
        const int headerStyle = wb.styles().addStyle(header);
        for (int c = 0; c < 10; ++c)
            ws.setValue(1, c + 1, c, headerStyle);
        const QDateTime d0(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
        const QDateTime d1(QDate(2021, 6, 1), QTime(8, 30), Qt::UTC);
        for (int i = 0; i < rows; ++i) {
            // Sheet rows count from 1 and row 1 is the header, so i = 0 lands in row 2 and 100000
            // rows end at row 100001.
            const int r = i + 2;
            // Zero padding to seven digits gives a different text in each row, such as PN-0000042,
            // while the next two columns repeat 500 and 5 texts. The sheet therefore holds both
            // unique and recurring strings.
            ws.setValue(r, 1, QStringLiteral("PN-%1").arg(i, 7, 10, QLatin1Char('0')));
            ws.setValue(r, 2, QStringLiteral("Part description %1").arg(i % 500));
            ws.setValue(r, 3, QString::fromLatin1(kConditions[i % 5]));
            ws.setValue(r, 4, i % 1000);
            ws.setValue(r, 5, (i % 10000) / 100.0 + 0.25);
            // The operators run left to right: i = 1000 gives 7000, then 1000 after the remainder,
            // then 100.0.
            ws.setValue(r, 6, (i * 7) % 3000 / 10.0);
            ws.setValue(r, 7, i);
            ws.setValue(r, 8, (i % 97) * 1.5);
            // Both start times are in UTC, so adding days or hours never crosses a daylight saving
            // change.
            ws.setValue(r, 9, d0.addDays(i % 1500));
            ws.setValue(r, 10, d1.addSecs(qint64(i % 5000) * 3600));
        }
        wb.save(path);
    } // the workbook is freed inside the timed part, as openpyxl's is when its process ends
    // Braced initialisers are evaluated in order, so the clock is read before the status file is
    // parsed. The peak still covers the freed workbook, because the mark does not fall when memory
    // is released.
    return {t.elapsed() / 1000.0, peakMb()};
}

// Opening the file, walking each sheet and freeing the workbook are all timed. The count of valid
// values goes to cells, which must not be null; 100000 rows and the header were written as 1000010
// values.
Phase readSheet(const QString& path, qint64* cells) {
    resetPeak();
    QElapsedTimer t;
    t.start();
    qint64 n = 0;
    {
        vx::xlsx::Workbook wb(path);
        for (const QString& name : wb.sheetNames()) {
            const auto& ws = wb.sheet(name);
            ws.forEachValue([&](int, int, const QVariant& v) {
                if (v.isValid())
                    ++n;
            });
        }
    }
    *cells = n;
    return {t.elapsed() / 1000.0, peakMb()};
}

// ok stays false until figures have been parsed, which tells a failed run from one that took no
// time.
struct PyResult {
    bool ok = false;
    double seconds = 0;
    double peak = 0;
};

// Takes a copy, so the caller's order is kept. An even count gives the upper middle value: four
// runs yield the third smallest. An empty list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

PyResult runOpenpyxlOnce(const QString& phase, const QString& path, int rows) {
    QProcess p;
    // Debian's interpreter (with python3-openpyxl), even when another python3 comes first on PATH.
    const QString py = QFileInfo::exists(QStringLiteral("/usr/bin/python3"))
                           ? QStringLiteral("/usr/bin/python3")
                           : QStringLiteral("python3");
    p.start(py, {QStringLiteral(VX_XLSX_BENCH_SCRIPT), phase, path, QString::number(rows)});
    PyResult r;
    // Ten seconds are allowed for the start and ten minutes for the work. On a timeout the
    // QProcess destructor kills a script that is still running.
    if (!p.waitForStarted(10000) || !p.waitForFinished(600000))
        return r;
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // The dot does not match a line break, so both figures must stand on one output line, as in
    // "seconds=1.25 peak_mb=88.5".
    const auto m = QRegularExpression(QStringLiteral("seconds=([0-9.]+).*peak_mb=([0-9.]+)")).match(out);
    if (!m.hasMatch()) {
        std::fprintf(stderr, "openpyxl %s failed: %s\n", qPrintable(phase),
                     p.readAllStandardError().constData());
        return r;
    }
    r.ok = true;
    r.seconds = m.captured(1).toDouble();
    r.peak = m.captured(2).toDouble();
    return r;
}

// The median of `runs` runs, each a process of its own; the highest peak.
PyResult runOpenpyxl(const QString& phase, const QString& path, int rows, int runs) {
    std::vector<double> seconds;
    PyResult out;
    for (int k = 0; k < runs; ++k) {
        const PyResult r = runOpenpyxlOnce(phase, path, rows);
        // One failed run ends the series and drops the times gathered so far, so a median is never
        // made from fewer runs than asked for.
        if (!r.ok)
            return r;
        seconds.push_back(r.seconds);
        out.peak = std::max(out.peak, r.peak);
    }
    out.ok = true;
    out.seconds = median(seconds);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const vxbench::LoadAverage loadAverage;
    QCoreApplication app(argc, argv);
    int rows = 100000;
    int runs = 5;
    bool withPython = true;
    QString dirArg;
    const QStringList args = app.arguments();
    // An option that takes a value is ignored when it comes last, and the extra increment skips
    // the value. Text that is not a number turns into 0, which for --runs is raised to 1.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--rows") && i + 1 < args.size())
            rows = args[++i].toInt();
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--dir") && i + 1 < args.size())
            dirArg = args[++i];
        else if (args[i] == QLatin1String("--no-openpyxl"))
            withPython = false;
    }
    // Each phase runs in a process of its own, so its peak memory is its own.
    if (args.size() == 5 &&
        (args[1] == QLatin1String("--read-phase") || args[1] == QLatin1String("--write-phase"))) {
        qint64 cells = 0;
        try {
            // A child has exactly five arguments: program, phase, file, rows and level. Reading
            // uses just the file, and writing leaves the cell count at 0.
            const Phase r = args[1] == QLatin1String("--read-phase")
                                ? readSheet(args[2], &cells)
                                : writeSheet(args[2], args[3].toInt(), args[4].toInt());
            // The parent splits this line at spaces and accepts exactly three fields, so a change
            // here must be matched there.
            std::printf("%.6f %.3f %lld\n", r.seconds, r.peak, static_cast<long long>(cells));
            return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    // Removed with its files when main returns; files written to a folder given by --dir stay.
    QTemporaryDir tmp;
    const QString dir = dirArg.isEmpty() ? tmp.path() : dirArg;
    const QString ours = dir + QStringLiteral("/bench_vx.xlsx");
    const QString theirs = dir + QStringLiteral("/bench_openpyxl.xlsx");

    try {
        auto phase = [&](const QString& which, const QString& file, const QString& arg, int level,
                         qint64* cellCount) {
            Phase out;
            std::vector<double> seconds;
            for (int k = 0; k < runs; ++k) {
                QProcess child;
                child.start(app.applicationFilePath(), {which, file, arg, QString::number(level)});
                // A child that can't start, runs over five minutes or exits with an error ends the
                // whole benchmark through the catch below.
                if (!child.waitForFinished(300000) || child.exitCode() != 0)
                    throw std::runtime_error("a phase failed: " + child.readAllStandardError().toStdString());
                const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
                if (f.size() != 3)
                    throw std::runtime_error("a phase gave no figures");
                seconds.push_back(f[0].toDouble());
                out.peak = std::max(out.peak, f[1].toDouble());
                // Writes pass null here; for reads the count of the last run is kept.
                if (cellCount)
                    *cellCount = f[2].toLongLong();
            }
            out.seconds = median(seconds);
            return out;
        };
        const QString ours6 = dir + QStringLiteral("/bench_vx_level6.xlsx");
        const Phase w = phase(QStringLiteral("--write-phase"), ours, QString::number(rows), 1, nullptr);
        const Phase w6 = phase(QStringLiteral("--write-phase"), ours6, QString::number(rows), 6, nullptr);
        const double mb = QFileInfo(ours).size() / 1048576.0;
        const double mb6 = QFileInfo(ours6).size() / 1048576.0;
        qint64 cells = 0;
        // The "x" and the 0 are fillers that bring the child's argument count to five.
        const Phase r = phase(QStringLiteral("--read-phase"), ours, QStringLiteral("x"), 0, &cells);
        std::printf("file: %d rows x 10 columns, %.2f MB (sheet at deflate level 1; %.2f MB at level 6)\n",
                    rows, mb, mb6);
        std::printf(
            "medians of %d runs per side, each run a process of its own; peak memory the highest run\n",
            runs);
        std::printf("vx write:  %.3f s  %.0f rows/s  peak %.1f MB (%.1fx the file)\n", w.seconds,
                    rows / w.seconds, w.peak, w.peak / mb);
        std::printf("vx write at level 6:  %.3f s  %.0f rows/s  peak %.1f MB, file %.2f MB\n", w6.seconds,
                    rows / w6.seconds, w6.peak, mb6);
        std::printf("vx read:   %.3f s  %.0f rows/s  peak %.1f MB (%.1fx the file), %lld cells\n", r.seconds,
                    rows / r.seconds, r.peak, r.peak / mb, static_cast<long long>(cells));
        if (withPython) {
            const PyResult pw = runOpenpyxl(QStringLiteral("write"), theirs, rows, runs);
            // Both Python readers open the file our write phase made, so the read times compare
            // the same input.
            const PyResult pr = runOpenpyxl(QStringLiteral("read"), ours, rows, runs);
            const PyResult pro = runOpenpyxl(QStringLiteral("read_only"), ours, rows, runs);
            // The speed-up is their time over ours: 12 s against 1.5 s prints 8.0x. A failed
            // Python phase is only reported as not available and does not change the exit code.
            auto line = [&](const char* what, const PyResult& p, double mine) {
                if (p.ok)
                    std::printf("openpyxl %-10s %.3f s  %.0f rows/s  peak %.1f MB  -> vx is %.1fx faster\n",
                                what, p.seconds, rows / p.seconds, p.peak, p.seconds / mine);
                else
                    std::printf("openpyxl %-10s not available\n", what);
            };
            line("write:", pw, w.seconds);
            // The line above compares with our level 1 write, so this one sets the same Python
            // time against our level 6 write.
            if (pw.ok)
                std::printf("openpyxl's file %.2f MB; at the same level 6 vx is %.1fx faster\n",
                            QFileInfo(theirs).size() / 1048576.0, pw.seconds / w6.seconds);
            line("read:", pr, r.seconds);
            line("read-only:", pro, r.seconds);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
