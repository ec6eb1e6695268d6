#pragma once
// New companies and contacts for the QML edit windows, and a contact's company from the list of
// all companies. The records are held here in shared ownership for the back end's whole life (QML
// never takes them over; a table they are appended to shares them); nothing is stored until the
// edit window saves the record.
#include <QModelIndex>
#include <QObject>
#include <memory>
#include <vector>

namespace object {
class Company;
class Contact;
} // namespace object

namespace gui::backend {

class Backend;

class Customer {
public:
    explicit Customer(Backend& backend);
    ~Customer();

    QObject* createNewCompany();
    QObject* createNewContact();
    // A new contact linked to the one stored company of exactly that name (none when no company,
    // or more than one, bears it).
    QObject* createNewContact(const QString& company);
    void selectContactCompany(const QModelIndex& company_index, QObject* contact_object);

    const std::vector<std::shared_ptr<object::Company>>& new_company_arr() const { return m_companies; }
    const std::vector<std::shared_ptr<object::Contact>>& new_contact_arr() const { return m_contacts; }

private:
    Backend& m_b;
    std::vector<std::shared_ptr<object::Company>> m_companies;
    std::vector<std::shared_ptr<object::Contact>> m_contacts;
    std::vector<std::unique_ptr<object::Company>> m_linked; // stored companies given to new contacts
};

} // namespace gui::backend
