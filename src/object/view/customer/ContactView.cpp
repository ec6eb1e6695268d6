#include "object/view/customer/ContactView.h"

#include "lib/orm/Query.h"
#include "logger/Logger.h"
#include "object/models/Customer.h"

namespace object {

namespace {
vx::log::Logger& logger() {
    static vx::log::Logger& l = vx::log::get_logger(QStringLiteral("customer"));
    return l;
}
} // namespace

ContactView::ContactView() {
    connect(this, &Viewtify::has_changed_signal, this, &ContactView::text_changed);
}
ContactView::~ContactView() = default;

Company* ContactView::company() {
    try {
        const QVariant key = field(QStringLiteral("_company"));
        if (m_assigned && orm::same_value(m_assigned->pk(), key, orm::FieldType::ForeignKey))
            return m_assigned.data();
        if (orm::is_null(key))
            throw orm::DoesNotExist("Contact has no company.");
        if (m_loaded && orm::same_value(m_loaded->pk(), key, orm::FieldType::ForeignKey))
            return m_loaded.get();
        m_loaded = orm::get<Company>(orm::objects<Company>().filter(QStringLiteral("pk"), key));
        return m_loaded.get();
    } catch (const std::exception&) {
        LOG_WARNING(logger(), QStringLiteral("Company not existing yet"));
        return nullptr;
    }
}

void ContactView::set_company(Company* c) {
    set_field(QStringLiteral("_company"), c ? c->pk() : QVariant());
    m_assigned = c;
}

QObject* ContactView::company_object() {
    return company();
}

void ContactView::set_company_object(QObject* obj) {
    auto* c = qobject_cast<Company*>(obj);
    if (obj && !c)
        throw orm::FieldError(
            QStringLiteral("Cannot assign \"%1\": \"Contact._company\" must be a \"Company\" instance.")
                .arg(QString::fromLatin1(obj->metaObject()->className()))
                .toStdString());
    set_company(c);
}

void ContactView::write_company_property(QObject* obj) {
    try {
        set_company_object(obj);
    } catch (const std::exception& e) {
        LOG_WARNING(logger(), QString::fromUtf8(e.what()));
    }
}

Company& ContactView::require_company() {
    Company* c = company();
    if (!c)
        throw std::runtime_error("The contact has no company.");
    return *c;
}

QString ContactView::address() {
    return require_company().address();
}
QString ContactView::city() {
    return require_company().city();
}
QString ContactView::country() {
    return require_company().country();
}
QString ContactView::company_name() {
    return require_company().company();
}

void ContactView::clear() {
    set_contact(QString(QLatin1String("")));
    set_phone(QString(QLatin1String("")));
    set_email(QString(QLatin1String("")));
}

} // namespace object
