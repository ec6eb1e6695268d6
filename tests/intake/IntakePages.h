#pragma once
// The intake tests' fixture pages (tests/fixtures/intake/) as text, and the folder a test's
// desktop works in.
#include "constants.h"
#include "gui/DialogScript.h"
#include "object/models/Customer.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace intaketest {

inline QString page(const QString& name) {
    QFile f(vxtest::fixture(QStringLiteral("intake/") + name));
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name.toStdString();
    return QString::fromUtf8(f.readAll());
}

// A stored company with one stored contact, as the Customers window stores them; null, with the
// reason reported, when either is refused.
inline std::shared_ptr<object::Contact> stored_contact(const QString& company_name,
                                                       const QString& contact_name, const QString& email) {
    object::Company company;
    company.setCompany(company_name);
    company.setCity(QStringLiteral("Springfield"));
    company.setCountry(QStringLiteral("Freedonia"));
    company.setAddress(QStringLiteral("9 Runway Road"));
    if (company.write().toInt() != int(constants::NEW)) {
        ADD_FAILURE() << "the company is not stored: " << company.getValidationMessage().toStdString();
        return nullptr;
    }
    auto contact = std::make_shared<object::Contact>();
    contact->setCompany(&company);
    contact->setContact(contact_name);
    contact->setEmail(email);
    if (contact->write().toInt() != int(constants::NEW)) {
        ADD_FAILURE() << "the contact is not stored: " << contact->getValidationMessage().toStdString();
        return nullptr;
    }
    return contact;
}

// HOME and the working folder in a temporary folder of their own (with its Downloads), and a
// dialog script that records the boxes; both as they were again at the end.
class HomeFolder {
public:
    HomeFolder() {
        qputenv("HOME", m_dir.path().toUtf8());
        QDir::setCurrent(m_dir.path());
        QDir(m_dir.path()).mkpath(QStringLiteral("Downloads"));
        gui::DialogScript::install({});
    }
    ~HomeFolder() {
        gui::DialogScript::uninstall();
        qputenv("HOME", m_oldHome);
        QDir::setCurrent(m_oldDir);
    }
    HomeFolder(const HomeFolder&) = delete;
    HomeFolder& operator=(const HomeFolder&) = delete;
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome = qgetenv("HOME");
    QString m_oldDir = QDir::currentPath();
};

} // namespace intaketest
