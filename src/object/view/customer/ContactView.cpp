/*
 * Resolves the contact's company from its stored key and offers the company's texts as the
 * contact's own. held_company looks only at companies already in memory; company() falls back to a
 * query and keeps the result in m_loaded for later calls. The text getters go through
 * require_company, which turns a missing company into an exception.
 */
#include "object/view/customer/ContactView.h"

#include "lib/orm/Query.h"
#include "logger/Logger.h"
#include "object/models/Customer.h"
#include "object/view/QmlHandOver.h"

namespace object {

ContactView::ContactView() {
    connect(this, &Viewtify::has_changed_signal, this, &ContactView::text_changed);
}
ContactView::~ContactView() = default;

vx::log::Logger& ContactView::view_log() const {
    static vx::log::Logger& l = vx::log::get_logger(QStringLiteral("customer"));
    return l;
}

Company* ContactView::held_company() const {
    const QVariant key = field(QStringLiteral("_company"));
    if (orm::is_null(key))
        return nullptr;
    // Compares with the current key, so a company kept from an earlier link is passed over: once
    // the key goes from 3 to 5, a held company 3 no longer matches.
    auto holds = [&](const Company* c) {
        return c && orm::same_value(c->pk(), key, orm::FieldType::ForeignKey);
    };
    if (holds(m_assigned.data()))
        return m_assigned.data();
    if (holds(m_loaded.get()))
        return m_loaded.get();
    // Loaded with the contact (the reference is loaded with the record, or by a list's prefetch).
    return dynamic_cast<Company*>(record().attached(QStringLiteral("_company")));
}

QObject* ContactView::company_object() const {
    // Runs no query of its own, unlike company(), so it can be null while a key is set.
    return held_company();
}

Company* ContactView::company() {
    try {
        if (Company* held = held_company())
            return held;
        const QVariant key = field(QStringLiteral("_company"));
        // Caught below, so a contact without a company and a failed query both end as a warning
        // and null.
        if (orm::is_null(key))
            throw orm::DoesNotExist("Contact has no company.");
        m_loaded = orm::get<Company>(Company::objects().filter(QStringLiteral("pk"), key));
        hand_to_qml(m_loaded.get());
        return m_loaded.get();
    } catch (const std::exception&) {
        LOG_WARNING(view_log(), QStringLiteral("Company not existing yet"));
        return nullptr;
    }
}

void ContactView::assign_company(QObject* obj) {
    // A wrong type throws before anything is changed; null passes and clears the link.
    auto* c = qobject_cast<Company*>(obj);
    if (obj && !c)
        throw orm::FieldError(
            QStringLiteral("Cannot assign \"%1\": \"Contact._company\" must be a \"Company\" instance.")
                .arg(QString::fromLatin1(obj->metaObject()->className()))
                .toStdString());
    // Held before the change is signalled, so that a QML binding re-reading it sees the new one.
    m_assigned = c;
    store_and_mark(QStringLiteral("_company"), c ? c->pk() : QVariant());
}

void ContactView::setCompany(QObject* obj) {
    write_guarded("company", [&] { assign_company(obj); });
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

// Leaves the company link as it is.
void ContactView::clear() {
    setContact(QString(QLatin1String("")));
    setPhone(QString(QLatin1String("")));
    setEmail(QString(QLatin1String("")));
}

} // namespace object
