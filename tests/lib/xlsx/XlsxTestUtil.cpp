#include "XlsxTestUtil.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <stdexcept>
#include <zip.h>

namespace xlsxtest {

QMap<QString, QByteArray> zipEntries(const QString& path) {
    QMap<QString, QByteArray> out;
    int err = 0;
    zip_t* z = zip_open(path.toUtf8().constData(), ZIP_RDONLY, &err);
    if (!z)
        throw std::runtime_error("cannot open zip " + path.toStdString());
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        QByteArray data(int(st.size), '\0');
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
        if (f) {
            zip_fread(f, data.data(), st.size);
            zip_fclose(f);
        }
        out.insert(QString::fromUtf8(st.name), data);
    }
    zip_discard(z);
    return out;
}

void writeZip(const QString& path, const QMap<QString, QByteArray>& entries) {
    int err = 0;
    zip_t* z = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        throw std::runtime_error("cannot create zip");
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        zip_source_t* s = zip_source_buffer(z, it.value().constData(), zip_uint64_t(it.value().size()), 0);
        zip_file_add(z, it.key().toUtf8().constData(), s, ZIP_FL_OVERWRITE);
    }
    if (zip_close(z) != 0)
        throw std::runtime_error("cannot write zip");
}

QByteArray picture(int w, int h, const char* format, QColor color) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return bytes;
}

RunResult run(const QString& program, const QStringList& args, const QString& workDir, int timeoutMs) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), workDir);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workDir);
    p.start(program, args);
    RunResult r;
    if (!p.waitForStarted(10000))
        return r;
    r.finished = p.waitForFinished(timeoutMs);
    if (!r.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

RunResult python(const QString& script, const QStringList& args, const QString& workDir, int timeoutMs) {
    const QString file = workDir + QStringLiteral("/script.py");
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(script.toUtf8());
    f.close();
    // Debian's interpreter, which has python3-openpyxl, even when another python3 comes first on PATH.
    const QString py = QFileInfo::exists(QStringLiteral("/usr/bin/python3"))
                           ? QStringLiteral("/usr/bin/python3")
                           : QStringLiteral("python3");
    return run(py, QStringList{file} + args, workDir, timeoutMs);
}

} // namespace xlsxtest
