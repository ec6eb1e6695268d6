#pragma once
// Files that give access to an account (tokens, sessions): written through a 0600 temporary file
// beside the target that is synced and renamed over it, so the file is never readable by others
// nor ever half written.
#include <QByteArray>
#include <QString>

namespace plugin {

// Throws std::runtime_error naming the path.
void write_private_file(const QString& path, const QByteArray& bytes);

} // namespace plugin
