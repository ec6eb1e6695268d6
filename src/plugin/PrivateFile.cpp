/*
 * Writes the bytes to a randomly named sibling of the target, syncs it and renames it into place;
 * after a failed write or rename it removes the sibling and throws.
 */
#include "plugin/PrivateFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace plugin {

void write_private_file(const QString& path, const QByteArray& bytes) {
    const QByteArray tmp = QFile::encodeName(path + QStringLiteral(".tmp-") +
                                             QString::number(QRandomGenerator::global()->generate(), 16));
    const auto fail = [&] {
        return std::runtime_error(QStringLiteral("The file %1 cannot be written").arg(path).toStdString());
    };
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw fail();
    // A short write counts as a failure.
    bool ok = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    // "ok" stands last, so the descriptor is synced and closed even after a failed write.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(tmp.constData());
        throw fail();
    }
}

} // namespace plugin
