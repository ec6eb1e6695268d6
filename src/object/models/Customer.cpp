#include "object/models/Customer.h"

#include "lib/orm/Query.h"

#include <QDate>
#include <mutex>

namespace object {

namespace {
const orm::ModelMeta* g_company = nullptr;
const orm::ModelMeta* g_contact = nullptr;

const orm::ModelMeta& declared(const orm::ModelMeta* m, const char* name) {
    if (!m)
        throw orm::FieldError(std::string("record class not declared yet (object::init_models): ") + name);
    return *m;
}
QVariant today() {
    return QDate::currentDate();
}
} // namespace

void assign_values(orm::Record& r, const QVariantMap& values) {
    for (auto it = values.begin(); it != values.end(); ++it)
        r.set_value(it.key(), it.value());
}

Company::Company(const QVariantMap& values) : orm::Record(staticMeta()) {
    assign_values(*this, values);
}

const orm::ModelMeta& Company::staticMeta() {
    return declared(g_company, "Company");
}

void Company::declare() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_company = &orm::ModelBuilder(QStringLiteral("Company"), QStringLiteral("company"))
                         .auto_pk(QStringLiteral("id"), QStringLiteral("id"))
                         .text(QStringLiteral("_company"), QStringLiteral("company"))
                         .text(QStringLiteral("_country"), QStringLiteral("country"))
                         .text(QStringLiteral("_city"), QStringLiteral("city"))
                         .text(QStringLiteral("_address"), QStringLiteral("address"))
                         .date(QStringLiteral("_date"), QStringLiteral("date"))
                         .default_fn(today)
                         .factory([] { return std::unique_ptr<orm::Record>(new Company); })
                         .build();
    });
}

orm::QuerySet Company::contact_list() const {
    orm::QuerySet q(Contact::staticMeta());
    q.filter(QStringLiteral("_company"), pk());
    return q;
}

Contact::Contact(const QVariantMap& values) : orm::Record(staticMeta()) {
    assign_values(*this, values);
}

const orm::ModelMeta& Contact::staticMeta() {
    return declared(g_contact, "Contact");
}

void Contact::declare() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_contact = &orm::ModelBuilder(QStringLiteral("Contact"), QStringLiteral("contact"))
                         .auto_pk(QStringLiteral("id"), QStringLiteral("id"))
                         .text(QStringLiteral("_contact"), QStringLiteral("contact"))
                         .text(QStringLiteral("_email"), QStringLiteral("email"))
                         .blank()
                         .text(QStringLiteral("_phone"), QStringLiteral("phone"))
                         .blank()
                         .reference(QStringLiteral("_company"), QStringLiteral("company_id"),
                                    QStringLiteral("models.Company"), orm::OnDelete::Nothing,
                                    QStringLiteral("contact_list"))
                         .date(QStringLiteral("_date"), QStringLiteral("date"))
                         .default_fn(today)
                         .factory([] { return std::unique_ptr<orm::Record>(new Contact); })
                         .build();
    });
}

} // namespace object
