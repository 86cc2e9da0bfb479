#pragma once

#include "platform/highlight/result.hpp"

#include <platform/base/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace platform::highlight {
namespace json = platform::base::json;
} // namespace platform::highlight

namespace platform::highlight::detail {

/// Parses a grammar file's JSON with the platform's reader. Grammars are written by hand and some carry a lone
/// surrogate escape, which reads as U+FFFD instead of refusing the whole grammar.
Result<json::Value> parse_grammar_json(std::string_view text);

/// `grammar` in a compact form of this library's own, which `read_grammar_form` reads back at a fraction of what
/// parsing its JSON costs (a grammar's patterns are strings full of escapes): kept beside a syntax's patterns.
std::string grammar_form(json::Value const& grammar);
/// The grammar `grammar_form` wrote into `form`, or nothing when `form` is not one whole.
std::optional<json::Value> read_grammar_form(std::string_view form);

/// The string member `key` of a grammar node, or null when it is missing, not a string or the node is no map.
std::string const* find_string(json::Value const& node, std::string_view key);

} // namespace platform::highlight::detail
