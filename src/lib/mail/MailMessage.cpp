/*
 * Cuts the bytes of a mail into header fields and a body, then answers questions about them on
 * demand. parse fills both members, and the accessors only read them. Nothing derived is cached:
 * content_type and content_type_param run parse_content_type over the stored field at each call,
 * and payload uses the resulting type before it picks a decoding.
 */
#include "lib/mail/MailMessage.h"

#include <string>

namespace vx::mail {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Splits the bytes into lines (LF, CRLF) up to the first empty line.
int header_end(const QByteArray& b, int* bodyStart) {
    int pos = 0;
    while (pos < b.size()) {
        int eol = b.indexOf('\n', pos);
        if (eol < 0) {
            *bodyStart = b.size();
            return b.size();
        }
        // The eol > pos test keeps the look-back inside the current line, and inside the buffer at
        // position 0. With "A: b\r\n\r\nxy" the first line ends at 4, the second starts at 6 and
        // ends there too, so 6 is returned and the body starts at 8.
        const int lineEnd = (eol > pos && b[eol - 1] == '\r') ? eol - 1 : eol;
        if (lineEnd == pos) { // empty line: the headers end here
            *bodyStart = eol + 1;
            return pos;
        }
        pos = eol + 1;
    }
    *bodyStart = b.size();
    return b.size();
}

// Reads one parameter value: a quoted string (backslash escapes) or a token.
QByteArray param_value(const QByteArray& s, int* i) {
    QByteArray v;
    // Leaves *i just past the closing quote, or on the ';' or the end after a token. A ';' inside
    // quotes belongs to the value.
    if (*i < s.size() && s[*i] == '"') {
        ++*i;
        while (*i < s.size() && s[*i] != '"') {
            if (s[*i] == '\\' && *i + 1 < s.size())
                ++*i;
            v.append(s[*i]);
            ++*i;
        }
        if (*i < s.size())
            ++*i; // closing quote
        return v;
    }
    while (*i < s.size() && s[*i] != ';')
        v.append(s[(*i)++]);
    return v.trimmed();
}

} // namespace

MailMessage MailMessage::parse(const QByteArray& bytes, int maxBytes) {
    if (bytes.size() > maxBytes)
        throw MailError("mail larger than " + std::to_string(maxBytes) + " bytes");
    MailMessage m;
    int bodyStart = 0;
    const int end = header_end(bytes, &bodyStart);
    const QByteArray head = bytes.left(end);
    m.m_body = bytes.mid(bodyStart);
    QByteArray current;
    // A field can only be stored once the next line shows that it is not continued, so current
    // holds it until then, and the last one needs the flush after the loop.
    auto flush = [&] {
        if (current.isEmpty())
            return;
        const int colon = current.indexOf(':');
        // A line starting with a colon has no name and is dropped too. Dropped lines do not count
        // towards the limit.
        if (colon > 0) {
            if (m.m_headers.size() >= kMaxHeaderFields)
                throw MailError("mail with more than " + std::to_string(kMaxHeaderFields) + " header fields");
            m.m_headers.append({current.left(colon).trimmed(), current.mid(colon + 1).trimmed()});
        } // a line without a colon is no field: dropped, as mail readers do
        current.clear();
    };
    for (QByteArray line : head.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        // "Subject: a" followed by " b" becomes "Subject: a b". A blank-led first line has nothing
        // to continue and starts a line of its own.
        if (!line.isEmpty() && is_blank(line[0]) && !current.isEmpty()) {
            current.append(line); // a folded continuation: the line break goes, the blank stays
            continue;
        }
        flush();
        current = line;
    }
    flush();
    return m;
}

bool MailMessage::has_header(const QByteArray& name) const {
    for (const auto& h : m_headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Gives the same empty result for an absent field and an empty one; has_header tells them apart.
QByteArray MailMessage::header(const QByteArray& name) const {
    for (const auto& h : m_headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

QByteArray parse_content_type(const QByteArray& value, HeaderList* params) {
    const int semi = value.indexOf(';');
    QByteArray type = (semi < 0 ? value : value.left(semi)).trimmed().toLower();
    if (params && semi >= 0) {
        int i = semi + 1;
        while (i < value.size()) {
            while (i < value.size() && (is_blank(value[i]) || value[i] == ';'))
                ++i;
            const int eq = value.indexOf('=', i);
            const int nextSemi = value.indexOf(';', i);
            // The '=' found belongs to a later parameter when a ';' comes first: in "text/plain;
            // flag; a=1" the word flag is skipped and a is still read.
            if (eq < 0 || (nextSemi >= 0 && nextSemi < eq)) {
                if (nextSemi < 0)
                    break;
                i = nextSemi + 1;
                continue;
            }
            const QByteArray name = value.mid(i, eq - i).trimmed().toLower();
            i = eq + 1;
            // param_value recognises a quoted string only by the byte at i, so blanks before the
            // quote must go first.
            while (i < value.size() && is_blank(value[i]))
                ++i;
            const QByteArray v = param_value(value, &i);
            if (!name.isEmpty())
                params->append({name, v});
            const int after = value.indexOf(';', i);
            if (after < 0)
                break;
            i = after + 1;
        }
    }
    // The parameters are already filled in when the type is refused here, as with "text/",
    // "/plain" or "a/b/c".
    const int slash = type.indexOf('/');
    if (slash <= 0 || slash == type.size() - 1 || type.indexOf('/', slash + 1) >= 0 || type.contains(' '))
        return {}; // not "type/subtype"
    return type;
}

QByteArray MailMessage::content_type() const {
    if (!has_header("Content-Type"))
        return "text/plain";
    // An unreadable type becomes text/plain, so is_multipart is false and payload does not refuse
    // the mail as multipart.
    const QByteArray t = parse_content_type(header("Content-Type"));
    return t.isEmpty() ? QByteArray("text/plain") : t;
}

QByteArray MailMessage::content_type_param(const QByteArray& name) const {
    HeaderList params;
    parse_content_type(header("Content-Type"), &params);
    // With a repeated parameter the first one wins.
    for (const auto& p : params)
        if (p.first == name.toLower())
            return p.second;
    return {};
}

QByteArray MailMessage::payload() const {
    if (is_multipart())
        throw MailError("the mail is multipart: it has no single payload");
    const QByteArray cte = header("Content-Transfer-Encoding").trimmed().toLower();
    if (cte == "base64")
        return base64_decode(m_body);
    if (cte == "quoted-printable")
        return quoted_printable_decode(m_body);
    // An absent or unknown encoding is no error: the body is returned as stored.
    return m_body;
}

QByteArray address_of(const QByteArray& value) {
    // The last '<' counts, so one inside a display name does no harm. Without a '>' the rest of
    // the value is taken.
    const int lt = value.lastIndexOf('<');
    if (lt >= 0) {
        const int gt = value.indexOf('>', lt);
        return value.mid(lt + 1, gt < 0 ? -1 : gt - lt - 1).trimmed();
    }
    QByteArray v = value;
    const int paren = v.indexOf('(');
    if (paren >= 0)
        v = v.left(paren);
    return v.trimmed();
}

} // namespace vx::mail
