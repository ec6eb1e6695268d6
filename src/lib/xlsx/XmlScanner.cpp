/*
 * Splits a UTF-8 buffer into tags and text without copying: names, attribute values and text are
 * views into the caller's bytes, so they last only as long as that buffer. The caller hands over a
 * chunk with setData() and calls next() until it gives NeedMore or End; a tag cut by the end of
 * the chunk leaves the position at its start, so it is scanned again once more bytes are there.
 * Values come out still escaped and go through the unescape functions, then decodeXString() for
 * spreadsheet text. appendEscaped() is the way back for writing.
 */
#include "lib/xlsx/XmlScanner.h"

#include "lib/xlsx/XlsxError.h"

#include <cstring>

namespace vx::xlsx::detail {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isNameEnd(char c) {
    return isSpace(c) || c == '/' || c == '>' || c == '=';
}

// Cuts at the first colon: "x:row" gives "row", and a name without a prefix comes back whole.
std::string_view localOf(std::string_view q) {
    const auto colon = q.find(':');
    return colon == std::string_view::npos ? q : q.substr(colon + 1);
}

Error bad(const char* what) {
    return Error(Error::Kind::BadXml, QStringLiteral("Broken XML: %1").arg(QLatin1String(what)));
}

// Writes one code point as one to four bytes, the lead byte carrying the top bits and each later
// byte six more. U+20AC takes the third branch: 0xE0|0x2, 0x80|0x02, 0x80|0x2C, so E2 82 AC.
void appendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

} // namespace

void XmlScanner::setData(const char* begin, const char* end, bool final) {
    m_begin = m_pos = begin;
    m_end = end;
    m_final = final;
}

// The callers have not moved m_pos yet, so consumed() still names the start of the unfinished tag
// and the caller keeps all of it for the retry. In the last chunk there is nothing to wait for, so
// the same state is an error.
XmlScanner::Token XmlScanner::needMoreOrFail() {
    if (m_final)
        throw bad("the data ends inside a tag");
    return Token::NeedMore;
}

