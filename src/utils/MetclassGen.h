#pragma once
// The record class combiner. A record class is at once a persistent model and a Qt object; each
// family brings its own class-construction type (metatype), so a class with bases from both needs
// a metatype that derives from both. The combiner computes it from the bases, builds it the first
// time a combination occurs and keeps it in a process-wide registry, so every later class with the
// same combination shares it.
//
// Types are runtime descriptors (TypeInfo): a name, ordered bases, the metatype that built it and
// its linearised ancestry (C3, as multiple inheritance orders bases). A metatype is a TypeInfo
// that derives from the root metatype; it may carry a build hook that runs when it builds a class
// (e.g. registering a record with the data model). Descriptors live for the process.
#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

namespace utils::metaclass {

class TypeInfo;

// Declaring a class failed (inconsistent bases, metatype conflict).
class TypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs while a metatype builds `cls`; may throw to reject the class.
using BuildHook = std::function<void(const TypeInfo& cls)>;

class TypeInfo {
public:
    const QString& name() const { return m_name; }
    const std::vector<const TypeInfo*>& bases() const { return m_bases; }
    const TypeInfo* metatype() const { return m_metatype; }
    const std::vector<const TypeInfo*>& mro() const { return m_mro; }
    const QVariantMap& namespace_() const { return m_namespace; }
    // True when this is `other` or derives from it.
    bool derives_from(const TypeInfo* other) const;
    bool is_metatype() const;

private:
    friend const TypeInfo* declare(const QString&, const std::vector<const TypeInfo*>&, const QVariantMap&,
                                   const TypeInfo*, BuildHook);
    friend const TypeInfo* root_metatype();
    friend const TypeInfo* object_type();
    static std::pair<const TypeInfo*, const TypeInfo*> roots();
    QString m_name;
    std::vector<const TypeInfo*> m_bases;
    const TypeInfo* m_metatype = nullptr;
    std::vector<const TypeInfo*> m_mro;
    QVariantMap m_namespace;
    BuildHook m_hook;
};

// The base of every class, and the metatype that builds ordinary classes.
const TypeInfo* object_type();
const TypeInfo* root_metatype();

// `metatype` builds a class: its ancestry is linearised (duplicate or inconsistently ordered bases
// fail), the metatype must derive from the metatype of every base, then the build hooks of the
// metatype's ancestry run, most derived first. `hook` is stored on the new class and runs when
// the new class, as a metatype, builds classes. Throws TypeError; nothing is kept on failure.
const TypeInfo* declare(const QString& name, const std::vector<const TypeInfo*>& bases,
                        const QVariantMap& ns = {}, const TypeInfo* metatype = nullptr, BuildHook hook = {});

// The metatype for a class with these bases: the bases' metatypes in base order (trivial ones
// left out: the root metatype and any that an explicit metatype is or derives from), then the
// explicit ones (before them with `priority`); none -> root, one -> itself, more -> a metatype
// named "_" + their names, deriving from them in that order, built once and registered.
const TypeInfo* _generatemetaclass(const std::vector<const TypeInfo*>& bases,
                                   const std::vector<const TypeInfo*>& metas, bool priority);

// The class-construction callable: declares a class with the metatype the combiner picks.
class ClassMaker {
public:
    ClassMaker(std::vector<const TypeInfo*> metas, bool priority)
        : m_metas(std::move(metas)), m_priority(priority) {}
    const TypeInfo* operator()(const QString& name, const std::vector<const TypeInfo*>& bases,
                               const QVariantMap& ns = {}) const;

private:
    std::vector<const TypeInfo*> m_metas;
    bool m_priority;
};

ClassMaker makecls(std::vector<const TypeInfo*> metas = {}, bool priority = false);

// The registry: ordered metatype tuples and the metatype used for each.
using MetaKey = std::vector<const TypeInfo*>;
std::map<MetaKey, const TypeInfo*> metadic();
// How many combined metatypes have been built (for checks that a combination is built once).
int built_metatype_count();

} // namespace utils::metaclass
