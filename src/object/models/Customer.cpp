/*
 * Defines the company and contact records, with helpers that fill them and tell users how to add a
 * contact. Both constructors hand their map to assign_values, which sets attributes by name and
 * stores nothing. A contact points to its company through `_company`, and Company::contact_list
 * follows that reference backwards with a query.
 */
#include "object/models/Customer.h"

#include "object/models/Today.h"

#include <QDate>

namespace object {

namespace {
// Wraps today() as a function for default_fn, so the date is taken when the default is asked for,
// not when the class is described.
QVariant today_value() {
    return today();
}
} // namespace

QString add_contact_steps(const QString& role, bool address_known) {
    // Both texts go into one arg() call, which fills the places in a single pass, so a percent
    // sign inside `role` is not taken for a marker.
    return QStringLiteral("add the contact in the Customers window (Customers \u25b8 New Contact, with its "
                          "company and %1), then choose it as the document's %2 and save.")
        .arg(address_known ? QStringLiteral("this e-mail address") : QStringLiteral("its e-mail address"),
             role);
}

// A QVariantMap is sorted by key, so attributes are set in alphabetical order, not in the order
// the caller wrote them.
void assign_values(orm::Record& r, const QVariantMap& values) {
    for (auto it = values.begin(); it != values.end(); ++it)
        r.set_value(it.key(), it.value());
}

Company::Company(const QVariantMap& values) {
    assign_values(*this, values);
}

orm::ModelBuilder Company::describe() {
    orm::ModelBuilder b(QStringLiteral("Company"), QStringLiteral("company"));
    b.auto_pk(QStringLiteral("id"), QStringLiteral("id"))
        .text(QStringLiteral("_company"), QStringLiteral("company"))
        .text(QStringLiteral("_country"), QStringLiteral("country"))
        .text(QStringLiteral("_city"), QStringLiteral("city"))
        .text(QStringLiteral("_address"), QStringLiteral("address"))
        .date(QStringLiteral("_date"), QStringLiteral("date"))
        .default_fn(today_value);
    return b;
}

orm::QuerySet Company::contact_list() const {
    orm::QuerySet q(Contact::staticMeta());
    q.filter(QStringLiteral("_company"), pk());
    return q;
}

Contact::Contact(const QVariantMap& values) {
    assign_values(*this, values);
}

orm::ModelBuilder Contact::describe() {
    orm::ModelBuilder b(QStringLiteral("Contact"), QStringLiteral("contact"));
    b.auto_pk(QStringLiteral("id"), QStringLiteral("id"))
        .text(QStringLiteral("_contact"), QStringLiteral("contact"))
        .text(QStringLiteral("_email"), QStringLiteral("email"))
        .blank()
        .text(QStringLiteral("_phone"), QStringLiteral("phone"))
        .blank()
        .reference(QStringLiteral("_company"), QStringLiteral("company_id"), QStringLiteral("models.Company"),
                   orm::OnDelete::Nothing, QStringLiteral("contact_list"))
        .load_with_record()
        .date(QStringLiteral("_date"), QStringLiteral("date"))
        .default_fn(today_value);
    return b;
}

} // namespace object
