#pragma once
// Texts of the outgoing business mails: the plain-text RFQ to a supplier (subject and body), and
// the HTML body that goes with an issued quote or invoice, closed by the company's HTML signature.
// Every kind of text has a list of wordings; each call picks one uniformly at random. Nothing is
// sent from here.
#include <QString>
#include <QVariant>
#include <optional>
#include <utility>

namespace utils::email {

// The seven deployment values the signature is made of.
struct SignatureSettings {
    QString signature_person_name;
    QString signature_email_address;
    QString signature_phone;
    QString logo_cid;
    QString signature_website_url;
    QString signature_website_text;
    QString signature_postal_address;

    // Reads the values from a settings mapping by their key names (missing keys stay empty).
    static SignatureSettings from_map(const QVariantMap& values);
};

// The HTML signature fragment for these values. The values are HTML-escaped, so a name such as
// "Smith & Sons" cannot break the markup.
QString build_signature(const SignatureSettings& settings);
// Builds the process-wide signature once at start; later mails use it. Thread-safe.
void init_signature(const SignatureSettings& settings);
// The process-wide signature (built from empty values until init_signature runs).
QString signature();

// (body, subject). The RFQ body is plain text closed by the sender name. Values are inserted as
// their text form (a quantity of 2 as "2").
std::pair<QString, QString> create_rfq_email(const QString& sender_name, const QString& pn,
                                             const QString& desc, const QVariant& qty,
                                             const QString& name = QStringLiteral("madam/sir"));

// The HTML mail text for "quote" or "invoice" (exact text); no value for any other kind.
std::optional<QString> create_email(const QString& trans_type, const std::optional<QString>& name);
QString create_quote_email(const std::optional<QString>& name);
QString create_invoice_email(const std::optional<QString>& name);
// "<p>" + template filled with the greeting, line breaks as "<br>", + "</p>" + signature.
// The greeting is "Madam/Sir" when no name is given, or when the name yields no salutation.
QString shape_trans_email(const std::optional<QString>& name, const QString& trans_msg_template);

// "Mrs. Ann" style salutation of a full name: optional title (Mr., Mrs., Ms., Dr. as typed), then
// the first run of ASCII letters capitalised. `default_` when nothing matches; it also stands
// for the title when there is none (an empty default gives the first name alone).
QString get_salutation(const QString& full_name, const QString& default_ = {});

// The wordings (for tests and for callers that want to show them).
const QStringList& rfq_bodies();

} // namespace utils::email
