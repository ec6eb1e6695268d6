/*
 * Builds class descriptors at run time and picks a metatype able to build a class from its bases.
 * ClassMaker asks _generatemetaclass, which finds the ordered combination in the registry or
 * builds it through a nested ClassMaker, then passes the result to declare. There the metatype is
 * checked against the bases, the ancestry is linearised and the hooks run before the descriptor is
 * stored. One lock guards storage, registry and build count.
 */
#include "utils/MetclassGen.h"

#include <QStringList>
#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>

namespace utils::metaclass {

namespace {

// Descriptors are never freed; the registry refers to them for the life of the process.
std::recursive_mutex g_lock;
std::deque<std::unique_ptr<TypeInfo>>& storage() {
    static std::deque<std::unique_ptr<TypeInfo>> s;
    return s;
}
std::map<MetaKey, const TypeInfo*>& registry() {
    static std::map<MetaKey, const TypeInfo*> r;
    return r;
}
int g_built = 0;

QString names_of(const std::vector<const TypeInfo*>& types) {
    QStringList n;
    for (const TypeInfo* t : types)
        n << t->name();
    return n.join(QStringLiteral(", "));
}

// C3 linearisation of a new class over its bases.
std::vector<const TypeInfo*> linearise(const TypeInfo* cls, const std::vector<const TypeInfo*>& bases) {
    for (size_t i = 0; i < bases.size(); ++i)
        for (size_t j = i + 1; j < bases.size(); ++j)
            if (bases[i] == bases[j])
                throw TypeError("duplicate base class " + bases[i]->name().toStdString());
    std::vector<std::vector<const TypeInfo*>> seqs;
    for (const TypeInfo* b : bases)
        seqs.push_back(b->mro());
    // The base list itself joins the merge, so the ancestry keeps the bases in the order given
    // even where their own ancestries do not settle it.
    seqs.push_back(bases);
    std::vector<const TypeInfo*> out{cls};
    for (;;) {
        seqs.erase(std::remove_if(seqs.begin(), seqs.end(), [](const auto& s) { return s.empty(); }),
                   seqs.end());
        if (seqs.empty())
            return out;
        const TypeInfo* head = nullptr;
        // Takes the first front that no sequence still holds further back. For D over B and C,
        // both over O, the sequences are [B, O], [C, O] and [B, C]: B is taken, O is held back by
        // [C, O], C follows, then O, giving D, B, C, O.
        for (const auto& s : seqs) {
            const TypeInfo* candidate = s.front();
            const bool inTail = std::any_of(seqs.begin(), seqs.end(), [&](const auto& other) {
                return std::find(other.begin() + 1, other.end(), candidate) != other.end();
            });
            if (!inTail) {
                head = candidate;
                break;
            }
        }
        // Bases (object, X) end here: object stands behind X in X's ancestry, while X stands
        // behind object in the base list.
        if (!head)
            throw TypeError("Cannot create a consistent method resolution order (MRO) for bases " +
                            names_of(bases).toStdString());
        out.push_back(head);
        for (auto& s : seqs)
            if (s.front() == head)
                s.erase(s.begin());
    }
}

} // namespace

bool TypeInfo::derives_from(const TypeInfo* other) const {
    return std::find(m_mro.begin(), m_mro.end(), other) != m_mro.end();
}

bool TypeInfo::is_metatype() const {
    return derives_from(root_metatype());
}

const TypeInfo* object_type() {
    return TypeInfo::roots().first;
}
const TypeInfo* root_metatype() {
    return TypeInfo::roots().second;
}

// Both roots are made together: "object" is built by "type", and "type" derives from "object".
std::pair<const TypeInfo*, const TypeInfo*> TypeInfo::roots() {
    // The roots are wired by hand because declare needs both to exist already. The initialiser
    // runs once even with several threads, and must not call object_type() or root_metatype(),
    // which would re-enter it.
    static const std::pair<const TypeInfo*, const TypeInfo*> made = [] {
        auto obj = std::make_unique<TypeInfo>();
        auto type = std::make_unique<TypeInfo>();
        obj->m_name = QStringLiteral("object");
        obj->m_metatype = type.get();
        obj->m_mro = {obj.get()};
        type->m_name = QStringLiteral("type");
        type->m_bases = {obj.get()};
        type->m_metatype = type.get();
        type->m_mro = {type.get(), obj.get()};
        std::pair<const TypeInfo*, const TypeInfo*> r{obj.get(), type.get()};
        std::lock_guard<std::recursive_mutex> lock(g_lock);
        storage().push_back(std::move(obj));
        storage().push_back(std::move(type));
        return r;
    }();
    return made;
}

const TypeInfo* declare(const QString& name, const std::vector<const TypeInfo*>& bases_in,
                        const QVariantMap& ns, const TypeInfo* metatype, BuildHook hook) {
    const TypeInfo* meta = metatype ? metatype : root_metatype();
    if (!meta->is_metatype())
        throw TypeError(meta->name().toStdString() + " is not a metatype");
    std::vector<const TypeInfo*> bases =
        bases_in.empty() ? std::vector<const TypeInfo*>{object_type()} : bases_in;
    for (const TypeInfo* b : bases) {
        if (!b)
            throw TypeError("a base of " + name.toStdString() + " is missing");
        // A base built by a metatype M fails here with the plain root, since root does not derive
        // from M.
        if (!meta->derives_from(b->metatype()))
            throw TypeError(
                "metaclass conflict: the metaclass of a derived class must be a (non-strict) subclass "
                "of the metaclasses of all its bases");
    }
    auto t = std::make_unique<TypeInfo>();
    t->m_name = name;
    t->m_bases = bases;
    t->m_metatype = meta;
    t->m_namespace = ns;
    t->m_hook = std::move(hook);
    t->m_mro = linearise(t.get(), bases);
    // Hooks see the finished ancestry but run before the descriptor is stored, so when one throws
    // the descriptor is freed and its address must not be used again. The hook passed to this call
    // does not run here.
    for (const TypeInfo* m : meta->mro())
        if (m->m_hook)
            m->m_hook(*t);
    const TypeInfo* p = t.get();
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    storage().push_back(std::move(t));
    return p;
}

const TypeInfo* _generatemetaclass(const std::vector<const TypeInfo*>& bases,
                                   const std::vector<const TypeInfo*>& metas, bool priority) {
    // Held across lookup, build and insertion so that two threads cannot build the same
    // combination. Building re-enters this function and declare on the same thread, which is why
    // the mutex is recursive.
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    const auto trivial = [&](const TypeInfo* m) {
        if (m == root_metatype())
            return true;
        return std::any_of(metas.begin(), metas.end(), [m](const TypeInfo* e) { return e->derives_from(m); });
    };
    std::vector<const TypeInfo*> metabs;
    for (const TypeInfo* b : bases)
        if (!trivial(b->metatype()))
            metabs.push_back(b->metatype());
    MetaKey key;
    // With base metatype A and explicit B the key is [A, B], or [B, A] with priority; these are
    // separate entries with separate metatypes, _AB and _BA.
    if (priority) {
        key = metas;
        key.insert(key.end(), metabs.begin(), metabs.end());
    } else {
        key = metabs;
        key.insert(key.end(), metas.begin(), metas.end());
    }
    auto& reg = registry();
    if (const auto it = reg.find(key); it != reg.end())
        return it->second;
    const TypeInfo* meta = nullptr;
    if (key.empty()) {
        meta = root_metatype();
    } else if (key.size() == 1) {
        meta = key.front();
    } else {
        QString metaname = QStringLiteral("_");
        for (const TypeInfo* m : key)
            metaname += m->name();
        // The chosen metatypes are the bases here. When root built each of them, the nested call
        // drops them all as trivial, gets an empty key and returns root, which ends the recursion.
        // A TypeError leaves this key unregistered.
        meta = makecls()(metaname, key);
        ++g_built;
    }
    return reg.emplace(key, meta).first->second;
}

const TypeInfo* ClassMaker::operator()(const QString& name, const std::vector<const TypeInfo*>& bases,
                                       const QVariantMap& ns) const {
    const std::vector<const TypeInfo*> effective =
        bases.empty() ? std::vector<const TypeInfo*>{object_type()} : bases;
    const TypeInfo* meta = _generatemetaclass(effective, m_metas, m_priority);
    return declare(name, bases, ns, meta);
}

ClassMaker makecls(std::vector<const TypeInfo*> metas, bool priority) {
    return ClassMaker(std::move(metas), priority);
}

// Returns a copy, so the caller can walk it without holding the lock.
std::map<MetaKey, const TypeInfo*> metadic() {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    return registry();
}

int built_metatype_count() {
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    return g_built;
}

} // namespace utils::metaclass
