#pragma once
// A stored company and contact for database tests: the company "ACME <name>" (or the name given)
// in Berlin, the contact <name> with the e-mail <name>@acme.de. The contact's name is what links
// documents to it.
#include "object/models/Customer.h"

#include <QString>
#include <memory>

namespace vxtest {

inline std::shared_ptr<object::Contact> stored_contact(const QString& name = QStringLiteral("Ann"),
                                                       const QString& company = {}) {
    object::Company c;
    c.setCompany(company.isEmpty() ? QStringLiteral("ACME ") + name : company);
    c.setCountry(QStringLiteral("DE"));
    c.setCity(QStringLiteral("Berlin"));
    c.setAddress(QStringLiteral("Street 1"));
    c.save();
    auto contact = std::make_shared<object::Contact>();
    contact->setContact(name);
    contact->setEmail(name.toLower() + QStringLiteral("@acme.de"));
    contact->setPhone(QStringLiteral("1"));
    contact->set_value(QStringLiteral("_company"), c.pk());
    contact->save();
    return contact;
}

} // namespace vxtest
