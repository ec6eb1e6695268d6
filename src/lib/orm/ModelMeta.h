#pragma once
// The descriptor table of a record class (its table, its fields in declaration order, its parent
// for multi-table records) and the registry of all record classes in declaration order.
//
// Declaring a record class:
//   static const orm::ModelMeta& meta = orm::ModelBuilder("Company", "company")
//       .auto_pk("id", "id")
//       .text("_company", "company").default_value(QString())
//       .date("_date", "date").default_fn([] { return QVariant(QDate::currentDate()); })
//       .factory([] { return std::make_unique<Company>(); })
//       .build();   // registers the class
// Modifiers (null(), blank(), unique(), ...) apply to the field added last.
#include "lib/orm/Field.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace orm {

class Record;

// A reverse relation: a reference of another record class that points at this one.
struct Relation {
    const ModelMeta* model = nullptr; // the referring record class
    const Field* field = nullptr;     // its reference field
};

class ModelMeta {
public:
    ModelMeta(QString name, QString table);
    ModelMeta(const ModelMeta&) = delete;
    ModelMeta& operator=(const ModelMeta&) = delete;

    const QString& name() const { return m_name; }   // class name, e.g. "QuoteSC"
    const QString& table() const { return m_table; } // table name, e.g. "quote"
    QString model_name() const { return m_name.toLower(); }
    // Human name derived from the class name: "QuoteSC" -> "quote sc", "POSC" -> "posc".
    QString verbose_name() const;
    const ModelMeta* parent() const { return m_parent; }
    bool abstract() const { return m_abstract; }
    // Of a table shared by several record classes: the attribute that is set (not NULL) on every
    // row of this class. Every query of the class, reverse relations to it included, sees only
    // those rows. Empty for a table of its own.
    const QString& kind_attr() const { return m_kindAttr; }

    // Fields of this class's own table, in declaration order.
    const std::vector<Field>& local_fields() const { return m_local; }
    // Every field, the parents' first (root-most parent first), then the local ones.
    const std::vector<const Field*>& fields() const { return m_all; }
    // The field of that attribute name (also a reference's raw-key name "<attr>_id"), or null.
    const Field* find(const QString& attr) const;
    // As find(); throws FieldError naming the class when the name is not declared.
    const Field& field(const QString& attr) const;
    // Position of a field in fields().
    int index_of(const Field* f) const;
    int index_of(const QString& attr) const;

    // The key of this class's own table, and the link to the parent row (null without parent).
    const Field& pk() const;
    const Field* parent_link() const { return m_parentLink; }

    // Reverse relations pointing at this class (and at its parents, parent links excluded).
    std::vector<Relation> reverse_relations() const;
    // The reverse relation of that name (a reference's related_name), or null.
    std::optional<Relation> reverse(const QString& name) const;

    std::unique_ptr<Record> create() const;

private:
    friend class ModelBuilder;
    void finish();

    QString m_name;
    QString m_table;
    const ModelMeta* m_parent = nullptr;
    const Field* m_parentLink = nullptr;
    bool m_abstract = false;
    QString m_kindAttr;
    std::vector<Field> m_local;
    std::vector<const Field*> m_all;
    QHash<QString, const Field*> m_byAttr;
    QHash<const Field*, int> m_index;
    QHash<QString, int> m_indexByAttr;
    std::function<std::unique_ptr<Record>()> m_factory;
};

class ModelBuilder {
public:
    ModelBuilder(const QString& name, const QString& table);
    ModelBuilder(ModelBuilder&&) noexcept;
    ModelBuilder& operator=(ModelBuilder&&) noexcept;
    ~ModelBuilder();

    // A child table of a multi-table record: the parent's fields come first; `linkAttr` /
    // `linkColumn` is the reference to the parent's key (cascade: deleting the parent row deletes
    // the child row).
    ModelBuilder& parent(const ModelMeta& parentMeta, const QString& linkAttr, const QString& linkColumn);

    ModelBuilder& auto_pk(const QString& attr, const QString& column);
    ModelBuilder& field(const QString& attr, const QString& column, FieldType type);
    ModelBuilder& text(const QString& attr, const QString& column) {
        return field(attr, column, FieldType::Text);
    }
    ModelBuilder& integer(const QString& attr, const QString& column) {
        return field(attr, column, FieldType::Integer);
    }
    ModelBuilder& floating(const QString& attr, const QString& column) {
        return field(attr, column, FieldType::Float);
    }
    ModelBuilder& boolean(const QString& attr, const QString& column) {
        return field(attr, column, FieldType::Boolean);
    }
    ModelBuilder& date(const QString& attr, const QString& column) {
        return field(attr, column, FieldType::Date);
    }
    ModelBuilder& datetime(const QString& attr, const QString& column) {
        return field(attr, column, FieldType::DateTime);
    }
    ModelBuilder& interval(const QString& attr, const QString& column) {
        return field(attr, column, FieldType::Interval);
    }
    ModelBuilder& binary(const QString& attr, const QString& column) {
        return field(attr, column, FieldType::Binary);
    }
    ModelBuilder& json(const QString& attr, const QString& column) {
        return field(attr, column, FieldType::Json);
    }
    ModelBuilder& reference(const QString& attr, const QString& column, const QString& target, OnDelete rule,
                            const QString& relatedName = {});

    // Modifiers of the field added last.
    ModelBuilder& null(bool v = true);
    ModelBuilder& blank(bool v = true);
    ModelBuilder& primary_key();
    ModelBuilder& unique(bool v = true);
    ModelBuilder& read_only(bool v = true);
    ModelBuilder& default_value(const QVariant& v);
    ModelBuilder& default_fn(std::function<QVariant()> fn);
    ModelBuilder& min_value(double v);
    // Of a reference: every fetch attaches the targets to the records it answers (one query for
    // all of them), so that reading the reference needs no query of its own.
    ModelBuilder& load_with_record(bool v = true);

    ModelBuilder& abstract(bool v = true);
    // See ModelMeta::kind_attr.
    ModelBuilder& kind_attr(const QString& attr);
    ModelBuilder& factory(std::function<std::unique_ptr<Record>()> f);

    // Finishes the descriptor table and registers it. The builder is spent afterwards.
    const ModelMeta& build();

private:
    Field& last();
    std::unique_ptr<ModelMeta> m_meta;
};

// All registered record classes, in declaration order. Classes are declared at start-up on one
// thread, before other threads use the layer; afterwards the registry is only read. A
// declaration from another thread than the first one is refused (FieldError).
class Registry {
public:
    static Registry& instance();
    void add(std::unique_ptr<ModelMeta> meta);
    const ModelMeta* find(const QString& name) const;
    const ModelMeta& get(const QString& name) const; // FieldError when unknown
    std::vector<const ModelMeta*> models() const;

private:
    struct State;
    Registry();
    ~Registry();
    std::unique_ptr<State> m_state;
};

// The target class of a reference (through the registry).
const ModelMeta& target_of(const Field& f);

} // namespace orm
