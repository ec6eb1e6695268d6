/*
 * Casts the provider to PartNumberHolder and returns an aliasing pointer, so whoever holds the
 * list keeps the provider alive.
 */
#include "morvane/api/PartNumberList.h"

namespace morvane::api {

std::shared_ptr<PartNumberList> part_number_list(const std::shared_ptr<Provider>& provider) {
    if (auto holder = std::dynamic_pointer_cast<PartNumberHolder>(provider))
        return std::shared_ptr<PartNumberList>(holder, &holder->part_numbers());
    return nullptr;
}

} // namespace morvane::api
