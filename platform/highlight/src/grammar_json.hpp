#pragma once

#include "platform/highlight/result.hpp"

#include <platform/base/json/value.hpp>

#include <string>
#include <string_view>

namespace platform::highlight {
namespace json = platform::base::json;
} // namespace platform::highlight

namespace platform::highlight::detail {

/// Parses a grammar file's JSON with the platform's reader. Grammars are written by hand and some carry a lone
/// surrogate escape, which reads as U+FFFD instead of refusing the whole grammar.
Result<json::Value> parse_grammar_json(std::string_view text);

/// The string member `key` of a grammar node, or null when it is missing, not a string or the node is no map.
std::string const* find_string(json::Value const& node, std::string_view key);

} // namespace platform::highlight::detail
