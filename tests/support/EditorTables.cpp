/*
 * Builds one table model and one sort proxy per label and keeps both in maps keyed by that label.
 * The constructor does all the building; the lookups and load() only read the maps afterwards. An
 * object made with none has empty maps and a null company list, so its lookups answer null.
 */
#include "support/EditorTables.h"

#include "gui/backend/TransMaps.h"
#include "gui/models/BasicList.h"
#include "gui/models/BasicTable.h"
#include "gui/models/SortProxyModel.h"
#include "object/models/Customer.h"
#include "object/models/InventoryItem.h"
#include "object/view/model_list/ModelList.h"

namespace editortest {

EditorTables::EditorTables(bool none) : m_owner(std::make_unique<QObject>()) {
    if (none)
        return;
    std::vector<std::pair<QString, std::pair<object::RecordKind, QString>>> kinds = {
        {QStringLiteral("contact"), {object::record_kind<object::Contact>(), QStringLiteral("contact")}},
        {QStringLiteral("company"), {object::record_kind<object::Company>(), QStringLiteral("company")}},
        {QStringLiteral("inventory"), {object::record_kind<object::InventoryItem>(), QStringLiteral("pn")}},
    };
    // The remaining labels come from trans_map(), and each must also have a key field in
    // trans_pk_map(), because at() throws on a missing label.
    for (const auto& [label, kind] : gui::backend::trans_map())
        kinds.push_back({label, {kind, gui::backend::trans_pk_map().at(label)}});
    for (const auto& [label, kind] : kinds) {
        auto* table = new gui::BasicTable({}, kind.first, kind.second, nullptr, m_owner.get());
        new object::ModelList(kind.first, table, nullptr, table);
        m_tables[label] = table;
        m_proxies[label] = new gui::SortProxyModel(table, m_owner.get());
    }
    // Must follow the loop, since it takes the company table out of m_tables.
    m_companies =
        new gui::SortProxyModel(m_tables.at(QStringLiteral("company"))->init_sibling_list(-1), m_owner.get());
}

EditorTables::~EditorTables() = default;

gui::BasicTable* EditorTables::record_table(const QString& label) const {
    auto it = m_tables.find(label);
    return it == m_tables.end() ? nullptr : it->second;
}

gui::SortProxyModel* EditorTables::record_table_proxy(const QString& label) const {
    auto it = m_proxies.find(label);
    return it == m_proxies.end() ? nullptr : it->second;
}

QAbstractItemModel* EditorTables::all_company_list() const {
    return m_companies;
}

// An unknown label, or an object made with none, makes this a no-op.
void EditorTables::load(const QString& label) const {
    if (gui::SortProxyModel* proxy = record_table_proxy(label))
        proxy->readAll(0, 100);
}

} // namespace editortest
