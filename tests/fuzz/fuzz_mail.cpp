// The mail reader and writer: every input is read as a mail (headers, Content-Type, payload);
// what it yields is written back as a multipart/mixed mail, which must parse again with the same
// headers and hold no bare CR or LF. The readers' documented refusal is MailError.
#include "fuzz/FuzzHarness.h"
#include "lib/mail/Base64.h"
#include "lib/mail/MailMessage.h"
#include "lib/mail/MimeWriter.h"

namespace {

using namespace vx::mail;

// Writes the headers and payload of a parsed mail back through MultipartMixed, then holds the
// result to three rules: line ends are CRLF pairs, the mail parses again with the expected header
// count, and base64url gives back the same bytes.
void check_written(const MailMessage& m, const QByteArray& payload) {
    MultipartMixed out;
    QList<QPair<QByteArray, QString>> kept;
    for (const auto& h : m.headers()) {
        const QString v = QString::fromUtf8(h.second);
        try {
            // add_header comes before the append, so a header it refuses with MailError never
            // enters kept, and the count compared later covers accepted headers only.
            out.add_header(h.first, v);
            kept.append({h.first, v});
        } catch (const MailError&) { // a name or value a header line cannot carry
        }
    }
    out.attach(text_part(QString::fromUtf8(payload), "plain"));
    out.attach(attachment_part(payload, QString::fromUtf8(m.header("Subject"))));
    const QByteArray bytes = out.to_bytes();
    // QByteArray::replace changes its object in place, so it works on a copy and bytes stays whole
    // for the parse below. With the pairs removed, "a\r\nb" leaves "ab", while "a\r\r\nb" leaves a
    // lone CR and fails.
    if (QByteArray(bytes).replace("\r\n", "").contains('\n') ||
        QByteArray(bytes).replace("\r\n", "").contains('\r'))
        throw vxfuzz::Failure("bare CR or LF in a written mail");
    const MailMessage back = MailMessage::parse(bytes);
    // The written mail carries two headers beyond those added here, so three accepted headers must
    // read back as five.
    if (back.content_type() != "multipart/mixed" || back.headers().size() != kept.size() + 2)
        throw vxfuzz::Failure("a written mail does not read back with its headers");
    if (base64url_decode(base64url_encode(bytes)) != bytes)
        throw vxfuzz::Failure("base64url does not round-trip");
}

void run(const QByteArray& input) {
    try {
        const MailMessage m = MailMessage::parse(input);
        (void)m.content_type();
        (void)m.content_type_param("charset");
        (void)address_of(m.header("From"));
        QByteArray payload;
        // A payload that cannot be decoded stays empty instead of ending the case, so the headers
        // still go through the write check.
        try {
            payload = m.payload();
        } catch (const MailError&) {
        }
        check_written(m, payload);
    } catch (const MailError&) {
    }
    // The decoders take the raw input even when it was refused as a mail. Each has its own try, so
    // a refusal by one does not skip the next.
    try {
        (void)base64_decode(input);
    } catch (const MailError&) {
    }
    try {
        (void)base64url_decode(input);
    } catch (const MailError&) {
    }
    (void)quoted_printable_decode(input);
}

} // namespace

vxfuzz::Driver vxfuzz::makeDriver() {
    vxfuzz::Driver d;
    d.name = "fuzz_mail";
    d.defaultCases = 3000;
    d.maxInputBytes = 16 * 1024;
    // The NUL entry is built with a length because a plain "\0" literal would convert to an empty
    // array.
    d.dictionary = {"\r\n",
                    "\n",
                    "\r",
                    ": ",
                    "\r\n ",
                    "\r\n\r\n",
                    "Content-Type: ",
                    "multipart/mixed",
                    "text/html",
                    "; charset=\"utf-8\"",
                    "; boundary=",
                    "Content-Transfer-Encoding: ",
                    "base64",
                    "quoted-printable",
                    "=\r\n",
                    "=C3=A9",
                    "=?utf-8?b?",
                    "?=",
                    "<",
                    ">",
                    "\"",
                    "\\",
                    "==",
                    "Subject: ",
                    "From: ",
                    "\xc3\xa9",
                    "\xff",
                    QByteArray(1, '\0')};
    d.builtinSeeds = [] {
        return std::vector<QByteArray>{"Subject: x\n\nbody",
                                       "Content-Type: multipart/mixed; boundary=b\n\n--b\n"};
    };
    d.run = run;
    return d;
}
