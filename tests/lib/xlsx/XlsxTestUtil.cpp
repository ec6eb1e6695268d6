/*
 * Reads and writes zip archives through libzip, builds very large ones by hand through zlib, makes
 * one-colour pictures in memory and runs outside programs within a time limit. zipEntries and
 * writeZip are counterparts: a test can unpack a workbook, change one part and pack it again.
 * writeRepeatedZip takes its compressed pieces from deflatePiece and lays out the records around
 * them with put16 and put32. python stores its script in the work directory and leaves the rest to
 * run. Archive failures are thrown as std::runtime_error, while a program's failure is told in the
 * RunResult.
 */
#include "XlsxTestUtil.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <stdexcept>
#include <zip.h>
#include <zlib.h>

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
        // The buffer gets the uncompressed size the archive states, filled with zeros, and the
        // read below overwrites them.
        QByteArray data(int(st.size), '\0');
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
        if (f) {
            zip_fread(f, data.data(), st.size);
            zip_fclose(f);
        }
        // Of two entries with one name the later stays in the map. The name is copied here,
        // because st.name belongs to the open archive.
        out.insert(QString::fromUtf8(st.name), data);
    }
    // Closes the archive without writing anything back.
    zip_discard(z);
    return out;
}

void writeZip(const QString& path, const QMap<QString, QByteArray>& entries) {
    int err = 0;
    // An existing file is emptied first, so a test can write variants to one path in turn without
    // old entries staying behind.
    zip_t* z = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        throw std::runtime_error("cannot create zip");
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        // The last argument 0 leaves the bytes with the caller. libzip reads them only in
        // zip_close, so entries must stay alive and unchanged until then.
        zip_source_t* s = zip_source_buffer(z, it.value().constData(), zip_uint64_t(it.value().size()), 0);
        zip_file_add(z, it.key().toUtf8().constData(), s, ZIP_FL_OVERWRITE);
    }
    // Compressing and writing happen here, so this is where a full disk or a bad path shows.
    if (zip_close(z) != 0)
        throw std::runtime_error("cannot write zip");
}

namespace {

// Raw deflate of data, ending with a full flush (byte-aligned, no reference to what came before,
// so the bytes can be repeated) or finishing the stream.
QByteArray deflatePiece(z_stream& z, const QByteArray& data, int flush) {
    QByteArray out;
    // zlib takes a pointer to non-const input but does not write through it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    char buf[65536];
    // A completely filled buffer may mean that more output is waiting, so the loop ends at the
    // first round that leaves room.
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        // Z_BUF_ERROR is no failure: it comes when the previous round ended exactly at the end of
        // the buffer and nothing is left to do.
        if (deflate(&z, flush) == Z_STREAM_ERROR)
            throw std::runtime_error("deflate failed");
        out.append(buf, int(sizeof buf - z.avail_out));
    } while (z.avail_out == 0);
    return out;
}

// Low byte first, as zip records want it. put32 of 0x04034b50 writes 0x4b50 and then 0x0403, so
// the bytes are 50 4b 03 04.
void put16(QByteArray& b, unsigned v) {
    b.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
}
void put32(QByteArray& b, quint32 v) {
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

} // namespace

