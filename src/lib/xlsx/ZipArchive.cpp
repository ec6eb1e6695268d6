/*
 * Reads and writes zip archives through libzip. The reader opens an archive held in memory, finds
 * parts regardless of case and passes their inflated bytes to a sink in chunks, within size
 * limits. The writer only registers parts when they are added; compression, and the producers
 * behind streamed parts, run when commit() or finish() closes the archive, so added data and any
 * reader copied from must live until then. It builds either in memory or in a temporary file next
 * to the target, which takes the target's name only once it is complete.
 */
#include "lib/xlsx/ZipArchive.h"

#include "lib/xlsx/XlsxError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <zip.h>

namespace vx::xlsx::detail {
namespace {

// What a real workbook needs, and no more: a part inflates to at most 2 GiB, a part read whole to
// at most 128 MiB, and no part beyond 100 times its stored size once past 16 MiB (real parts
// compress 5 to 50 times; a part far beyond that is damaged or made to exhaust the reader).
constexpr qint64 kMaxPartSize = qint64(1) << 31;
constexpr qint64 kMaxReadSize = qint64(128) << 20;
constexpr qint64 kMaxRatio = 100;
constexpr qint64 kRatioGrace = qint64(16) << 20;

// The text belongs to err, so it is copied into a QString; callers must do this before
// zip_error_fini().
QString zipErrorText(zip_error_t* err) {
    return QString::fromUtf8(zip_error_strerror(err));
}

// The umask without changing it (umask() itself would race with other threads).
mode_t processUmask() {
    // The kernel gives the mask in octal: a line "Umask: 0022" is trimmed to "0022" and read in
    // base 8. Without that file or line the usual 022 is taken.
    QFile f(QStringLiteral("/proc/self/status"));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("Umask:"))
                return mode_t(line.mid(6).trimmed().toUInt(nullptr, 8));
    return 022;
}

// Both values go into one arg() call, so a "%2" inside an entry name is not taken for a
// placeholder.
Error damaged(const QString& name, const QString& why) {
    return Error(Error::Kind::NotAZip, QStringLiteral("Damaged archive entry '%1': %2").arg(name, why));
}

} // namespace

ZipReader::ZipReader(QByteArray data) : m_data(std::move(data)) {
    if (m_data.isEmpty())
        throw Error(Error::Kind::NotAZip, QStringLiteral("Not a valid xlsx (zip) file: the file is empty"));
    zip_error_t err;
    zip_error_init(&err);
    // The 0 means that libzip neither frees nor copies the bytes: m_data must stay unchanged for
    // as long as m_zip is open.
    zip_source_t* src = zip_source_buffer_create(m_data.constData(), zip_uint64_t(m_data.size()), 0, &err);
    if (!src) {
        const QString t = zipErrorText(&err);
        zip_error_fini(&err);
        throw Error(Error::Kind::NotAZip, QStringLiteral("Cannot read the archive: %1").arg(t));
    }
    m_zip = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!m_zip) {
        // Only a successful open passes the source to the archive; after a failure it is still
        // ours to free.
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
        // A workbook never encrypts its parts in the archive: such an entry can be neither read
        // nor copied into a saved file, so the archive is refused as it is opened.
        zip_stat_t st;
        if (zip_stat_index(m_zip, zip_uint64_t(i), 0, &st) == 0 && (st.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
            st.encryption_method != ZIP_EM_NONE) {
            // The destructor does not run when a constructor throws, so the archive is closed here
            // by hand.
            zip_discard(m_zip);
            m_zip = nullptr;
            throw Error(Error::Kind::NotAZip,
                        QStringLiteral("Not a valid xlsx (zip) file: the entry '%1' is encrypted").arg(s));
        }
        m_names << s;
        // The lower-case key serves lookups only; m_names keeps the spelling of the archive.
        m_index.insert(s.toLower(), i);
    }
}

ZipReader::~ZipReader() {
    // Runs before the members are destroyed, so m_data is still there while libzip lets go of it.
    // Discarding closes the archive without writing.
    if (m_zip)
        zip_discard(m_zip);
}

// Takes names with or without a leading slash and in any case: "/xl/Workbook.xml" and
// "xl/workbook.xml" find the same entry. Returns -1 when there is none.
qint64 ZipReader::indexOf(const QString& name) const {
    QString key = name.toLower();
    if (key.startsWith(QLatin1Char('/')))
        key.remove(0, 1);
    return m_index.value(key, -1);
}

