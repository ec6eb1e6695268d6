/*
 * Turns the shared strings part into a vector of entries in one streaming pass and writes the
 * vector back in the same order, so an entry's position is the number that cells refer to. Plain
 * entries hold decoded text alone and are escaped anew on output; the others also hold their inner
 * XML, which goes out byte for byte and is parsed into runs only when richText asks for them. add
 * finds an existing plain entry through a hash built on first use. addRaw and addRich append
 * without consulting that hash, unless there is no XML to keep, in which case they end in add.
 * Appending sets the modified flag; loading leaves it off.
 */
#include "lib/xlsx/SharedStrings.h"

#include "lib/xlsx/SheetXml.h"
#include "lib/xlsx/XlsxError.h"
#include "lib/xlsx/XmlScanner.h"

#include <charconv>
#include <cstring>
#include <pugixml.hpp>
#include <sstream>

namespace vx::xlsx::detail {
namespace {

QString textOf(const pugi::xml_node& t) {
    return decodeXString(QString::fromUtf8(t.child_value()));
}

// text() and rawXml() return references, so a bad index needs an object that outlives the call.
const QString kEmpty;
const QByteArray kEmptyBytes;

} // namespace

SharedStrings::SharedStrings(const QByteArray& xml) {
    auto tooLong = [] {
        return Error(
            Error::Kind::BadXml,
            QStringLiteral("Broken shared strings part: a text longer than %1 characters").arg(kMaxCellText));
    };
    // Read with the streaming tokenizer: a table of a hundred thousand strings needs no tree.
    XmlScanner sc;
    sc.setData(xml.constData(), xml.constData() + xml.size(), true);
    bool seenRoot = false, inSi = false, inT = false, inRph = false, plain = true;
    std::size_t siStart = 0;
    std::string text;
    for (;;) {
        const XmlScanner::Token tok = sc.next();
        if (tok == XmlScanner::Token::End)
            break;
        if (tok == XmlScanner::Token::StartTag) {
            const std::string_view n = sc.name();
            if (!seenRoot) {
                if (n != "sst")
                    throw Error(Error::Kind::BadXml, QStringLiteral("The shared strings part has no sst"));
                seenRoot = true;
                int count = 0;
                // The stated count only sizes the vector in advance. A missing, unreadable or
                // non-positive count, or one of 2^24 and more, is ignored and the vector simply
                // grows as entries arrive.
                const std::string_view u = sc.attribute("uniqueCount");
                if (std::from_chars(u.data(), u.data() + u.size(), count).ec == std::errc() && count > 0 &&
                    count < (1 << 24))
                    m_entries.reserve(std::size_t(count));
                continue;
            }
            if (n == "si") {
                if (inSi)
                    throw Error(Error::Kind::BadXml,
                                QStringLiteral("Broken shared strings part: nested entries"));
                if (sc.selfClosing()) {
                    m_entries.push_back(Entry{});
                    continue;
                }
                inSi = true;
                plain = true;
                text.clear();
                // The input is consumed up to the end of the si start tag here, so the bytes from
                // siStart to the start of the closing tag are the inner XML of the entry.
                siStart = sc.consumed();
            } else if (inSi) {
                // A t inside rPh is a phonetic hint: it stays out of the joined text, while the
                // stored XML keeps it.
                if (n == "t")
                    inT = !sc.selfClosing() && !inRph;
                else if (n == "rPh") {
                    inRph = !sc.selfClosing();
                    plain = false;
                } else
                    plain = false; // runs, run properties, phonetic settings
            }
        } else if (tok == XmlScanner::Token::EndTag) {
            const std::string_view n = sc.name();
            if (n == "t")
                inT = false;
            else if (n == "rPh")
                inRph = false;
            else if (n == "si" && inSi) {
                Entry e;
                e.text = decodeXString(QString::fromUtf8(text.data(), int(text.size())));
                // The cell limit applies to the decoded text. The check on Text tokens further
                // down caps the undecoded bytes while they pile up, so a huge text fails before it
                // is read whole.
                if (e.text.size() > kMaxCellText || sc.tokenStart() - siStart > kMaxStoredRichText)
                    throw tooLong();
                if (!plain)
                    e.xml = QByteArray(xml.constData() + siStart, int(sc.tokenStart() - siStart));
                m_entries.push_back(std::move(e));
                inSi = false;
            }
        } else if (tok == XmlScanner::Token::Text && inT) {
            if (sc.textIsCData())
                text.append(sc.rawText());
            else
                unescapeAppend(sc.rawText(), text);
            if (text.size() > kMaxStoredCellText)
                throw tooLong();
        }
    }
    if (!seenRoot || inSi)
        throw Error(Error::Kind::BadXml, QStringLiteral("Broken shared strings part"));
}

// Maps each plain text to its first position: for the entries "a", "b", "a" the text "a" gives 0.
// Entries with XML are left out, so add never hands a formatted entry to a caller who asked for
// plain text.
void SharedStrings::ensureIndex() {
    if (m_indexed)
        return;
    m_indexed = true;
    m_plain.reserve(int(m_entries.size()));
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].xml.isEmpty() && !m_plain.contains(m_entries[i].text))
            m_plain.insert(m_entries[i].text, int(i));
    }
}

