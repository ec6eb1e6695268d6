// Mail reading, base64 forms, and the multipart writer, the last checked by an independent reader:
// python3's email package.
#include "lib/mail/Base64.h"
#include "lib/mail/MailMessage.h"
#include "lib/mail/MimeWriter.h"
#include "lib/text/PyJson.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace vx::mail;

// Qt's own toBase64 is the reference for the encoders, so the round trips that follow cannot pass
// on an error shared by encoder and decoder.
TEST(MimeMailBase64, RoundTripsAndRefusesDamage) {
    const QByteArray all = [] {
        QByteArray b;
        for (int i = 0; i < 256; ++i)
            b.append(static_cast<char>(i));
        return b;
    }();
    // Sizes 0 to 14 in steps of two cover the empty input and every padding length. Taking bytes
    // from both ends also brings in the digits that differ between the alphabets: n = 2 gives 00
    // 01 fe ff, which is "AAH+/w==" in the plain form and "AAH-_w==" in the URL form.
    for (int n = 0; n < 8; ++n) {
        const QByteArray d = all.left(n) + all.right(n);
        EXPECT_EQ(base64_encode(d), d.toBase64()) << n;
        // A width of 4 puts line breaks between the digit groups, so the decoder has to skip them.
        EXPECT_EQ(base64_decode(base64_encode(d, 4)), d) << n;
        EXPECT_EQ(base64url_encode(d), d.toBase64(QByteArray::Base64UrlEncoding)) << n;
        EXPECT_EQ(base64url_decode(base64url_encode(d)), d) << n;
        // The URL decoder takes its input with or without the trailing equals signs.
        EXPECT_EQ(
            base64url_decode(d.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)), d);
    }
    // 256 bytes make 344 digits, so there is more than one line, and splitting at LF leaves the CR
    // on the first.
    EXPECT_EQ(base64_encode(all, 76).split('\n').first().size(), 77) << "76 digits and the CR";
    // In order: a character outside the alphabet, a length that is no multiple of four, a lone
    // digit whose 6 bits cannot fill a byte, digits after the padding, and URL digits given to the
    // plain decoder.
    for (const char* bad : {"ab$d", "abc", "a===", "ab==cd", "-_-_"})
        EXPECT_THROW(base64_decode(bad), MailError) << bad;
    EXPECT_THROW(base64url_decode("ab+/"), MailError);
    struct Qp {
        QByteArray in, out;
    };
    // A soft break vanishes even with a blank before the line end, and so does a lone "=" at the
    // very end. Escapes that are not two hex digits stay as they are, and lower-case hex is
    // accepted.
    for (const Qp& c : std::vector<Qp>{{"caf=C3=A9", "caf\xc3\xa9"},
                                       {"soft=\r\nbreak", "softbreak"},
                                       {"soft= \nbreak", "softbreak"},
                                       {"a=ZZ=4", "a=ZZ=4"},
                                       {"end=", "end"},
                                       {"x=3d", "x="}})
        EXPECT_EQ(quoted_printable_decode(c.in), c.out) << c.in.constData();
}

