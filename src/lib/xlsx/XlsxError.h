#pragma once
// The one exception type of the spreadsheet library. Every failure on bad input (a file that is
// not a zip, a missing or broken part, a sheet that does not exist, an address that is not an
// address) and every failed save leaves the library as an xlsx::Error; nothing crashes and a
// failed save never leaves a half-written file behind.
#include <QString>
#include <stdexcept>

namespace vx::xlsx {

class Error : public std::runtime_error {
public:
    enum class Kind {
        ReadFailed,   // the file cannot be read
        NotAZip,      // the file is not a zip archive (or the archive is damaged)
        MissingPart,  // a part the workbook needs is missing
        BadXml,       // a part is not well-formed XML or lacks what it must hold
        NoSuchSheet,  // no sheet of that name or index
        BadReference, // a cell or range address that cannot be read
        BadValue,     // an argument out of range (duplicate sheet name, unsupported value type...)
        BadImage,     // image data that is neither PNG nor JPEG
        WriteFailed,  // the workbook could not be written
    };

    Error(Kind kind, const QString& message);

    Kind kind() const noexcept { return m_kind; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    Kind m_kind;
};

} // namespace vx::xlsx
