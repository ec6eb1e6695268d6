#pragma once
// The workbook's shared string table. Entries keep their stored XML when it holds more than
// plain text (runs with fonts, phonetic hints), so rich text survives a save unchanged. New
// strings are appended; existing indexes never move, so sheets left unchanged stay valid.
#include "lib/xlsx/CellValue.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <vector>

namespace vx::xlsx::detail {

class SharedStrings {
public:
    SharedStrings() = default;
    explicit SharedStrings(const QByteArray& xml); // throws Error(BadXml)

    int size() const { return int(m_entries.size()); }
    const QString& text(int i) const; // plain text (runs joined); empty for a bad index
    bool isRich(int i) const;
    RichText richText(int i) const; // runs; a plain entry gives one run without properties
    int add(const QString& text);   // index of the plain entry with this text (appended if new)
    int addRich(const RichText& rich);
    int addRaw(const QString& text, const QByteArray& siInnerXml); // entry copied from another table
    const QByteArray& rawXml(int i) const; // inner XML of <si> for rich entries, else empty

    bool isModified() const { return m_modified; }
    QByteArray toXml() const;

private:
    struct Entry {
        QString text;
        QByteArray xml; // inner XML of <si> when not plain
    };
    std::vector<Entry> m_entries;
    QHash<QString, int> m_plain;
    bool m_indexed = false;
    bool m_modified = false;
    void ensureIndex();
};

} // namespace vx::xlsx::detail
