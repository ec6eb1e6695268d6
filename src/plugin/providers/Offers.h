#pragma once
// Making the records of an adapter: a part offer (or a generic object) of the adapter's record
// class, built from keyword arguments through the provider, as the readers need it typed.
#include "morvane/bot/data/AvItem.h"
#include "morvane/bot/data/Object.h"
#include "morvane/obj/Provider.h"

#include <stdexcept>

namespace plugin::providers {

using morvane::data::AvItem;
using morvane::data::AvItemPtr;

inline AvItemPtr new_offer(const morvane::Provider& p, const morvane::ProviderJson& kwargs) {
    auto offer = std::dynamic_pointer_cast<AvItem>(p._construct_ad_object(kwargs));
    if (!offer)
        throw std::logic_error("the provider's record class is not the part offer");
    return offer;
}

inline morvane::Json text_json(const QString& s) {
    return morvane::Json(s.toStdString());
}

} // namespace plugin::providers
