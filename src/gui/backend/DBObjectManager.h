#pragma once
// DBObjectManager: the back end's record tables and what QML does with them. It owns one table
// model (BasicTable over its ModelList) and one sort/filter proxy per record kind (the ten labels
// of ManagerKinds.h), built once at construction and never replaced, the list of all companies,
// the export tables (made on the first getExportTable of a kind, then kept), the spreadsheet
// importer and exporter (`excel_db`) and the part-number lookup tables and caches.
//
// Its QML slots are declared on Backend (its manager block) and land here:
//   DBObjectManager.cpp        construction, export tables, row deletion
//   DBObjectManagerImport.cpp  spreadsheet import (on a worker, one import at a time)
//   DBObjectManagerExport.cpp  spreadsheet and clipboard export of tables and reports
//   DBObjectManagerLookup.cpp  part-number suggestions, line filling, lookup tables, preselection
//   DBObjectManagerInfo.cpp    part information rows and the stock reconciliation
//
// Threads: everything here runs on the GUI thread except the blocking steps of the import and of
// the deletion of several rows, which run on the default worker pool; a deletion job hands each
// removal back to the GUI thread, where the models live. The part information cache is the one
// structure other threads touch (remove_cached_pn_info, for the bot-engine search); it holds its
// own lock.
//
// Reports and lookups never change the records the tables hold: whatever a report adds or
// removes is done on copies made for the call (see DBObjectManagerExport.cpp). Operations that
// QML calls through Backend may throw; Backend's slots catch, log and answer neutrally.
#include "gui/backend/PnInfoCache.h"
#include "gui/models/SortProxyModel.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QAbstractItemModel;
class QObject;

namespace adapter {
class ExcelDB;
}

namespace object {
class InventoryItem;
class ModelList;
struct RecordKind;
} // namespace object

namespace gui {
class BasicList;
class BasicTable;
} // namespace gui

namespace gui::backend {

class Backend;

// "Cust Invoice" -> "cust_invoice": lower case, every blank an underscore.
QString clean_trans_type(const QString& trans_type_dirty);

class DBObjectManager {
public:
    // Builds the tables of every label (logging each on "gui"), starts the background read of all
    // companies and makes the importer; no other records are read.
    explicit DBObjectManager(Backend& backend);
    ~DBObjectManager();
    DBObjectManager(const DBObjectManager&) = delete;
    DBObjectManager& operator=(const DBObjectManager&) = delete;

    // The labels with a table, in the order they are built: contact, company, inventory, quote,
    // rfq, po, opo, invoice, cust_invoice, proforma_invoice.
    static const QStringList& labels();
    // "<label>_table_proxy" / "<label>_table" of a label (null for an unknown one).
    SortProxyModel* table_proxy(const QString& label) const;
    BasicTable* table(const QString& label) const;
    // The list of all companies (context property allCompaniesList).
    QAbstractItemModel* all_company_list() const { return m_allCompanies; }
    // Tests: the model that stands for the list of all companies (null: the manager's own again).
    void set_all_company_list(QAbstractItemModel* model);
    adapter::ExcelDB& excel_db() const { return *m_excelDb; }

    // ---- Export tables and deletion ----
    // The export proxy of a display name ("Cust Invoice"), made and loaded (first page of the
    // view settings' default page size; documents with their lines) on the first call, the same
    // object afterwards. Throws for a name that is no label and when the view settings lack
    // view -> table -> pagination; nothing is kept then.
    SortProxyModel* getExportTable(const QString& modelLabelDirty);
    // The export proxy of a cleaned label, or null before getExportTable made it.
    SortProxyModel* export_table_proxy(const QString& label) const;
    // Removes the rows (row numbers of `model`, a record table's proxy or a BasicTable). One row:
    // at once, on this thread, with the table's stage flag; a refusal shows "Can't delete item,
    // due to dependancies" with the reason. Several (or none): a worker job under the progress
    // dialog, each removal run on the GUI thread in ascending row order with the stage flag; the
    // first refusal ends it with one box "Can't delete item:<p>, due to dependancies, <n> items
    // deleted successfully."; otherwise "<n> items deleted successfully.". A cancel stops it
    // (removed rows stay removed); an unexpected error is shown with the count.
    void deleteItemsFromModel(QObject* model, const QVariantList& rows, bool deleteStaged);

    // ---- Spreadsheet import (each returns at once; outcomes through Backend::finished) ----
    void loadExcelAsJson(const QString& excel_file_dir);
    void validateAndSaveLoadedExcelTransToTable(const QVariantList& headers, const QString& av_item_type,
                                                QObject* default_contact);
    void validateAndSaveLoadedExcelInventoryItemsToTable(const QVariantList& headers,
                                                         const QVariant& default_values_variant);
    // Whether a read or save of the importer is running.
    bool import_running() const { return m_importRunning.load(); }

