#pragma once
// The persistent side of a record: the values of its fields (in the descriptor order, parents
// first) and the standard operations: save, delete, the field check, reloading. Record classes
// derive from it (after their Qt view, see src/object/README.md) and override save, delete_,
// full_clean and repr where their kind needs more.
#include "lib/orm/Errors.h"
#include "lib/orm/ModelMeta.h"
#include "lib/orm/Result.h"
#include "lib/orm/Values.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace orm {

class QuerySet;

class Record {
public:
    // A new record: every field takes its default (a declared default, else the empty text for
    // a text that admits no NULL, else NULL).
    explicit Record(const ModelMeta& meta);
    virtual ~Record();
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    const ModelMeta& meta() const { return *m_meta; }

    // Field values by attribute name; a reference's raw-key name ("_company_id") gives the same
    // value as the reference itself. Unknown names throw FieldError.
    QVariant value(const QString& attr) const;
    // Stores a value; a value the field's type cannot hold (checked for numbers, flags,
    // references) throws FieldError and leaves the record unchanged.
    void set_value(const QString& attr, const QVariant& v);
    const QVariant& at(int index) const { return m_values[std::size_t(index)]; }
    void set_at(int index, const QVariant& v) { m_values[std::size_t(index)] = v; }

    // The key of the record class's own table (no value until first stored).
    QVariant pk() const;
    void set_pk(const QVariant& v);
    bool has_pk() const { return !is_null(pk()); }

    // Values that are no field (e.g. "cert" of an offer read from a page); never stored.
    QVariantHash& extras() { return m_extras; }
    const QVariantHash& extras() const { return m_extras; }

    // Records held in memory with this one, so that reading them sends no query: the target of a
    // reference under the reference's name ("_company"), the records of a reverse relation under
    // the relation's name ("av_items"). Set by a prefetch (see Query.h) or by code; attaching
    // marks nothing changed and is never stored. The record shares their ownership; records must
    // not be attached in a cycle.
    void attach(const QString& reference, std::shared_ptr<Record> target);
    void attach_all(const QString& relation, std::vector<std::shared_ptr<Record>> related);
    void detach(const QString& name);
    // The attached target of a reference while it is the record the reference's key names (a
    // changed key leaves it out); else null.
    Record* attached(const QString& reference) const;
    // The attached records of a reverse relation, or null when none were attached (an empty list
    // when the relation was loaded and has none).
    const std::vector<std::shared_ptr<Record>>* attached_all(const QString& relation) const;
    // Every attached record, targets first, then the related ones, in attaching order.
    std::vector<Record*> attached_records() const;

    // Insert when the record has no key, else insert-or-update by key. A multi-table record
    // writes its parent rows first and its own row last, in one transaction (joining the
    // caller's block). Afterwards pk() holds the key.
    virtual void save();
    // Only this record class's own row (the parents' rows stay as they are): a "raw" save.
    void save_base_only();
    // Deletes the record's row (and, unless keepParents, the parent rows). The database applies
    // the delete rules of the references; a refused deletion throws IntegrityError.
    virtual void delete_(bool keepParents = false);

    // The standard check: every field's null/blank/type/minimum rules and the existence of the
    // referenced rows, then the uniqueness of unique fields. Throws ValidationError.
    virtual void full_clean(const QStringList& exclude = {}, bool validateUnique = true);
    ValidationError::MessageDict clean_fields(const QStringList& exclude = {}) const;
    ValidationError::MessageDict check_unique(const QStringList& exclude = {}) const;

    // Text form: "<Class> object (<key>)".
    virtual QString repr() const;

    // Reloads every field from the stored row of the key; DoesNotExist when there is none.
    void refresh_from_db();
    // Copies the field values of another record of the same class (no signal, no mark).
    void assign_fields(const Record& other);

    // Filled from a query row: the columns of fields(), starting at column `first`.
    void load_row(const Row& row, int first = 0);

    // Deferred fields (QuerySet::defer): not read with the record; their value is unknown until
    // load_deferred() reads them (one query). Setting one makes it known. save() and full_clean()
    // read them first, so a deferred value is never written back as NULL.
    void set_deferred(const std::vector<const Field*>& fields);
    bool is_deferred(const QString& attr) const;
    bool has_deferred() const { return !m_deferred.empty(); }
    // Reads the deferred fields from the stored row; DoesNotExist when the row is gone.
    void load_deferred();

protected:
    // Writes the row of one level (this class or a parent) and returns its key.
    void save_level(const ModelMeta& level);

private:
    const ModelMeta* m_meta;
    std::vector<QVariant> m_values;
    QVariantHash m_extras;
    std::vector<std::pair<QString, std::shared_ptr<Record>>> m_targets;
    std::vector<std::pair<QString, std::vector<std::shared_ptr<Record>>>> m_related;
    std::vector<int> m_deferred; // positions in fields()
};

// The reference check of many records at once (a document's lines, an import): while it lives
// on the calling thread, the record check (clean_fields) of these records asks it whether a
// referenced row exists. The first question about a target class loads the answer for every
// key of that class the records hold, in one query; so a check of many records costs one query
// per target class instead of one per record and reference.
class ReferenceCheck {
public:
    explicit ReferenceCheck(const std::vector<const Record*>& records);
    ~ReferenceCheck();
    ReferenceCheck(const ReferenceCheck&) = delete;
    ReferenceCheck& operator=(const ReferenceCheck&) = delete;
    // Whether the row of `key` of `target` exists; no value for a key the records do not hold.
    std::optional<bool> exists(const ModelMeta& target, const QVariant& key) const;

private:
    struct Keys {
        QVariantList wanted;
        QSet<QString> held;
        QSet<QString> found; // the keys whose rows exist, loaded on the first question
        bool loaded = false;
    };
    mutable QHash<const ModelMeta*, Keys> m_keys;
    const ReferenceCheck* m_previous;
};

// The record check of many records with one reference query per target class: the messages of
// each record (empty for a valid one), in the order of `records`.
std::vector<ValidationError::MessageDict> clean_all(const std::vector<const Record*>& records,
                                                    const QStringList& exclude = {});

// The default value of a field for a new record.
QVariant default_of(const Field& f);

// Marks the next record of `meta` constructed on this thread as one filled from a query: its
// fields start NULL and no default is evaluated (a default may read the settings, and a record
// read from its table never takes one). Queries use it around ModelMeta::create().
class LoadingScope {
public:
    explicit LoadingScope(const ModelMeta& meta);
    ~LoadingScope();
    LoadingScope(const LoadingScope&) = delete;
    LoadingScope& operator=(const LoadingScope&) = delete;

private:
    const ModelMeta* m_previous;
};

} // namespace orm
