/*
 * Builds a multipart/mixed mail in memory. text_part and attachment_part produce parts whose
 * bodies are already transfer-encoded, MultipartMixed collects them with the caller's header
 * fields, and to_bytes writes it all out. Every field, of the mail and of its parts, passes
 * through header_line, which checks, encodes and folds it. Bodies are copied unchanged, so they
 * must be in their final form before attach.
 */
#include "lib/mail/MimeWriter.h"

#include <QRandomGenerator>
#include <QStringList>

#include <cstring>

namespace vx::mail {

namespace {

// Both lengths count a line without its CRLF. The first is the target for folding, the second the
// hard limit that forces an encoding.
constexpr int kFoldAt = 78;
constexpr int kMaxLine = 998;

bool is_ascii(const QString& s) {
    for (const QChar c : s)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// A token of RFC 2045: printable ASCII without blank and tspecials.
bool is_token_char(ushort c) {
    // The range test comes before the cast, which would otherwise turn a wide character such as
    // U+0141 into 'A'. It also keeps out NUL, which strchr would find at the end of the list.
    return c > 0x20 && c < 0x7F && !std::strchr("()<>@,;:\\\"/[]?=", static_cast<char>(c));
}

void check_name(const QByteArray& name) {
    bool ok = !name.isEmpty();
    for (const char c : name)
        ok = ok && c > 0x20 && c < 0x7F && c != ':';
    if (!ok)
        throw MailError("invalid header field name '" + name.toStdString() + "'");
}

void check_value(const QByteArray& name, const QString& value) {
    for (const QChar c : value)
        if (c == '\r' || c == '\n' || c == QChar(0))
            throw MailError("line break or NUL in the value of header field " + name.toStdString());
}

// Encoded words of at most 45 bytes of UTF-8 each, never splitting a character.
QStringList encoded_words(const QString& value) {
    QStringList words;
    QByteArray chunk;
    const auto flushChunk = [&] {
        // 45 bytes make 60 base64 characters, and the 12 around them give 72, within the 75 that
        // RFC 2047 allows for one encoded word.
        if (!chunk.isEmpty())
            words << QStringLiteral("=?utf-8?b?") + QString::fromLatin1(base64_encode(chunk)) +
                         QStringLiteral("?=");
        chunk.clear();
    };
    for (int i = 0; i < value.size(); ++i) {
        QString ch = value.mid(i, 1);
        // Both halves of a surrogate pair are converted together, since neither has a UTF-8 form
        // of its own; i++ steps over the second half.
        if (value[i].isHighSurrogate() && i + 1 < value.size())
            ch = value.mid(i++, 2);
        const QByteArray bytes = ch.toUtf8();
        // The chunk is closed before the character that would overfill it: at 43 bytes a 4-byte
        // character starts a new word.
        if (chunk.size() + bytes.size() > 45)
            flushChunk();
        chunk.append(bytes);
    }
    flushChunk();
    return words;
}

// Joins words with blanks, breaking before a blank so each line stays within kFoldAt.
QByteArray fold(const QByteArray& start, const QList<QByteArray>& words) {
    QByteArray out = start;
    int lineLen = out.size();
    bool first = true;
    for (const QByteArray& w : words) {
        // The first word stays beside the field name, so no line holds the name alone.
        if (first) {
            out.append(w);
            lineLen += w.size();
            first = false;
            continue;
        }
        // At length 70 a word of 8 would reach 79, so it moves to a new line, whose length is then
        // 9. The blank after the CRLF both marks the continuation and stands for the one between
        // the words.
        if (lineLen + 1 + w.size() > kFoldAt && lineLen > 0) {
            out.append("\r\n ");
            lineLen = 1;
        } else {
            out.append(' ');
            ++lineLen;
        }
        out.append(w);
        lineLen += w.size();
    }
    return out;
}

// 7bit body: every line end CRLF.
QByteArray crlf_lines(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size() + text.size() / 40);
    for (int i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // CR, LF and CRLF each become one CRLF; skipping the LF after a CR keeps a CRLF from
        // counting twice. "a\rb\r\nc\n" gives three line ends, not four.
        if (c == '\r') {
            out.append("\r\n");
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out.append("\r\n");
        } else {
            out.append(c);
        }
    }
    return out;
}

bool has_long_line(const QByteArray& text) {
    int len = 0;
    for (const char c : text) {
        // Resets at the same characters that crlf_lines treats as line ends, so the count fits the
        // lines a 7bit body will have. 998 characters pass, 999 do not.
        len = (c == '\r' || c == '\n') ? 0 : len + 1;
        if (len > kMaxLine)
            return true;
    }
    return false;
}

QPair<QByteArray, QByteArray> field(const char* name, const QByteArray& value) {
    return {QByteArray(name), value};
}

} // namespace

QByteArray header_line(const QByteArray& name, const QString& value) {
    check_name(name);
    check_value(name, value);
    const QByteArray start = name + ": ";
    // Words as they stand; separated at blanks and tabs (runs of them collapse to one blank only
    // where a line is broken, which a reader unfolds back to a blank).
    QList<QByteArray> words;
    bool encode = !is_ascii(value);
    if (!encode) {
        for (const QByteArray& w : value.toLatin1().split(' ')) {
            // One overlong word switches the whole value to encoded words. After "Subject: " (9
            // bytes) that happens from a word of 988 bytes on.
            if (w.size() + start.size() > kMaxLine - 2)
                encode = true;
            words << w;
        }
    }
    if (encode) {
        // The plain words gathered so far are dropped, because the encoded ones cover the entire
        // value, blanks included. Readers ignore the blanks between adjacent encoded words, so
        // those added by fold do not alter the text.
        words.clear();
        for (const QString& w : encoded_words(value))
            words << w.toLatin1();
    }
    return fold(start, words) + "\r\n";
}

MimePart text_part(const QString& text, const QByteArray& subtype) {
    MimePart p;
    const QByteArray ct = "text/" + subtype;
    if (is_ascii(text)) {
        const QByteArray bytes = text.toLatin1();
        p.headers.append(field("Content-Type", ct + "; charset=\"us-ascii\""));
        p.headers.append(field("MIME-Version", "1.0"));
        if (has_long_line(bytes)) {
            p.headers.append(field("Content-Transfer-Encoding", "base64"));
            p.body = base64_encode(bytes, 76);
        } else {
            p.headers.append(field("Content-Transfer-Encoding", "7bit"));
            p.body = crlf_lines(bytes);
        }
        return p;
    }
    p.headers.append(field("Content-Type", ct + "; charset=\"utf-8\""));
    p.headers.append(field("MIME-Version", "1.0"));
    p.headers.append(field("Content-Transfer-Encoding", "base64"));
    p.body = base64_encode(text.toUtf8(), 76);
    return p;
}

QByteArray attachment_disposition(const QString& filename) {
    // An empty name is no token but counts as printable, so it goes out as filename="".
    bool token = !filename.isEmpty(), printable = true;
    for (const QChar c : filename) {
        token = token && is_token_char(c.unicode());
        printable = printable && c.unicode() >= 0x20 && c.unicode() < 0x7F;
    }
    if (token)
        return "attachment; filename= " + filename.toLatin1();
    if (printable) {
        QByteArray q;
        for (const QChar c : filename) {
            if (c == '"' || c == '\\')
                q.append('\\');
            q.append(static_cast<char>(c.unicode()));
        }
        return "attachment; filename=\"" + q + "\"";
    }
    QByteArray enc;
    for (const char b : filename.toUtf8()) {
        const auto u = static_cast<unsigned char>(b);
        // The three extra exclusions have a meaning of their own in the RFC 2231 form, so they are
        // escaped as well. "é.txt" becomes %C3%A9.txt, and a line feed becomes %0A, which lets
        // such a name pass check_value. The unsigned copy keeps bytes from 0x80 up from being
        // printed as negative numbers.
        if (is_token_char(u) && u != '*' && u != '\'' && u != '%')
            enc.append(b);
        else
            enc.append('%').append(QByteArray::number(u, 16).rightJustified(2, '0').toUpper());
    }
    return "attachment; filename*=utf-8''" + enc;
}

MimePart attachment_part(const QByteArray& data, const QString& filename) {
    MimePart p;
    p.headers.append(field("Content-Type", "application/octet-stream"));
    p.headers.append(field("MIME-Version", "1.0"));
    p.headers.append(field("Content-Transfer-Encoding", "base64"));
    p.headers.append(field("Content-Disposition", attachment_disposition(filename)));
    p.body = base64_encode(data, 76);
    return p;
}

void MultipartMixed::add_header(const QByteArray& name, const QString& value) {
    // header_line repeats both checks, but testing here makes a bad field fail in the call that
    // adds it, not later in to_bytes.
    check_name(name);
    check_value(name, value);
    m_headers.append({name, value});
}

QByteArray MultipartMixed::to_bytes() const {
    QByteArray boundary;
    // Draws again until no body holds the boundary, as a reader would otherwise end a part too
    // early. The values are random, so two calls on the same object give different bytes.
    for (bool clash = true; clash;) {
        boundary = "=_vx_" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) +
                   QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        clash = false;
        for (const MimePart& p : m_parts)
            clash = clash || p.body.contains(boundary);
    }
    // The boundary needs its quotes because it contains '=', which is not a token character.
    QByteArray out =
        header_line("Content-Type", "multipart/mixed; boundary=\"" + QString::fromLatin1(boundary) + "\"");
    out += header_line("MIME-Version", "1.0");
    for (const auto& h : m_headers)
        out += header_line(h.first, h.second);
    out += "\r\n";
    for (const MimePart& p : m_parts) {
        out += "--" + boundary + "\r\n";
        for (const auto& h : p.headers)
            out += header_line(h.first, QString::fromLatin1(h.second));
        out += "\r\n";
        out += p.body;
        out += "\r\n"; // belongs to the delimiter that follows, not to the body
    }
    // The trailing "--" marks the last delimiter. It is written even when there are no parts.
    out += "--" + boundary + "--\r\n";
    return out;
}

} // namespace vx::mail