    // ---- Spreadsheet export (GUI thread; each answers [true, count] or [false, error text]) ----
    using Records = std::vector<QObject*>;
    // Keeps the copies a report step makes alive until the table is written.
    using Keep = std::vector<std::unique_ptr<QObject>>;
    using ExportFunction = std::function<void(const Records& items, const QString& output_dir,
                                              const std::optional<QStringList>& headers,
                                              const QStringList& export_table_headers, bool skip_items)>;
    using CallBack = std::function<Records(const Records& records, Keep& keep)>;
    // The common path: column lists from the settings section "database" -> <kind> (line columns
    // "db_headers" when user_headers, record columns "parent_db_headers" or, when it gives any,
    // custom_headers), the selected records, the report step, the writer (excel_db's export when
    // none is given). Every step is guarded: a failure is logged ("Error:" and the error) and
    // answered [false, text].
    QVariantList excelExport(const QString& trans_type, bool user_headers = false,
                             const QVariantList& filter_list = {}, const QString& output_dir = {},
                             ExportFunction exportFunction = {}, CallBack call_back = {},
                             std::function<QStringList()> custom_headers = {}, bool skip_items = false);
    // The records of the kind's export table at the listed rows (every row when empty), in row
    // order, each once; rows outside the table are ignored. Throws when the kind has no export
    // table yet.
    Records get_items_from_table(const QString& trans_type, const QVariantList& filter_list) const;
    QVariantList exportTransTable(const QString& trans_type, bool user_headers = false,
                                  const QVariantList& filter_list = {}, const QString& output_dir = {});
    QVariantList exportItemsAvailabilityTable(const QString& trans_type, bool user_headers = false,
                                              const QVariantList& filter_list = {},
                                              const QString& output_dir = {});
    QVariantList exportPoStatusTable(const QString& trans_type, bool user_headers = false,
                                     const QVariantList& filter_list = {}, const QString& output_dir = {});
    QVariantList exportStatementOfAccountTable(const QString& trans_type, bool user_headers = false,
                                               const QVariantList& filter_list = {},
                                               const QString& output_dir = {});
    QVariantList exportUnquotableItems(const QString& trans_type, bool user_headers = false,
                                       const QVariantList& filter_list = {}, const QString& output_dir = {});

    // ---- Part-number lookups and line filling ----
    // Up to 10 offers of the prefix as [display text, key] pairs; empty for an empty prefix.
    QVariantList suggestPn(const QString& pn_prefix) const;
    // Fills row `index` of a document's line table (a BasicTable) from the stored offer `pk`.
    void setTransItemsTableByPk(QObject* table, int index, const QString& pk, bool ctrl_pressed);
    // The line at `index` from `item`: the price first (the offer's own text, or the broker price
    // to two decimals for the line's quantity); when that fails the line is left as it was and the
    // error is shown. Then part number, description (only into an empty one), price, offer link,
    // condition, delivery and certificate. Answers whether the line was filled. The caller keeps
    // `item` alive as long as the line links it.
    bool set_table_item(BasicTable& table, int index, object::InventoryItem& item, bool use_original_price);
    // "NQ" into the line's condition when no quotable offer of `pn` exists.
    void setTransItemsTableNQ(QObject* table, int index, const QString& pn);
    // The lookup table of one part number's lines of a kind (av_item labels) / of its offers: made
    // on the first call, reloaded afterwards; the same proxy each time. Throws for a label without
    // a line class.
    SortProxyModel* getAVItemTransList(const QString& pn, const QString& transLabel);
    SortProxyModel* getAVItemInventoryList(const QString& pn);
    SortProxyModel* temp_inventory_table() const;
    // Rows of the inventory export table to preselect for a quote sheet (one per part number and
    // condition of a quotable, short-lead-time offer with a description; more than 1500 keys
    // end the scan). The quantity 99 for an unknown or out-of-stock quantity and a description
    // taken from an RFQ line are kept for those offers (by key, while the table holds the same
    // record) and written by the next inventory export, on copies; the table's records stay as
    // they are. Throws when the inventory export table was not made yet.
    QVariantList getQuotableItemsIndices();

    // ---- Part information ----
    // The information rows of a part number: its offers (with "po" under with_po), then its quote
    // lines (by quote date, then key; more than three are summed up in the newest). Cached per
    // part number; force_rerun builds anew. A null pn answers null and leaves the cache alone.
    QVariant getAVItemInfoList(const QVariant& pn, bool with_po = false, bool force_rerun = false);
    // Effective stock location -> part numbers of pending customer-PO lines that stock at one of
    // `pn`'s locations can serve (enough quantity, same condition).
    static std::map<QString, QStringList> same_location_pending_po_inventory_items(const QString& pn);
    // The effective location of a stock line (its location, else its supplier, else
    // "Unknown_Supplier").
    static QString effective_location(const QVariant& location, const QVariant& supplier);
    // For the bot-engine search (any thread): forgets the cached rows of a part number.
    void remove_cached_pn_info(const QString& pn) { m_infoCache.remove(pn); }
    const PnInfoCache& cache_pn_invo_dict() const { return m_infoCache; }

    // The lookup holders, for tests and the intake of found offers.
    std::map<QString, SortProxyModel*> temp_trans_table_dict() const;

private:
    struct RecordTable;
    struct Preselected {
        QPointer<QObject> record;
        std::optional<QString> qty;
        std::optional<QString> desc;
    };

    // A table of the record class with its list and proxy, handed to QML.
    std::unique_ptr<RecordTable> make_table(const object::RecordKind& kind, const QString& text_role,
                                            const QString& name) const;
    void delete_rows_in_background(QObject* model, std::vector<int> rows, bool stage);
    // The record copies an inventory export writes in place of preselected offers.
    Records apply_preselection(const Records& records, Keep& keep) const;
    QVariantList info_rows(const QString& pn, const QString& label, bool include_location) const;

    Backend& m_b;
    std::map<QString, std::unique_ptr<RecordTable>> m_tables;
    std::map<QString, std::unique_ptr<RecordTable>> m_exportTables;
    std::unique_ptr<RecordTable> m_tempInventory;
    std::map<QString, std::unique_ptr<RecordTable>> m_tempTrans;
    BasicList* m_ownCompanies = nullptr;
    QAbstractItemModel* m_allCompanies = nullptr;
    std::unique_ptr<adapter::ExcelDB> m_excelDb;
    std::atomic<bool> m_importRunning{false};
    std::map<QString, Preselected> m_preselected; // offer key (text) -> values to export
    PnInfoCache m_infoCache;
};

} // namespace gui::backend
