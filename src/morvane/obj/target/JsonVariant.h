#pragma once
// Record values between their JSON kinds and what QML reads and writes: null <-> invalid QVariant,
// texts, booleans, integers (qlonglong), floats (double), lists and maps.
#include <QVariant>
#include <nlohmann/json.hpp>

namespace morvane {

QVariant json_to_variant(const nlohmann::ordered_json& value);
nlohmann::ordered_json variant_to_json(const QVariant& value);

} // namespace morvane
