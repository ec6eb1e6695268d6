#pragma once
// Record values as Python writes them: str() of a value (texts as they are, None, True/False,
// integers in decimal, floats as repr gives them) and repr() of a value inside a list or mapping
// ('text', [1, 'a'], {'k': None}). Record keys, printed conditions and log lines use them.
#include <QString>
#include <nlohmann/json.hpp>

namespace vx::text {

QString py_str(const nlohmann::ordered_json& value);
QString py_repr(const nlohmann::ordered_json& value);
// repr() of a text: single quotes unless it holds one and no double quote.
QString py_repr_text(const QString& text);

} // namespace vx::text