void writeRepeatedZip(const QString& path, const std::vector<RepeatedPart>& parts) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString());
    QByteArray central;
    for (const RepeatedPart& p : parts) {
        z_stream z{};
        // Negative window bits give a raw deflate stream without the zlib header and checksum,
        // which is what a zip entry holds.
        if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2 failed");
        // The three pieces are one stream and must be made in this order. The full flush after the
        // head keeps the fill from referring back to it, and the one after the fill lets the tail
        // follow any number of copies, even none.
        const QByteArray head = deflatePiece(z, p.head, Z_FULL_FLUSH);
        const QByteArray fill = deflatePiece(z, p.fill, Z_FULL_FLUSH);
        const QByteArray tail = deflatePiece(z, p.tail, Z_FINISH);
        deflateEnd(&z);
        auto crcOf = [](const QByteArray& b) {
            return crc32(0, reinterpret_cast<const Bytef*>(b.constData()), uInt(b.size()));
        };
        uLong crc = crcOf(p.head);
        const uLong fillCrc = crcOf(p.fill);
        // Combines checksums from their values and lengths, so the repeated data is never built in
        // memory.
        for (qint64 i = 0; i < p.repeat; ++i)
            crc = crc32_combine(crc, fillCrc, z_off_t(p.fill.size()));
        crc = crc32_combine(crc, crcOf(p.tail), z_off_t(p.tail.size()));
        // A declared size changes the size fields alone; checksum and packed size stay true. With
        // a head of 10 bytes, a fill of 100 repeated 3 times and a tail of 5, the true size is
        // 315.
        const qint64 size =
            p.declaredSize >= 0 ? p.declaredSize : p.head.size() + p.fill.size() * p.repeat + p.tail.size();
        const qint64 packed = head.size() + fill.size() * p.repeat + tail.size();
        // The size fields have 32 bits, so 4294967296 and above cannot be written in them.
        if (size >= (qint64(1) << 32) || packed >= (qint64(1) << 32))
            throw std::runtime_error("part too large for a plain zip");
        const QByteArray name = p.name.toUtf8();
        // Must be taken before the local header is written, since the central record points to
        // that header's start.
        const quint32 offset = quint32(f.pos());
        QByteArray local;
        // Local header: the fields and their order are fixed by the zip format. Method 8 is
        // deflate, and the constant time and date make equal parts give equal bytes.
        put32(local, 0x04034b50);
        put16(local, 20);
        put16(local, 0);
        put16(local, 8);
        put16(local, 0);
        put16(local, 0x21);
        put32(local, quint32(crc));
        put32(local, quint32(packed));
        put32(local, quint32(size));
        put16(local, unsigned(name.size()));
        put16(local, 0);
        f.write(local + name + head);
        for (qint64 i = 0; i < p.repeat; ++i)
            f.write(fill);
        f.write(tail);
        // The central record repeats the checksum and sizes and adds the offset. It is gathered in
        // memory because the directory follows the last part.
        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, 0);
        put16(central, 8);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, quint32(crc));
        put32(central, quint32(packed));
        put32(central, quint32(size));
        put16(central, unsigned(name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central += name;
    }
    const quint32 centralAt = quint32(f.pos());
    QByteArray end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    // The count stands twice, for this disk and for the whole archive, which are the same here.
    put16(end, unsigned(parts.size()));
    put16(end, unsigned(parts.size()));
    put32(end, quint32(central.size()));
    put32(end, centralAt);
    put16(end, 0);
    f.write(central + end);
    // Writes are buffered, so a failure may first show when the rest is pushed out.
    if (!f.flush())
        throw std::runtime_error("cannot write " + path.toStdString());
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
    // Settings and caches that the program keeps under HOME land in workDir, away from the user's
    // own.
    env.insert(QStringLiteral("HOME"), workDir);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workDir);
    p.start(program, args);
    RunResult r;
    // A program that does not start gives the default result: exit code -1, not finished, no
    // output.
    if (!p.waitForStarted(10000))
        return r;
    r.finished = p.waitForFinished(timeoutMs);
    // The second wait lets the killed process end before p is destroyed. What it printed until
    // then is still returned, but its exit code means nothing while finished is false.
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
    // Closed before the start, so that the interpreter finds the whole text on disk.
    f.close();
    // Debian's interpreter, which has python3-openpyxl, even when another python3 comes first on PATH.
    const QString py = QFileInfo::exists(QStringLiteral("/usr/bin/python3"))
                           ? QStringLiteral("/usr/bin/python3")
                           : QStringLiteral("python3");
    return run(py, QStringList{file} + args, workDir, timeoutMs);
}

} // namespace xlsxtest