XmlScanner::Token XmlScanner::next() {
    // Reset on each call, since a retry after NeedMore scans the same tag from its start and would
    // otherwise add its attributes twice.
    m_attrCount = 0;
    m_selfClosing = false;
    m_cdata = false;
    if (m_pos >= m_end)
        return m_final ? Token::End : Token::NeedMore;
    m_tokenStart = std::size_t(m_pos - m_begin);
    const char* p = m_pos;
    if (*p != '<') {
        const void* lt = std::memchr(p, '<', std::size_t(m_end - p));
        if (!lt) {
            // Text that runs to the end of the data comes as it is (more may follow in another
            // Text token), cut before an entity that the data ends inside: a long text never has
            // to be held whole.
            const char* cut = m_end;
            // Looks back over at most the last 16 bytes for an '&' with no ';' after it.
            // unescapeAppend() takes no entity longer than 13 bytes, so an unfinished one fits in
            // that window. For "ab&am" the token is "ab" and the next call starts at '&'; there
            // the cut equals p, and NeedMore asks for the rest. In the last chunk the text goes
            // out uncut.
            if (!m_final) {
                for (const char* q = m_end; q > p && m_end - q < 16;) {
                    --q;
                    if (*q == ';')
                        break;
                    if (*q == '&') {
                        cut = q;
                        break;
                    }
                }
                if (cut == p)
                    return Token::NeedMore;
            }
            m_text = std::string_view(p, std::size_t(cut - p));
            m_pos = cut;
            return Token::Text;
        }
        m_text = std::string_view(p, std::size_t(static_cast<const char*>(lt) - p));
        m_pos = static_cast<const char*>(lt);
        return Token::Text;
    }
    if (m_end - p < 2)
        return needMoreOrFail();
    const char c1 = p[1];
    if (c1 == '?' || c1 == '!') {
        std::string_view rest(p, std::size_t(m_end - p));
        const char* close = nullptr;
        if (rest.substr(0, 4) == "<!--") {
            // The search starts after the four opening bytes, so the dashes of "<!--" cannot count
            // as part of the closing "-->".
            const auto e = rest.find("-->", 4);
            if (e == std::string_view::npos)
                return needMoreOrFail();
            close = p + e + 3;
        } else if (rest.substr(0, 9) == "<![CDATA[") {
            const auto e = rest.find("]]>", 9);
            if (e == std::string_view::npos)
                return needMoreOrFail();
            // The content skips the nine bytes of the opening mark. It is literal text, so a
            // caller must check textIsCData() before unescaping: "&lt;" in here means those four
            // characters.
            m_text = rest.substr(9, e - 9);
            m_cdata = true;
            m_pos = p + e + 3;
            return Token::Text;
        } else if (rest.size() < 9 && !m_final &&
                   (std::string_view("<![CDATA[").substr(0, rest.size()) == rest ||
                    std::string_view("<!--").substr(0, rest.size()) == rest)) {
            return Token::NeedMore;
        } else {
            const auto e = rest.find('>');
            if (e == std::string_view::npos)
                return needMoreOrFail();
            close = p + e + 1;
        }
        m_pos = close;
        return Token::Other;
    }
    const bool endTag = c1 == '/';
    const char* q = p + (endTag ? 2 : 1);
    const char* nameStart = q;
    while (q < m_end && !isNameEnd(*q))
        ++q;
    // A name that touches the end of the buffer may go on in the next chunk: "<ro" could become
    // "<row>". It counts as complete only when a byte that ends it has been seen.
    if (q >= m_end)
        return needMoreOrFail();
    if (q == nameStart)
        throw bad("a tag without a name");
    m_qname = std::string_view(nameStart, std::size_t(q - nameStart));
    m_name = localOf(m_qname);
    if (endTag) {
        while (q < m_end && isSpace(*q))
            ++q;
        if (q >= m_end)
            return needMoreOrFail();
        if (*q != '>')
            throw bad("a malformed end tag");
        m_pos = q + 1;
        return Token::EndTag;
    }
    // One round per attribute. Only '>' or "/>" leaves the loop with a token, and only there does
    // m_pos move.
    for (;;) {
        while (q < m_end && isSpace(*q))
            ++q;
        if (q >= m_end)
            return needMoreOrFail();
        if (*q == '>') {
            m_pos = q + 1;
            return Token::StartTag;
        }
        if (*q == '/') {
            if (q + 1 >= m_end)
                return needMoreOrFail();
            if (q[1] != '>')
                throw bad("a malformed empty tag");
            // An empty tag gives this one StartTag and no EndTag after it, so a caller that counts
            // depth must look at selfClosing().
            m_selfClosing = true;
            m_pos = q + 2;
            return Token::StartTag;
        }
        const char* an = q;
        while (q < m_end && !isNameEnd(*q))
            ++q;
        if (q >= m_end)
            return needMoreOrFail();
        if (q == an)
            throw bad("an attribute without a name");
        std::string_view aname(an, std::size_t(q - an));
        while (q < m_end && isSpace(*q))
            ++q;
        if (q >= m_end)
            return needMoreOrFail();
        if (*q != '=')
            throw bad("an attribute without a value");
        ++q;
        while (q < m_end && isSpace(*q))
            ++q;
        if (q >= m_end)
            return needMoreOrFail();
        const char quote = *q;
        if (quote != '"' && quote != '\'')
            throw bad("an unquoted attribute value");
        ++q;
        // Looks for the same quote that opened the value, so a '>' or the other kind of quote
        // inside it does not end the tag.
        const void* qe = std::memchr(q, quote, std::size_t(m_end - q));
        if (!qe)
            return needMoreOrFail();
        const char* ve = static_cast<const char*>(qe);
        // Attributes past kMaxAttrs are still checked for form but not stored, so attribute()
        // reports them as not found.
        if (m_attrCount < kMaxAttrs)
            m_attrs[m_attrCount++] = Attr{localOf(aname), std::string_view(q, std::size_t(ve - q))};
        q = ve + 1;
        // Rejects a="1"b="2". At the end of the buffer the test is skipped, and the next round
        // returns NeedMore or fails.
        if (q < m_end && !isSpace(*q) && *q != '/' && *q != '>')
            throw bad("attributes without a space between them");
    }
}

// The first match in tag order wins. Prefixes are gone by now, so id and r:id answer to the same
// name. An empty value and a missing attribute both return an empty view; only found tells them
// apart.
std::string_view XmlScanner::attribute(std::string_view localName, bool* found) const {
    for (int i = 0; i < m_attrCount; ++i) {
        if (m_attrs[i].local == localName) {
            if (found)
                *found = true;
            return m_attrs[i].value;
        }
    }
    if (found)
        *found = false;
    return {};
}

