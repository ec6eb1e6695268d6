// The introduction builders of the quote mails, checked against the wording table piece by piece
// (a pattern built from the pieces in their order, free white space between them): the
// customer-mail builder with its 0.9em container, its shorter wording and its "Re: " subject, next
// to the marketplace builder it differs from; the source bodies with their transfer encodings; and
// the source mails that cannot be answered.
#include "plugin/GmailAPI.h"

#include "lib/mail/MailMessage.h"
#include "utils/EmailTemplate.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using vx::mail::MailMessage;

namespace {

// These pieces are compared character by character, so the odd "!." ending and the trailing spaces
// of kEffort and kCatalog belong to the expected wording.
const QString kThanks =
    QStringLiteral("Thank you for the opportunity to quote. Please find attached our quotation.");
const QString kQuestions = QStringLiteral(
    "Should you have any questions or need further clarification regarding our quote, do not hesitate to "
    "contact us. Our team is at your disposal to ensure all your concerns are addressed promptly and "
    "effectively!.");
const QString kEffort =
    QStringLiteral("We have made every effort to address your requirements in our offer. ");
const QString kCatalog = QStringLiteral(
    "We would like to note that while our online catalog provides a broad overview of our products, it may "
    "not encompass every item we can supply. ");
const QString kEncourage = QStringLiteral(
    "We encourage you to reach out to us directly with any further RFQs, even for items not listed online.");

// The introduction as the table lays it out: each piece literal, white space free between them.
QString intro_pattern(bool marketplace) {
    // Escaping makes the dots in "0.9em" or at a sentence's end match only a dot; unescaped, they
    // would accept any character.
    const auto lit = [](const QString& s) { return QRegularExpression::escape(s); };
    // The font size is filled in before escaping, because escaping would also put a backslash
    // before the percent sign of %1.
    QStringList pieces{
        lit(QStringLiteral("<div style=\"font-size: %1; line-height: 1.2;  max-width: 600px\">")
                .arg(marketplace ? "0.8em" : "0.9em")),
        lit("<p>Dear Valued Client,</p>"),
        lit("<p><b>" + kThanks + "</b></p>"),
    };
    // The catalog paragraph stands between the thanks and the questions, so it has to be added
    // here for the order to hold.
    if (marketplace)
        pieces << lit("<p>" + kCatalog + "<b>" + kEncourage + "</b></p>");
    // Effort and questions form a single piece: the only space between them is the one that ends
    // kEffort. The signature comes from the program itself, so this pins its place and not its
    // text.
    pieces << lit("<p style=\"font-size: 1em;\">" + (marketplace ? kEffort : QString()) + kQuestions + "</p>")
           << lit("<p>Warmest regards,</p>") << lit("<br>") << lit("<br>") << lit(utils::email::signature())
           << lit("</div>") << lit("<br>") << lit("<br>");
    if (marketplace)
        pieces << lit("<p>---------Forwarded Email---------</p>");
    // The last \s* also takes the white space after the introduction, so the matched length ends
    // at the first visible character of the source body. A case whose body began with a blank
    // would lose it in the comparison.
    return pieces.join(QStringLiteral("\\s*")) + QStringLiteral("\\s*");
}

// Headers come without a final line break; the blank line that ends them is added here. The body
// goes in untouched, so a case must already have it in its transfer encoding.
QByteArray mail(const QByteArray& headers, const QByteArray& body) {
    return headers + "\r\n\r\n" + body;
}

} // namespace

