#pragma once
// Companies and contacts: the first record classes, each its view plus the persistent record.
#include "lib/orm/RecordClass.h"
#include "object/view/customer/CompanyView.h"
#include "object/view/customer/ContactView.h"

#include <QVariantMap>

namespace object {

// Table company: id, _company, _country, _city, _address (texts, required), _date (today).
class Company : public orm::RecordClass<Company, CompanyView> {
    Q_OBJECT
public:
    // A new company; `values` sets attributes by name ("_company", ...).
    explicit Company(const QVariantMap& values = {});
    static orm::ModelBuilder describe();

    // Its contacts (reverse relation contact_list), in no particular order.
    orm::QuerySet contact_list() const;
};

// Table contact: id, _contact (required), _email, _phone (may be empty), _company (required
// reference, refused while contacts refer to it; loaded with the contact), _date (today).
class Contact : public orm::RecordClass<Contact, ContactView> {
    Q_OBJECT
public:
    explicit Contact(const QVariantMap& values = {});
    static orm::ModelBuilder describe();
};

// How a contact that is not stored is added and made a document's `role` ("contact", "ship to"),
// as every box about such a contact says it: "add the contact in the Customers window (...), then
// choose it as the document's contact and save." (a fragment: the caller starts the sentence).
// `address_known`: the box names the address just before ("with its company and this e-mail
// address"; else "its e-mail address").
QString add_contact_steps(const QString& role, bool address_known);

// Sets attributes by name on a new record.
void assign_values(orm::Record& r, const QVariantMap& values);

} // namespace object
