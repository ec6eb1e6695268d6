#pragma once
// One received mail (RFC 5322 with MIME), read from its bytes: the header fields in their order,
// unfolded, found by name without regard to case; the Content-Type with its parameters; the body
// of a single-part mail with its transfer encoding (base64, quoted-printable, 7bit, 8bit, binary)
// undone. Input is capped in size and header count, so a hostile mail cannot grow memory without
// bound; a multipart mail is read only as far as its top-level headers.
#include "lib/mail/Base64.h"

#include <QByteArray>
#include <QList>
#include <QPair>

namespace vx::mail {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

inline constexpr int kMaxMailBytes = 32 * 1024 * 1024;
inline constexpr int kMaxHeaderFields = 2000;

class MailMessage {
public:
    // Throws MailError when the bytes exceed maxBytes or hold more than kMaxHeaderFields fields.
    static MailMessage parse(const QByteArray& bytes, int maxBytes = kMaxMailBytes);

    const HeaderList& headers() const { return m_headers; }
    bool has_header(const QByteArray& name) const;
    // The first field of that name, unfolded (line breaks of the folding removed, the blanks
    // that followed them kept), without blanks around it; empty when absent.
    QByteArray header(const QByteArray& name) const;

    // "type/subtype" in small letters; "text/plain" without (or with an unreadable) Content-Type.
    QByteArray content_type() const;
    // A parameter of the Content-Type (name without case), quotes and escapes removed; empty when absent.
    QByteArray content_type_param(const QByteArray& name) const;
    bool is_multipart() const { return content_type().startsWith("multipart/"); }

    // The body as it stands in the mail.
    const QByteArray& raw_body() const { return m_body; }
    // The body with its transfer encoding undone. Throws MailError for a multipart mail (it has no
    // single payload) and for a broken base64 body.
    QByteArray payload() const;

private:
    HeaderList m_headers;
    QByteArray m_body;
};

// The address of a From/To value without its display name: "Ann <ann@x.org>" -> "ann@x.org",
// "ann@x.org (Ann)" -> "ann@x.org"; the value trimmed when it holds no angle brackets.
QByteArray address_of(const QByteArray& value);

// Splits "type/subtype; a=1; b=\"x y\"" into the type (small letters) and its parameters
// (names in small letters, in order).
QByteArray parse_content_type(const QByteArray& value, HeaderList* params = nullptr);

} // namespace vx::mail
