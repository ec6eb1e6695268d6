#pragma once
// Reads JSON text into an ordered value: the same value and the same exceptions as
// nlohmann::ordered_json::parse(text) (parse_error for a syntax error, out_of_range for a number
// beyond a double; a repeated key keeps its first place and takes its last value), in about
// two thirds of its time. Members of each object are collected first and placed once, where the
// plain reader grows every object member by member. Arrays and objects nested deeper than
// maxDepth throw JsonError before anything deeper is read.
#include "lib/text/PyJson.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace vx::text {

nlohmann::ordered_json parse_json(std::string_view text, int maxDepth = kMaxJsonDepth);

} // namespace vx::text
