// Loading the related records of many records at once: one query per relation, whatever the
// number of records (prefetch, related_records, referenced_records).
#include "lib/orm/Query.h"
#include "lib/orm/QueryCompiler.h"

#include <QHash>
#include <QSet>

namespace orm {

namespace {

// One step of a prefetch path: a forward reference of `model`, or a reverse relation to it.
struct Step {
    // Exactly one of reference and reverse is set; step() branches on reference.
    const Field* reference = nullptr;
    std::optional<Relation> reverse;
    QString name;
    const ModelMeta* next = nullptr; // the class of the records the step loads
};

// The test name == f->attr refuses the raw-key name: "_company_id" belongs to the same Field as
// "_company", but targets are attached under the latter. A reference wins over a reverse relation
// of the same name.
Step resolve_step(const ModelMeta& model, const QString& name, const QString& path) {
    Step s;
    s.name = name;
    if (const Field* f = detail::resolve_name(model, name); f && f->is_relation() && name == f->attr) {
        s.reference = f;
        s.next = &target_of(*f);
        return s;
    }
    if (auto rel = model.reverse(name)) {
        s.reverse = rel;
        s.next = rel->model;
        return s;
    }
    throw FieldError(QStringLiteral("Cannot prefetch '%1' of %2 (path '%3'): it is neither a reference nor a "
                                    "reverse relation")
                         .arg(name, model.name(), path)
                         .toStdString());
}

// Text makes keys of different integer types equal: an int 7 and a qlonglong 7 both become "7".
QString prefetch_key(const QVariant& v) {
    return v.toString();
}

} // namespace

// Follows each path from class to class without a query: for "_contact___company" the second name
// is looked up in the class that "_contact" refers to.
void check_prefetch_paths(const ModelMeta& meta, const QStringList& paths) {
    for (const QString& path : paths) {
        const ModelMeta* model = &meta;
        for (const QString& name : detail::split_lookup(path))
            model = resolve_step(*model, name, path).next;
    }
}

// Runs the steps; a friend of QuerySet, so that its queries fetch without the references
// loaded with the record (each step is asked for explicitly).
class Prefetcher {
public:
    static std::vector<std::shared_ptr<Record>> load(const QuerySet& q) {
        QuerySet plain = q;
        // Cleared on a copy, leaving the caller's set alone. With the flag on, a self-reference
        // loaded with the record would make each load start another one, all the way up the chain.
        plain.m_loadWithRecord = false;
        std::vector<std::shared_ptr<Record>> out;
        for (auto& r : plain.fetch())
            out.push_back(std::shared_ptr<Record>(std::move(r)));
        return out;
    }

