/*
 * Sets up a keyless record with three text fields that start empty, built from either a keyword
 * mapping or a bare host value.
 */
#include "morvane/bot/data/Object.h"

namespace morvane::data {

Object::Object(const Json& host) : Model([this](const Json& k) { return get_by_link(k); }, host) {
    put_field("link", "");
    put_field("payload", "");
    put_field("downloaded_file", "");
}

ObjectPtr Object::create(const Json& kwargs) {
    if (kwargs.is_object()) {
        check_kwargs(kwargs, {});
        return std::make_shared<Object>(kwarg(kwargs, "host", Json()));
    }
    return std::make_shared<Object>(kwargs);
}

RecordClass Object::record_class() {
    return {QStringLiteral("Object"), [](const Json& kw) -> RecordPtr { return create(kw); }};
}

QString Object::pk() const {
    // Callers that handle mixed records must ask has_key() first, as this throws every time.
    throw std::logic_error("an object record has no key");
}

} // namespace morvane::data
