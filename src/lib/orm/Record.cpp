/*
 * Keeps a record's values in one vector that runs parallel to the field list of its class
 * descriptor, so every access turns a field into a position first. Saving and deleting work table
 * by table along the chain of parent classes, inside one atomic block when a class has parents.
 * Validation collects messages per field and may draw on a thread-wide check that looks up the
 * reference keys of many records at once. Columns left out of a query are marked as deferred and
 * are fetched before a save or a full validation. Related records are held beside the values and
 * do not change them.
 */
#include "lib/orm/Record.h"

#include "lib/orm/Connection.h"
#include "lib/orm/Query.h"

#include <algorithm>

namespace orm {

namespace {

// Zero and false are not empty, so a number or flag field counts as filled once it has any value.
bool is_empty(const QVariant& v, FieldType t) {
    if (is_null(v))
        return true;
    switch (v.userType()) {
    case QMetaType::QString:
        return v.toString().isEmpty();
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return v.toList().isEmpty();
    case QMetaType::QVariantMap:
        return v.toMap().isEmpty();
    case QMetaType::QByteArray:
        // A byte array counts as empty only on a Binary field; on other kinds it falls through as
        // a given value.
        return t == FieldType::Binary && v.toByteArray().isEmpty();
    default:
        break;
    }
    if (v.userType() == qMetaTypeId<Json>()) {
        const Json j = v.value<Json>();
        // JSON null, {}, [] and "" are empty, while the JSON values 0 and false are not.
        return j.is_null() || ((j.is_object() || j.is_array() || j.is_string()) && j.empty());
    }
    return false;
}

// Text is quoted and other values are not, so a message tells the text '5' from the number 5.
QString value_repr(const QVariant& v) {
    if (v.userType() == QMetaType::QString)
        return QLatin1Char('\'') + v.toString() + QLatin1Char('\'');
    if (is_null(v))
        return QStringLiteral("None");
    return v.toString();
}

QString capfirst(const QString& s) {
    return s.isEmpty() ? s : s.left(1).toUpper() + s.mid(1);
}

// Fifteen significant digits hide binary rounding: 0.1 prints as 0.1, and 10.0 as 10.
QString number_text(double d) {
    return QString::number(d, 'g', 15);
}

// Chain of a record class from its root-most parent down to itself.
std::vector<const ModelMeta*> chain_of(const ModelMeta& m) {
    std::vector<const ModelMeta*> chain;
    // Inserting at the front turns the walk from child to parent round: for C below B below A the
    // result is A, B, C, the order in which save() must write.
    for (const ModelMeta* x = &m; x; x = x->parent())
        chain.insert(chain.begin(), x);
    return chain;
}

} // namespace

// The field's own function wins; otherwise a required text or binary field starts as an empty
// value instead of null, and the rest start as null.
QVariant default_of(const Field& f) {
    if (f.default_fn)
        return f.default_fn();
    if (f.type == FieldType::Text && !f.null && !f.primary_key) {
        static const QVariant emptyText = QString(QLatin1String(""));
        return emptyText;
    }
    if (f.type == FieldType::Binary && !f.null)
        return QByteArray("");
    return {};
}

namespace {
// Class of the next record to be filled from a query row; LoadingScope sets it and the Record
// constructor uses it up.
thread_local const ModelMeta* t_loading = nullptr;
// The innermost ReferenceCheck alive on this thread, or null; clean_fields asks it before running
// a query of its own.
thread_local const ReferenceCheck* t_references = nullptr;
} // namespace

namespace {
// Integer keys in one text form ("998" and 998 alike); no value for other keys.
std::optional<QString> key_text(const QVariant& key) {
    bool ok = false;
    const qlonglong n = key.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return QString::number(n);
}
} // namespace

// Only gathers the keys, without a query. The record pointers must not be null, and keys that are
// null, not integers or aimed at a text key are passed over.
ReferenceCheck::ReferenceCheck(const std::vector<const Record*>& records) : m_previous(t_references) {
    for (const Record* r : records) {
        for (const Field* f : r->meta().fields()) {
            if (!f->is_relation() || f->parent_link)
                continue;
            const QVariant key = r->value(f->attr);
            const ModelMeta* target = Registry::instance().find(f->target);
            const auto text = is_null(key) ? std::nullopt : key_text(key);
            if (!target || !text || target->pk().type == FieldType::Text)
                continue; // left to the record's own check
            Keys& k = m_keys[target];
            // Duplicates are dropped by text form: the keys 998, "998" and 998 leave a single
            // entry in the wanted list.
            if (!k.held.contains(*text)) {
                k.held.insert(*text);
                k.wanted << key;
            }
        }
    }
    // Published last, once the keys are complete; the former check was saved in m_previous so that
    // checks can nest.
    t_references = this;
}

// Nested checks must end in the reverse order of their creation, as local objects do, or the wrong
// one would be restored.
ReferenceCheck::~ReferenceCheck() {
    t_references = m_previous;
}

// No value means the key was not gathered and the caller has to look for itself; true or false is
// a real answer.
std::optional<bool> ReferenceCheck::exists(const ModelMeta& target, const QVariant& key) const {
    const auto text = key_text(key);
    const auto it = m_keys.find(&target);
    if (!text || it == m_keys.end() || !it->held.contains(*text))
        return std::nullopt;
    // The first question about a class fetches all its wanted keys in one query, and later ones
    // are answered from that result, even if rows have changed since.
    if (!it->loaded) {
        QSet<QString> found;
        QuerySet q(target);
        for (const QVariantList& row :
             q.filter(QStringLiteral("pk__in"), it->wanted).values_list({QStringLiteral("pk")}))
            found.insert(QString::number(row.value(0).toLongLong()));
        it->found = std::move(found);
        // Set only after the query has succeeded, so a query that throws is tried again at the
        // next call.
        it->loaded = true;
    }
    return it->found.contains(*text);
}

// Returns one dictionary per record in the order given, empty where nothing was wrong. Uniqueness
// is not checked here. With integer keys, 100 records naming the same target class need one
// reference query instead of up to 100.
std::vector<ValidationError::MessageDict> clean_all(const std::vector<const Record*>& records,
                                                    const QStringList& exclude) {
    const ReferenceCheck references(records);
    std::vector<ValidationError::MessageDict> out;
    out.reserve(records.size());
    for (const Record* r : records)
        out.push_back(r->clean_fields(exclude));
    return out;
}

LoadingScope::LoadingScope(const ModelMeta& meta) : m_previous(t_loading) {
    t_loading = &meta;
}
LoadingScope::~LoadingScope() {
    t_loading = m_previous;
}

// Values are stored in the order of fields(), which load_row, clean_fields and assign_fields rely
// on. Descriptors are compared by address, so a record of another class built meanwhile still gets
// its defaults.
Record::Record(const ModelMeta& meta) : m_meta(&meta) {
    const auto& fields = meta.fields();
    if (t_loading == &meta) {
        // Filled from a query row right after: no default is evaluated.
        t_loading = nullptr;
        m_values.resize(fields.size());
        return;
    }
    m_values.reserve(fields.size());
    for (const Field* f : fields)
        m_values.push_back(default_of(*f));
}

Record::~Record() = default;

QVariant Record::value(const QString& attr) const {
    return m_values[std::size_t(m_meta->index_of(attr))];
}

// Null is accepted for every field here; clean_fields reports it where it is not allowed. The
// value is stored as given, so "12" stays text.
void Record::set_value(const QString& attr, const QVariant& v) {
    const int position = m_meta->index_of(attr); // FieldError for an unknown name
    const Field& f = *m_meta->fields()[std::size_t(position)];
    if (!is_null(v)) {
        switch (f.type) {
        case FieldType::ForeignKey:
        case FieldType::Auto:
        case FieldType::Integer:
        case FieldType::BigInteger: {
            bool ok = false;
            v.toLongLong(&ok);
            // A flag would convert to 0 or 1 and pass as a key, so it is refused by its type. A
            // double such as 2.5 does pass and is kept unrounded, for clean_fields to report.
            if (!ok || v.userType() == QMetaType::Bool || v.userType() == QMetaType::QVariantMap ||
                v.userType() == QMetaType::QVariantList || v.canConvert<QObject*>())
                throw FieldError(QStringLiteral("Cannot assign %1 to %2.%3: a key or no value is required")
                                     .arg(value_repr(v), m_meta->name(), f.attr)
                                     .toStdString());
            break;
        }
        default:
            break;
        }
    }
    m_values[std::size_t(position)] = v;
    // An assigned field is no longer deferred; otherwise load_deferred would overwrite the new
    // value with the stored one before a save.
    if (!m_deferred.empty())
        m_deferred.erase(std::remove(m_deferred.begin(), m_deferred.end(), position), m_deferred.end());
}

QVariant Record::pk() const {
    return m_values[std::size_t(m_meta->index_of(&m_meta->pk()))];
}
// Writes the key directly, without the kind check of set_value.
void Record::set_pk(const QVariant& v) {
    m_values[std::size_t(m_meta->index_of(&m_meta->pk()))] = v;
}

// Writes the row of one table in the chain. With a key it inserts or updates in a single
// statement; without one it inserts and takes the key the database generates. Values are looked up
// through m_meta, since the positions belong to the whole record and not to this level.
void Record::save_level(const ModelMeta& level) {
    const Field& pkf = level.pk();
    const int pkIndex = m_meta->index_of(&pkf);
    std::vector<const Field*> cols;
    // The key is left out because it is added separately, and only when it has a value.
    for (const Field& f : level.local_fields())
        if (!f.read_only && !f.primary_key)
            cols.push_back(&f);
    Params params;
    std::string names, values, updates;
    auto add = [&](const Field* f) {
        // The parameter is pushed before its placeholder is written, so the size of the list is
        // its number: the first column gets $1, the second $2.
        params.push_back(to_sql(m_values[std::size_t(m_meta->index_of(f))], f->type));
        if (!names.empty()) {
            names += ", ";
            values += ", ";
        }
        names += quote_name(f->column);
        values += "$" + std::to_string(params.size()) + "::" + pg_type(f->type);
    };
    const std::string table = quote_name(level.table());
    std::string sql;
    if (!is_null(m_values[std::size_t(pkIndex)])) {
        add(&pkf);
        for (const Field* f : cols) {
            add(f);
            if (!updates.empty())
                updates += ", ";
            // EXCLUDED is the row that was proposed for insertion, so the update reuses the bound
            // values without binding them twice.
            updates += quote_name(f->column) + " = EXCLUDED." + quote_name(f->column);
        }
        // For key 7 and one column "name" this gives INSERT of both columns, then ON CONFLICT on
        // the key DO UPDATE SET "name" = EXCLUDED."name". A table with nothing but its key has no
        // column to set, hence DO NOTHING.
        sql = "INSERT INTO " + table + " (" + names + ") VALUES (" + values + ") ON CONFLICT (" +
              quote_name(pkf.column) + ") DO " +
              (updates.empty() ? std::string("NOTHING") : "UPDATE SET " + updates);
        exec(sql, params);
    } else {
        for (const Field* f : cols)
            add(f);
        // PostgreSQL takes no empty column list, so a row without columns of its own needs DEFAULT
        // VALUES.
        if (cols.empty())
            sql = "INSERT INTO " + table + " DEFAULT VALUES RETURNING " + quote_name(pkf.column);
        else
            sql = "INSERT INTO " + table + " (" + names + ") VALUES (" + values + ") RETURNING " +
                  quote_name(pkf.column);
        const Result r = exec(sql, params);
        // The new key is kept in the record, where save() picks it up for the link of the child
        // level.
        m_values[std::size_t(pkIndex)] = from_sql(r[0][0].c_str(), r[0][0].size(), pkf.type);
    }
}

void Record::save() {
    // Deferred fields hold null in memory; without this step the save would write those nulls over
    // the stored values.
    load_deferred();
    if (!m_meta->parent()) {
        save_level(*m_meta);
        return;
    }
    const auto chain = chain_of(*m_meta);
    // The rows of all levels are written together, so a failing child does not leave a parent row
    // behind.
    atomic(
        [&] {
            for (std::size_t k = 0; k < chain.size(); ++k) {
                const ModelMeta* level = chain[k];
                if (k + 1 < chain.size()) {
                    // A parent row without its key yet takes the key its child already links to.
                    const Field* link = chain[k + 1]->parent_link();
                    const int pkIndex = m_meta->index_of(&level->pk());
                    const QVariant linked = m_values[std::size_t(m_meta->index_of(link))];
                    // With a link of 12 and no parent key, the parent is written as row 12.
                    // Without this a second parent row would be inserted and the link moved to it.
                    if (is_null(m_values[std::size_t(pkIndex)]) && !is_null(linked))
                        m_values[std::size_t(pkIndex)] = linked;
                }
                save_level(*level);
                if (k + 1 < chain.size()) {
                    const Field* link = chain[k + 1]->parent_link();
                    // Done after the parent is saved, because a generated key is known only then,
                    // and before the child is saved, which writes this link.
                    m_values[std::size_t(m_meta->index_of(link))] =
                        m_values[std::size_t(m_meta->index_of(&level->pk()))];
                }
            }
        },
        false);
}

// Writes only the table of the record's own class. Parent rows are not touched and the link to
// them is written as it stands, so it must be set beforehand.
void Record::save_base_only() {
    load_deferred();
    save_level(*m_meta);
}

// Deletes from the child upwards, since a child row refers to its parent row. With keepParents
// only the row of the record's own class goes.
void Record::delete_(bool keepParents) {
    if (!has_pk())
        throw Error((m_meta->name() + " object can't be deleted because its key is not set.").toStdString());
    atomic(
        [&] {
            const ModelMeta* level = m_meta;
            QVariant key = pk();
            while (level) {
                exec("DELETE FROM " + quote_name(level->table()) + " WHERE " +
                         quote_name(level->pk().column) + " = $1::" + pg_type(level->pk().type),
                     {to_sql(key, level->pk().type)});
                if (keepParents || !level->parent())
                    break;
                // The parent's row is found through the link value of the current level; a null
                // link ends the walk.
                key = m_values[std::size_t(m_meta->index_of(level->parent_link()))];
                level = level->parent();
                if (is_null(key))
                    break;
            }
        },
        false);
    // Reached only when the deletion did not throw, so a failed one leaves the keys in place.
    // Parent keys are kept with keepParents, as their rows still exist.
    set_pk(QVariant());
    if (!keepParents)
        for (const ModelMeta* level = m_meta->parent(); level; level = level->parent())
            m_values[std::size_t(m_meta->index_of(&level->pk()))] = QVariant();
}

// Gives at most one message per field, the first rule that fails, and returns the errors instead
// of throwing. It does not load deferred fields, which count as null here; full_clean loads them
// first.
ValidationError::MessageDict Record::clean_fields(const QStringList& exclude) const {
    ValidationError::MessageDict errors;
    const auto& fields = m_meta->fields();
    for (std::size_t position = 0; position < fields.size(); ++position) {
        const Field* f = fields[position];
        // These keys are filled in by the save itself, so they may still be missing at this point.
        if (f->type == FieldType::Auto || f->parent_link || exclude.contains(f->attr))
            continue;
        const QVariant& raw = m_values[position]; // the values stand in the order of fields()
        // Stands before the null check, so an empty or null value on a field that may be blank
        // gets no message at all.
        if (f->blank && is_empty(raw, f->type))
            continue;
        QStringList msgs;
        const bool nullValue = is_null(raw);
        bool converted = true;
        double number = 0;
        if (!nullValue && (f->type == FieldType::Float || f->type == FieldType::Integer ||
                           f->type == FieldType::BigInteger || f->type == FieldType::ForeignKey)) {
            bool ok = false;
            number = raw.toDouble(&ok);
            // Text that reads as a number is accepted, so "12" passes. On an integer field 2.5 is
            // cut to 2, which differs from 2.5, and is reported.
            if (!ok || (f->type != FieldType::Float && number != double(qlonglong(number)))) {
                converted = false;
                msgs << QStringLiteral("“%1” value must be %2.")
                            .arg(raw.toString(), f->type == FieldType::Float ? QStringLiteral("a float")
                                                                             : QStringLiteral("an integer"));
            }
        }
        // The minimum and reference checks use the converted number, so they are skipped when the
        // conversion failed.
        if (converted) {
            if (nullValue && !f->null)
                msgs << QStringLiteral("This field cannot be null.");
            else if (!f->blank && is_empty(raw, f->type))
                msgs << QStringLiteral("This field cannot be blank.");
            else if (!nullValue && f->min_value && number < *f->min_value)
                msgs << QStringLiteral("Ensure this value is greater than or equal to %1.")
                            .arg(number_text(*f->min_value));
            else if (!nullValue && f->is_relation()) {
                const ModelMeta& target = target_of(*f);
                // Stays without a value when no shared check is active or when it does not know
                // the key; then this record runs its own query.
                std::optional<bool> known;
                if (t_references)
                    known = t_references->exists(target, raw);
                if (!(known ? *known : QuerySet(target).filter(QStringLiteral("pk"), raw).exists()))
                    // The key as the field reads it: a key given as text ("999") is the number 999.
                    msgs << QStringLiteral("%1 instance with %2 %3 does not exist.")
                                .arg(target.verbose_name(), target.pk().attr,
                                     target.pk().type == FieldType::Text
                                         ? value_repr(raw)
                                         : value_repr(QVariant(qlonglong(number))));
            }
        }
        if (!msgs.isEmpty())
            errors.push_back({f->attr, msgs});
    }
    return errors;
}

// Runs a query per unique field that has a value. Nulls are skipped, so several records may leave
// such a field unset.
ValidationError::MessageDict Record::check_unique(const QStringList& exclude) const {
    ValidationError::MessageDict errors;
    for (const Field* f : m_meta->fields()) {
        if (!f->unique || f->primary_key || exclude.contains(f->attr))
            continue;
        const QVariant v = m_values[std::size_t(m_meta->index_of(f))];
        if (is_null(v))
            continue;
        // An inherited field is looked up in the class that declares it, so a clash with a record
        // of a sibling class is found too.
        QuerySet q(*f->owner);
        q.filter(f->attr, v);
        const QVariant own = m_values[std::size_t(m_meta->index_of(&f->owner->pk()))];
        // Leaves out the record's own row, by its key in the owner class; otherwise a saved record
        // would clash with itself.
        if (!is_null(own))
            q.exclude(QStringLiteral("pk"), own);
        if (q.exists()) {
            // Turns the attribute into a label: tax_code is shown as "Tax code" after capfirst.
            QString label = f->attr;
            label.replace(QLatin1Char('_'), QLatin1Char(' '));
            errors.push_back({f->attr,
                              {QStringLiteral("%1 with this %2 already exists.")
                                   .arg(capfirst(f->owner->verbose_name()), capfirst(label))}});
        }
    }
    return errors;
}

// Throws one ValidationError with the messages of both passes, or returns quietly when there are
// none.
void Record::full_clean(const QStringList& exclude, bool validateUnique) {
    load_deferred();
    ValidationError::MessageDict errors = clean_fields(exclude);
    if (validateUnique) {
        QStringList ex = exclude;
        // A field that already failed is kept out of the uniqueness pass, so it gets no second
        // message and its bad value is not sent in a query.
        for (const auto& e : errors)
            ex << e.first;
        for (auto& e : check_unique(ex))
            errors.push_back(std::move(e));
    }
    if (!errors.empty())
        throw ValidationError(std::move(errors));
}

QString Record::repr() const {
    const QVariant k = pk();
    return QStringLiteral("%1 object (%2)")
        .arg(m_meta->name(), is_null(k) ? QStringLiteral("None") : k.toString());
}

// Stores the target without changing the key of the reference. The caller sets the key, and
// attached() hands the target out only while the two agree.
void Record::attach(const QString& reference, std::shared_ptr<Record> target) {
    const Field& f = m_meta->field(reference);
    if (!f.is_relation())
        throw FieldError((m_meta->name() + "." + reference + " is no reference").toStdString());
    for (auto& [name, held] : m_targets)
        if (name == f.attr) {
            held = std::move(target);
            return;
        }
    m_targets.emplace_back(f.attr, std::move(target));
}

// Replaces an earlier list of the same name. The name is not checked against the class, so
// attached_all must be asked with exactly the same one.
void Record::attach_all(const QString& relation, std::vector<std::shared_ptr<Record>> related) {
    for (auto& [name, held] : m_related)
        if (name == relation) {
            held = std::move(related);
            return;
        }
    m_related.emplace_back(relation, std::move(related));
}

// Drops the name from both lists; a name that was not attached is ignored.
void Record::detach(const QString& name) {
    m_targets.erase(
        std::remove_if(m_targets.begin(), m_targets.end(), [&](const auto& e) { return e.first == name; }),
        m_targets.end());
    m_related.erase(
        std::remove_if(m_related.begin(), m_related.end(), [&](const auto& e) { return e.first == name; }),
        m_related.end());
}

// The record keeps its share of the ownership, so the pointer must not outlive a later attach or
// detach of this reference.
Record* Record::attached(const QString& reference) const {
    const Field* f = m_meta->find(reference);
    if (!f || !f->is_relation())
        return nullptr;
    for (const auto& [name, held] : m_targets) {
        if (name != f->attr || !held)
            continue;
        const QVariant key = m_values[std::size_t(m_meta->index_of(f))];
        // Guards against a stale target: if the key has changed from 3 to 4 while record 3 is
        // attached, the result is null. Setting the key back to 3 makes the target visible again.
        if (is_null(key) || !same_value(held->pk(), key, held->meta().pk().type))
            return nullptr;
        return held.get();
    }
    return nullptr;
}

// Null means nothing was attached under this name, while an empty list means there are no related
// records. Do not keep the pointer across attach_all or detach.
const std::vector<std::shared_ptr<Record>>* Record::attached_all(const QString& relation) const {
    for (const auto& [name, held] : m_related)
        if (name == relation)
            return &held;
    return nullptr;
}

// Lists targets first, then related records, skipping null pointers. Unlike attached(), it does
// not compare a target's key with the reference.
std::vector<Record*> Record::attached_records() const {
    std::vector<Record*> out;
    for (const auto& [name, held] : m_targets)
        if (held)
            out.push_back(held.get());
    for (const auto& [name, held] : m_related)
        for (const auto& r : held)
            if (r)
                out.push_back(r.get());
    return out;
}

// Replaces all values, unsaved changes included, by the stored ones. Attached records stay as they
// are.
void Record::refresh_from_db() {
    if (!has_pk())
        throw DoesNotExist((m_meta->name() + " matching query does not exist.").toStdString());
    auto stored = QuerySet(*m_meta).filter(QStringLiteral("pk"), pk()).get();
    assign_fields(*stored);
}

void Record::assign_fields(const Record& other) {
    // Values and deferred marks are copied by position, which has a meaning only within the same
    // class.
    if (&other.meta() != m_meta)
        throw FieldError("records of different classes");
    m_values = other.m_values;
    m_deferred = other.m_deferred;
}

// Reads one column per field from position first on, in the order of fields(); the offset lets one
// row carry several records.
void Record::load_row(const Row& row, int first) {
    const auto& fields = m_meta->fields();
    for (std::size_t i = 0; i < fields.size(); ++i)
        m_values[i] = row[int(first + int(i))].value(fields[i]->type);
    m_deferred.clear();
}

// Must follow load_row, which clears these marks. The values are set to null until load_deferred
// or an assignment fills them.
void Record::set_deferred(const std::vector<const Field*>& fields) {
    for (const Field* f : fields) {
        const int i = m_meta->index_of(f);
        if (std::find(m_deferred.begin(), m_deferred.end(), i) == m_deferred.end())
            m_deferred.push_back(i);
        m_values[std::size_t(i)] = QVariant();
    }
}

bool Record::is_deferred(const QString& attr) const {
    const Field* f = m_meta->find(attr);
    return f && std::find(m_deferred.begin(), m_deferred.end(), m_meta->index_of(f)) != m_deferred.end();
}

// Fetches all deferred fields in one query, and needs the key to find the row.
void Record::load_deferred() {
    if (m_deferred.empty())
        return;
    if (!has_pk())
        throw DoesNotExist((m_meta->name() + " matching query does not exist.").toStdString());
    QStringList attrs;
    for (int i : m_deferred)
        attrs << m_meta->fields()[std::size_t(i)]->attr;
    const auto rows = QuerySet(*m_meta).filter(QStringLiteral("pk"), pk()).values_list(attrs);
    // The row may have been deleted since the record was read.
    if (rows.empty())
        throw DoesNotExist((m_meta->name() + " matching query does not exist.").toStdString());
    const std::vector<int> positions = m_deferred;
    // Column k of the result belongs to the k-th deferred position, because attrs was built in
    // that same order.
    for (std::size_t k = 0; k < positions.size(); ++k)
        m_values[std::size_t(positions[k])] = rows.front().value(int(k));
    // Cleared only at the end, so a failed query leaves the fields marked and a later call can try
    // again.
    m_deferred.clear();
}

} // namespace orm