// Goes through the input once and never looks at its own output, so "&amp;lt;" becomes "&lt;" and
// not "<". When it throws, the text before the bad entity is already in out.
void unescapeAppend(std::string_view raw, std::string& out) {
    std::size_t i = 0;
    while (i < raw.size()) {
        const auto amp = raw.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(raw.substr(i));
            return;
        }
        out.append(raw.substr(i, amp - i));
        const auto semi = raw.find(';', amp);
        // The longest plain reference, "&#x10FFFF;", has its ';' 9 bytes after the '&', which
        // leaves room for three leading zeros.
        if (semi == std::string_view::npos || semi - amp > 12)
            throw bad("an unterminated entity");
        const std::string_view ent = raw.substr(amp + 1, semi - amp - 1);
        if (ent == "amp")
            out += '&';
        else if (ent == "lt")
            out += '<';
        else if (ent == "gt")
            out += '>';
        else if (ent == "quot")
            out += '"';
        else if (ent == "apos")
            out += '\'';
        else if (ent.size() >= 2 && ent[0] == '#') {
            unsigned long cp = 0;
            const bool hex = ent[1] == 'x' || ent[1] == 'X';
            std::size_t k = hex ? 2 : 1;
            if (k >= ent.size())
                throw bad("an empty character reference");
            for (; k < ent.size(); ++k) {
                const char c = ent[k];
                int d;
                if (c >= '0' && c <= '9')
                    d = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    d = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F')
                    d = c - 'A' + 10;
                else
                    throw bad("a malformed character reference");
                cp = cp * (hex ? 16 : 10) + unsigned(d);
                // Tested after each digit, so cp is at most 0x10FFFF before the next
                // multiplication and cannot overflow, however many digits follow.
                if (cp > 0x10FFFF)
                    throw bad("a character reference out of range");
            }
            appendUtf8(out, cp);
        } else {
            throw bad("an unknown entity");
        }
        i = semi + 1;
    }
}

std::string unescape(std::string_view raw) {
    std::string out;
    // Enough for the whole result: a reference takes at least four bytes and decodes to at most
    // four.
    out.reserve(raw.size());
    unescapeAppend(raw, out);
    return out;
}

QString unescapeToQString(std::string_view raw) {
    if (raw.find('&') == std::string_view::npos)
        return QString::fromUtf8(raw.data(), int(raw.size()));
    const std::string s = unescape(raw);
    return QString::fromUtf8(s.data(), int(s.size()));
}

// Each match is seven characters and yields one UTF-16 unit: "_x000A_" becomes a line feed.
// Scanning goes on behind the match, so "_x005F_x000A_" gives "_" and then the plain text
// "x000A_".
QString decodeXString(const QString& s) {
    if (!s.contains(QLatin1String("_x")))
        return s;
    QString out;
    out.reserve(s.size());
    int i = 0;
    while (i < s.size()) {
        if (s[i] == u'_' && i + 6 < s.size() && s[i + 1] == u'x' && s[i + 6] == u'_') {
            bool ok = false;
            const uint v = QStringView(s).mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(char16_t(v));
                i += 7;
                continue;
            }
        }
        out += s[i++];
    }
    return out;
}

// Bytes that need no change are collected as the run from start to i and appended in one piece
// when a replacement comes up, or at the end.
void appendEscaped(QByteArray& out, std::string_view s) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Unsigned, so that the bytes of multi-byte UTF-8 characters, 0x80 and up, do not look
        // like control characters in the test against 0x20.
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const char* rep = nullptr;
        char buf[8];
        switch (c) {
        case '&':
            rep = "&amp;";
            break;
        case '<':
            rep = "&lt;";
            break;
        case '>':
            rep = "&gt;";
            break;
        case '"':
            rep = "&quot;";
            break;
        default:
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                // The result, such as "_x0001_", is seven characters and fills buf exactly with
                // its terminating zero.
                std::snprintf(buf, sizeof buf, "_x%04X_", unsigned(c));
                rep = buf;
            } else if (c == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
                rep = "_x005F_"; // a literal "_xHHHH_" must not read back as an escape
            }
        }
        if (rep) {
            out.append(s.data() + start, int(i - start));
            out.append(rep);
            start = i + 1;
        }
    }
    out.append(s.data() + start, int(s.size() - start));
}

void appendEscaped(QByteArray& out, const QString& text) {
    const QByteArray u = text.toUtf8();
    appendEscaped(out, std::string_view(u.constData(), std::size_t(u.size())));
}

QByteArray escaped(const QString& text) {
    QByteArray out;
    appendEscaped(out, text);
    return out;
}

} // namespace vx::xlsx::detail
