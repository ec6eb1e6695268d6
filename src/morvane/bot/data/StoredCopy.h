#pragma once
// Reading a stored record back: the record of the key in the space of `self`, copied into a new
// record of the same class (R::create) and space. AssertionError "<missing><key>" when the store
// has none.
#include "morvane/obj/target/Model.h"
#include "morvane/state.h"

#include <QString>
#include <memory>

namespace morvane::data {

template <class R> std::shared_ptr<R> stored_copy(const R& self, const QString& key, const QString& missing) {
    const RecordPtr found = state_ptr()->get_vector(self.host(), Json{{"pk", key.toStdString()}});
    if (!found)
        throw AssertionError((missing + key).toStdString());
    std::shared_ptr<R> copy = R::create(Json{{"host", self.host_value()}});
    copy->copy_db_object(found->convert_to_dict());
    return copy;
}

} // namespace morvane::data
