/*
 * Reads a duration from a string entry of a TOML table; a missing key, another value type and
 * unparsable text all give the same nullopt.
 */
#include <tarn_core/extension/toml_table.hpp>

namespace tarn_core::extension {

std::optional<datetime::Duration> TomlTableExt::parse_duration(toml::table const& table, std::string_view key)
{
    auto const* node = table.get(key);
    if (!node)
        return std::nullopt;
    auto const* text = node->as_string();
    if (!text)
        return std::nullopt;
    auto duration = datetime::parse_duration(text->get());
    if (duration.is_error())
        return std::nullopt;
    return duration.value();
}

} // namespace tarn_core::extension
