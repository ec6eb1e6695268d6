#pragma once
// YAML reading and writing with the value rules of a "safe" loader: plain scalars resolve to null,
// booleans (yes/no/on/off/true/false in their usual spellings), integers (decimal, 0x, 0o, 0b,
// with "_" separators), floats (incl. .inf/.nan), dates and timestamps; quoted scalars stay text.
// Values are QVariants: QVariantMap (keys kept sorted), QVariantList, QString, qlonglong, double,
// bool, QDate, QDateTime, and an invalid QVariant for null.
// Dumping writes block style only, keys sorted by character code, and quotes any text that would
// otherwise read back as another type; characters outside printable ASCII are escaped. A key whose
// written form is longer than 1024 characters is written in the explicit form ("? key").
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <stdexcept>

namespace vx::yaml {

class Error : public std::runtime_error {
public:
    Error(const std::string& what, int line = -1, int column = -1)
        : std::runtime_error(what), m_line(line), m_column(column) {}
    int line() const { return m_line; }
    int column() const { return m_column; }

private:
    int m_line;
    int m_column;
};

// The most nodes a loaded document may hold once its aliases are expanded (or twice the text's
// size in bytes, when that is more): a few hundred bytes of aliases cannot stand for billions.
inline constexpr qint64 kMaxLoadedNodes = 1000000;

// Parses one document. Empty text gives null. Throws Error on a syntax error, an alias inside
// the node it names, a document larger than kMaxLoadedNodes or nested deeper than 400 levels
// once its aliases are expanded, a second document, or a tag the loader refuses. Error texts name the place
// (key path, line and column) and the tag, never the refused text itself.
QVariant load(const QByteArray& text);
// Resolves a plain (unquoted) scalar the way the loader does.
QVariant resolve_plain(const QString& scalar);
// Block-style text of a value, ending with a line feed. A value with no YAML form (anything but
// null, truth values, numbers, texts, dates, date-times, lists and mappings) or nested deeper
// than the loader reads (400 levels) throws Error.
QByteArray dump(const QVariant& value);
// The scalar form used by dump (quoted when needed).
QString dump_scalar(const QVariant& value);

} // namespace vx::yaml
