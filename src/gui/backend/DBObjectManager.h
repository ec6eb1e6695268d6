#pragma once
// The table models the back end publishes. Until the database object manager is built, each is an
// empty sort/filter proxy named after its record kind (objectName), so that QML binds to the
// objects it will keep binding to; the manager replaces what they show, not the objects.
#include <QSortFilterProxyModel>
#include <QString>
#include <map>
#include <memory>

namespace gui::backend {

class DBObjectManager {
public:
    DBObjectManager();
    ~DBObjectManager();

    // The labels with a table: contact, company, inventory and the seven document kinds.
    static const QStringList& labels();
    // "<label>_table_proxy" of a label (null for an unknown one).
    QSortFilterProxyModel* table_proxy(const QString& label) const;
    // The list of all companies (context property allCompaniesList).
    QAbstractItemModel* all_company_list() const { return m_allCompanies; }
    // Tests and the manager: the model that stands for the list of all companies.
    void set_all_company_list(QAbstractItemModel* model) { m_allCompanies = model; }

private:
    std::map<QString, std::unique_ptr<QSortFilterProxyModel>> m_proxies;
    std::unique_ptr<QSortFilterProxyModel> m_allCompanyProxy;
    QAbstractItemModel* m_allCompanies = nullptr;
};

} // namespace gui::backend
