#include "gui/backend/intake/MarketplaceCustomer.h"

#include "constants.h"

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

bool saved(const QVariant& result) {
    return result.type() == QVariant::Int &&
           (result.toInt() == int(constants::NEW) || result.toInt() == int(constants::UPDATE));
}

} // namespace

// The marketplace mail's details, checked: all eight, a well-formed address.
QMap<QString, QString> marketplace_details(const Pages& pages) {
    QMap<QString, QString> d = parse::parse_partsbase_rfq_email(pages);
    static const QRegularExpression address(QStringLiteral("^[^@\\s<>\"]+@[^@\\s<>\"]+\\.[^@\\s<>\"]+$"));
    if (!address.match(d.value(QStringLiteral("email"))).hasMatch())
        throw std::invalid_argument(QStringLiteral("\"%1\" is no e-mail address")
                                        .arg(d.value(QStringLiteral("email")))
                                        .toStdString());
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
            const QVariant result = company->write();
            if (!saved(result))
                throw std::runtime_error(
                    ("The company cannot be stored: " + result.toString()).toStdString());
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
        const QVariant result = contact.write();
        if (!saved(result))
            throw std::runtime_error(("The contact cannot be stored: " + result.toString()).toStdString());
        LOG_INFO(log(), QStringLiteral("Contact created from the marketplace mail for %1").arg(name));
    });
}

} // namespace gui::backend::intake
