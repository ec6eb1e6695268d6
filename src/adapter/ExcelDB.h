#pragma once
// ExcelDB: spreadsheet import and export of records. The back end makes one on the GUI thread and
// keeps it; an import runs in two calls from the import dialog, each on a worker thread, one
// import at a time:
//   1. read_rows_from_excel_db(file, p): every non-empty row of every worksheet into rows_list,
//      which the dialog shows so that the user can say which column fills which field;
//   2. import_documents(headers, kind, default_contact, p) or import_inventory(headers, defaults,
//      view_table, p): the rows become validated lines (create_av_item_list), document imports
//      group them into documents (create_trans_list) and everything is stored
//      (write_parsed_trans_list / write_parsed_items_list). Each refused row says why in its
//      `error`; the result goes to p.finish_progress.
// Export (export_) flattens records and their lines into one table, written to an xlsx file or put
// on the clipboard as tab-separated text; it runs on the GUI thread.
//
// Storing: each document with its lines (inventory: each line) is one transaction, so a refused
// one rolls back alone. A cancel or an error that ends the run (a lost connection too) leaves the
// documents stored before it; every row of the rest reads "Not imported: " + the error and the
// counts say how many were stored.
#include "object/view/model_list/RecordKind.h"
#include "utils/Progress.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QObject;

namespace vx::log {
class Logger;
}

namespace object {
class AVTransView;
class Company;
class Contact;
class POSC;
class QuoteSC;
class RFQ;
class Viewtify;
} // namespace object

namespace adapter {

// Column position (0 = column A) to its one-character key: "A".."Z", then "[", "\\", "]", ...
QString int_pos_to_alpha(int pos);
// The key's character upper-cased, less 65; std::invalid_argument unless exactly one character.
int alpha_pos_to_int(const QString& pos);
// A cell value as the import shows it (see ExcelDBRead.cpp).
QString cell_text(const QVariant& value);

// One non-empty spreadsheet row: its place, the texts of its columns (position i = key
// int_pos_to_alpha(i)) and its error text.
struct ImportRow {
    QString position; // "Sheet: Parts, Row: 7"
    QStringList cells;
    QString error;
    // position, the column keys in order, error.
    QStringList keys() const;
    QVariantMap to_map() const;
};

// What an import stored (the import result of the dialog).
struct ImportResult {
    int count = 0;        // lines stored
    int trans_count = -1; // documents stored; -1 for an inventory import
    int rows_errors_count = 0;
    std::optional<QString> error; // the error that ended the run
    // [count, trans_count, rows_errors_count, rows, error?]
    QVariantList to_variant(const std::vector<ImportRow>& rows) const;
};

// The record classes of a document kind of the import ("rfq", "quote", "po", "opo", "invoice",
// "cust_invoice", "proforma_invoice").
struct ImportKind {
    object::RecordKind document;
    object::RecordKind line;
    QString group_by; // "customer_ref" or "our_ref"
};
// std::invalid_argument for a kind the import does not know.
ImportKind import_kind(const QString& kind);

// The business-key check of a line of that class: "" or "<field>: This field cannot be blank".
// RFQ lines must carry "trans.customer_ref", quote lines "trans.our_ref"; `group_by`, when given,
// is required of any other class's lines.
QString validate_av_trans_pk(const QString& av_item_class, const QObject& av_item,
                             const QString& group_by = {});

// The stored document with the same reference and contact as the unsaved `trans` (of the same
// class); orm::DoesNotExist / orm::MultipleObjectsReturned when not exactly one.
std::shared_ptr<object::Viewtify> get_trans(object::AVTransView& trans);

class ExcelDB {
public:
    // Logs "Checking and creating Unknown objects" and "Creating/Getting Company" on "excel";
    // touches no database.
    ExcelDB();
    ~ExcelDB();
    ExcelDB(const ExcelDB&) = delete;
    ExcelDB& operator=(const ExcelDB&) = delete;

    // --- reading (first call) --------------------------------------------------------------
    // (0, "") with rows_list replaced, or (1, "Try to add an empty line at the start of the excel
    // sheet") when a worksheet records no used range (rows_list kept). A file that is no workbook
    // throws vx::xlsx::Error; a cancel throws the progress object's error.
    std::pair<int, QString> read_rows_from_excel_db(const QString& directory, utils::Progress& p);
    QVariantList rows_as_variant() const;

