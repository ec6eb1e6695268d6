/*
 * Makes empty company and contact objects and returns them to QML as plain QObject pointers, while
 * vectors here keep the shared owners. A contact gets its company from a name query when it is
 * created, or later from a row picked in the back end's company list. Both ways end in setCompany,
 * and a failed lookup leaves the contact unlinked instead of stopping the edit.
 */
#include "gui/backend/Customer.h"

#include "gui/backend/Backend.h"
#include "gui/backend/DBObjectManager.h"
#include "lib/orm/Query.h"
#include "logger/Logger.h"
#include "object/models/Customer.h"
#include "object/view/QmlHandOver.h"

#include <QAbstractItemModel>

namespace gui::backend {

Customer::Customer(Backend& backend) : m_b(backend) {}
// Defined here because destroying the vectors needs the full record classes, which the header only
// declares.
Customer::~Customer() = default;

QObject* Customer::createNewCompany() {
    auto c = std::make_shared<object::Company>();
    QObject* out = c.get();
    m_companies.push_back(c);
    return object::hand_to_qml(out);
}

QObject* Customer::createNewContact() {
    auto c = std::make_shared<object::Contact>();
    QObject* out = c.get();
    m_contacts.push_back(c);
    return object::hand_to_qml(out);
}

QObject* Customer::createNewContact(const QString& company) {
    auto c = std::make_shared<object::Contact>();
    try {
        // Two rows are enough to tell a unique name from an ambiguous one, however many companies
        // share it.
        auto matches = orm::fetch<object::Company>(
            orm::objects<object::Company>().filter(QStringLiteral("_company"), company).limit(2));
        if (matches.size() == 1) {
            c->setCompany(matches.front().get());
            // The contact was given a raw pointer, so the company must be kept; moving its
            // unique_ptr leaves the object at the same address.
            m_linked.push_back(std::move(matches.front()));
        } else {
            LOG_INFO(vx::log::get_logger(QStringLiteral("customer")),
                     QStringLiteral("New contact without a company: %1 companies are named \"%2\"")
                         .arg(matches.empty() ? QStringLiteral("no") : QStringLiteral("several"), company));
        }
    } catch (const std::exception& e) {
        LOG_WARNING(vx::log::get_logger(QStringLiteral("customer")),
                    QStringLiteral("New contact without a company: ") + QString::fromUtf8(e.what()));
    }
    QObject* out = c.get();
    m_contacts.push_back(c);
    return object::hand_to_qml(out);
}

void Customer::selectContactCompany(const QModelIndex& company_index, QObject* contact_object) {
    QAbstractItemModel* list = m_b.db_object_manager().all_company_list();
    auto* contact = qobject_cast<object::Contact*>(contact_object);
    if (!list || !contact || !company_index.isValid() || company_index.row() >= list->rowCount())
        return;
    // An index belongs to one model only. One from another model is rebuilt by row and column, so
    // both models must list the companies in the same order.
    const QModelIndex index = company_index.model() == list
                                  ? company_index
                                  : list->index(company_index.row(), company_index.column());
    auto* company = qobject_cast<object::Company*>(list->data(index, Qt::DisplayRole).value<QObject*>());
    if (!company)
        return;
    contact->setCompany(company);
}

} // namespace gui::backend
