#pragma once
// Base64 (RFC 4648 section 4) and base64url (section 5), encoded with padding. Decoding skips
// white space and line breaks; any other byte outside the alphabet, or data after the padding,
// throws MailError, so a damaged payload is reported rather than read as something else.
#include <QByteArray>

#include <stdexcept>

namespace vx::mail {

class MailError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// lineLength > 0: the text is broken into lines of that length, each ended by CRLF (as a mail
// body carries it); 0: one line without a line end.
QByteArray base64_encode(const QByteArray& data, int lineLength = 0);
QByteArray base64_decode(const QByteArray& text);
QByteArray base64url_encode(const QByteArray& data);
// Padding is optional here: the Gmail interface sends raw mails without it.
QByteArray base64url_decode(const QByteArray& text);

// Quoted-printable (RFC 2045 section 6.7): soft line breaks removed, "=XX" decoded; a "=" that
// starts no valid escape is kept as it stands.
QByteArray quoted_printable_decode(const QByteArray& text);

} // namespace vx::mail
