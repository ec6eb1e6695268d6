#pragma once
// Record tables for the document editor's tests: one real table model (BasicTable over a
// ModelList) with its sort/filter proxy for every label the editor reads (contact, company,
// inventory and the seven document kinds), and the list of every company, as the database object
// manager offers them. Nothing is loaded until a test asks (load()), except the list of
// companies, which starts reading every company. Made with `none`, it offers no table.
#include "gui/backend/TransTables.h"

#include <QObject>
#include <QString>
#include <map>
#include <memory>

namespace gui {
class BasicList;
}

namespace editortest {

class EditorTables final : public gui::backend::TransTables {
public:
    // `none`: no table at all (views then make no list, and nothing reads the database).
    explicit EditorTables(bool none = false);
    ~EditorTables() override;

    gui::BasicTable* record_table(const QString& label) const override;
    gui::SortProxyModel* record_table_proxy(const QString& label) const override;
    QAbstractItemModel* all_company_list() const override;

    // Reads the first page of a table (its rows arrive on the event loop).
    void load(const QString& label) const;

private:
    std::unique_ptr<QObject> m_owner; // parent of every model
    std::map<QString, gui::BasicTable*> m_tables;
    std::map<QString, gui::SortProxyModel*> m_proxies;
    gui::SortProxyModel* m_companies = nullptr;
};

} // namespace editortest
