#pragma once
// What a bot handle needs of a part-number provider (morvane/obj/PartNumberList.h).
// part_number_list() finds it for the providers that hold one; a provider that does not search
// part numbers has none.
#include "morvane/obj/PartNumberList.h"
#include "morvane/obj/Provider.h"

#include <functional>
#include <memory>

namespace morvane::api {

using PartNumberList = morvane::PartNumberList;

using PartNumberListFactory =
    std::function<std::shared_ptr<PartNumberList>(const std::shared_ptr<Provider>&)>;

// The provider's list (sharing the provider's ownership), or null for a provider without one.
std::shared_ptr<PartNumberList> part_number_list(const std::shared_ptr<Provider>& provider);

} // namespace morvane::api
