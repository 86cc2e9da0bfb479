#pragma once

#include <tarn_core/datetime/duration.hpp>

#include <toml++/toml.h>

#include <optional>
#include <string_view>

namespace tarn_core::extension {

/// Readers of typed values out of a configuration table.
struct TomlTableExt {
    /// The duration written as a string under `key` (e.g. "30s", "1h30m"); none when the key is absent, holds
    /// another kind of value (an integer 30 is not read) or a text that `datetime::parse_duration` rejects.
    static std::optional<datetime::Duration> parse_duration(toml::table const& table, std::string_view key);
};

} // namespace tarn_core::extension
