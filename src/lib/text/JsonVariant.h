#pragma once
// The one converter between JSON values (nlohmann::ordered_json) and QVariant, for the record
// layer and the bot framework alike. JSON to QVariant: null -> invalid, booleans, integers
// (qlonglong, qulonglong), floats (double), texts, binaries (QByteArray), arrays (QVariantList),
// objects (QVariantMap). QVariant to JSON: invalid -> null, a held JSON value as it is, numbers by
// their kind, QByteArray -> binary, lists, maps and hashes, dates as ISO texts, any other value as
// its text (null -> null). Both ways arrays and objects nest at most kMaxJsonDepth deep (the
// readers' bound, PyJson.h): a deeper value throws JsonError before the stack runs out.
#include <QMetaType>
#include <QVariant>
#include <nlohmann/json.hpp>

namespace vx::text {

QVariant json_to_variant(const nlohmann::ordered_json& j);
// The same for a list of records (objects): a text equal to the one at the same place in the
// record before shares its QString, as a list of rows repeats its names and many of its texts.
QVariantList json_records_to_variant(const nlohmann::ordered_json& list);
nlohmann::ordered_json variant_to_json(const QVariant& v);

} // namespace vx::text

Q_DECLARE_METATYPE(nlohmann::ordered_json)
