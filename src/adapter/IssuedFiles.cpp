/*
 * Keeps a database row for each issued path so that one document's file is not written over by
 * another's. claim_issued_path runs before the write: it looks up the stored owner, moves an
 * unrecorded file aside and lets a single insert-or-update decide. Its answer tells the caller
 * whether release_issued_path may undo the claim after a failed write. same_owner and the WHERE
 * clause of that statement hold the same rule and must change together.
 */
#include "adapter/IssuedFiles.h"

#include "lib/orm/Connection.h"
#include "logger/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace adapter {

namespace {

vx::log::Logger& issue_log() {
    static vx::log::Logger& l = vx::log::get_logger(QStringLiteral("issue"));
    return l;
}

std::optional<std::string> text(const QString& s) {
    return s.toStdString();
}

std::optional<std::string> key_param(const QVariant& key) {
    if (!key.isValid() || key.isNull())
        return std::nullopt;
    return key.toString().toStdString();
}

// A stored key decides alone, so a document keeps its files when its reference changes. Without
// one the reference decides, even if the document has a key by now: a draft INV-7 that was saved
// later still matches, and the claim then stores its key.
bool same_owner(const IssuedOwner& stored, const IssuedOwner& doc) {
    if (stored.kind != doc.kind)
        return false;
    if (stored.key.isValid() && !stored.key.isNull())
        return doc.key.isValid() && !doc.key.isNull() && stored.key.toLongLong() == doc.key.toLongLong();
    return stored.reference == doc.reference;
}

} // namespace

std::optional<IssuedOwner> issued_path_owner(const QString& path) {
    const orm::Result r =
        orm::exec("SELECT kind, key, reference FROM issued_file WHERE path = $1", {text(path)});
    if (r.empty())
        return std::nullopt;
    IssuedOwner o;
    o.kind = QString::fromStdString(r[0][0].c_str());
    if (!r[0][1].is_null())
        o.key = r[0][1].as<long long>();
    o.reference = QString::fromStdString(r[0][2].c_str());
    return o;
}

bool claim_issued_path(const QString& path, const IssuedOwner& owner, const QDateTime& now) {
    const std::optional<IssuedOwner> stored = issued_path_owner(path);
    if (stored && !same_owner(*stored, owner))
        throw IssuedFileClash(QStringLiteral("%1 was issued for %2; %3 is not issued over it")
                                  .arg(path, stored->describe(), owner.describe())
                                  .toStdString());
    if (!stored && QFileInfo::exists(path)) {
        // Left from before issuing kept its record: kept beside the new file.
        const QString aside = path + QLatin1Char('.') + now.toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                              QStringLiteral(".bak");
        // QFile::rename does not replace an existing file, so a second move to the same name
        // within one second throws and the first copy stays.
        if (!QFile::rename(path, aside))
            throw std::runtime_error(QStringLiteral("The earlier file %1 cannot be moved aside to %2")
                                         .arg(path, aside)
                                         .toStdString());
        LOG_WARNING(
            issue_log(),
            QStringLiteral("No issuing recorded %1: the file was moved aside to %2").arg(path, aside));
    }
    // One statement, so a document issued at the same moment cannot slip in between.
    const orm::Result r = orm::exec(
        "INSERT INTO issued_file AS f (path, kind, key, reference) VALUES ($1, $2, $3::integer, $4) "
        "ON CONFLICT (path) DO UPDATE SET key = EXCLUDED.key, reference = EXCLUDED.reference, issued_at = "
        "now() "
        "WHERE f.kind = EXCLUDED.kind AND ((f.key IS NOT NULL AND f.key = EXCLUDED.key) "
        "OR (f.key IS NULL AND f.reference = EXCLUDED.reference)) "
        "RETURNING (xmax = 0)",
        {text(path), text(owner.kind), key_param(owner.key), text(owner.reference)});
    // No row comes back when the path is recorded and the WHERE clause rejects this owner, so
    // another document claimed it after the first look. Its row is read again for the message and
    // may be gone by then.
    if (r.empty()) {
        const auto other = issued_path_owner(path);
        throw IssuedFileClash(
            QStringLiteral("%1 was issued for %2; %3 is not issued over it")
                .arg(path, other ? other->describe() : QStringLiteral("another document"), owner.describe())
                .toStdString());
    }
    // xmax is 0 for a row just inserted and not for one updated, so a re-issue answers false.
    return r[0][0].as<bool>();
}

// For use only after a claim that answered true; after false the delete would remove the record of
// a file issued earlier.
void release_issued_path(const QString& path, const IssuedOwner& owner) {
    orm::exec("DELETE FROM issued_file WHERE path = $1 AND kind = $2 AND reference = $3",
              {text(path), text(owner.kind), text(owner.reference)});
}

} // namespace adapter
