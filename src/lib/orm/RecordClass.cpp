#include "lib/orm/RecordClass.h"

#include <cstdlib>
#include <cxxabi.h>

namespace orm::detail {

namespace {

std::string readable(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string out = status == 0 && name ? name : type.name();
    std::free(name);
    return out;
}

} // namespace

void undeclared_class(const std::type_info& type) {
    throw FieldError("record class " + readable(type) +
                     " is used before it was declared: the start-up declares every record class, in "
                     "order, before the first record is made or queried");
}

const ModelMeta& declare_class(ModelBuilder builder, std::function<std::unique_ptr<Record>()> factory) {
    // The filter values' own type is registered here, on the declaring thread, before any other
    // thread compiles a query: otherwise two query threads may make the first registration at
    // once, through Qt's type table, whose lock the ThreadSanitizer run cannot see.
    qRegisterMetaType<SubQuery>();
    builder.factory(std::move(factory));
    return builder.build();
}

} // namespace orm::detail