bool ZipReader::contains(const QString& name) const {
    return indexOf(name) >= 0;
}

// Gives the spelling stored in the archive, which copyFrom() needs to keep a part's name as it
// was; an unknown name comes back unchanged.
QString ZipReader::actualName(const QString& name) const {
    const qint64 i = indexOf(name);
    return i < 0 ? name : QString::fromUtf8(zip_get_name(m_zip, zip_uint64_t(i), ZIP_FL_ENC_GUESS));
}

// The sink runs on the calling thread in both the small and the large case. It may have received
// part of the data before an error is thrown, so its result counts only when this returns
// normally. It must not use this reader itself, since a worker may be inside libzip with the same
// archive.
void ZipReader::readChunks(const QString& name, const std::function<void(const char*, std::size_t)>& sink,
                           qint64 maxBytes) const {
    const qint64 idx = indexOf(name);
    if (idx < 0)
        throw Error(Error::Kind::MissingPart, QStringLiteral("The workbook has no part '%1'").arg(name));
    zip_file_t* f = zip_fopen_index(m_zip, zip_uint64_t(idx), 0);
    if (!f)
        throw damaged(name, QString::fromUtf8(zip_strerror(m_zip)));
    // Closes the entry on every way out. For a large part this happens after halt() has joined the
    // worker, which reads from f until then.
    struct Closer {
        zip_file_t* f;
        ~Closer() { zip_fclose(f); }
    } closer{f};
    zip_stat_t st;
    const bool stat = zip_stat_index(m_zip, zip_uint64_t(idx), 0, &st) == 0;
    const bool large = stat && (st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(2 * 1024 * 1024);
    // The most the part may inflate to; refused as soon as it passes that (or says it will).
    qint64 limit = std::min(kMaxPartSize, maxBytes);
    // A part stored in 1000 bytes may grow to the 16 MiB grace size, since 100 times 1000 is less;
    // one stored in 1 MiB may grow to 100 MiB, unless maxBytes is lower. The test on comp_size
    // keeps the cast and the product within qint64.
    if (stat && (st.valid & ZIP_STAT_COMP_SIZE) && st.comp_size < zip_uint64_t(kMaxPartSize))
        limit = std::min(limit, std::max(kRatioGrace, kMaxRatio * qint64(st.comp_size)));
    auto tooLarge = [&] {
        return damaged(
            name,
            limit == maxBytes || limit == kMaxPartSize
                ? QStringLiteral("the part is larger than %1 MiB").arg(limit >> 20)
                : QStringLiteral("the part inflates to more than %1 times its stored size").arg(kMaxRatio));
    };
    // Refuses on the declared size before inflating anything. The loops below count the real bytes
    // as well, because the declared size may be absent or wrong.
    if (stat && (st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(limit))
        throw tooLarge();
    constexpr std::size_t kChunk = 256 * 1024;
    if (!large) {
        std::string buf(kChunk, '\0');
        qint64 total = 0;
        for (;;) {
            const zip_int64_t got = zip_fread(f, buf.data(), buf.size());
            if (got < 0)
                throw damaged(name, QString::fromUtf8(zip_file_strerror(f)));
            if (got == 0)
                break;
            total += got;
            if (total > limit)
                throw tooLarge();
            sink(buf.data(), std::size_t(got));
        }
        return;
    }
    // A large part: one thread inflates a few chunks ahead while the caller parses.
    std::mutex mutex;
    // The mutex guards queue, done, stop, overLimit and error; both threads wait on the one
    // condition variable.
    std::condition_variable cv;
    std::deque<std::string> queue;
    bool done = false, stop = false, overLimit = false;
    QString error;
    std::thread worker([&] {
        qint64 total = 0;
        for (;;) {
            std::string buf(kChunk, '\0');
            // Inflating happens before the lock is taken, so the caller can take and parse earlier
            // chunks meanwhile.
            const zip_int64_t got = zip_fread(f, buf.data(), buf.size());
            std::unique_lock<std::mutex> lock(mutex);
            if (got < 0)
                error = QString::fromUtf8(zip_file_strerror(f));
            // A failed read returns a negative count, which must not lower the total.
            total += std::max<zip_int64_t>(got, 0);
            if (total > limit) {
                overLimit = true;
                error = QStringLiteral("over the limit");
            }
            if (got <= 0 || !error.isEmpty()) {
                done = true;
                cv.notify_all();
                return;
            }
            buf.resize(std::size_t(got));
            queue.push_back(std::move(buf));
            cv.notify_all();
            // At most eight chunks of 256 KiB, 2 MiB in all, wait in the queue, however slow the
            // sink is. halt() sets stop to end this wait when nobody takes chunks any more.
            cv.wait(lock, [&] { return stop || queue.size() < 8; });
            if (stop) {
                done = true;
                return;
            }
        }
    });
    // Has to run before the thread object goes away, since destroying a joinable std::thread ends
    // the program. The lock is released before join(), because the worker needs the mutex to see
    // stop and return.
    auto halt = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
            cv.notify_all();
        }
        worker.join();
    };
    try {
        for (;;) {
            std::string piece;
            {
                std::unique_lock<std::mutex> lock(mutex);
                cv.wait(lock, [&] { return !queue.empty() || done; });
                // Errors are looked at only once the queue is empty, so chunks inflated before the
                // failure still reach the sink first.
                if (queue.empty()) {
                    if (overLimit)
                        throw tooLarge();
                    if (!error.isEmpty())
                        throw damaged(name, error);
                    break;
                }
                piece = std::move(queue.front());
                queue.pop_front();
                cv.notify_all();
            }
            // Called without the lock, so the worker can go on filling the queue during a slow
            // parse.
            sink(piece.data(), piece.size());
        }
    } catch (...) {
        // Also catches what the sink throws; the worker is stopped and joined before the exception
        // goes on.
        halt();
        throw;
    }
    halt();
}

