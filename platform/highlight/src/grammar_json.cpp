#include "grammar_json.hpp"

#include <platform/base/json/member.hpp>
#include <platform/base/json/parse.hpp>

#include <utility>

namespace platform::highlight::detail {

Result<json::Value> parse_grammar_json(std::string_view text)
{
    return json::parse(text, json::ParseOptions { .lone_surrogate = json::LoneSurrogate::Replace });
}

std::string const* find_string(json::Value const& node, std::string_view key)
{
    auto const* member = json::member(node, key);
    return member != nullptr && member->is_string() ? &member->as_string() : nullptr;
}

} // namespace platform::highlight::detail
