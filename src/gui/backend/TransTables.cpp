/*
 * Answers the document editor's table look-ups from the database object manager: the label finds a
 * published proxy, and the record table is that proxy's source.
 */
#include "gui/backend/TransTables.h"

#include "gui/backend/DBObjectManager.h"
#include "gui/models/BasicTable.h"
#include "gui/models/SortProxyModel.h"

namespace gui::backend {

TransTables::~TransTables() = default;

namespace {

class ManagerTables final : public TransTables {
public:
    explicit ManagerTables(const DBObjectManager& manager) : m_manager(manager) {}

    BasicTable* record_table(const QString& label) const override {
        SortProxyModel* proxy = record_table_proxy(label);
        return proxy ? dynamic_cast<BasicTable*>(proxy->source()) : nullptr;
    }
    // qobject_cast turns a model of another class into null and passes null through, which
    // record_table relies on.
    SortProxyModel* record_table_proxy(const QString& label) const override {
        return qobject_cast<SortProxyModel*>(m_manager.table_proxy(label));
    }
    QAbstractItemModel* all_company_list() const override { return m_manager.all_company_list(); }

private:
    // Held by reference, so the manager must outlive these tables.
    const DBObjectManager& m_manager;
};

} // namespace

std::unique_ptr<TransTables> tables_of(const DBObjectManager& manager) {
    return std::make_unique<ManagerTables>(manager);
}

} // namespace gui::backend