    // --- the dialog's second call ------------------------------------------------------------
    ImportResult import_documents(const QVariantList& headers, const QString& kind,
                                  object::Contact* default_contact, utils::Progress& p);
    // `view_table`: the inventory table model; its refresh() is called (queued) at the end.
    ImportResult import_inventory(const QVariantList& headers, const QVariantMap& defaults,
                                  QObject* view_table, utils::Progress& p);

    // --- the steps ---------------------------------------------------------------------------
    // Lines of line_class from rows_list with the column choice and the defaults; answers the
    // accepted lines (also av_items_object_list). Each row's error is rewritten. Throws on cancel.
    const std::vector<std::shared_ptr<object::Viewtify>>&
    create_av_item_list(const QVariantList& headers, const object::RecordKind& line_class,
                        const QVariantMap& defaults, utils::Progress& p, const QString& group_by = {});
    // Groups av_items_object_list into new documents by "trans." + group_by (document order: first
    // line), resolving parties and predecessors; replaces av_trans_object_list.
    QHash<QString, object::AVTransView*> create_trans_list(const object::RecordKind& trans_class,
                                                           const QString& group_by,
                                                           object::Contact* default_contact,
                                                           const QVariantList& headers);
    void get_non_primitive_required_fields(object::AVTransView& trans, QObject& entry_in_excel,
                                           object::Contact* default_contact);
    void generate_auto_non_primitive_required_fields(object::AVTransView& trans,
                                                     object::Contact* default_contact);
    // Finds or creates the five "Unknown" placeholder records (key constants::UNKNOWN_KEY).
    void initiate();
    // Drops the placeholders held (the next import finds them again).
    void forget_placeholders();
    // 1 when the line's write() saved it, else 0 with the row's error set and counted.
    int write_item(object::Viewtify& av_item);
    ImportResult write_parsed_trans_list(utils::Progress& p, object::Contact* default_contact);
    ImportResult write_parsed_items_list(QObject* view_table, utils::Progress& p);
    // One row per part number and document of trans_id_dict, carrying the lowest non-zero offer.
    void clear_duplicates();

    // --- export --------------------------------------------------------------------------------
    struct ExportTable {
        QList<QVariantList> rows; // the header row, then one row per line
        int columns() const;
    };
    // The table export_ writes (see the header comment).
    static ExportTable export_table(const std::vector<QObject*>& trans_list,
                                    const std::optional<QStringList>& user_headers,
                                    const QStringList& parent_children_headers, bool skip_items);
    // Empty excel_dir: the clipboard; else the file (a file URL or a path; ".xlsx" appended when it
    // does not end so). Throws on every failure; nothing is logged here.
    void export_(const std::vector<QObject*>& trans_list, const QString& excel_dir = {},
                 const std::optional<QStringList>& user_headers = std::nullopt,
                 const QStringList& parent_children_headers = {QStringLiteral("rfq.customer_ref")},
                 bool skip_items = false);
    static QString export_text(const ExportTable& table);

    // --- state ---------------------------------------------------------------------------------
    std::vector<ImportRow> rows_list;
    int rows_errors_count = 0;
    std::vector<std::shared_ptr<object::Viewtify>> av_items_object_list;
    std::vector<std::shared_ptr<object::Viewtify>> av_trans_object_list;
    bool initiated = false;
    std::shared_ptr<object::Company> unknown_company;
    std::shared_ptr<object::Contact> unknown_contact;
    std::shared_ptr<object::RFQ> unknown_rfq;
    std::shared_ptr<object::QuoteSC> unknown_quote;
    std::shared_ptr<object::POSC> unknown_po;
    // document identifier -> (part number -> rows, mappings with "offer"); clear_duplicates
    // replaces each entry by the list of its surviving rows.
    QMap<QString, QVariant> trans_id_dict;

private:
    int row_of(const object::Viewtify& line) const;
    void set_row_error(const object::Viewtify& line, const QString& text);
    // The rows of documents from `first` on that were not stored.
    void mark_not_imported(std::size_t first, const QString& error);
    // A new stored contact of that name in the "Unknown" company.
    std::shared_ptr<object::Contact> create_contact(const QString& name);
    QHash<const object::Viewtify*, int> m_lineRows;
};

vx::log::Logger& excel_log();

} // namespace adapter
