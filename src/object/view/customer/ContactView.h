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
    Q_PROPERTY(QString contact READ contact WRITE setContact NOTIFY text_changed)
    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY text_changed)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY text_changed)
    Q_PROPERTY(QObject* company READ company_object WRITE setCompany NOTIFY text_changed)

public:
    ContactView();
    ~ContactView() override;

    QString contact() const { return text_field(QStringLiteral("_contact")); }
    void setContact(const QString& v) {
        write_guarded("contact", [&] { store_and_mark("_contact", v); });
    }
    QString phone() const { return text_field(QStringLiteral("_phone")); }
    void setPhone(const QString& v) {
        write_guarded("phone", [&] { store_and_mark("_phone", v); });
    }
    QString email() const { return text_field(QStringLiteral("_email")); }
    void setEmail(const QString& v) {
        write_guarded("email", [&] { store_and_mark("_email", v); });
    }

    // The property's READ: the company held in memory for the linked key (the one set, loaded
    // with the contact or by company()), else null. Sends no query.
    QObject* company_object() const;
    // The property's WRITE: links the company (null unlinks). Anything but a Company is refused
    // with a warning on the "customer" logger; nothing changes then.
    void setCompany(QObject* company);
    // As setCompany, but a value that is no Company throws orm::FieldError (for code).
    void assign_company(QObject* company);

    // The linked company for code: the one in memory, else read from the database now (and kept
    // while the link stays); null with the warning "Company not existing yet" when there is none or
    // it cannot be read.
    Company* company();

    // The linked company's values; they throw std::runtime_error when there is no company.
    QString address();
    QString city();
    QString country();
    QString company_name();

    Q_INVOKABLE void clear();

signals:
    void text_changed();

protected:
    vx::log::Logger& view_log() const override;

private:
    Company& require_company();
    Company* held_company() const;
    QPointer<Company> m_assigned;      // the record handed to setCompany (not owned)
    std::unique_ptr<Company> m_loaded; // the record read from the database (owned)
};

} // namespace object
