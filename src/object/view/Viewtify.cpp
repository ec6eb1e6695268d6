/*
 * Implements saving, checking, change tracking and comparison with the database for the record
 * reached through record(). Setters store a value and then call set_changed(), which sets the
 * flag, runs the observers and emits the signal. write() and write_with_lines_checked() both go
 * through write_checked(), where is_valid() must succeed before save() runs. The checks report a
 * failure by throwing, and the functions around them turn that into a result code, a bool or a
 * text. isDirty() and discardChanges() read the stored row again by its key, while is_deletable()
 * queries the tables that refer to it.
 */
#include "object/view/Viewtify.h"

#include "constants.h"
#include "lib/orm/Query.h"
#include "logger/Logger.h"
#include "utils/Text.h"
#include "utils/Utils.h"

#include <cstdio>

namespace object {

namespace {

vx::log::Logger& view_logger() {
    static vx::log::Logger& l = vx::log::get_logger(QStringLiteral("dbmodel"));
    return l;
}

// The leading underscore goes first, or it would become a leading blank: "_cert_source" gives
// "cert source", which is then passed to get_text().
QString field_label(QString name) {
    if (name.startsWith(QLatin1Char('_')))
        name = name.mid(1);
    name.replace(QLatin1Char('_'), QLatin1Char(' '));
    return utils::get_text(name);
}

} // namespace

Viewtify::Viewtify() : QObject(nullptr) {}
Viewtify::~Viewtify() = default;

QString Viewtify::table_name() const {
    return record().meta().table();
}

QString Viewtify::label() const {
    return utils::get_text(table_name());
}

// The words go before the brackets, since removing them can leave an empty pair: "A1 (our
// reference)" becomes "A1 ()" and then "A1 " with its blank kept.
QString Viewtify::compact_repr() const {
    QString s = record().repr();
    s.remove(QStringLiteral("customer reference"));
    s.remove(QStringLiteral("our reference"));
    s.remove(QStringLiteral("()"));
    return s;
}

void Viewtify::store_field(const QString& attr, const QVariant& value) {
    record().set_value(attr, value);
}

// set_changed() comes last so that observers and receivers of the signal already read the new
// value, and a refused value marks nothing.
void Viewtify::store_and_mark(const QString& attr, const QVariant& value) {
    record().set_value(attr, utils::sanitize_value(value)); // throws before anything is stored
    set_changed();
}

void Viewtify::emit_changed() {
    emit has_changed_signal();
}

vx::log::Logger& Viewtify::view_log() const {
    return view_logger();
}

// An exception leaving a noexcept function would end the program. Logging and the signal have a
// try block each, so a failed log entry does not keep the signal from being sent.
void Viewtify::refuse_write(const char* property, const QString& reason) noexcept {
    m_lastWriteRefused = true;
    try {
        LOG_WARNING(view_log(), QStringLiteral("%1 (property %2)").arg(reason, QLatin1String(property)));
    } catch (...) {
        // Logging itself failed: the refusal stands, nothing more can be said.
    }
    try {
        emit refused(QLatin1String(property), reason);
    } catch (...) {
        // A receiver failed: the refusal stands.
    }
}

void Viewtify::set_changed() {
    m_has_changed = true;
    // A copy: an observer may register further observers.
    const auto observers = m_observers;
    for (const auto& cb : observers)
        if (cb)
            cb();
    emit_changed();
}

void Viewtify::register_changed_callback(std::function<void()> callback) {
    m_observers.push_back(std::move(callback));
}

bool Viewtify::isModelSaved() const {
    return record().has_pk();
}

QVariant Viewtify::write() {
    return write_checked(false);
}

QVariant Viewtify::write_with_lines_checked() {
    return write_checked(true);
}

QVariant Viewtify::write_checked(bool lines_checked) {
    // Decided before save(), because a new record has its key afterwards and would then be
    // reported as UPDATE.
    const int provisional = record().has_pk() ? constants::UPDATE : constants::NEW;
    // The flag covers the check only: validate_children() reads it, and it is false again before
    // save() or a return, so a later write() checks the lines in full.
    m_linesChecked = lines_checked;
    const bool valid = is_valid();
    m_linesChecked = false;
    if (!valid)
        return int(constants::INVALID);
    try {
        m_lastWriteError.clear();
        record().save();
        unset_changed();
    } catch (const orm::IntegrityError& e) {
        m_lastWriteError = QString::fromUtf8(e.what());
        LOG_EXCEPTION(view_logger(), QString::fromUtf8(e.what()));
        return int(constants::UNIQUE_ERROR);
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        m_lastWriteError = text;
        LOG_EXCEPTION(view_logger(), QStringLiteral("Failed: ") + text);
        LOG_EXCEPTION(view_logger(), text);
        return text;
    }
    return provisional;
}

QString Viewtify::getWriteMessage() {
    return m_lastWriteError;
}

// The checks report by throwing; here that becomes false and the reason goes to the log only.
// getValidationMessage() runs the same checks again to give the reason as text.
bool Viewtify::is_valid(bool exclude_children) {
    try {
        record().full_clean();
        LOG_DEBUG(view_logger(), QStringLiteral("Validating children"));
        if (!exclude_children)
            validate_children();
        return true;
    } catch (const std::exception& e) {
        LOG_ERROR(view_logger(), QStringLiteral("Error with validating"));
        LOG_EXCEPTION(view_logger(), QString::fromUtf8(e.what()));
        return false;
    }
}

void Viewtify::validate_children() {
    LOG_DEBUG(view_logger(), QStringLiteral("Checking children"));
    if (!has_items())
        return;
    LOG_DEBUG(view_logger(), QStringLiteral("Validating items"));
    std::printf("VALIDATING ITEMS\n");
    std::fflush(stdout);
    const std::vector<Viewtify*> lines = item_views();
    // The lines' references are checked with one query per target class, not one per line.
    std::vector<const orm::Record*> records;
    records.reserve(lines.size());
    if (!m_linesChecked)
        for (Viewtify* line : lines)
            records.push_back(&line->record());
    const orm::ReferenceCheck references(records);
    int n = 1;
    for (Viewtify* line : lines) {
        try {
            if (!m_linesChecked)
                line->record().full_clean();
            line->validate_related_trans();
        } catch (orm::ValidationError& e) {
            // n is raised only after a line passes, so a failure in the third line gives 3.
            // Catching by reference and rethrowing with a bare throw passes on this same
            // exception, position included.
            e.item_id = n;
            throw;
        }
        ++n;
    }
}

QString Viewtify::getValidationMessage() {
    // The calling thread's own connection is used (a lost one reconnects on first use).
    try {
        record().full_clean();
        validate_children();
        return {};
    } catch (const orm::ValidationError& e) {
        LOG_EXCEPTION(view_logger(), QString::fromUtf8(e.what()));
        QString msg;
        if (e.item_id)
            msg = QStringLiteral("Error in item: %1. \n").arg(*e.item_id);
        if (e.has_message_dict()) {
            for (const auto& [name, messages] : e.message_dict())
                msg += field_label(name) + QStringLiteral(": ") + messages.value(0) + QLatin1Char('\n');
        } else {
            // A check of the whole record without fields: its messages as they are.
            for (const QString& m : e.messages())
                msg += m + QLatin1Char('\n');
        }
        return msg;
    } catch (const std::exception& e) {
        LOG_EXCEPTION(view_logger(), QString::fromUtf8(e.what()));
        return QStringLiteral("Internal error, something wrong happend: ") + QString::fromUtf8(e.what());
    }
}

bool Viewtify::isDirty() {
    try {
        // Values a listed record left in the database (an attached file's bytes) are read before
        // they are compared with the stored row.
        record().load_deferred();
        const orm::Record& rec = record();
        auto stored = orm::QuerySet(rec.meta()).filter(QStringLiteral("pk"), rec.pk()).get();
        for (const orm::Field& f : rec.meta().local_fields())
            if (!orm::same_value(rec.value(f.attr), stored->value(f.attr), f.type))
                return true;
    } catch (const std::exception&) {
        LOG_INFO(view_logger(), QStringLiteral("Checking if dirty local file"));
    }
    // Reached when no field differs as well as after an exception, so a marked record counts as
    // dirty even if its values equal the stored ones.
    return m_has_changed;
}

void Viewtify::discardChanges() {
    LOG_INFO(view_logger(), QStringLiteral("Discarding changes"));
    try {
        orm::Record& rec = record();
        // Thrown to share the handler below: a record without a key has no stored row to return
        // to, so it keeps its values and only the log tells.
        if (!rec.has_pk())
            throw orm::DoesNotExist((rec.meta().name() + " matching query does not exist.").toStdString());
        auto stored = orm::QuerySet(rec.meta()).filter(QStringLiteral("pk"), rec.pk()).get();
        rec.assign_fields(*stored);
        if (has_items())
            reload_items();
    } catch (const std::exception& e) {
        LOG_EXCEPTION(view_logger(), QString::fromUtf8(e.what()));
        LOG_DEBUG(view_logger(),
                  QStringLiteral("Discarding changes of local model (Not saved in DB) has no effect"));
    }
}

QStringList Viewtify::is_deletable() {
    QStringList result;
    const orm::Record& rec = record();
    if (!rec.has_pk())
        return result; // never stored: nothing can refer to it
    qint64 transactions = 0, others = 0;
    int named = 0;
    bool undecided = false;
    for (const orm::Relation& rel : rec.meta().reverse_relations()) {
        const QString model = rel.model->model_name();
        // A record's own lines do not stand in the way of its deletion. For a record without lines
        // the test does not apply, and item rows that refer to it count as dependants.
        if (model.contains(QLatin1String("item")) && has_items())
            continue;
        if (model.contains(QLatin1String("document")))
            continue;
        try {
            const orm::ModelMeta& target = orm::target_of(*rel.field);
            orm::QuerySet q(*rel.model);
            q.filter(rel.field->attr, rec.value(target.pk().attr));
            // A count, then the dependants in key order only until four are named: a record with
            // many dependants costs two queries, not one row per dependant.
            const qint64 total = q.count();
            qint64 seen = 0;
            while (seen < total && named < 4) {
                orm::QuerySet page = q;
                // Paging by offset needs a fixed order; without it a row could turn up on two
                // pages or on none.
                page.order_by({QStringLiteral("pk")}).offset(seen).limit(16);
                const auto deps = page.fetch();
                // Rows can vanish between the count and this fetch; without the break, seen would
                // stay below total and the loop would not end.
                if (deps.empty())
                    break;
                for (const auto& dep : deps) {
                    ++seen;
                    const QString text = dep->repr();
                    if (text.toLower().contains(QLatin1String("commit")))
                        ++transactions;
                    else if (named < 4) {
                        result << text;
                        ++named;
                    } else
                        ++others;
                    if (named == 4)
                        break;
                }
            }
            // Adds the rows never fetched. If 10 rows of a single relation depend on the record
            // and the first two contain "commit", the next four are named, seen is 6 and 4 are
            // added here, so the list ends with " and 6 other transactions".
            others += total - seen;
        } catch (const std::exception& e) {
            LOG_EXCEPTION(view_logger(), QString::fromUtf8(e.what()));
            undecided = true;
        }
    }
    if (transactions > 0 || others > 0)
        result << QStringLiteral(" and %1 other transactions").arg(transactions + others);
    // When a dependency could not be checked the answer is "not deletable".
    if (undecided)
        result << QStringLiteral("The records that depend on it could not be checked");
    return result;
}

} // namespace object
