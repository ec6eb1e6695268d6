#pragma once
// A small pull tokenizer for the large, simple parts (the cell data of a sheet): it walks a UTF-8
// buffer tag by tag without building a tree, so reading a sheet of a million cells needs no more
// memory than the cells themselves. It can be fed in chunks: NeedMore says the buffer ends inside
// a token; the caller keeps the bytes from consumed() on, appends more and calls next() again.
// Text is not held back for that: text at the end of a chunk comes as a Text token of its own
// (never cut inside an entity), so one text may arrive as several Text tokens to be joined.
// Everything else (styles, relationships, the sheet frame) is read with pugixml.
#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace vx::xlsx::detail {

class XmlScanner {
public:
    enum class Token { StartTag, EndTag, Text, Other, NeedMore, End };

    // [begin, end) is the data; final means no more data follows it.
    void setData(const char* begin, const char* end, bool final);
    // Next token; throws Error(BadXml) on malformed markup.
    Token next();

    std::string_view name() const { return m_name; } // local name, prefix removed
    std::string_view qualifiedName() const { return m_qname; }
    bool selfClosing() const { return m_selfClosing; }
    // Raw (still escaped) value of the attribute with this local name; found tells whether it exists.
    std::string_view attribute(std::string_view localName, bool* found = nullptr) const;
    std::string_view rawText() const { return m_text; } // Text token: raw text, or CDATA content
    bool textIsCData() const { return m_cdata; }
    std::size_t tokenStart() const { return m_tokenStart; }
    std::size_t consumed() const { return std::size_t(m_pos - m_begin); }
    // Moves past bytes the caller has read itself (offset from the start of the data).
    void skipTo(std::size_t offset) { m_pos = m_begin + std::min(offset, std::size_t(m_end - m_begin)); }

private:
    static constexpr int kMaxAttrs = 24;
    struct Attr {
        std::string_view local;
        std::string_view value;
    };
    Token needMoreOrFail();
    const char* m_begin = nullptr;
    const char* m_pos = nullptr;
    const char* m_end = nullptr;
    bool m_final = true;
    std::string_view m_name;
    std::string_view m_qname;
    std::string_view m_text;
    bool m_selfClosing = false;
    bool m_cdata = false;
    std::size_t m_tokenStart = 0;
    Attr m_attrs[kMaxAttrs];
    int m_attrCount = 0;
};

// Decodes the five entities and numeric character references; appends to out.
void unescapeAppend(std::string_view raw, std::string& out);
std::string unescape(std::string_view raw);
QString unescapeToQString(std::string_view raw);
// Undoes the _xHHHH_ escapes spreadsheet text uses for control characters.
QString decodeXString(const QString& s);
// Appends text escaped for element content or attribute values; control characters that XML
// cannot carry are written as _xHHHH_.
void appendEscaped(QByteArray& out, const QString& text);
void appendEscaped(QByteArray& out, std::string_view utf8);
QByteArray escaped(const QString& text);

} // namespace vx::xlsx::detail
