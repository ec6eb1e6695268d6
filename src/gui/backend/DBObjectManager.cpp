/*
 * Builds a table, list and proxy for each record kind at construction and keeps them under their
 * label; a second set for export is made and loaded on demand. Deletion takes row numbers of the
 * model QML passes and sends every removal through remove_one. A single row is handled directly,
 * while other requests become a worker job that returns to the GUI thread for each removal and
 * reports through the back end's progress dialog. The helpers at the top turn values into message
 * text, read nested settings and normalise display names.
 */
#include "gui/backend/DBObjectManager.h"

#include "adapter/ExcelDB.h"
#include "config/Config.h"
#include "gui/backend/Backend.h"
#include "gui/backend/DBObjectManagerPrivate.h"
#include "gui/backend/ManagerKinds.h"
#include "gui/backend/Status.h"
#include "gui/models/BasicList.h"
#include "lib/text/PyFloat.h"
#include "logger/Boundary.h"
#include "logger/Logger.h"
#include "object/models/UserConfig.h"
#include "object/view/QmlHandOver.h"
#include "object/view/av_item/ItemDocumentTable.h"
#include "object/view/model_list/UserFilters.h"
#include "utils/OnThread.h"
#include "utils/Worker.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <exception>
#include <stdexcept>

namespace gui::backend {

vx::log::Logger& manager_log() {
    return vx::log::get_logger(QStringLiteral("gui"));
}

// Gives message text where QVariant's own conversion falls short: an invalid value would become an
// empty string instead of "None", a boolean "true" instead of "True", and a list of several
// strings would be lost instead of joined by line breaks.
QString py_text(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return QStringLiteral("None");
    switch (value.userType()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::fromStdString(vx::py_float_repr(value.toDouble()));
    case QMetaType::QStringList:
        return value.toStringList().join(QLatin1Char('\n'));
    default:
        return value.toString();
    }
}

// Takes no exception as argument and relies on the one being handled, so it must be called inside
// a catch block.
QString current_error_text() {
    return vx::log::exception_message();
}

// Walks the nested settings one key at a time; an empty path returns the whole document. If
// "database" exists but has no "quote", the path {"database", "quote"} throws "The settings have
// no 'database -> quote'", so the message shows how far the walk came. Without loaded settings the
// first key already throws.
QVariant settings_at(const QStringList& path) {
    const auto cfg = object::get_cfg();
    QVariant cur = cfg ? QVariant(*cfg) : QVariant();
    QStringList walked;
    for (const QString& key : path) {
        walked << key;
        const QVariantMap map = cur.toMap();
        if (cur.userType() != QMetaType::QVariantMap || !map.contains(key))
            throw std::out_of_range(QStringLiteral("The settings have no '%1'")
                                        .arg(walked.join(QStringLiteral(" -> ")))
                                        .toStdString());
        cur = map.value(key);
    }
    return cur;
}

// Nothing is trimmed or merged: two blanks in "Cust  Invoice" give "cust__invoice", which is a
// different key from "cust_invoice".
QString clean_trans_type(const QString& trans_type_dirty) {
    QString label = trans_type_dirty.toLower();
    label.replace(QLatin1Char(' '), QLatin1Char('_'));
    return label;
}

const QStringList& DBObjectManager::labels() {
    static const QStringList l = {QStringLiteral("contact"),      QStringLiteral("company"),
                                  QStringLiteral("inventory"),    QStringLiteral("quote"),
                                  QStringLiteral("rfq"),          QStringLiteral("po"),
                                  QStringLiteral("opo"),          QStringLiteral("invoice"),
                                  QStringLiteral("cust_invoice"), QStringLiteral("proforma_invoice")};
    return l;
}

// The order matters: the list and the proxy are both built on the table, so the table must exist
// first. The pointers between them stay valid when the holder is later moved into a map, since
// only the holder's pointer moves.
std::unique_ptr<DBObjectManager::RecordTable> DBObjectManager::make_table(const object::RecordKind& kind,
                                                                          const QString& text_role,
                                                                          const QString& name) const {
    auto t = std::make_unique<RecordTable>();
    t->table = std::make_unique<BasicTable>(BasicTable::Observer{}, kind, text_role);
    // The list binds itself to the table as the table's rows; nothing is read yet.
    t->list = std::make_unique<object::ModelList>(kind, t->table.get());
    t->proxy = std::make_unique<SortProxyModel>(t->table.get());
    t->table->setObjectName(name);
    t->proxy->setObjectName(name);
    object::hand_to_qml(t->table.get());
    object::hand_to_qml(t->proxy.get());
    return t;
}

DBObjectManager::DBObjectManager(Backend& backend) : m_b(backend) {
    vx::log::Logger& log = manager_log();
    // The quick filters of the stock locations in the settings (uneditable.inventory_list), which
    // the inventory tables offer; missing settings fail the construction.
    object::UserFilters::load();
    LOG_INFO(log, QStringLiteral("Reading tables"));
    for (const auto& kinds : {model_kinds(), trans_kinds()}) {
        for (const LabelKind& k : kinds) {
            LOG_INFO(log, QStringLiteral("Creating ") + k.label + QStringLiteral(" table"));
            LOG_INFO(log, QStringLiteral("Finished creating table") + k.text_role);
            m_tables.emplace(k.label, make_table(k.kind, k.text_role, k.label));
        }
    }
    // The companies of the drop-downs: no rows are read at start (a register of thousands would
    // delay the first frame); the list keeps "every company" as its page and reads it in the
    // background when the first company drop-down is made or takes focus (refreshIfNeedRefresh).
    // The company table itself stays unread like the others.
    m_ownCompanies = m_tables.at(QStringLiteral("company"))->table->init_sibling_list(0);
    m_ownCompanies->need_refresh = true;
    m_ownCompanies->setObjectName(QStringLiteral("all_company"));
    object::hand_to_qml(m_ownCompanies);
    m_allCompanies = m_ownCompanies;
    m_excelDb = std::make_unique<adapter::ExcelDB>();
    LOG_INFO(log, QStringLiteral("Finished creating table"));
}

DBObjectManager::~DBObjectManager() = default;

// Looks for the exact key and does not normalise it as getExportTable does, so a display name such
// as "Cust Invoice" gives null.
SortProxyModel* DBObjectManager::table_proxy(const QString& label) const {
    const auto it = m_tables.find(label);
    return it == m_tables.end() ? nullptr : it->second->proxy.get();
}

BasicTable* DBObjectManager::table(const QString& label) const {
    const auto it = m_tables.find(label);
    return it == m_tables.end() ? nullptr : it->second->table.get();
}

// Only the pointer is stored, so the caller must keep a model passed here alive until it is
// replaced.
void DBObjectManager::set_all_company_list(QAbstractItemModel* model) {
    m_allCompanies = model ? model : m_ownCompanies;
}

SortProxyModel* DBObjectManager::export_table_proxy(const QString& label) const {
    const auto it = m_exportTables.find(label);
    return it == m_exportTables.end() ? nullptr : it->second->proxy.get();
}

SortProxyModel* DBObjectManager::getExportTable(const QString& modelLabelDirty) {
    const QString label = clean_trans_type(modelLabelDirty);
    // A table made earlier is returned without another read here, and before the view settings are
    // looked at.
    if (SortProxyModel* made = export_table_proxy(label))
        return made;
    // A missing or wrongly typed step converts to an empty map, so a gap anywhere in the path ends
    // as an empty list and needs only the one check below. With [50, 100] the page size is 50; an
    // empty list, a text that is no number and 0 all throw.
    const QVariantList sizes = config::get_view_cfg()
                                   .toMap()
                                   .value(QStringLiteral("view"))
                                   .toMap()
                                   .value(QStringLiteral("table"))
                                   .toMap()
                                   .value(QStringLiteral("pagination"))
                                   .toList();
    bool ok = false;
    const qint64 page_size = sizes.isEmpty() ? 0 : sizes.front().toLongLong(&ok);
    if (!ok || page_size <= 0)
        throw std::out_of_range("The view settings give no page size (view -> table -> pagination)");
    bool document = false;
    std::optional<LabelKind> kind;
    // Only a match among these kinds sets `document`, which later makes the read fetch the lines
    // along with the records.
    for (const LabelKind& k : trans_kinds())
        if (k.label == label) {
            kind = k;
            document = true;
        }
    if (!kind)
        for (const LabelKind& k : model_kinds())
            if (k.label == label)
                kind = k;
    if (!kind)
        throw std::invalid_argument(
            QStringLiteral("There is no table of '%1' to export").arg(modelLabelDirty).toStdString());
    auto t = make_table(kind->kind, kind->text_role, label + QStringLiteral("_export"));
    object::ModelList::ReadArgs args;
    args.prefetch_av_items = document;
    args.limit = page_size;
    t->list->read_all(args);
    SortProxyModel* proxy = t->proxy.get();
    // Stored only after the read has returned, so a failing read leaves no half-filled table in
    // the map and the next call starts afresh. The proxy pointer is taken before the move because
    // `t` is empty afterwards.
    m_exportTables.emplace(label, std::move(t));
    return proxy;
}

// ---- Deletion -------------------------------------------------------------------------------

namespace {

// The model's removal of one row by its row number, typed by the kind of model QML passes.
QVariantList remove_one(QObject* model, int row, bool stage) {
    // Row numbers count in the model QML passed, and row 0 of a sorted proxy need not be row 0 of
    // its table, so the call must go to that same model. Callers read the first entry of the
    // answer as success and the second as the reason; an empty answer counts as a refusal.
    if (auto* proxy = qobject_cast<SortProxyModel*>(model))
        return proxy->removeItemByIndex(row, stage);
    if (auto* table = qobject_cast<BasicTable*>(model))
        return table->removeItemByIndex(row, stage);
    if (auto* documents = qobject_cast<object::ItemDocumentTable*>(model))
        return documents->removeItemByIndex(row, stage);
    throw std::invalid_argument(
        "Rows can be deleted from a record table, a line table or an item's documents only");
}

QString reason_of(const QVariantList& answer) {
    return answer.size() > 1 ? py_text(answer.at(1)) : QString();
}

} // namespace

void DBObjectManager::deleteItemsFromModel(QObject* model, const QVariantList& rows, bool deleteStaged) {
    if (!model)
        throw std::invalid_argument("No table to delete from");
    // Rows go in ascending order, each once: every removal shifts the rows after it by one.
    std::vector<int> sorted;
    // All entries are converted before the first removal, so one bad entry throws while the table
    // is still untouched.
    for (const QVariant& r : rows) {
        bool ok = false;
        const int row = r.toInt(&ok);
        if (!ok)
            throw std::invalid_argument(
                QStringLiteral("'%1' is no row number").arg(py_text(r)).toStdString());
        sorted.push_back(row);
    }
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // The test uses the list as given: [4] is removed right here, [4, 4] becomes a job for one
    // row, and an empty list becomes a job that reports 0 items deleted.
    if (rows.size() == 1) {
        const QVariantList answer = remove_one(model, sorted.front(), deleteStaged);
        if (answer.isEmpty() || !answer.front().toBool())
            m_b.show_error(QStringLiteral("Can't delete item, due to dependancies"), reason_of(answer));
        return;
    }
    delete_rows_in_background(model, std::move(sorted), deleteStaged);
}

void DBObjectManager::delete_rows_in_background(QObject* model, std::vector<int> rows, bool stage) {
    Backend* b = &m_b;
    // The table may be destroyed while the job runs. The pointer then turns null, and it is tested
    // on the GUI thread in the same call as the removal, so the model cannot go away between the
    // two.
    QPointer<QObject> target(model);
    auto job = [b, target, rows, stage] {
        const int total = int(rows.size());
        b->show_progress(total);
        int deleted = 0;
        // `position` counts attempts and `deleted` counts successes, so a refusal of the third row
        // reports item 3 with 2 items deleted.
        int position = 0;
        try {
            for (const int row : rows) {
                ++position;
                QVariantList answer;
                // The models live on the GUI thread: the removal runs there, this job waits.
                const bool ran = utils::run_on_thread_of(b, [&] {
                    if (!target)
                        throw std::runtime_error("The table was closed");
                    // Each earlier removal moved the remaining rows up by one. Rows 2, 5 and 7 are
                    // therefore removed as 2, 4 and 5, which works only because the rows are
                    // sorted and free of duplicates.
                    answer = remove_one(target, row - deleted, stage);
                });
                // If the call never ran, `answer` is still empty and would pass for a refusal by
                // the table; throwing reports it as an error instead.
                if (!ran)
                    throw std::runtime_error("The table's thread takes no calls");
                if (answer.isEmpty() || !answer.front().toBool()) {
                    b->abort_progress(QStringLiteral("Can't delete item:%1, due to dependancies, %2 items "
                                                     "deleted successfully.")
                                          .arg(position)
                                          .arg(deleted),
                                      reason_of(answer));
                    return;
                }
                // Counted before the progress call, so that a cancel thrown there still includes
                // the row just removed.
                ++deleted;
                b->inc_progress();
            }
        } catch (const UserAborted&) {
            // The cancelled dialog is closed already; the rows removed so far stay removed.
            LOG_INFO(manager_log(), QStringLiteral("Deletion cancelled after %1 items").arg(deleted));
            return;
        } catch (...) {
            const QString error = current_error_text();
            LOG_EXCEPTION(manager_log(), QStringLiteral("Deleting items failed: ") + error);
            b->abort_progress(
                QStringLiteral("Can't delete item:%1, due to an error, %2 items deleted successfully.")
                    .arg(position)
                    .arg(deleted),
                error);
            return;
        }
        b->complete_progress(QStringLiteral("%1 items deleted successfully.").arg(deleted));
    };
    // Exceptions from outside the job's try block, such as from show_progress or
    // complete_progress, are not reported as a failed item; this continuation logs them.
    utils::fire_and_forget(job)().then(b, {}, [](std::exception_ptr e) {
        utils::log_background_error(QStringLiteral("Deleting items failed"), e);
    });
}

} // namespace gui::backend