TEST(MimeMailParse, HeadersContentTypeAndBodies) {
    // The subject is folded over two lines, and the line without a colon must neither end the
    // header block nor count as a field, which leaves four headers.
    const QByteArray mail = "From: \"Parts, Base\" <rfq@parts.example>\r\n"
                            "subject: Quote Request\r\n #4711\r\n"
                            "Content-Type: Text/HTML; Charset=\"utf-8\"; name=\"a \\\"b\\\".txt\"\r\n"
                            "Content-Transfer-Encoding: Base64\r\n"
                            "no colon line\r\n"
                            "\r\n"
                            "PGI+w6k8L2I+\r\n";
    const MailMessage m = MailMessage::parse(mail);
    EXPECT_EQ(m.header("SUBJECT"), "Quote Request #4711") << "unfolded, the blank kept";
    // The comma inside the quoted display name must not be taken for the end of an address.
    EXPECT_EQ(address_of(m.header("from")), "rfq@parts.example");
    // The type comes back in lower case and parameter names match in any case, while quoted values
    // lose their quotes and backslashes.
    EXPECT_EQ(m.content_type(), "text/html");
    EXPECT_EQ(m.content_type_param("CHARSET"), "utf-8");
    EXPECT_EQ(m.content_type_param("name"), "a \"b\".txt");
    EXPECT_EQ(m.payload(), "<b>\xc3\xa9</b>");
    EXPECT_EQ(m.headers().size(), 4);

    struct Case {
        const char* name;
        QByteArray mail;
        QByteArray type;
        QByteArray payload;
    };
    // A missing or unreadable content type falls back to text/plain, and a mail that ends inside
    // its headers has an empty payload rather than an error.
    const std::vector<Case> cases{
        {"no content type, LF lines", "Subject: x\n\nplain\n", "text/plain", "plain\n"},
        {"quoted-printable", "Content-Transfer-Encoding: quoted-printable\n\n=C3=A9=\nx", "text/plain",
         "\xc3\xa9x"},
        {"unreadable content type", "Content-Type: nonsense\n\nb", "text/plain", "b"},
        {"no body at all", "Subject: only", "text/plain", ""},
        {"8bit kept", "Content-Transfer-Encoding: 8bit\n\n\xff\xfe", "text/plain", "\xff\xfe"},
    };
    for (const Case& c : cases) {
        const MailMessage mm = MailMessage::parse(c.mail);
        EXPECT_EQ(mm.content_type(), c.type) << c.name;
        EXPECT_EQ(mm.payload(), c.payload) << c.name;
    }
    // Parsing and reading the payload are one expression here, so a MailError from either call
    // passes.
    EXPECT_THROW(MailMessage::parse("Content-Type: multipart/mixed; boundary=x\n\n--x\n").payload(),
                 MailError);
    // The second argument is the size limit in bytes, exceeded here by one.
    EXPECT_THROW(MailMessage::parse(QByteArray(100, 'a'), 99), MailError);
    QByteArray many;
    // The <= makes one field more than the limit allows.
    for (int i = 0; i <= kMaxHeaderFields; ++i)
        many += "X: 1\n";
    EXPECT_THROW(MailMessage::parse(many), MailError);
    for (const auto& [in, out] :
         std::vector<std::pair<QByteArray, QByteArray>>{{"Ann <ann@x.org>", "ann@x.org"},
                                                        {"ann@x.org (Ann)", "ann@x.org"},
                                                        {"  ann@x.org ", "ann@x.org"}})
        EXPECT_EQ(address_of(in), out);
}

namespace {

// What python3's email package reads from the bytes: headers in order, then per part its
// content type, charset, transfer encoding, file name and decoded payload (hex).
nlohmann::ordered_json python_reads(const QByteArray& bytes) {
    // Headers travel as a list of pairs because their order is checked, and payloads as hex
    // because JSON cannot hold arbitrary bytes. The compat32 policy leaves the folds in header
    // values, so callers pass them through unfold().
    const char* script = R"PY(
import sys, json, email, email.policy
m = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.compat32)
out = {"headers": [[k, str(v)] for k, v in m.items()], "defects": [str(d) for d in m.defects],
       "multipart": m.is_multipart(), "parts": []}
for p in (m.get_payload() if m.is_multipart() else []):
    out["parts"].append({"type": p.get_content_type(), "charset": p.get_content_charset(),
        "cte": p.get("Content-Transfer-Encoding"), "filename": p.get_filename(),
        "disposition": p.get("Content-Disposition"),
        "payload": p.get_payload(decode=True).hex(), "defects": [str(d) for d in p.defects]})
print(json.dumps(out))
)PY";
    QProcess py;
    py.start("python3", {"-c", script});
    py.write(bytes);
    // The script reads its input to the end, so without this it would wait for more until the
    // time-out below.
    py.closeWriteChannel();
    py.waitForFinished(30000);
    const QByteArray out = py.readAllStandardOutput();
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().constData();
    return vx::text::json_loads(out.toStdString());
}

