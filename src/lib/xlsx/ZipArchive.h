#pragma once
// Thin RAII wrappers over libzip. A workbook is read from an in-memory copy of its file, so the
// file on disk may be replaced (even by the workbook's own save) while the workbook is open.
// Writing builds the archive in memory and hands it to QSaveFile, which writes a temporary file
// next to the target and renames it into place: a failed save leaves the old file untouched.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct zip;
struct zip_source;

namespace vx::xlsx::detail {

class ZipReader {
public:
    explicit ZipReader(QByteArray data); // throws Error(NotAZip)
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    const QStringList& names() const { return m_names; } // archive order
    bool contains(const QString& name) const;
    QString actualName(const QString& name) const; // the stored spelling (names compare case-blind)
    // The part's bytes; a part is refused (Error NotAZip) when it inflates past 100 times its
    // stored size (beyond 16 MiB), and a part read whole when it passes 128 MiB.
    QByteArray read(const QString& name) const; // throws Error(MissingPart / NotAZip)
    // Feeds the part's bytes to sink in chunks (at most maxBytes, and 2 GiB); throws like read().
    void readChunks(const QString& name, const std::function<void(const char*, std::size_t)>& sink,
                    qint64 maxBytes = qint64(1) << 31) const;
    zip* handle() const { return m_zip; }
    qint64 indexOf(const QString& name) const;

private:
    QByteArray m_data;
    zip* m_zip = nullptr;
    QStringList m_names;
    QHash<QString, qint64> m_index; // lower-case name -> entry
};

// Produces the bytes of a large part piece by piece. next() runs on a worker thread while the
// archive compresses the pieces before it, so it must only read data nobody changes meanwhile.
class ChunkProducer {
public:
    virtual ~ChunkProducer() = default;
    // Replaces out with the next piece; false when there is none left.
    virtual bool next(QByteArray& out) = 0;
};

class ZipWriter {
public:
    ZipWriter(); // builds the archive in memory (finish()); throws Error(WriteFailed)
    // Builds the archive in a temporary file next to path; commit() renames it onto path.
    explicit ZipWriter(const QString& path);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // level: deflate level 1..9 (0 stores the data uncompressed).
    void add(const QString& name, QByteArray data, int level = 6);
    // A part made piece by piece while it is being compressed (no full copy in memory).
    void addStream(const QString& name, std::unique_ptr<ChunkProducer> producer, int level = 6);
    // Copies an entry of another archive as it is stored.
    void copyFrom(const ZipReader& source, const QString& name);
    // Finishes the archive and puts it in place atomically; throws Error(WriteFailed). In
    // memory mode the bytes go through QSaveFile to path.
    void commit(const QString& path = {});
    // Finishes the archive and answers its bytes.
    QByteArray finish();

private:
    zip_source* m_buffer = nullptr;
    QString m_target, m_temp; // file mode
    zip* m_zip = nullptr;
    std::deque<QByteArray> m_keep;
    struct Stream; // owned by libzip once added
    std::vector<std::string> m_streamErrors;
    void finishInto(const std::function<void(const char*, std::size_t)>& sink);
};

} // namespace vx::xlsx::detail
