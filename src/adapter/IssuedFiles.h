#pragma once
// Which document issued which file. Issuing records every spreadsheet and PDF it writes in the
// table issued_file, so that a later issuing of another document never overwrites them (two
// invoice kinds with one reference share a file name in the invoice folder). A document is named
// by its kind and key, or by its reference while it has no key yet; re-issuing the same document
// replaces its own files. A file found where no issuing recorded one (left from before the
// registry) is moved aside to "<name>.<yyyymmdd-hhmmss>.bak" in its folder and logged.
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>
#include <stdexcept>

namespace adapter {

struct IssuedOwner {
    QString kind;      // the document kind's table name ("quote", "invoice", "proforma_invoice"...)
    QVariant key;      // the document's key; no value while it is not saved
    QString reference; // its reference
    // "invoice INV-7".
    QString describe() const { return kind + QLatin1Char(' ') + reference; }
};

// The path belongs to another document; the text names it.
class IssuedFileClash : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Claims `path` (absolute) for the owner before the file is written: refused with
// IssuedFileClash when another document issued it; a file there that no issuing recorded is moved
// aside first (`now` names the copy). Answers true when the claim is new, so that a failed write
// can release it. Database errors pass on (nothing is written then).
bool claim_issued_path(const QString& path, const IssuedOwner& owner,
                       const QDateTime& now = QDateTime::currentDateTime());
// Forgets a new claim whose file was not written after all.
void release_issued_path(const QString& path, const IssuedOwner& owner);
// The document that issued the path, if any.
std::optional<IssuedOwner> issued_path_owner(const QString& path);

} // namespace adapter