    // Loads one step for `records` and answers the records it attached (distinct ones).
    static std::vector<Record*> step(const std::vector<Record*>& records, const Step& s) {
        std::vector<Record*> loaded;
        if (s.reference) {
            // Distinct keys: 100 records that refer to 3 companies ask for 3 rows, and one loaded
            // target is then shared by its referrers.
            QVariantList keys;
            QSet<QString> seen;
            for (Record* r : records) {
                const QVariant k = r->value(s.reference->attr);
                if (!is_null(k) && !seen.contains(prefetch_key(k))) {
                    seen.insert(prefetch_key(k));
                    keys << k;
                }
            }
            QHash<QString, std::shared_ptr<Record>> byKey;
            if (!keys.isEmpty()) {
                for (auto& t : load(QuerySet(*s.next).filter(QStringLiteral("pk__in"), keys))) {
                    loaded.push_back(t.get());
                    byKey.insert(prefetch_key(t->pk()), std::move(t));
                }
            }
            for (Record* r : records) {
                const QVariant k = r->value(s.reference->attr);
                // A null key skips the lookup. A record with a null key, or with a key that found
                // no row, is detached instead of attached.
                const auto it = is_null(k) ? byKey.constEnd() : byKey.constFind(prefetch_key(k));
                if (it != byKey.constEnd())
                    r->attach(s.reference->attr, it.value());
                else
                    r->detach(s.reference->attr);
            }
            return loaded;
        }
        const Relation& rel = *s.reverse;
        // The reference may point at a parent of the records' class, as reverse() covers parents
        // too. The key is therefore taken from the referenced class and read by its attribute
        // name, not through the record's own pk().
        const Field& referenced = target_of(*rel.field).pk();
        QVariantList keys;
        QSet<QString> seen;
        for (Record* r : records) {
            const QVariant k = r->value(referenced.attr);
            if (!is_null(k) && !seen.contains(prefetch_key(k))) {
                seen.insert(prefetch_key(k));
                keys << k;
            }
        }
        QHash<QString, std::vector<std::shared_ptr<Record>>> byParent;
        if (!keys.isEmpty()) {
            QuerySet q(*rel.model);
            // Ordering by key fixes the order of the children inside each parent's list.
            q.filter(rel.field->attr + QStringLiteral("__in"), keys).order_by({QStringLiteral("pk")});
            for (auto& child : load(q)) {
                loaded.push_back(child.get());
                byParent[prefetch_key(child->value(rel.field->attr))].push_back(std::move(child));
            }
        }
        for (Record* r : records) {
            // A record with no children still gets a list, an empty one.
            const QVariant k = r->value(referenced.attr);
            r->attach_all(s.name, is_null(k) ? std::vector<std::shared_ptr<Record>>{}
                                             : byParent.value(prefetch_key(k)));
        }
        return loaded;
    }
};

void prefetch(const std::vector<Record*>& records, const QStringList& paths) {
    if (records.empty() || paths.isEmpty())
        return;
    const ModelMeta& meta = records.front()->meta();
    for (const Record* r : records)
        if (&r->meta() != &meta)
            throw FieldError(
                ("prefetch over records of several classes: " + meta.name() + " and " + r->meta().name())
                    .toStdString());
    check_prefetch_paths(meta, paths); // every name before the first query
    // Paths sharing a first step load it once: "_contact" and "_contact___company" are two
    // queries, not three.
    std::vector<std::pair<QString, QStringList>> byFirst;
    for (const QString& path : paths) {
        const QStringList parts = detail::split_lookup(path);
        // For "_contact___company" the first part is "_contact" and the rest "_company"; for
        // "_contact" alone the rest is empty and adds no follow-up path.
        const QString rest = parts.mid(1).join(QStringLiteral("__"));
        auto it =
            std::find_if(byFirst.begin(), byFirst.end(), [&](const auto& e) { return e.first == parts[0]; });
        if (it == byFirst.end()) {
            byFirst.push_back({parts[0], {}});
            // push_back may have moved the elements, so the iterator is taken anew.
            it = byFirst.end() - 1;
        }
        if (!rest.isEmpty() && !it->second.contains(rest))
            it->second << rest;
    }
    for (const auto& [first, rests] : byFirst) {
        const Step s = resolve_step(meta, first, first);
        const std::vector<Record*> loaded = Prefetcher::step(records, s);
        // The records just loaded come from one class, so the remaining paths recurse on them as a
        // new batch. Longer paths add queries; more records do not.
        if (!rests.isEmpty() && !loaded.empty())
            prefetch(loaded, rests);
    }
}

// The map is keyed by the text of the parent key, and parents without rows have no entry. Unlike
// step(), this uses an ordinary fetch, so references marked load_with_record are attached as well.
std::unordered_map<QString, std::vector<std::unique_ptr<Record>>>
related_records(const ModelMeta& parent, const QString& relatedName, const std::vector<QVariant>& parentKeys,
                const QStringList& ordering) {
    const auto rel = parent.reverse(relatedName);
    if (!rel)
        throw FieldError(("no relation '" + relatedName + "' on " + parent.name()).toStdString());
    std::unordered_map<QString, std::vector<std::unique_ptr<Record>>> out;
    if (parentKeys.empty())
        return out;
    QuerySet q(*rel->model);
    q.filter(rel->field->attr + QStringLiteral("__in"), QVariantList(parentKeys.begin(), parentKeys.end()));
    if (!ordering.isEmpty())
        q.order_by(ordering);
    for (auto& r : q.fetch()) {
        const QString key = r->value(rel->field->attr).toString();
        out[key].push_back(std::move(r));
    }
    return out;
}

std::unordered_map<QString, std::unique_ptr<Record>>
referenced_records(const ModelMeta& meta, const QString& refAttr, const std::vector<QVariant>& keys) {
    // field() also accepts the raw-key name, so "_company_id" works here as "_company" does.
    const Field& f = meta.field(refAttr);
    if (!f.is_relation())
        throw FieldError((meta.name() + "." + refAttr + " is no reference").toStdString());
    std::unordered_map<QString, std::unique_ptr<Record>> out;
    // Null keys are dropped first; if no key is left, no query is sent. Keys without a row are
    // missing from the result.
    QVariantList present;
    for (const QVariant& k : keys)
        if (!is_null(k))
            present << k;
    if (present.isEmpty())
        return out;
    const ModelMeta& target = target_of(f);
    for (auto& r : QuerySet(target).filter(QStringLiteral("pk__in"), present).fetch()) {
        const QString key = r->pk().toString();
        out[key] = std::move(r);
    }
    return out;
}

} // namespace orm
