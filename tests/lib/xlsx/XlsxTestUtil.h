#pragma once
// Helpers for the spreadsheet tests: raw access to the parts of a saved archive, small pictures,
// and running the independent tools (python3-openpyxl, LibreOffice) with bounded time.
#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QString>
#include <QStringList>
#include <vector>

namespace xlsxtest {

// name -> uncompressed bytes of every entry of a zip file.
QMap<QString, QByteArray> zipEntries(const QString& path);
// Writes a zip file from entries (deflated).
void writeZip(const QString& path, const QMap<QString, QByteArray>& entries);
// One entry of a hand-made archive: head, then `repeat` copies of fill, then tail. The fill is
// deflated once and its compressed bytes repeated, so a part of gigabytes costs kilobytes.
struct RepeatedPart {
    QString name;
    QByteArray head;
    QByteArray fill;
    qint64 repeat = 0;
    QByteArray tail;
    qint64 declaredSize = -1; // the size the archive tells (-1: the true one)
};
// Writes a zip file (deflated entries, sizes below 4 GiB) of such parts.
void writeRepeatedZip(const QString& path, const std::vector<RepeatedPart>& parts);

// A PNG (or JPEG) picture of w x h pixels of one colour.
QByteArray picture(int w, int h, const char* format = "PNG", QColor color = Qt::red);

struct RunResult {
    int exitCode = -1;
    bool finished = false;
    QByteArray out;
    QByteArray err;
};
// Runs a program with arguments (no shell), at most timeoutMs; a private HOME in workDir.
RunResult run(const QString& program, const QStringList& args, const QString& workDir, int timeoutMs);
// Runs python3 on a script text with arguments.
RunResult python(const QString& script, const QStringList& args, const QString& workDir,
                 int timeoutMs = 60000);

} // namespace xlsxtest
