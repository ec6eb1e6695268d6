#include "gui/backend/DBObjectManager.h"

#include "object/view/QmlHandOver.h"

namespace gui::backend {

const QStringList& DBObjectManager::labels() {
    static const QStringList l = {QStringLiteral("contact"),      QStringLiteral("company"),
                                  QStringLiteral("inventory"),    QStringLiteral("rfq"),
                                  QStringLiteral("quote"),        QStringLiteral("po"),
                                  QStringLiteral("opo"),          QStringLiteral("invoice"),
                                  QStringLiteral("cust_invoice"), QStringLiteral("proforma_invoice")};
    return l;
}

DBObjectManager::DBObjectManager() {
    for (const QString& label : labels()) {
        auto proxy = std::make_unique<QSortFilterProxyModel>();
        proxy->setObjectName(label);
        object::hand_to_qml(proxy.get());
        m_proxies.emplace(label, std::move(proxy));
    }
    m_allCompanyProxy = std::make_unique<QSortFilterProxyModel>();
    m_allCompanyProxy->setObjectName(QStringLiteral("all_company"));
    object::hand_to_qml(m_allCompanyProxy.get());
    m_allCompanies = m_allCompanyProxy.get();
}

DBObjectManager::~DBObjectManager() = default;

QSortFilterProxyModel* DBObjectManager::table_proxy(const QString& label) const {
    auto it = m_proxies.find(label);
    return it == m_proxies.end() ? nullptr : it->second.get();
}

} // namespace gui::backend