QByteArray ZipReader::read(const QString& name) const {
    QByteArray out;
    zip_stat_t st;
    const qint64 idx = indexOf(name);
    // The declared size is only a hint for the allocation and is used below 64 MiB, so a wrong one
    // cannot claim a huge block. A missing part skips this, and readChunks() throws for it.
    if (idx >= 0 && zip_stat_index(m_zip, zip_uint64_t(idx), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
        st.size < zip_uint64_t(64 * 1024 * 1024))
        out.reserve(int(st.size));
    readChunks(
        name, [&](const char* d, std::size_t n) { out.append(d, int(n)); }, kMaxReadSize);
    return out;
}

ZipWriter::ZipWriter() {
    zip_error_t err;
    zip_error_init(&err);
    m_buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (m_buffer) {
        // Takes a second reference to the buffer. zip_close() gives up the archive's own one, and
        // finishInto() still has to read the result afterwards.
        zip_source_keep(m_buffer);
        m_zip = zip_open_from_source(m_buffer, ZIP_TRUNCATE, &err);
    }
    // Taken before the check, as zip_error_fini() releases the text.
    const QString t = zipErrorText(&err);
    zip_error_fini(&err);
    if (!m_zip) {
        if (m_buffer)
            zip_source_free(m_buffer);
        throw Error(Error::Kind::WriteFailed, QStringLiteral("Cannot start an archive: %1").arg(t));
    }
}

ZipWriter::ZipWriter(const QString& path) : m_target(path) {
    // Saving through a symbolic link replaces the file it points at; the link stays a link.
    if (const QFileInfo link(path); link.isSymLink())
        m_target = link.exists() ? link.canonicalFilePath() : link.symLinkTarget();
    const QFileInfo info(m_target);
    if (!info.absoluteDir().exists())
        throw Error(Error::Kind::WriteFailed,
                    QStringLiteral("Cannot write '%1': the folder does not exist").arg(path));
    if (info.isDir())
        throw Error(Error::Kind::WriteFailed, QStringLiteral("Cannot write '%1': it is a folder").arg(path));
    // Made in the target's own folder, so that the later rename stays within one file system and
    // replaces the old file in one step. Automatic removal is off because libzip opens the file
    // again by name.
    QTemporaryFile reserve(info.absoluteFilePath() + QStringLiteral(".XXXXXX.tmp"));
    reserve.setAutoRemove(false);
    if (!reserve.open())
        throw Error(Error::Kind::WriteFailed,
                    QStringLiteral("Cannot write '%1': %2").arg(path, reserve.errorString()));
    m_temp = reserve.fileName();
    reserve.close();
    // The new file gets the old file's permissions, or the usual ones for a new file (the
    // temporary file starts private).
    struct stat st;
    // With a umask of 022 a new file gets 0644. The stat() call follows a symbolic link, so an
    // existing target passes on its own mode and not that of the link.
    mode_t mode = 0666 & ~processUmask();
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        mode = st.st_mode & 07777;
    ::chmod(QFile::encodeName(m_temp).constData(), mode);
    int err = 0;
    m_zip = zip_open(QFile::encodeName(m_temp).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!m_zip) {
        // No destructor runs after this throw, so the temporary file is removed here.
        QFile::remove(m_temp);
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        const QString t = zipErrorText(&ze);
        zip_error_fini(&ze);
        throw Error(Error::Kind::WriteFailed, QStringLiteral("Cannot write '%1': %2").arg(path, t));
    }
}

// Feeds libzip from a producer running on its own thread, a few pieces ahead of the compressor.
struct ZipWriter::Stream {
    std::unique_ptr<ChunkProducer> producer;
    // Points into the writer. The text is copied there because libzip deletes the Stream itself
    // before commit() or finishInto() reports the failure.
    std::vector<std::string>* errors = nullptr;
    std::thread worker;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<QByteArray> queue;
    bool done = false;
    bool stop = false;
    std::string error;
    // The piece being copied out and the position in it; only the thread that calls read() touches
    // these two, so they need no lock.
    QByteArray current;
    qsizetype offset = 0;
    zip_error_t zerr;

    // Runs when libzip opens the source, which is during zip_close() and not when the part is
    // added. The flags are set before the thread exists and so without the lock.
    void start() {
        done = stop = false;
        worker = std::thread([this] {
            try {
                for (;;) {
                    QByteArray piece;
                    // The producer works outside the lock. Its last call may return false together
                    // with data, so the piece is queued before more is looked at.
                    const bool more = producer->next(piece);
                    std::unique_lock<std::mutex> lock(mutex);
                    if (!piece.isEmpty())
                        queue.push_back(std::move(piece));
                    cv.notify_all();
                    if (!more)
                        break;
                    // Holds the producer back at four waiting pieces.
                    cv.wait(lock, [this] { return stop || queue.size() < 4; });
                    if (stop)
                        break;
                }
            } catch (const std::exception& e) {
                std::lock_guard<std::mutex> lock(mutex);
                error = e.what();
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex);
                error = "unknown error";
            }
            // The locks above are released with their scopes, so taking the mutex again cannot
            // deadlock. done comes last: whoever sees it also sees the final error.
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            cv.notify_all();
        });
    }
    // Called on close and again on free; the second call finds no joinable thread and does
    // nothing. A producer in the middle of next() is waited for, as stop is only looked at between
    // pieces.
    void finishWorker() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
            cv.notify_all();
        }
        if (worker.joinable())
            worker.join();
    }
    // Fills the request across piece borders. For 10 bytes from pieces of 6 and 7 it copies 6,
    // then 4, and leaves offset at 4 for the next call. A return of 0 tells libzip that the data
    // has ended.
    zip_int64_t read(char* data, zip_uint64_t len) {
        zip_uint64_t got = 0;
        while (got < len) {
            if (offset >= current.size()) {
                std::unique_lock<std::mutex> lock(mutex);
                cv.wait(lock, [this] { return !queue.empty() || done; });
                // Comes before the queue is used, so a failed producer fails the archive and never
                // leaves a shortened part in it.
                if (!error.empty()) {
                    zip_error_set(&zerr, ZIP_ER_INTERNAL, 0);
                    return -1;
                }
                if (queue.empty())
                    break;
                current = std::move(queue.front());
                queue.pop_front();
                offset = 0;
                cv.notify_all();
            }
            const zip_uint64_t n = std::min<zip_uint64_t>(len - got, zip_uint64_t(current.size() - offset));
            std::memcpy(data + got, current.constData() + offset, n);
            offset += qsizetype(n);
            got += n;
        }
        return zip_int64_t(got);
    }
    // The commands arrive as libzip works through the source: open starts the worker, reads drain
    // it, close joins it, and free is the last one and deletes the object.
    static zip_int64_t callback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* s = static_cast<Stream*>(userdata);
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            s->start();
            return 0;
        case ZIP_SOURCE_READ:
            return s->read(static_cast<char*>(data), len);
        case ZIP_SOURCE_CLOSE:
            s->finishWorker();
            // The worker has been joined, so error can be read without the lock.
            if (!s->error.empty() && s->errors)
                s->errors->push_back(s->error);
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->mtime = time(nullptr);
            // Only the time is marked valid; the size is left out because it is unknown until the
            // producer has finished.
            st->valid |= ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&s->zerr, data, len);
        case ZIP_SOURCE_FREE:
            s->finishWorker();
            zip_error_fini(&s->zerr);
            delete s;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            // No seek is offered, so libzip can read the data only from front to back. The list
            // ends with -1.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&s->zerr, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

