#pragma once
// Inside the layer only: the driver's result behind orm::Result.
#include "lib/orm/Result.h"

#include <pqxx/result>

namespace orm {

namespace detail {
struct ResultRows {
    pqxx::result r;
};
} // namespace detail

inline Result make_result(pqxx::result r) {
    return Result(std::make_shared<const detail::ResultRows>(detail::ResultRows{std::move(r)}));
}

} // namespace orm
