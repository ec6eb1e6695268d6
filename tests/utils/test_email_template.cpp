/*
 * Pins the texts of the outgoing mails: the salutation taken from a name, the plain-text RFQ mail
 * with its randomly picked wording, the HTML quote and invoice mails, and the signature block. The
 * HTML mails end with the signature that init_signature has set, so that call has to come before
 * they are built.
 */
#include "utils/EmailTemplate.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace utils::email;

namespace {

struct SalutationCase {
    QString name;
    QString def;
    QString expected;
};

TEST(Salutation, TitleAndFirstNameFromFullNames) {
    // The title is kept as written and needs its point: "Mr John Smith" yields "Mr" as if it were
    // the first name. The name ends at the first character outside the plain letters, which makes
    // "José" into "Jos", and its letters after the first are lowered. The default is put before
    // the name, not used only in its place: "X" and "ann" give "X Ann".
    const std::vector<SalutationCase> cases{
        {"  mrs. ann smith  ", "", "mrs. Ann"},
        {"Dr.JOHN", "", "Dr. John"},
        {"MCDONALD", "", "Mcdonald"},
        {"Mr John Smith", "", "Mr"},
        {"Ms. jane", "", "Ms. Jane"},
        {"José", "", "Jos"},
        {"Anne-Marie Dupont", "", "Anne"},
        {"O'Brien", "", "O"},
        {"2pac", "", ""},
        {"", "X", "X"},
        {"ann", "X", "X Ann"},
        {"   ", "", ""},
        {"Dr.\u00a0john", "", "Dr. John"}, // a non-breaking space after the title is white space too
    };
    for (const auto& c : cases)
        EXPECT_EQ(get_salutation(c.name, c.def), c.expected) << "name '" << c.name.toStdString() << "'";
}

TEST(RfqEmail, SubjectAndEveryBodyCarryTheValuesAndEndWithTheSender) {
    EXPECT_EQ(rfq_bodies().size(), 12);
    QSet<QString> seen;
    // The wording is random, so the checks inside the loop hold for whichever one comes up. With
    // 400 draws from 12 wordings, seeing more than 6 is as good as certain.
    for (int i = 0; i < 400; ++i) {
        const auto [body, subject] = create_rfq_email("S", "P1", "D", 2);
        EXPECT_EQ(subject, "RFQ PN: P1");
        EXPECT_TRUE(body.contains("2/ea")) << body.toStdString();
        EXPECT_TRUE(body.contains("P1"));
        EXPECT_TRUE(body.contains("D"));
        EXPECT_TRUE(body.endsWith(",\n\nS")) << body.toStdString();
        EXPECT_TRUE(body.contains(" madam/sir,\n\n")) << body.toStdString();
        EXPECT_FALSE(body.contains("<"));
        seen.insert(body);
    }
    EXPECT_GT(seen.size(), 6) << "wordings are picked at random";
}

TEST(RfqEmail, FirstWordingLayout) {
    const QString first = rfq_bodies().first();
    // The placeholders run greeting, quantity, part, description, sender, which is not the
    // argument order of create_rfq_email: sender, part, description, quantity.
    EXPECT_EQ(first, "Dear {},\n\nPlease quote {}/ea PN: {}, DESC: {}.\n\nKindest regards,\n\n{}");
    const QString quantityAsText = create_rfq_email("S", "P", "D", 2.5, "Bob").first;
    EXPECT_TRUE(quantityAsText.contains("2.5/ea"));
    EXPECT_TRUE(quantityAsText.contains(" Bob,"));
}

struct TransMailCase {
    std::optional<QString> name;
    QString greeting;
};

TEST(TransEmail, QuoteAndInvoiceMailsGreetAndCloseWithTheSignature) {
    init_signature(SignatureSettings{"Ann Smith", "sales@example.com", "+1 555", "cid:logo",
                                     "https://example.com", "example.com", "1 Road & Co"});
    // A missing name, an empty one, blanks and a name without letters all fall back to
    // "Madam/Sir", so no mail opens with a bare "Dear ,".
    const std::vector<TransMailCase> cases{
        {std::nullopt, "Madam/Sir"},   {QString(""), "Madam/Sir"},   {QString("mr. bob jones"), "mr. Bob"},
        {QString("   "), "Madam/Sir"}, {QString("42"), "Madam/Sir"},
    };
    for (const auto& c : cases) {
        const QString q = create_quote_email(c.name);
        EXPECT_EQ(q, "<p>Dear " + c.greeting +
                         ",<br><br>Please find attached our quotation.<br><br>Kindest regards</p>" +
                         signature());
        const QString i = *create_email("invoice", c.name);
        EXPECT_EQ(i, "<p>Dear " + c.greeting +
                         ",<br><br>Please find attached invoice.<br><br>Kindest regards</p>" + signature());
    }
    EXPECT_EQ(*create_email("quote", QString("Ann")), create_quote_email(QString("Ann")));
    // An unknown kind gives no mail at all, and kinds are matched with their case: "Quote" is not
    // "quote".
    EXPECT_FALSE(create_email("rfq", QString("Ann")).has_value());
    EXPECT_FALSE(create_email("Quote", QString("Ann")).has_value());
}

TEST(Signature, FourBlocksWithTheSevenValuesEscaped) {
    // The name and the address hold characters that HTML would read as markup; below they have to
    // appear as "&lt;b&gt;" and "&amp;".
    const QString s = build_signature(SignatureSettings{"Ann <b>", "a@b.cc", "123", "cid:logo",
                                                        "https://x.example", "x.example", "Road & Co"});
    EXPECT_TRUE(s.startsWith("\n<div "));
    EXPECT_EQ(s.count("<div "), 4);
    EXPECT_EQ(s.count("</div>\n"), 4);
    EXPECT_TRUE(
        s.contains("<b>Sales Dept.</b> \u2014&nbsp;<b style=\"color:rgb(94,49,124)\">Ann &lt;b&gt;</b>"));
    EXPECT_TRUE(s.contains("<b>Email</b>: a@b.cc<br><b>Phone</b>:&nbsp;123<br>&nbsp;"));
    EXPECT_TRUE(s.contains("<source type=\"image/webp\" srcset=\"cid:logo\">"));
    EXPECT_TRUE(s.contains("<img src=\"cid:logo\" width=\"125\" height=\"107\" alt=\"Logo\">"));
    EXPECT_TRUE(
        s.contains("href=\"https://x.example\" target=\"_blank\" rel=\"noopener noreferrer\">x.example</a>"));
    EXPECT_TRUE(s.contains("<b>Address</b>: Road &amp; Co"));
    EXPECT_TRUE(s.contains("font-family:system-ui, sans-serif;font-size:14px;font-weight:400"));
    EXPECT_TRUE(s.contains("font-size:12px;line-height:20px"));

    // Only two of the seven keys are given; an absent one such as the phone is left empty and is
    // no error.
    QVariantMap m{{"signature_person_name", "P"}, {"logo_cid", "L"}};
    const SignatureSettings fromMap = SignatureSettings::from_map(m);
    EXPECT_EQ(fromMap.signature_person_name, "P");
    EXPECT_EQ(fromMap.logo_cid, "L");
    EXPECT_TRUE(fromMap.signature_phone.isEmpty());
}

} // namespace
