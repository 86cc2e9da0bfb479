#include "value/reference.hpp"

#include "text/regex.hpp"

namespace vela_notebook::value {

namespace {

    text::Regex const& reference_pattern()
    {
        // `\z` ends the match at the very end of the text, not before a final line feed.
        static text::Regex const pattern(
            R"(^\#\{\s*([0-9A-Za-z_\.]+)\s*\}\z)", "fail to create a regex for the reference parameters");
        return pattern;
    }

} // namespace

std::optional<std::string_view> reference_name(std::string_view text)
{
    if (!text.starts_with("#{"))
        return std::nullopt;
    // Invalid UTF-8 matches nothing, which counts as no reference.
    auto const groups = reference_pattern().captures(text);
    if (!groups)
        return std::nullopt;
    return (*groups)[1];
}

void resolve_value_references(Value& value, Dict& lookup)
{
    if (value.is_string()) {
        auto const name = reference_name(value.as_string());
        if (!name)
            return;
        if (auto replacement = lookup.take(*name))
            value = std::move(*replacement);
        return;
    }
    if (value.is_list()) {
        for (auto& item : value.as_list())
            resolve_value_references(item, lookup);
        return;
    }
    if (auto* dict = value.if_dict()) {
        for (auto& entry : *dict)
            resolve_value_references(entry.value, lookup);
    }
}

std::optional<Value> resolve_references(Dict& dict, std::string_view key, Dict& lookup)
{
    auto value = dict.take(key);
    if (!value)
        return std::nullopt;
    resolve_value_references(*value, lookup);
    return value;
}

} // namespace vela_notebook::value
