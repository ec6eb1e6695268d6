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

// What a search-only adapter answers for a search: one generic object record of the bot's space
// holding the part number searched. The store keeps no such record (it has no key), but the
// page is not empty, so the runtime goes on with the next part number instead of taking the
// empty page for the end of the search.
inline std::vector<morvane::RecordPtr> search_done(const QString& label, const QString& pn) {
    auto record = morvane::data::Object::create(morvane::Json{{"host", label.toStdString()}});
    record->set_payload(pn.toStdString());
    return {record};
}

inline morvane::Json text_json(const QString& s) {
    return morvane::Json(s.toStdString());
}

} // namespace plugin::providers