// The reference points into the vector, so it holds only until the next entry is added.
const QString& SharedStrings::text(int i) const {
    return i >= 0 && i < size() ? m_entries[std::size_t(i)].text : kEmpty;
}

bool SharedStrings::isRich(int i) const {
    return i >= 0 && i < size() && !m_entries[std::size_t(i)].xml.isEmpty();
}

const QByteArray& SharedStrings::rawXml(int i) const {
    return isRich(i) ? m_entries[std::size_t(i)].xml : kEmptyBytes;
}

RichText SharedStrings::richText(int i) const {
    RichText rt;
    if (i < 0 || i >= size())
        return rt;
    const Entry& e = m_entries[std::size_t(i)];
    if (e.xml.isEmpty()) {
        rt.runs.push_back(RichRun{e.text, {}});
        return rt;
    }
    pugi::xml_document doc;
    // The stored XML may be several sibling elements, so it needs a root to parse. Keeping
    // whitespace-only text matters because a run may be a single space between two words.
    const QByteArray wrapped = "<si>" + e.xml + "</si>";
    doc.load_buffer(wrapped.constData(), std::size_t(wrapped.size()),
                    pugi::parse_default | pugi::parse_ws_pcdata);
    for (auto c : doc.child("si").children()) {
        if (std::strcmp(c.name(), "t") == 0) {
            rt.runs.push_back(RichRun{textOf(c), {}});
        } else if (std::strcmp(c.name(), "r") == 0) {
            RichRun run{textOf(c.child("t")), {}};
            if (auto p = c.child("rPr")) {
                // The properties are kept with their own rPr tags, which lets addRich put them
                // back verbatim in front of the run's text.
                std::ostringstream os;
                p.print(os, "", pugi::format_raw | pugi::format_no_declaration);
                run.properties = QByteArray::fromStdString(os.str());
            }
            rt.runs.push_back(run);
        }
    }
    return rt;
}

int SharedStrings::add(const QString& text) {
    ensureIndex();
    if (auto it = m_plain.constFind(text); it != m_plain.constEnd())
        return it.value();
    m_entries.push_back(Entry{text, {}});
    const int idx = int(m_entries.size()) - 1;
    m_plain.insert(text, idx);
    m_modified = true;
    return idx;
}

// The new entry needs no place in the hash, since only plain entries are looked up. Equal
// formatted texts therefore get an entry each.
int SharedStrings::addRaw(const QString& text, const QByteArray& xml) {
    if (xml.isEmpty())
        return add(text);
    m_entries.push_back(Entry{text, xml});
    m_modified = true;
    return int(m_entries.size()) - 1;
}

int SharedStrings::addRich(const RichText& rich) {
    QByteArray xml;
    for (const auto& r : rich.runs) {
        xml += "<r>";
        xml += r.properties;
        xml += "<t xml:space=\"preserve\">";
        appendEscaped(xml, r.text);
        xml += "</t></r>";
    }
    if (xml.isEmpty())
        return add(QString());
    return addRaw(rich.toPlainText(), xml);
}

QByteArray SharedStrings::toXml() const {
    QByteArray out;
    out.reserve(int(m_entries.size()) * 24 + 256);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" uniqueCount=\"";
    out += QByteArray::number(qulonglong(m_entries.size()));
    out += "\">";
    for (const Entry& e : m_entries) {
        if (!e.xml.isEmpty()) {
            out += "<si>";
            out += e.xml;
            out += "</si>";
            continue;
        }
        // Space at either end and line breaks are marked as preserved, since a reader may
        // otherwise trim them.
        const bool keepSpace = !e.text.isEmpty() && (e.text.front().isSpace() || e.text.back().isSpace() ||
                                                     e.text.contains(QLatin1Char('\n')));
        out += keepSpace ? "<si><t xml:space=\"preserve\">" : "<si><t>";
        appendEscaped(out, e.text);
        out += "</t></si>";
    }
    out += "</sst>";
    return out;
}

} // namespace vx::xlsx::detail
