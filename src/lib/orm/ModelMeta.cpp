/*
 * Describes record classes as tables of fields and keeps those tables in one process-wide
 * registry. A builder collects the fields in a ModelMeta it owns; build() derives the lookup
 * tables from them, passes the object to the registry and answers a reference to it. A parent must
 * be built before its children, since a child copies the parent's finished field list. References
 * name their target by text and look it up on use, so two classes may refer to each other. Reverse
 * relations are not stored but searched for among the registered classes.
 */
#include "lib/orm/ModelMeta.h"

#include "lib/orm/Errors.h"
#include "lib/orm/Record.h"

#include <QRegularExpression>
#include <mutex>
#include <optional>
#include <thread>

namespace orm {

// The names serve as cast targets in statement text, such as $1::int4, and with [] added as array
// types. An Auto key and a reference to it have the same column type.
const char* pg_type(FieldType t) {
    switch (t) {
    case FieldType::Auto:
    case FieldType::Integer:
    case FieldType::ForeignKey:
        return "int4";
    case FieldType::BigInteger:
        return "int8";
    case FieldType::Float:
        return "float8";
    case FieldType::Text:
        return "text";
    case FieldType::Boolean:
        return "bool";
    case FieldType::Date:
        return "date";
    case FieldType::DateTime:
        return "timestamptz";
    case FieldType::Interval:
        return "interval";
    case FieldType::Binary:
        return "bytea";
    case FieldType::Json:
        return "jsonb";
    }
    return "text";
}

ModelMeta::ModelMeta(QString name, QString table) : m_name(std::move(name)), m_table(std::move(table)) {}

QString ModelMeta::verbose_name() const {
    // A space goes before a capital that follows a lower-case letter, or that is followed by
    // something other than a capital or the end. In "QuoteSC" this hits Q and S, giving " Quote
    // SC"; trimmed() drops the leading space. In "POSC" no capital qualifies, so the run stays
    // whole.
    static const QRegularExpression re(QStringLiteral("(((?<=[a-z])[A-Z])|([A-Z](?![A-Z]|$)))"));
    QString s = m_name;
    s.replace(re, QStringLiteral(" \\1"));
    return s.toLower().trimmed();
}

// The table also holds raw-key names, so "_company" and "_company_id" answer the same Field. A
// caller that must tell them apart compares the name with Field::attr, as resolve_step() does.
const Field* ModelMeta::find(const QString& attr) const {
    const auto it = m_byAttr.constFind(attr);
    return it == m_byAttr.constEnd() ? nullptr : it.value();
}

const Field& ModelMeta::field(const QString& attr) const {
    if (const Field* f = find(attr))
        return *f;
    throw FieldError(QStringLiteral("%1 has no field named '%2'").arg(m_name, attr).toStdString());
}

// Looks the field up by address, so a copy of a Field is not found and throws.
int ModelMeta::index_of(const Field* f) const {
    const auto it = m_index.constFind(f);
    if (it != m_index.constEnd())
        return it.value();
    throw FieldError(
        QStringLiteral("%1 has no field '%2'").arg(m_name, f ? f->attr : QString()).toStdString());
}

int ModelMeta::index_of(const QString& attr) const {
    const auto it = m_indexByAttr.constFind(attr);
    if (it != m_indexByAttr.constEnd())
        return it.value();
    return index_of(&field(attr));
}

const Field& ModelMeta::pk() const {
    // Searches this class's own fields, not the parents'. parent() does not mark the link as the
    // key, so a child table whose link is its key needs primary_key() right after parent().
    for (const Field& f : m_local)
        if (f.primary_key)
            return f;
    throw FieldError(QStringLiteral("%1 declares no primary key").arg(m_name).toStdString());
}

// Walks from this class up to the root, so relations to the class itself come before those to its
// parents; reverse() therefore prefers them when a name occurs twice.
std::vector<Relation> ModelMeta::reverse_relations() const {
    std::vector<Relation> out;
    for (const ModelMeta* m = this; m; m = m->m_parent) {
        for (const ModelMeta* other : Registry::instance().models()) {
            if (other->m_abstract)
                continue;
            // Local fields suffice: an inherited reference belongs to the class that declares it
            // and would otherwise be reported again for its children.
            for (const Field& f : other->m_local) {
                if (!f.is_relation() || f.parent_link)
                    continue;
                // find() and not get(): a target not registered yet gives null, which matches no
                // class, instead of an error.
                const ModelMeta* t = Registry::instance().find(f.target);
                if (t == m)
                    out.push_back({other, &f});
            }
        }
    }
    return out;
}

std::optional<Relation> ModelMeta::reverse(const QString& name) const {
    for (const Relation& r : reverse_relations())
        if (!r.field->related_name.isEmpty() && r.field->related_name == name)
            return r;
    return std::nullopt;
}

std::unique_ptr<Record> ModelMeta::create() const {
    if (!m_factory)
        return std::make_unique<Record>(*this);
    return m_factory();
}

// Runs after the last field is added: the pointers stored here point into m_local, and a later
// push_back could move its elements and leave them dangling.
void ModelMeta::finish() {
    m_all.clear();
    m_byAttr.clear();
    if (m_parent)
        m_all = m_parent->m_all;
    m_parentLink = nullptr;
    for (Field& f : m_local) {
        f.owner = this;
        m_all.push_back(&f);
        if (f.parent_link)
            m_parentLink = &f;
    }
    for (const Field* f : m_all) {
        if (m_byAttr.contains(f->attr))
            throw FieldError(QStringLiteral("%1 declares '%2' twice").arg(m_name, f->attr).toStdString());
        m_byAttr.insert(f->attr, f);
    }
    // Raw-key names of references, unless a field of that very name exists.
    for (const Field* f : m_all)
        if (f->is_relation() && !m_byAttr.contains(f->raw_attr()))
            m_byAttr.insert(f->raw_attr(), f);
    m_index.clear();
    for (int i = 0; i < int(m_all.size()); ++i)
        m_index.insert(m_all[std::size_t(i)], i);
    m_indexByAttr.clear();
    for (auto it = m_byAttr.constBegin(); it != m_byAttr.constEnd(); ++it)
        m_indexByAttr.insert(it.key(), m_index.value(it.value()));
}

ModelBuilder::ModelBuilder(const QString& name, const QString& table)
    : m_meta(std::make_unique<ModelMeta>(name, table)) {}

ModelBuilder::ModelBuilder(ModelBuilder&&) noexcept = default;
ModelBuilder& ModelBuilder::operator=(ModelBuilder&&) noexcept = default;
ModelBuilder::~ModelBuilder() = default;

Field& ModelBuilder::last() {
    if (m_meta->m_local.empty())
        throw FieldError("no field to modify");
    return m_meta->m_local.back();
}

ModelBuilder& ModelBuilder::parent(const ModelMeta& parentMeta, const QString& linkAttr,
                                   const QString& linkColumn) {
    // The link is now the field added last, so modifiers written after parent() apply to it. blank
    // lets the record check pass while the link is still empty, though the column refuses NULL.
    m_meta->m_parent = &parentMeta;
    Field f;
    f.attr = linkAttr;
    f.column = linkColumn;
    f.type = FieldType::ForeignKey;
    f.parent_link = true;
    f.target = parentMeta.name();
    f.on_delete = OnDelete::Cascade;
    f.null = false;
    f.blank = true;
    m_meta->m_local.push_back(f);
    return *this;
}

ModelBuilder& ModelBuilder::auto_pk(const QString& attr, const QString& column) {
    Field f;
    f.attr = attr;
    f.column = column;
    f.type = FieldType::Auto;
    f.primary_key = true;
    f.blank = true;
    m_meta->m_local.push_back(f);
    return *this;
}

ModelBuilder& ModelBuilder::field(const QString& attr, const QString& column, FieldType type) {
    Field f;
    f.attr = attr;
    f.column = column;
    f.type = type;
    if (type == FieldType::Auto) {
        f.primary_key = true;
        f.blank = true;
    }
    m_meta->m_local.push_back(f);
    return *this;
}

// Takes the target by name, so a class may refer to itself or to one declared later. An unknown
// name is not noticed here but when target_of() looks it up.
ModelBuilder& ModelBuilder::reference(const QString& attr, const QString& column, const QString& target,
                                      OnDelete rule, const QString& relatedName) {
    Field f;
    f.attr = attr;
    f.column = column;
    f.type = FieldType::ForeignKey;
    f.target = target;
    f.on_delete = rule;
    f.related_name = relatedName;
    m_meta->m_local.push_back(f);
    return *this;
}

ModelBuilder& ModelBuilder::null(bool v) {
    last().null = v;
    return *this;
}
ModelBuilder& ModelBuilder::blank(bool v) {
    last().blank = v;
    return *this;
}
ModelBuilder& ModelBuilder::primary_key() {
    last().primary_key = true;
    return *this;
}
ModelBuilder& ModelBuilder::unique(bool v) {
    last().unique = v;
    return *this;
}
ModelBuilder& ModelBuilder::read_only(bool v) {
    last().read_only = v;
    return *this;
}
ModelBuilder& ModelBuilder::min_value(double v) {
    last().min_value = v;
    return *this;
}
ModelBuilder& ModelBuilder::load_with_record(bool v) {
    Field& f = last();
    if (!f.is_relation())
        throw FieldError(("only a reference is loaded with the record: " + f.attr).toStdString());
    f.load_with_record = v;
    return *this;
}
ModelBuilder& ModelBuilder::abstract(bool v) {
    m_meta->m_abstract = v;
    return *this;
}
ModelBuilder& ModelBuilder::kind_attr(const QString& attr) {
    m_meta->m_kindAttr = attr;
    return *this;
}

ModelBuilder& ModelBuilder::default_value(const QVariant& v) {
    last().default_fn = [v] { return v; };
    return *this;
}

ModelBuilder& ModelBuilder::default_fn(std::function<QVariant()> fn) {
    last().default_fn = std::move(fn);
    return *this;
}

ModelBuilder& ModelBuilder::factory(std::function<std::unique_ptr<Record>()> f) {
    m_meta->m_factory = std::move(f);
    return *this;
}

// finish() runs before registration, so a table with a duplicate attribute is not registered. The
// pointer is taken before the move; the object keeps its address, and the returned reference lasts
// as long as the registry.
const ModelMeta& ModelBuilder::build() {
    if (!m_meta)
        throw FieldError("model builder already used");
    m_meta->finish();
    const ModelMeta* out = m_meta.get();
    Registry::instance().add(std::move(m_meta));
    return *out;
}

struct Registry::State {
    mutable std::mutex mx;
    std::vector<std::unique_ptr<ModelMeta>> models;
    std::optional<std::thread::id> declaringThread;
};

Registry::Registry() : m_state(std::make_unique<State>()) {}
Registry::~Registry() = default;

// Created on first use, so record classes declared by static initialisers in other source files
// find it ready.
Registry& Registry::instance() {
    static Registry r;
    return r;
}

// Both checks come before any change, so a refused class leaves the registry as it was. Names must
// be unique because references find their target by name.
void Registry::add(std::unique_ptr<ModelMeta> meta) {
    std::lock_guard<std::mutex> g(m_state->mx);
    const auto self = std::this_thread::get_id();
    if (m_state->declaringThread && *m_state->declaringThread != self)
        throw FieldError(
            ("record class " + meta->name() + " declared on another thread than the other record classes")
                .toStdString());
    for (const auto& m : m_state->models)
        if (m->name() == meta->name())
            throw FieldError(("record class declared twice: " + meta->name()).toStdString());
    m_state->declaringThread = self;
    m_state->models.push_back(std::move(meta));
}

const ModelMeta* Registry::find(const QString& name) const {
    // "models.RFQ" names the class RFQ of the application "models".
    const QString bare = name.section(QLatin1Char('.'), -1);
    std::lock_guard<std::mutex> g(m_state->mx);
    for (const auto& m : m_state->models)
        if (m->name() == bare)
            return m.get();
    return nullptr;
}

const ModelMeta& Registry::get(const QString& name) const {
    if (const ModelMeta* m = find(name))
        return *m;
    throw FieldError(("unknown record class: " + name).toStdString());
}

// Answers a copy made under the lock. reverse_relations() calls find() while looping over the
// result, which would deadlock if the non-recursive mutex were still held.
std::vector<const ModelMeta*> Registry::models() const {
    std::lock_guard<std::mutex> g(m_state->mx);
    std::vector<const ModelMeta*> out;
    out.reserve(m_state->models.size());
    for (const auto& m : m_state->models)
        out.push_back(m.get());
    return out;
}

const ModelMeta& target_of(const Field& f) {
    return Registry::instance().get(f.target);
}

} // namespace orm
