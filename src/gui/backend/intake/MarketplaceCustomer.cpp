#include "gui/backend/intake/MarketplaceCustomer.h"

#include "gui/parse/Parse.h"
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
        throw std::runtime_error(std::string("The ") + what + " cannot be stored: " + e.what());
    }
    record.save();
    view.unset_changed();
}

// The record fields whose details are empty.
QStringList blank_fields(const QMap<QString, QString>& d,
                         const std::vector<std::pair<const char*, const char*>>& map) {
    QStringList out;
    for (const auto& [key, field] : map)
        if (d.value(QString::fromLatin1(key)).isEmpty())
            out << QString::fromLatin1(field);
    return out;
}

} // namespace

// The marketplace mail's details, checked: all eight, a company name, a well-formed address.
QMap<QString, QString> marketplace_details(const Pages& pages) {
    QMap<QString, QString> d = parse::parse_partsbase_rfq_email(pages);
    static const QRegularExpression address(QStringLiteral("^[^@\\s<>\"]+@[^@\\s<>\"]+\\.[^@\\s<>\"]+$"));
    if (!address.match(d.value(QStringLiteral("email"))).hasMatch())
        throw std::invalid_argument(QStringLiteral("\"%1\" is no e-mail address")
                                        .arg(d.value(QStringLiteral("email")))
                                        .toStdString());
    if (d.value(QStringLiteral("company")).isEmpty())
        throw std::invalid_argument("The marketplace mail names no company");
    return d;
}

// The requesting company and contact, stored when new, together or not at all.
void store_marketplace_customer(const QMap<QString, QString>& d) {
    const QString name = d.value(QStringLiteral("company"));
    orm::atomic([&] {
        orm::lock_key(QStringLiteral("intake.company"), {name});
        auto companies = orm::fetch<object::Company>(
            orm::objects<object::Company>().filter(QStringLiteral("_company"), name).limit(1));
        std::unique_ptr<object::Company> company;
        if (!companies.empty()) {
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
            LOG_INFO(log(), QStringLiteral("Company created from the marketplace mail: %1").arg(name));
        }
        const QString email = d.value(QStringLiteral("email"));
        auto contacts = orm::fetch<object::Contact>(
            orm::objects<object::Contact>().filter(QStringLiteral("_email"), email).limit(1));
        if (!contacts.empty())
            return;
        object::Contact contact;
        contact.setCompany(company.get());
        contact.setContact(d.value(QStringLiteral("contact")));
        contact.setEmail(email);
        contact.setPhone(d.value(QStringLiteral("phone")));
        store(contact, blank_fields(d, {{"contact", "_contact"}, {"phone", "_phone"}}), "contact");
        LOG_INFO(log(), QStringLiteral("Contact created from the marketplace mail for %1").arg(name));
    });
}

} // namespace gui::backend::intake