// Removes just the CRLF and keeps the blank after it, so "a\r\n b" becomes "a b".
std::string unfold(std::string s) {
    for (auto pos = s.find("\r\n"); pos != std::string::npos; pos = s.find("\r\n"))
        s.erase(pos, 2);
    return s;
}

std::string hex(const QByteArray& b) {
    return b.toHex().toStdString();
}

} // namespace

TEST(MimeMailWrite, PythonReadsHeadersInOrderPartsCharsetsAndFileNames) {
    // The charset, cte and disposition are what the writer must put in the headers; pyFilename is
    // the name python decodes from the disposition.
    struct Case {
        const char* name;
        QString text;
        QByteArray subtype;
        QString filename;
        const char* charset;
        const char* cte;
        std::string disposition;
        std::string pyFilename;
    };
    // The text decides charset and encoding: ASCII goes as 7bit unless a line is too long,
    // anything else as UTF-8 in base64. The file name decides its own form: bare for a plain
    // token, quoted for blanks, quotes and backslashes, percent-encoded for non-ASCII or line
    // breaks.
    const std::vector<Case> cases{
        {"ascii html, token name", "<p>Hi</p>\nline", "html", "QT-7.pdf", "us-ascii", "7bit",
         "attachment; filename= QT-7.pdf", "QT-7.pdf"},
        {"utf-8 text, blanks in the name", QString::fromUtf8("Pr\xc3\xa9vu \xe2\x82\xac"), "plain",
         "QT 7 final.pdf", "utf-8", "base64", "attachment; filename=\"QT 7 final.pdf\"", "QT 7 final.pdf"},
        {"non-ascii name", "x", "plain", QString::fromUtf8("Angebot-\xc3\xa4.pdf"), "us-ascii", "7bit",
         "attachment; filename*=utf-8''Angebot-%C3%A4.pdf", "Angebot-\xc3\xa4.pdf"},
        {"quote and backslash", "x", "plain", "a\"b\\c.pdf", "us-ascii", "7bit",
         "attachment; filename=\"a\\\"b\\\\c.pdf\"", "a\"b\\c.pdf"},
        {"a line break in a name cannot break the header", "x", "plain", "evil\r\nBcc: x@y.z.pdf", "us-ascii",
         "7bit", "attachment; filename*=utf-8''evil%0D%0ABcc%3A%20x%40y.z.pdf", "evil\r\nBcc: x@y.z.pdf"},
        {"ascii with a line over 998 bytes", QString(1200, 'a'), "plain", "f.pdf", "us-ascii", "base64",
         "attachment; filename= f.pdf", "f.pdf"},
    };
    // The explicit length is needed because the data holds a zero byte, at which a plain C string
    // would end; 20 also takes in the literal's closing zero.
    const QByteArray pdf("%PDF-1.4\n\x00\x01\xff binary", 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MultipartMixed mail;
        // At 86 characters plus the field name this passes the usual 78 columns, and its blanks
        // give the writer places to fold.
        const QString longSubject =
            QStringLiteral("Fwd: Quote Request #4711 ") + QString(30, 'w') + " " + QString(30, 'v');
        mail.add_header("to", "ann@x.org");
        mail.add_header("subject", longSubject);
        mail.add_header("In-Reply-To", "18c0ffee");
        mail.add_header("References", "18c0ffee");
        mail.attach(text_part(c.text, c.subtype));
        mail.attach(attachment_part(pdf, c.filename));
        const QByteArray bytes = mail.to_bytes();
        // Splitting at LF leaves the CR on each line, hence 999 for a limit of 998.
        for (const QByteArray& line : bytes.split('\n'))
            EXPECT_LE(line.size(), 999) << "no line over the limit";
        // Once every CRLF pair is taken out, a CR or LF still present stood alone. The copy is
        // needed because replace() changes its object.
        EXPECT_FALSE(QByteArray(bytes).replace("\r\n", "").contains('\n')) << "no bare LF";
        EXPECT_FALSE(QByteArray(bytes).replace("\r\n", "").contains('\r')) << "no bare CR";
        const auto py = python_reads(bytes);
        std::vector<std::string> names;
        for (const auto& h : py["headers"])
            names.push_back(h[0]);
        // The writer's own two headers come first, then the added ones in call order with their
        // names' case kept. The subject is therefore at index 3 below.
        EXPECT_EQ(names, (std::vector<std::string>{"Content-Type", "MIME-Version", "to", "subject",
                                                   "In-Reply-To", "References"}));
        EXPECT_EQ(unfold(py["headers"][3][1]), longSubject.toStdString()) << "folded at blanks, unfolds back";
        EXPECT_TRUE(py["defects"].empty());
        // Fatal, unlike the checks around it, because both parts are indexed next.
        ASSERT_EQ(py["parts"].size(), 2u);
        const auto& first = py["parts"][0];
        EXPECT_EQ(first["type"], "text/" + c.subtype.toStdString());
        EXPECT_EQ(first["charset"], c.charset);
        EXPECT_EQ(first["cte"], c.cte);
        // 7bit text is sent with CRLF line ends, so "\nline" comes back as "\r\nline"; base64
        // carries the original bytes.
        QByteArray expectText = c.text.toUtf8();
        if (std::string(c.cte) == "7bit")
            expectText = expectText.replace("\n", "\r\n");
        EXPECT_EQ(first["payload"], hex(expectText));
        const auto& second = py["parts"][1];
        EXPECT_EQ(second["type"], "application/octet-stream");
        EXPECT_EQ(second["cte"], "base64");
        EXPECT_EQ(second["payload"], hex(pdf)) << "the file's bytes unchanged";
        EXPECT_EQ(unfold(second["disposition"]), c.disposition);
        EXPECT_EQ(second["filename"], c.pyFilename);
    }
}

