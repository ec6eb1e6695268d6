/*
 * Turns a marketplace mail's details into a company and a contact, then into sentences on what the
 * mail lacked. store_marketplace_customer does its lookups and saves inside one orm::atomic call,
 * company first because a new contact refers to it. Inside that block it also notes, under each
 * detail's label, what the lack of it left out; the sentences are put together from these notes
 * afterwards. `blank_fields` and `store` work as a pair, the first naming the fields that the
 * second's check passes over.
 */
#include "gui/backend/intake/MarketplaceCustomer.h"

#include "lib/orm/Connection.h"
#include "lib/orm/Query.h"
#include "logger/Logger.h"
#include "object/models/Customer.h"

#include <QRegularExpression>

#include <memory>
#include <stdexcept>

namespace gui::backend::intake {

namespace {

vx::log::Logger& log() {
    return vx::log::get_logger(QStringLiteral("plugin"));
}

// The record's check, leaving out the fields the mail left blank (a buyer without a phone or a
// city is still a customer), then its save; throws naming what was refused.
void store(object::Viewtify& view, const QStringList& blank, const char* what) {
    orm::Record& record = view.record();
    try {
        record.full_clean(blank);
    } catch (const orm::ValidationError& e) {
        // Only a refusal by the check is reworded; an error from save() below goes to the caller
        // as it is. Either one leaves the atomic block as an exception.
        throw std::runtime_error(std::string("The ") + what + " cannot be stored: " + e.what());
    }
    record.save();
    view.unset_changed();
}

// The record fields whose details are empty.
QStringList blank_fields(const QMap<QString, QString>& d,
                         const std::vector<std::pair<const char*, const char*>>& map) {
    // Each pair is a detail's label and its record field. A label that is absent and one with an
    // empty text count alike, since value() gives an empty string for both: no "city" in the
    // details puts "_city" on the list.
    QStringList out;
    for (const auto& [key, field] : map)
        if (d.value(QString::fromLatin1(key)).isEmpty())
            out << QString::fromLatin1(field);
    return out;
}

// A detail as the user's sentences name it.
QString detail_name(const QString& label) {
    static const QMap<QString, QString> names{{QStringLiteral("company"), QStringLiteral("company name")},
                                              {QStringLiteral("city"), QStringLiteral("city")},
                                              {QStringLiteral("country"), QStringLiteral("country")},
                                              {QStringLiteral("address"), QStringLiteral("postal address")},
                                              {QStringLiteral("contact"), QStringLiteral("contact name")},
                                              {QStringLiteral("email"), QStringLiteral("e-mail address")},
                                              {QStringLiteral("phone"), QStringLiteral("phone number")},
                                              {QStringLiteral("rfq #"), QStringLiteral("RFQ number")}};
    // A label without an entry here is shown to the user as it stands.
    return names.value(label, label);
}

} // namespace

MarketplaceMail marketplace_details(const Pages& pages) {
    return parse::parse_partsbase_rfq_email(pages);
}

QString buyer_address(const MarketplaceMail& mail) {
    // Exactly one @ and at least one dot after it, with no white space, angle brackets or quotes
    // anywhere. The anchors make the whole text count, so an address inside a longer sentence is
    // refused.
    static const QRegularExpression address(QStringLiteral("^[^@\\s<>\"]+@[^@\\s<>\"]+\\.[^@\\s<>\"]+$"));
    const QString email = mail.details.value(QStringLiteral("email")).trimmed();
    return address.match(email).hasMatch() ? email : QString();
}

QString marketplace_reference(const MarketplaceMail& mail) {
    return QStringLiteral("Partsbase RFQ #") + mail.details.value(QStringLiteral("rfq #"));
}

MarketplaceCustomer store_marketplace_customer(const MarketplaceMail& mail) {
    const QMap<QString, QString>& d = mail.details;
    // `missing` holds labels the mail does not have at all, unlike a detail shown blank, which is
    // merely empty in `details`. The sentences on city, country, address, contact and phone depend
    // on this, so a blank phone gives none.
    const auto missing = [&](const char* label) { return mail.missing.contains(QLatin1String(label)); };
    const QString name = d.value(QStringLiteral("company"));
    MarketplaceCustomer out;
    out.email = buyer_address(mail);
    QMap<QString, QString> gap; // label -> what its lack left out
    orm::atomic([&] {
        // What the block fills outside itself is reset at its start, so that a run of the block
        // never builds on the results of an earlier one.
        gap.clear();
        out.known = false;
        std::unique_ptr<object::Company> company;
        bool company_made = false;
        if (!name.isEmpty()) {
            // Must come before the lookup: if two mails with the same new name both looked first,
            // both could find nothing and both make the company.
            orm::lock_key(QStringLiteral("intake.company"), {name});
            auto companies = orm::fetch<object::Company>(
                orm::objects<object::Company>().filter(QStringLiteral("_company"), name).limit(1));
            if (!companies.empty()) {
                // A stored company is used unchanged; the mail's city, country and address do not
                // overwrite its own.
                company = std::move(companies.front());
            } else {
                company = std::make_unique<object::Company>();
                company->setCompany(name);
                company->setCity(d.value(QStringLiteral("city")));
                company->setCountry(d.value(QStringLiteral("country")));
                company->setAddress(d.value(QStringLiteral("address")));
                store(*company,
                      blank_fields(d, {{"city", "_city"}, {"country", "_country"}, {"address", "_address"}}),
                      "company");
                company_made = true;
                LOG_INFO(log(), QStringLiteral("Company created from the marketplace mail: %1").arg(name));
            }
        }
        // The search goes by address alone, whatever the company. A contact stored under a
        // different company therefore counts as known, and no second one is made below.
        if (!out.email.isEmpty())
            out.known =
                !orm::fetch<object::Contact>(
                     orm::objects<object::Contact>().filter(QStringLiteral("_email"), out.email).limit(1))
                     .empty();
        bool contact_made = false;
        if (!out.email.isEmpty() && !out.known && company) {
            object::Contact contact;
            // The company was either fetched or saved above, so the contact refers to a row that
            // exists within this transaction.
            contact.setCompany(company.get());
            contact.setContact(d.value(QStringLiteral("contact")));
            contact.setEmail(out.email);
            contact.setPhone(d.value(QStringLiteral("phone")));
            store(contact, blank_fields(d, {{"contact", "_contact"}, {"phone", "_phone"}}), "contact");
            out.known = contact_made = true;
            LOG_INFO(log(), QStringLiteral("Contact created from the marketplace mail for %1").arg(name));
        }
        // Without a name nothing is lost when the contact is already known, so no sentence is due.
        // Otherwise the text depends on the address: with one, it is the contact that could not be
        // stored; without one, the company is named as not stored.
        if (name.isEmpty() && !out.known)
            gap.insert(QStringLiteral("company"),
                       out.email.isEmpty() ? QStringLiteral("no company is stored")
                                           : QStringLiteral("the contact %1 is not stored (a contact belongs "
                                                            "to a company)")
                                                 .arg(out.email));
        // Asked only for a company made in this run, since a company found in the database is not
        // affected by what the mail lacks.
        for (const char* label : {"city", "country", "address"})
            if (company_made && missing(label))
                gap.insert(QString::fromLatin1(label),
                           QStringLiteral("the company %1 is stored without one").arg(name));
        if (out.email.isEmpty())
            gap.insert(QStringLiteral("email"),
                       company
                           ? QStringLiteral("no contact of %1 is stored (contacts are found by their "
                                            "address)")
                                 .arg(name)
                           : QStringLiteral("no contact is stored (contacts are found by their address)"));
        for (const char* label : {"contact", "phone"})
            if (contact_made && missing(label))
                gap.insert(QString::fromLatin1(label),
                           QStringLiteral("the contact %1 is stored without one").arg(out.email));
    });
    // Concerns the document's reference and no record, so it is settled outside the transaction.
    if (missing("rfq #"))
        gap.insert(QStringLiteral("rfq #"),
                   QStringLiteral("the document's customer reference is \"%1\" alone")
                       .arg(marketplace_reference(mail)));
    const QString given_email = d.value(QStringLiteral("email")).trimmed();
    // Walks the parser's labels to give the sentences their order; the map by itself would give
    // them alphabetically.
    for (const QString& label : parse::rfq_mail_labels()) {
        if (!gap.contains(label))
            continue;
        QString what = detail_name(label);
        // Tells a text that is no address from no text at all: for "call us" the sentence reads:
        // The marketplace mail has no e-mail address ("call us" is none).
        if (label == QLatin1String("email") && !given_email.isEmpty())
            what += QStringLiteral(" (\"%1\" is none)").arg(given_email);
        // Both texts go in through one arg call, so a "%1" or "%2" that came with the mail's own
        // text is not taken for a placeholder.
        out.gaps << QStringLiteral("The marketplace mail has no %1: %2.").arg(what, gap.value(label));
    }
    return out;
}

} // namespace gui::backend::intake
