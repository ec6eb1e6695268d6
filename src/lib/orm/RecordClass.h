#pragma once
// The one shape of a record class. A record class derives from RecordClass<Itself, View, Base>:
//
//   class Company : public orm::RecordClass<Company, CompanyView> {   // view, then Record
//       Q_OBJECT
//   public:
//       static orm::ModelBuilder describe();  // its table and fields, in order
//   };
//
// and gets its descriptor table (staticMeta), the factory queries build it with, objects(),
// record() and the default constructor from here. `View` is the Qt side (void for a record
// without one) and `Base` the persistent base: orm::Record, or a class of the application that
// derives from it (a line class's shared behaviour). A class whose Base already is its view and
// record passes void as View.
//
// Declaring is explicit: the start-up calls declare() of every class once, in order, on one
// thread, before any other thread uses the layer. Using a class before (staticMeta(), a new
// record, objects()) throws FieldError naming the class, so a missing or misplaced declaration
// shows at once instead of being mended by a hidden lazy one.
#include "lib/orm/Errors.h"
#include "lib/orm/ModelMeta.h"
#include "lib/orm/Query.h"
#include "lib/orm/Record.h"

#include <memory>
#include <typeinfo>

namespace orm {

namespace detail {

// "record class object::Company is used before it was declared ...".
[[noreturn]] void undeclared_class(const std::type_info& type);
// The class's descriptor table registered under `builder`'s name, with `factory` as the way
// queries build its records.
const ModelMeta& declare_class(ModelBuilder builder, std::function<std::unique_ptr<Record>()> factory);

template <class View, class Base> class RecordBases : public View, public Base {
protected:
    explicit RecordBases(const ModelMeta& meta) : View(), Base(meta) {}
};

template <class Base> class RecordBases<void, Base> : public Base {
protected:
    explicit RecordBases(const ModelMeta& meta) : Base(meta) {}
};

} // namespace detail

template <class T, class View = void, class Base = Record>
class RecordClass : public detail::RecordBases<View, Base> {
public:
    // The descriptor table; FieldError before the class was declared.
    static const ModelMeta& staticMeta() {
        if (!s_meta)
            detail::undeclared_class(typeid(T));
        return *s_meta;
    }
    static bool declared() { return s_meta != nullptr; }
    // Builds the descriptor table from T::describe() and registers it. Called by the start-up on
    // the declaring thread; a second call answers the table already declared.
    static const ModelMeta& declare() {
        if (!s_meta)
            s_meta = &detail::declare_class(T::describe(), [] { return std::unique_ptr<Record>(new T); });
        return *s_meta;
    }
    // Every record of the class (a kind of a shared table sees only its own rows).
    static QuerySet objects() { return QuerySet(staticMeta()); }

    // The persistent side: the record itself (overrides the view's record()).
    Record& record() { return *this; }
    const Record& record() const { return *this; }

protected:
    RecordClass() : detail::RecordBases<View, Base>(staticMeta()) {}
    // For a class that is itself the base of further record classes: their table, not this one.
    explicit RecordClass(const ModelMeta& meta) : detail::RecordBases<View, Base>(meta) {}

private:
    static inline const ModelMeta* s_meta = nullptr;
};

} // namespace orm