TEST(MimeMailWrite, ValuesThatWouldBreakTheHeadersAreRefused) {
    // A lone CR or LF is refused just like the pair. The zero character is built from a QChar
    // because a C string would end at it.
    for (const QString& v :
         {QString("a\r\nBcc: x@y.z"), QString("a\nb"), QString("a\rb"), QString(QChar(0))}) {
        MultipartMixed m;
        EXPECT_THROW(m.add_header("subject", v), MailError);
        EXPECT_THROW(header_line("subject", v), MailError);
    }
    // A blank, a colon or nothing at all cannot be a field name.
    for (const QByteArray& n : {QByteArray("Sub ject"), QByteArray("a:b"), QByteArray()})
        EXPECT_THROW(header_line(n, "x"), MailError);
    // Non-ASCII values travel as encoded words that python decodes back.
    MultipartMixed m;
    // The 60 euro signs alone take 180 bytes in UTF-8, more than the 75 characters allowed for one
    // encoded word, so python must join several to get the subject back.
    const QString subject =
        QString::fromUtf8("Fwd: Anfrage \xc3\xa4\xc3\xb6\xc3\xbc ") + QString(60, QChar(0x20AC));
    m.add_header("subject", subject);
    m.attach(text_part("x", "plain"));
    const QByteArray bytes = m.to_bytes();
    QProcess py;
    // Printing with an empty end keeps a newline out of the comparison.
    py.start("python3", {"-c", "import sys,email,email.header as h\n"
                               "m=email.message_from_bytes(sys.stdin.buffer.read())\n"
                               "print(str(h.make_header(h.decode_header(m['subject']))),end='')"});
    py.write(bytes);
    py.closeWriteChannel();
    py.waitForFinished(30000);
    EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()), subject);
}
