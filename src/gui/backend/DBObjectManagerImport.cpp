// DBObjectManager: the spreadsheet import. Each slot returns at once; its blocking step runs on
// the default worker pool with the back end as the progress reporter, and its outcome reaches the
// import window through Backend::finished. The importer holds one set of rows, so one import runs
// at a time: a read or save asked for meanwhile is refused with "Cannot import due to error" /
// "An import is already running" (a refused read also signals the failed-read outcome). The
// running flag is lowered on the GUI thread before the final outcome is signalled, so a window
// that starts its next step on that outcome is never refused.
#include "adapter/ExcelDB.h"
#include "gui/backend/Backend.h"
#include "gui/backend/BackendProgress.h"
#include "gui/backend/DBObjectManagerPrivate.h"
#include "lib/orm/Record.h"
#include "logger/Logger.h"
#include "object/models/Customer.h"
#include "object/models/InventoryItem.h"
#include "utils/Progress.h"
#include "utils/Worker.h"

#include <QJSValue>
#include <memory>
#include <utility>
#include <vector>

namespace gui::backend {

namespace {

const QString kCannotImport = QStringLiteral("Cannot import due to error");
const QString kImportRunning = QStringLiteral("An import is already running");

// The back end as the importer's progress reporter. With `defer` the step results
// (finish_progress) are kept and signalled later, on the GUI thread, by the slot's continuation.
class ImportProgress final : public BackendProgress {
public:
    ImportProgress(Backend& b, bool defer) : BackendProgress(b), m_defer(defer) {}
    void finish_progress(const QString& function_name, const QVariant& output) override {
        if (m_defer)
            m_kept.emplace_back(function_name, output);
        else
            m_b.finish_progress(function_name, output);
    }
    std::vector<std::pair<QString, QVariant>> take_kept() { return std::move(m_kept); }

private:
    bool m_defer;
    std::vector<std::pair<QString, QVariant>> m_kept;
};

struct ReadOutcome {
    bool ok = false;
    QVariant rows;
    QString error;
};

// A contact as plain values, taken on the GUI thread and made into a record of its own on the
// worker, so the import never reads the window's object from another thread.
struct ContactValues {
    bool given = false;
    std::vector<QVariant> values;
};

ContactValues contact_values(QObject* default_contact) {
    ContactValues out;
    auto* contact = qobject_cast<object::Contact*>(default_contact);
    if (!contact) {
        if (default_contact)
            LOG_WARNING(manager_log(), QStringLiteral("The default contact of the import is no contact: ") +
                                           QString::fromLatin1(default_contact->metaObject()->className()));
        return out;
    }
    out.given = true;
    const orm::Record& r = contact->record();
    for (int i = 0; i < int(r.meta().fields().size()); ++i)
        out.values.push_back(r.at(i));
    return out;
}

std::unique_ptr<object::Contact> contact_from(const ContactValues& v) {
    if (!v.given)
        return nullptr;
    auto c = std::make_unique<object::Contact>();
    for (int i = 0; i < int(v.values.size()); ++i)
        c->record().set_at(i, v.values[std::size_t(i)]);
    return c;
}

QVariantMap default_values(const QVariant& variant) {
    if (variant.userType() == qMetaTypeId<QJSValue>())
        return variant.value<QJSValue>().toVariant().toMap();
    return variant.toMap();
}

} // namespace

void DBObjectManager::loadExcelAsJson(const QString& excel_file_dir) {
    if (m_importRunning.exchange(true)) {
        m_b.finish_progress(QStringLiteral("read_rows_from_excel_db"), QVariantList());
        m_b.show_error(kCannotImport, kImportRunning);
        return;
    }
    Backend* b = &m_b;
    adapter::ExcelDB* db = m_excelDb.get();
    auto runner = [b, db](const QString& dir) {
        ReadOutcome out;
        ImportProgress p(*b, false);
        try {
            const auto [status, payload] = db->read_rows_from_excel_db(dir, p);
            if (status == 0) {
                out.ok = true;
                out.rows = db->rows_as_variant();
            } else {
                out.error = payload;
            }
        } catch (...) {
            out.error = current_error_text();
            LOG_EXCEPTION(manager_log(), QStringLiteral("Reading the workbook failed: ") + out.error);
        }
        return out;
    };
    std::atomic<bool>* running = &m_importRunning;
    utils::fire_and_forget(runner)(excel_file_dir)
        .then(
            b,
            [b, running](ReadOutcome out) {
                running->store(false);
                if (out.ok) {
                    b->finish_progress(QStringLiteral("read_rows_from_excel_db"), QVariantList{out.rows});
                    b->complete_progress(QStringLiteral("Finishd reading excel file"));
                } else {
                    b->finish_progress(QStringLiteral("read_rows_from_excel_db"), QVariantList());
                    b->show_error(kCannotImport, out.error);
                }
            },
            [b, running](std::exception_ptr e) {
                running->store(false);
                b->finish_progress(QStringLiteral("read_rows_from_excel_db"), QVariantList());
                b->show_error(kCannotImport, utils::describe_exception(e));
            });
}

void DBObjectManager::validateAndSaveLoadedExcelTransToTable(const QVariantList& headers,
                                                             const QString& av_item_type_dirty,
                                                             QObject* default_contact) {
    // The kind as the windows name it ("Cust Invoice", "proforma invoice") is cleaned as the
    // export cleans it.
    const QString av_item_type = clean_trans_type(av_item_type_dirty);
    if (m_importRunning.exchange(true)) {
        m_b.show_error(kCannotImport, kImportRunning);
        return;
    }
    try {
        adapter::import_kind(av_item_type); // an unknown kind is refused before anything runs
    } catch (...) {
        m_importRunning.store(false);
        m_b.show_error(kCannotImport, current_error_text());
        return;
    }
    Backend* b = &m_b;
    adapter::ExcelDB* db = m_excelDb.get();
    const ContactValues contact = contact_values(default_contact);
    auto runner = [b, db, headers, av_item_type, contact] {
        ImportProgress p(*b, true);
        const std::unique_ptr<object::Contact> c = contact_from(contact);
        db->import_documents(headers, av_item_type, c.get(), p);
        return p.take_kept();
    };
    std::atomic<bool>* running = &m_importRunning;
    utils::fire_and_forget(runner)().then(
        b,
        [b, running](std::vector<std::pair<QString, QVariant>> outcomes) {
            running->store(false);
            for (const auto& [name, output] : outcomes)
                b->finish_progress(name, output);
        },
        [b, running](std::exception_ptr e) {
            running->store(false);
            b->show_error(kCannotImport, utils::describe_exception(e));
        });
}

void DBObjectManager::validateAndSaveLoadedExcelInventoryItemsToTable(
    const QVariantList& headers, const QVariant& default_values_variant) {
    if (m_importRunning.exchange(true)) {
        m_b.show_error(kCannotImport, kImportRunning);
        return;
    }
    Backend* b = &m_b;
    adapter::ExcelDB* db = m_excelDb.get();
    const QVariantMap defaults = default_values(default_values_variant);
    QObject* view_table = table(QStringLiteral("inventory"));
    auto runner = [b, db, headers, defaults, view_table] {
        ImportProgress p(*b, false);
        adapter::ImportResult result;
        try {
            db->create_av_item_list(headers, object::record_kind<object::InventoryItem>(), defaults, p);
            b->finish_progress(QStringLiteral("create_av_item_list"), QVariantList{db->rows_as_variant()});
            result = db->write_parsed_items_list(view_table, p);
        } catch (...) {
            // Making the lines stopped (a cancel): the rows it did not reach say so.
            const QString error = current_error_text();
            LOG_EXCEPTION(manager_log(), QStringLiteral("Import stopped: ") + error);
            for (adapter::ImportRow& row : db->rows_list) {
                if (row.error.isEmpty()) {
                    row.error = QStringLiteral("Not imported: ") + error;
                    ++db->rows_errors_count;
                }
            }
            result.error = error;
            result.rows_errors_count = db->rows_errors_count;
        }
        return result.to_variant(db->rows_list);
    };
    std::atomic<bool>* running = &m_importRunning;
    utils::fire_and_forget(runner)().then(
        b,
        [b, running](QVariantList output) {
            running->store(false);
            b->finish_progress(QStringLiteral("write_parsed_items_list"), output);
        },
        [b, running](std::exception_ptr e) {
            running->store(false);
            b->show_error(kCannotImport, utils::describe_exception(e));
        });
}

} // namespace gui::backend