TEST(QuoteMailBuilder, CustomerMailWordingSubjectAndBodyFollowTheTable) {
    struct Case {
        const char* name;
        QByteArray source;
        // The prefix is added even to a subject that has one: "Re: RFQ 9" is expected back as "Re:
        // Re: RFQ 9". Encoded words are not decoded either.
        QString subject; // after the prefix
        QString body;    // the source body as the builder must take it
    };
    // The UTF-8 literals are split before the "e" because a hex escape would otherwise take that
    // letter as a further digit. In the quoted-printable case =C3=A9 becomes one letter and the
    // "=" at the line end vanishes together with its line break, which gives "softbreak".
    const std::vector<Case> cases{
        {"plain ASCII text", mail("Subject: RFQ 1234\r\nContent-Type: text/plain", "Please quote PN-1 x2."),
         "RFQ 1234", "Please quote PN-1 x2."},
        {"HTML keeps its own document markup",
         mail("Subject: RFQ 77\r\nContent-Type: text/html; charset=utf-8",
              "<html><body><p>Need <b>PN-7</b></p></body></html>"),
         "RFQ 77", "<html><body><p>Need <b>PN-7</b></p></body></html>"},
        {"base64 UTF-8 body decoded",
         mail("Subject: Anfrage\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: "
              "base64",
              QByteArray("Gr\xc3\xbc\xc3\x9f"
                         "e, bitte Angebot")
                  .toBase64()),
         "Anfrage",
         QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                           "e, bitte Angebot")},
        {"quoted-printable body decoded",
         mail("Subject: RFQ qp\r\nContent-Type: text/plain; charset=utf-8\r\n"
              "Content-Transfer-Encoding: quoted-printable",
              "caf=C3=A9 soft=\r\nbreak"),
         "RFQ qp", QString::fromUtf8("caf\xc3\xa9 softbreak")},
        {"encoded-word subject kept as it stands",
         mail("Subject: =?UTF-8?B?UkZRIMOE?=\r\nContent-Type: text/plain", "x"), "=?UTF-8?B?UkZRIMOE?=", "x"},
        {"no Content-Type counts as plain text", mail("Subject: Re: RFQ 9", "body"), "Re: RFQ 9", "body"},
        {"empty subject", mail("Subject:\r\nContent-Type: text/plain", "body"), "", "body"},
    };
    // The anchor rejects any text before the introduction and makes the matched length usable as
    // the offset of the source body.
    const QRegularExpression customer('^' + intro_pattern(false));
    const QRegularExpression marketplace('^' + intro_pattern(true));
    // An invalid pattern simply never matches, which would look like wrong wording in each case.
    ASSERT_TRUE(customer.isValid() && marketplace.isValid());
    for (const Case& c : cases) {
        const MailMessage m = MailMessage::parse(c.source);
        const auto [plain, html, subject] = plugin::gmail::get_email_rfq_message(m);
        EXPECT_EQ(subject, "Re: " + c.subject) << c.name;
        const QRegularExpressionMatch intro = customer.match(plain);
        // Without a match the captured length says nothing about where the body starts, so the
        // test stops here.
        ASSERT_TRUE(intro.hasMatch()) << c.name << ": the customer wording, in order\n"
                                      << plain.toStdString();
        EXPECT_EQ(plain.mid(intro.capturedLength()), c.body)
            << c.name << ": the source body follows directly";
        // The wrapper is added whatever the source holds, so the HTML case ends up with one html
        // element inside another.
        EXPECT_EQ(html, "<html><body>" + plain + "</body></html>") << c.name;
        EXPECT_FALSE(plain.contains("Forwarded Email") || plain.contains(kCatalog) || plain.contains(kEffort))
            << c.name << ": nothing of the marketplace wording";

        // The marketplace builder over the same mail: its own wording, "Fwd: ", the same body.
        const auto [mPlain, mHtml, mSubject] = plugin::gmail::get_parts_base_message(m);
        EXPECT_EQ(mSubject, "Fwd: " + c.subject) << c.name;
        const QRegularExpressionMatch mIntro = marketplace.match(mPlain);
        ASSERT_TRUE(mIntro.hasMatch()) << c.name << "\n" << mPlain.toStdString();
        EXPECT_EQ(mPlain.mid(mIntro.capturedLength()), c.body) << c.name;
        EXPECT_EQ(mHtml, "<html><body>" + mPlain + "</body></html>") << c.name;
    }
}

// Each source has one defect and is otherwise answerable: a missing Content-Type and an empty
// subject are accepted above, but a missing Subject header is not. "ab$d" has a valid base64
// length, so only the "$" is wrong.
TEST(QuoteMailBuilder, MailsWithoutOneReadableTextBodyOrSubjectAreRefused) {
    struct Case {
        const char* name;
        QByteArray source;
    };
    const std::vector<Case> cases{
        {"multipart: no single payload",
         mail("Subject: RFQ\r\nContent-Type: multipart/mixed; boundary=b", "--b\r\n\r\nx\r\n--b--\r\n")},
        {"body not UTF-8", mail("Subject: RFQ\r\nContent-Type: text/plain", "caf\xe9")},
        {"no Subject header", mail("Content-Type: text/plain", "body")},
        {"broken base64", mail("Subject: RFQ\r\nContent-Transfer-Encoding: base64", "ab$d")},
    };
    for (const Case& c : cases) {
        // Parsing stands outside the expectations: it has to accept these mails, and the refusal
        // has to come from the builders.
        const MailMessage m = MailMessage::parse(c.source);
        EXPECT_ANY_THROW(plugin::gmail::get_email_rfq_message(m)) << c.name;
        EXPECT_ANY_THROW(plugin::gmail::get_parts_base_message(m)) << c.name;
    }
}