// Only registers the part: the producer is first asked for data in zip_close(), so whatever it
// refers to must live until then. Once zip_source_function() succeeds, the source owns st and
// frees it through the callback.
void ZipWriter::addStream(const QString& name, std::unique_ptr<ChunkProducer> producer, int level) {
    auto* st = new Stream;
    st->producer = std::move(producer);
    st->errors = &m_streamErrors;
    zip_error_init(&st->zerr);
    zip_source_t* s = zip_source_function(m_zip, &Stream::callback, st);
    if (!s) {
        zip_error_fini(&st->zerr);
        delete st;
        throw Error(Error::Kind::WriteFailed,
                    QStringLiteral("Cannot add '%1': %2").arg(name, QString::fromUtf8(zip_strerror(m_zip))));
    }
    const QByteArray n = name.toUtf8();
    const zip_int64_t idx = zip_file_add(m_zip, n.constData(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (idx < 0) {
        zip_source_free(s); // frees st through ZIP_SOURCE_FREE
        throw Error(Error::Kind::WriteFailed,
                    QStringLiteral("Cannot add '%1': %2").arg(name, QString::fromUtf8(zip_strerror(m_zip))));
    }
    // Always deflates: a level of 0 is raised to 1 here, while add() stores the part uncompressed
    // at that level.
    zip_set_file_compression(m_zip, zip_uint64_t(idx), ZIP_CM_DEFLATE, zip_uint32_t(std::clamp(level, 1, 9)));
}

// The archive goes first, because its sources still point into m_keep, m_streamErrors and
// m_buffer. After a successful commit() m_zip is null and m_temp empty, so the finished file is
// left alone.
ZipWriter::~ZipWriter() {
    if (m_zip)
        zip_discard(m_zip);
    if (!m_temp.isEmpty())
        QFile::remove(m_temp); // a save that did not finish leaves nothing behind
    if (m_buffer)
        zip_source_free(m_buffer);
}

void ZipWriter::add(const QString& name, QByteArray data, int level) {
    // libzip keeps only a pointer to the bytes, so they are held here until the archive is closed.
    // Moving a QByteArray does not move its heap block, so the pointer holds when more parts are
    // added.
    m_keep.push_back(std::move(data));
    const QByteArray& d = m_keep.back();
    zip_source_t* s = zip_source_buffer(m_zip, d.constData(), zip_uint64_t(d.size()), 0);
    const QByteArray n = name.toUtf8();
    const zip_int64_t idx =
        s ? zip_file_add(m_zip, n.constData(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
    if (idx < 0) {
        if (s)
            zip_source_free(s);
        throw Error(Error::Kind::WriteFailed,
                    QStringLiteral("Cannot add '%1': %2").arg(name, QString::fromUtf8(zip_strerror(m_zip))));
    }
    if (level <= 0)
        zip_set_file_compression(m_zip, zip_uint64_t(idx), ZIP_CM_STORE, 0);
    else
        zip_set_file_compression(m_zip, zip_uint64_t(idx), ZIP_CM_DEFLATE, zip_uint32_t(std::min(level, 9)));
}

// The source reads from the other archive when this one is closed, so that reader must stay open
// until commit() or finish() is done. The part keeps the spelling it has there, whatever case the
// caller used.
void ZipWriter::copyFrom(const ZipReader& source, const QString& name) {
    const qint64 idx = source.indexOf(name);
    if (idx < 0)
        throw Error(Error::Kind::MissingPart, QStringLiteral("The workbook has no part '%1'").arg(name));
    zip_source_t* s = zip_source_zip(m_zip, source.handle(), zip_uint64_t(idx), 0, 0, -1);
    const QByteArray n = source.actualName(name).toUtf8();
    if (!s || zip_file_add(m_zip, n.constData(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
        if (s)
            zip_source_free(s);
        throw Error(Error::Kind::WriteFailed,
                    QStringLiteral("Cannot copy '%1': %2").arg(name, QString::fromUtf8(zip_strerror(m_zip))));
    }
}

// A writer made for a file ignores path and saves to the target chosen at construction; path
// counts only for an archive built in memory.
void ZipWriter::commit(const QString& path) {
    if (!m_temp.isEmpty()) {
        if (zip_close(m_zip) != 0) {
            QString t = QString::fromUtf8(zip_strerror(m_zip));
            // libzip knows only of an internal error when a producer fails; the text kept by the
            // stream names the cause.
            if (!m_streamErrors.empty())
                t = QString::fromStdString(m_streamErrors.front());
            throw Error(Error::Kind::WriteFailed, QStringLiteral("Cannot write '%1': %2").arg(m_target, t));
        }
        // A successful close has freed the handle, so the destructor must not discard it. After a
        // failed close it stays set, and the destructor cleans it up.
        m_zip = nullptr;
        m_keep.clear();
        const QByteArray temp = QFile::encodeName(m_temp);
        // The data is on disk before the name points at it; a flush that fails is a failed save.
        const int fd = ::open(temp.constData(), O_RDONLY);
        const bool synced = fd >= 0 && ::fsync(fd) == 0;
        // Saved at once, since close() may overwrite errno.
        const int syncErr = errno;
        if (fd >= 0)
            ::close(fd);
        if (!synced)
            throw Error(Error::Kind::WriteFailed,
                        QStringLiteral("Cannot write '%1': %2")
                            .arg(m_target, QString::fromLocal8Bit(std::strerror(syncErr))));
        if (::rename(temp.constData(), QFile::encodeName(m_target).constData()) != 0)
            throw Error(Error::Kind::WriteFailed,
                        QStringLiteral("Cannot write '%1': %2")
                            .arg(m_target, QString::fromLocal8Bit(std::strerror(errno))));
        // Cleared only after the rename: on each failure before it the destructor still finds the
        // name and removes the temporary file.
        m_temp.clear();
        return;
    }
    // QSaveFile writes to a file of its own and replaces path only in its commit(), so an
    // exception on the way leaves the old file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(Error::Kind::WriteFailed,
                    QStringLiteral("Cannot write '%1': %2").arg(path, file.errorString()));
    finishInto([&](const char* d, std::size_t n) {
        if (file.write(d, qint64(n)) != qint64(n))
            throw Error(Error::Kind::WriteFailed,
                        QStringLiteral("Cannot write '%1': %2").arg(path, file.errorString()));
    });
    if (!file.commit())
        throw Error(Error::Kind::WriteFailed,
                    QStringLiteral("Cannot write '%1': %2").arg(path, file.errorString()));
}

QByteArray ZipWriter::finish() {
    QByteArray out;
    finishInto([&](const char* d, std::size_t n) { out.append(d, int(n)); });
    return out;
}

// Works once and only for an archive built in memory: a file writer has no m_buffer, and m_zip is
// null after the first successful close. The archive is complete in memory before the sink gets
// its first bytes.
void ZipWriter::finishInto(const std::function<void(const char*, std::size_t)>& sink) {
    if (!m_buffer)
        throw Error(Error::Kind::WriteFailed, QStringLiteral("The archive is written to a file"));
    if (!m_zip)
        throw Error(Error::Kind::WriteFailed, QStringLiteral("The archive is finished already"));
    if (zip_close(m_zip) != 0) {
        QString t = QString::fromUtf8(zip_strerror(m_zip));
        if (!m_streamErrors.empty())
            t = QString::fromStdString(m_streamErrors.front());
        throw Error(Error::Kind::WriteFailed, QStringLiteral("Cannot build the archive: %1").arg(t));
    }
    m_zip = nullptr;
    m_keep.clear();
    if (zip_source_open(m_buffer) != 0)
        throw Error(Error::Kind::WriteFailed, QStringLiteral("Cannot read the archive built in memory"));
    std::string buf(std::size_t(1 << 20), '\0');
    for (;;) {
        const zip_int64_t got = zip_source_read(m_buffer, buf.data(), buf.size());
        if (got < 0) {
            zip_source_close(m_buffer);
            throw Error(Error::Kind::WriteFailed, QStringLiteral("Cannot read the archive built in memory"));
        }
        if (got == 0)
            break;
        try {
            // The sink may throw, as the one in commit() does on a short write; the buffer is
            // closed before the exception goes on.
            sink(buf.data(), std::size_t(got));
        } catch (...) {
            zip_source_close(m_buffer);
            throw;
        }
    }
    zip_source_close(m_buffer);
}

} // namespace vx::xlsx::detail
