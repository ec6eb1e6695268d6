#include "ZipArchive.h"

#include "XlsxError.h"

#include <QSaveFile>
#include <algorithm>
#include <zip.h>

namespace vx::xlsx::detail {
namespace {

constexpr qint64 kMaxPartSize = qint64(1) << 31; // refuse parts that inflate beyond 2 GiB

QString zipErrorText(zip_error_t* err) { return QString::fromUtf8(zip_error_strerror(err)); }

Error damaged(const QString& name, const QString& why) {
    return Error(Error::Kind::NotAZip, QStringLiteral("Damaged archive entry '%1': %2").arg(name, why));
}

} // namespace

ZipReader::ZipReader(QByteArray data) : m_data(std::move(data)) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(m_data.constData(), zip_uint64_t(m_data.size()), 0, &err);
    if (!src) {
        const QString t = zipErrorText(&err);
        zip_error_fini(&err);
        throw Error(Error::Kind::NotAZip, QStringLiteral("Cannot read the archive: %1").arg(t));
    }
    m_zip = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!m_zip) {
        zip_source_free(src);
        const QString t = zipErrorText(&err);
        zip_error_fini(&err);
        throw Error(Error::Kind::NotAZip, QStringLiteral("Not a valid xlsx (zip) file: %1").arg(t));
    }
    zip_error_fini(&err);
    const zip_int64_t n = zip_get_num_entries(m_zip, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(m_zip, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!name)
            continue;
        const QString s = QString::fromUtf8(name);
        m_names << s;
        m_index.insert(s.toLower(), i);
    }
}

ZipReader::~ZipReader() {
    if (m_zip)
        zip_discard(m_zip);
}

qint64 ZipReader::indexOf(const QString& name) const {
    QString key = name.toLower();
    if (key.startsWith(QLatin1Char('/')))
        key.remove(0, 1);
    return m_index.value(key, -1);
}

bool ZipReader::contains(const QString& name) const { return indexOf(name) >= 0; }

QString ZipReader::actualName(const QString& name) const {
    const qint64 i = indexOf(name);
    return i < 0 ? name : QString::fromUtf8(zip_get_name(m_zip, zip_uint64_t(i), ZIP_FL_ENC_GUESS));
}

void ZipReader::readChunks(const QString& name, const std::function<void(const char*, std::size_t)>& sink) const {
    const qint64 idx = indexOf(name);
    if (idx < 0)
        throw Error(Error::Kind::MissingPart, QStringLiteral("The workbook has no part '%1'").arg(name));
    zip_file_t* f = zip_fopen_index(m_zip, zip_uint64_t(idx), 0);
    if (!f)
        throw damaged(name, QString::fromUtf8(zip_strerror(m_zip)));
    struct Closer {
        zip_file_t* f;
        ~Closer() { zip_fclose(f); }
    } closer{f};
    std::string buf(std::size_t(256 * 1024), '\0');
    qint64 total = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(f, buf.data(), buf.size());
        if (got < 0)
            throw damaged(name, QString::fromUtf8(zip_file_strerror(f)));
        if (got == 0)
            break;
        total += got;
        if (total > kMaxPartSize)
            throw damaged(name, QStringLiteral("the part is too large"));
        sink(buf.data(), std::size_t(got));
    }
}

QByteArray ZipReader::read(const QString& name) const {
    QByteArray out;
    zip_stat_t st;
    const qint64 idx = indexOf(name);
    if (idx >= 0 && zip_stat_index(m_zip, zip_uint64_t(idx), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
        st.size < zip_uint64_t(64 * 1024 * 1024))
        out.reserve(int(st.size));
    readChunks(name, [&](const char* d, std::size_t n) { out.append(d, int(n)); });
    return out;
}

ZipWriter::ZipWriter() {
    zip_error_t err;
    zip_error_init(&err);
    m_buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (m_buffer) {
        zip_source_keep(m_buffer);
        m_zip = zip_open_from_source(m_buffer, ZIP_TRUNCATE, &err);
    }
    const QString t = zipErrorText(&err);
    zip_error_fini(&err);
    if (!m_zip) {
        if (m_buffer)
            zip_source_free(m_buffer);
        throw Error(Error::Kind::WriteFailed, QStringLiteral("Cannot start an archive: %1").arg(t));
    }
}

ZipWriter::~ZipWriter() {
    if (m_zip)
        zip_discard(m_zip);
    if (m_buffer)
        zip_source_free(m_buffer);
}

void ZipWriter::add(const QString& name, QByteArray data, int level) {
    m_keep.push_back(std::move(data));
    const QByteArray& d = m_keep.back();
    zip_source_t* s = zip_source_buffer(m_zip, d.constData(), zip_uint64_t(d.size()), 0);
    const QByteArray n = name.toUtf8();
    const zip_int64_t idx = s ? zip_file_add(m_zip, n.constData(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
    if (idx < 0) {
        if (s)
            zip_source_free(s);
        throw Error(Error::Kind::WriteFailed, QStringLiteral("Cannot add '%1': %2").arg(name, QString::fromUtf8(zip_strerror(m_zip))));
    }
    if (level <= 0)
        zip_set_file_compression(m_zip, zip_uint64_t(idx), ZIP_CM_STORE, 0);
    else
        zip_set_file_compression(m_zip, zip_uint64_t(idx), ZIP_CM_DEFLATE, zip_uint32_t(std::min(level, 9)));
}

void ZipWriter::copyFrom(const ZipReader& source, const QString& name) {
    const qint64 idx = source.indexOf(name);
    if (idx < 0)
        throw Error(Error::Kind::MissingPart, QStringLiteral("The workbook has no part '%1'").arg(name));
    zip_source_t* s = zip_source_zip(m_zip, source.handle(), zip_uint64_t(idx), 0, 0, -1);
    const QByteArray n = source.actualName(name).toUtf8();
    if (!s || zip_file_add(m_zip, n.constData(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
        if (s)
            zip_source_free(s);
        throw Error(Error::Kind::WriteFailed, QStringLiteral("Cannot copy '%1': %2").arg(name, QString::fromUtf8(zip_strerror(m_zip))));
    }
}

void ZipWriter::commit(const QString& path) {
    const QByteArray bytes = finish();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(Error::Kind::WriteFailed, QStringLiteral("Cannot write '%1': %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw Error(Error::Kind::WriteFailed, QStringLiteral("Cannot write '%1': %2").arg(path, file.errorString()));
}

QByteArray ZipWriter::finish() {
    if (!m_zip)
        throw Error(Error::Kind::WriteFailed, QStringLiteral("The archive is finished already"));
    if (zip_close(m_zip) != 0) {
        const QString t = QString::fromUtf8(zip_strerror(m_zip));
        throw Error(Error::Kind::WriteFailed, QStringLiteral("Cannot build the archive: %1").arg(t));
    }
    m_zip = nullptr;
    QByteArray bytes;
    zip_stat_t st;
    if (zip_source_stat(m_buffer, &st) != 0 || zip_source_open(m_buffer) != 0)
        throw Error(Error::Kind::WriteFailed, QStringLiteral("Cannot read the archive built in memory"));
    bytes.resize(int(st.size));
    const zip_int64_t got = zip_source_read(m_buffer, bytes.data(), zip_uint64_t(bytes.size()));
    zip_source_close(m_buffer);
    if (got != zip_int64_t(bytes.size()))
        throw Error(Error::Kind::WriteFailed, QStringLiteral("Cannot read the archive built in memory"));
    m_keep.clear();
    return bytes;
}

} // namespace vx::xlsx::detail
