#pragma once
// Writing a multipart/mixed mail: the header fields in the caller's order after Content-Type and
// MIME-Version, each folded at blanks to lines of at most 78 characters where the value allows;
// a value holding CR, LF or NUL is refused (MailError), so no value can add a header field or
// end the headers. Values outside ASCII (or with a word too long for a line) go out as RFC 2047
// encoded words. Line ends are CRLF; a 7bit body gets CRLF for every line end it holds.
#include "lib/mail/Base64.h"
#include "lib/mail/MailMessage.h"

#include <QByteArray>
#include <QString>

namespace vx::mail {

struct MimePart {
    HeaderList headers; // field names and ready values
    QByteArray body;    // encoded as its Content-Transfer-Encoding says
};

// Text as text/<subtype>: charset us-ascii with 7bit when the text is ASCII only (base64 when a
// line would pass the 998-byte limit), else charset utf-8 with base64.
MimePart text_part(const QString& text, const QByteArray& subtype);
// File bytes as application/octet-stream, base64, with attachment_disposition(filename).
MimePart attachment_part(const QByteArray& data, const QString& filename);
// "attachment; filename= NAME" for a name of token characters; a quoted name for other printable
// ASCII (blanks included); RFC 2231 (filename*=utf-8''...) for anything else.
QByteArray attachment_disposition(const QString& filename);

// "Name: value" with its CRLF, folded and encoded as above. Throws MailError for a name that is
// not a token or a value holding CR, LF or NUL.
QByteArray header_line(const QByteArray& name, const QString& value);

class MultipartMixed {
public:
    void add_header(const QByteArray& name, const QString& value);
    void attach(MimePart part) { m_parts.append(std::move(part)); }
    // The whole mail; a fresh boundary that no part's body contains.
    QByteArray to_bytes() const;

private:
    QList<QPair<QByteArray, QString>> m_headers;
    QList<MimePart> m_parts;
};

} // namespace vx::mail
