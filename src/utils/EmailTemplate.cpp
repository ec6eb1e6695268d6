/*
 * Builds mail texts by picking a wording at random and filling its "{}" places strictly by
 * position. RFQ mails are made in create_rfq_email, which fills body and subject and leaves both
 * as plain text. Quote and invoice mails run through shape_trans_email, which works out a
 * greeting, turns line breaks into markup and appends the signature. The signature is process-wide
 * state guarded by a mutex; mails made before init_signature has run carry one built from empty
 * values.
 */
#include "utils/EmailTemplate.h"

#include "utils/NumberText.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>

namespace utils::email {

namespace {

// Fills "{}" places in order.
QString fill(QString tmpl, const QStringList& values) {
    // Inserted values are not searched again, so a part number that itself contains "{}" cannot
    // shift the later ones. With "RFQ PN: {}" and "A1", the place is found at 8, the eight
    // characters before it and "A1" are copied, and the search resumes at 10.
    QString out;
    int from = 0;
    int used = 0;
    for (;;) {
        const int at = tmpl.indexOf(QLatin1String("{}"), from);
        // Stops when either side runs out: places without a value stay in the text as "{}", and
        // surplus values are dropped.
        if (at < 0 || used >= values.size())
            break;
        out += tmpl.mid(from, at - from);
        out += values.at(used++);
        from = at + 2;
    }
    out += tmpl.mid(from);
    return out;
}

// Puts one place in the greeting and one after the closing around those of the sentence, so a
// sentence with three places gives a template with five.
QString body(const char* greeting, const char* sentence, const char* closing) {
    return QString::fromUtf8(greeting) + QStringLiteral(" {},\n\n") + QString::fromUtf8(sentence) +
           QStringLiteral("\n\n") + QString::fromUtf8(closing) + QStringLiteral(",\n\n{}");
}

const QStringList& rfq_subjects() {
    static const QStringList s{QStringLiteral("RFQ PN: {}")};
    return s;
}
// Quote and invoice wordings hold a single place, the greeting, because shape_trans_email passes
// just one value; a second place would reach the reader as "{}".
const QStringList& quote_bodies() {
    static const QStringList s{
        QStringLiteral("Dear {},\n\nPlease find attached our quotation.\n\nKindest regards")};
    return s;
}
const QStringList& invoice_bodies() {
    static const QStringList s{
        QStringLiteral("Dear {},\n\nPlease find attached invoice.\n\nKindest regards")};
    return s;
}

// The list must not be empty, since bounded(n) yields 0 to n - 1 and at() needs a valid index. The
// returned reference points into the list, which works here because the wordings are function
// statics that live until exit.
const QString& pick(const QStringList& list) {
    return list.at(static_cast<int>(QRandomGenerator::global()->bounded(static_cast<quint32>(list.size()))));
}

QString text_of(const QVariant& v) {
    return value_text(v);
}

// Guards the two variables below, which are changed together while it is held.
QMutex g_signature_lock;
QString g_signature;
// Once set, signature() no longer builds its empty-valued default, so the text stored by
// init_signature is kept.
bool g_signature_built = false;

const char* kBlockStyle = "color:rgb(0,0,0);font-family:system-ui, sans-serif;font-size:14px;font-weight:400;"
                          "font-style:normal;text-align:start;text-transform:none;white-space:normal";
const char* kTextStyle = "font-size:12px;line-height:20px";

} // namespace

// The wordings keep the order name, quantity, part number, description, sender, because
// create_rfq_email passes its values in that order and fill matches by position alone. A reordered
// sentence would show values in the wrong places without any error.
const QStringList& rfq_bodies() {
    static const QStringList s{
        body("Dear", "Please quote {}/ea PN: {}, DESC: {}.", "Kindest regards"),
        body("Hello", "Could you please provide a quote for {}/ea of PN: {}, DESC: {}?",
             "Thanks and regards"),
        body("Dear", "We would like to request a quote for {}/ea of PN: {}, DESC: {}.", "Sincerely"),
        body("Hello", "Please provide a quote for {}/ea of PN: {}, DESC: {}.", "Best regards"),
        body("Hello",
             "Please provide price and availability for {}/ea of part number {} with description {}.",
             "Best regards"),
        body("Dear",
             "We are interested in purchasing {}/ea of PN: {}, DESC: {} and would appreciate a quote. Please "
             "provide your best price.",
             "Thank you"),
        body("Hello",
             "Could you please give us a quote for {}/ea of PN: {}, DESC: {}? We look forward to your prompt "
             "response.",
             "Best regards"),
        body("Dear",
             "We are in need of {}/ea for part number {}, and description {}. Kindly provide a competitive "
             "quote "
             "at your earliest convenience.",
             "Warm regards"),
        body("Hello",
             "Please provide us the price for {}/ea of PN: {}, DESC: {} at your earliest convenience.",
             "Thank you and regards"),
        body("Dear",
             "Our company is interested in purchasing {}/ea of PN: {}, DESC: {}. Could you please send us "
             "your "
             "quotation and lead time?",
             "Sincerely"),
        body("Dear",
             "Could you please quote us {}/ea for PN: {}, DESC: {}? We look forward to your response.",
             "Sincerely"),
        body(
            "Hello",
            "We would like to inquire about the pricing and availability of {}/ea for PN: {}, DESC: {}. Your "
            "prompt response would be greatly appreciated.",
            "Warm regards"),
    };
    return s;
}

// Values go through QVariant::toString, so a phone stored as a number still arrives as text.
SignatureSettings SignatureSettings::from_map(const QVariantMap& v) {
    SignatureSettings s;
    s.signature_person_name = v.value(QStringLiteral("signature_person_name")).toString();
    s.signature_email_address = v.value(QStringLiteral("signature_email_address")).toString();
    s.signature_phone = v.value(QStringLiteral("signature_phone")).toString();
    s.logo_cid = v.value(QStringLiteral("logo_cid")).toString();
    s.signature_website_url = v.value(QStringLiteral("signature_website_url")).toString();
    s.signature_website_text = v.value(QStringLiteral("signature_website_text")).toString();
    s.signature_postal_address = v.value(QStringLiteral("signature_postal_address")).toString();
    return s;
}

// The pieces are joined with + rather than by further arg() calls, so a "%1" inside a setting
// stays literal. Escaping covers double quotes too, which keeps a value inside the href, src or
// srcset attribute it is written to.
QString build_signature(const SignatureSettings& s) {
    const QString block = QStringLiteral("<div style=\"%1\">").arg(QLatin1String(kBlockStyle));
    const QString span = QStringLiteral("<span style=\"%1\">").arg(QLatin1String(kTextStyle));
    const QString end = QStringLiteral("</span></div>\n");
    const QString logo = s.logo_cid.toHtmlEscaped();
    QString out = QStringLiteral("\n");
    out += block + span +
           QStringLiteral("<b>Sales Dept.</b> \u2014&nbsp;<b style=\"color:rgb(94,49,124)\">") +
           s.signature_person_name.toHtmlEscaped() + QStringLiteral("</b>") + end;
    out += block + span + QStringLiteral("<b>Email</b>: ") + s.signature_email_address.toHtmlEscaped() +
           QStringLiteral("<br><b>Phone</b>:&nbsp;") + s.signature_phone.toHtmlEscaped() +
           QStringLiteral("<br>&nbsp;") + end;
    out += block + span + QStringLiteral("<picture><source type=\"image/webp\" srcset=\"") + logo +
           QStringLiteral("\"><img src=\"") + logo +
           QStringLiteral("\" width=\"125\" height=\"107\" alt=\"Logo\"></picture>") + end;
    out += block + span + QStringLiteral("<p><a style=\"color:blue\" href=\"") +
           s.signature_website_url.toHtmlEscaped() +
           QStringLiteral("\" target=\"_blank\" rel=\"noopener noreferrer\">") +
           s.signature_website_text.toHtmlEscaped() + QStringLiteral("</a><br><b>Address</b>: ") +
           s.signature_postal_address.toHtmlEscaped() + QStringLiteral("</p>") + end;
    return out;
}

// The text is built before the lock is taken, so other threads wait only for the assignment. A
// second call changes the signature of later mails; texts already made keep the old one.
void init_signature(const SignatureSettings& settings) {
    const QString built = build_signature(settings);
    QMutexLocker lock(&g_signature_lock);
    g_signature = built;
    g_signature_built = true;
}

QString signature() {
    QMutexLocker lock(&g_signature_lock);
    if (!g_signature_built) {
        g_signature = build_signature(SignatureSettings{});
        g_signature_built = true;
    }
    // Copied while the lock is still held, so a caller's text is unaffected by a later
    // init_signature.
    return g_signature;
}

// The values are inserted without HTML escaping, as both texts are plain text; using the body as
// HTML would need escaping first.
std::pair<QString, QString> create_rfq_email(const QString& sender_name, const QString& pn,
                                             const QString& desc, const QVariant& qty, const QString& name) {
    const QString b = fill(pick(rfq_bodies()), {name, text_of(qty), pn, desc, sender_name});
    const QString subject = fill(pick(rfq_subjects()), {pn});
    return {b, subject};
}

// The match is case-sensitive: "Quote" counts as an unknown kind and gives no value.
std::optional<QString> create_email(const QString& trans_type, const std::optional<QString>& name) {
    if (trans_type == QLatin1String("quote"))
        return create_quote_email(name);
    if (trans_type == QLatin1String("invoice"))
        return create_invoice_email(name);
    return std::nullopt;
}

QString create_quote_email(const std::optional<QString>& name) {
    return shape_trans_email(name, pick(quote_bodies()));
}

QString create_invoice_email(const std::optional<QString>& name) {
    return shape_trans_email(name, pick(invoice_bodies()));
}

// The template is taken as HTML and is not escaped. For the name "Mr. JOHN smith" the greeting
// becomes "Mr. John", so "Dear {}," turns into "Dear Mr. John,".
QString shape_trans_email(const std::optional<QString>& name, const QString& trans_msg_template) {
    QString greeting = QStringLiteral("Madam/Sir");
    if (name && !name->isEmpty()) {
        const QString s = get_salutation(*name);
        if (!s.isEmpty())
            greeting = s;
    }
    QString text = fill(trans_msg_template, {greeting});
    // Done before the signature is appended, so the newlines within the signature's markup do not
    // become visible breaks.
    text.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return QStringLiteral("<p>") + text + QStringLiteral("</p>") + signature();
}

// A title counts only with its full stop, in any letter case: "Mrs. ann lee" gives "Mrs. Ann",
// while "Dr Lee" has no title and gives "Dr" when the default is empty. The pattern is anchored,
// so a name starting with a digit gives the default.
QString get_salutation(const QString& full_name, const QString& default_) {
    static const QRegularExpression re(QStringLiteral("^(Mr\\.|Mrs\\.|Ms\\.|Dr\\.)?\\s*([A-Za-z]+)"),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = re.match(full_name.trimmed());
    if (!m.hasMatch())
        return default_;
    const QString title = m.capturedLength(1) > 0 ? m.captured(1) : default_;
    const QString letters = m.captured(2);
    const QString first = letters.left(1).toUpper() + letters.mid(1).toLower();
    return title.isEmpty() ? first : title + QLatin1Char(' ') + first;
}

} // namespace utils::email
