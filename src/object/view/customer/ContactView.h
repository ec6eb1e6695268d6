#pragma once
// The Qt side of a contact: name, phone and e-mail as text properties and the contact's company
// as an object property, all notified by text_changed; the company's name, address, city and
// country as plain read-only accessors; clear() blanks the contact's own texts.
#include "object/view/Viewtify.h"

#include <QPointer>
#include <memory>

namespace object {

class Company;

class ContactView : public Viewtify {
    Q_OBJECT
    Q_PROPERTY(QString contact READ contact WRITE set_contact NOTIFY text_changed)
    Q_PROPERTY(QString phone READ phone WRITE set_phone NOTIFY text_changed)
    Q_PROPERTY(QString email READ email WRITE set_email NOTIFY text_changed)
    Q_PROPERTY(QObject* company READ company_object WRITE write_company_property NOTIFY text_changed)

public:
    ContactView();
    ~ContactView() override;

    QString contact() const { return text_field(QStringLiteral("_contact")); }
    void set_contact(const QString& v) { set_field(QStringLiteral("_contact"), v); }
    QString phone() const { return text_field(QStringLiteral("_phone")); }
    void set_phone(const QString& v) { set_field(QStringLiteral("_phone"), v); }
    QString email() const { return text_field(QStringLiteral("_email")); }
    void set_email(const QString& v) { set_field(QStringLiteral("_email"), v); }

    // The linked company (loaded on first use and kept while the link stays), or null with the
    // warning "Company not existing yet" when there is none or it cannot be read.
    Company* company();
    // Links the company (null unlinks). Anything but a Company throws orm::FieldError and
    // nothing changes.
    void set_company(Company* company);
    QObject* company_object();
    void set_company_object(QObject* company);
    // The property's setter (QML and setProperty): as set_company_object, but a refused value is
    // logged instead of thrown, since no exception may cross the Qt property system.
    void write_company_property(QObject* company);

    // The linked company's values; they throw std::runtime_error when there is no company.
    QString address();
    QString city();
    QString country();
    QString company_name();

    Q_INVOKABLE void clear();

signals:
    void text_changed();

protected:
    void emit_changed() override { emit text_changed(); }

private:
    Company& require_company();
    QPointer<Company> m_assigned;      // the record handed to set_company (not owned)
    std::unique_ptr<Company> m_loaded; // the record read from the database (owned)
};

} // namespace object
