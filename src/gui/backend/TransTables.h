#pragma once
// What the document editor needs of the database object manager's record tables: the table of a
// label ("<label>_table", whose sibling lists feed the editor's drop-downs), its sort/filter proxy
// ("<label>_table_proxy", whose loaded records numbering compares with) and the list of every
// company ("all_company_list"). The back end answers them from the proxies it publishes to QML
// (each proxy's source is the label's table); tests may hand in tables of their own.
#include <QString>
#include <memory>

class QAbstractItemModel;

namespace gui {
class BasicTable;
class SortProxyModel;
} // namespace gui

namespace gui::backend {

class DBObjectManager;

class TransTables {
public:
    virtual ~TransTables();
    // Null when the label has no table (or the table is no record table).
    virtual BasicTable* record_table(const QString& label) const = 0;
    virtual SortProxyModel* record_table_proxy(const QString& label) const = 0;
    virtual QAbstractItemModel* all_company_list() const = 0;
};

// The tables of the manager, found through its published proxies.
std::unique_ptr<TransTables> tables_of(const DBObjectManager& manager);

} // namespace gui::backend
