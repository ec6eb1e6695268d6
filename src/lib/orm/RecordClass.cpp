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
    builder.factory(std::move(factory));
    return builder.build();
}

} // namespace orm::detail
