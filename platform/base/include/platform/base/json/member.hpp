#pragma once

#include <platform/base/json/value.hpp>

#include <string>
#include <string_view>

// Forgiving readers of a message's members: a member that is absent, or of another kind, reads as the fallback.
// For protocols whose peer is trusted to send the right shape and where a missing field has a natural default.
namespace platform::base::json {

/// The value under `key` when `value` is a map that holds it; null otherwise.
[[nodiscard]] Value const* member(Value const& value, std::string_view key);

/// The string under `key`, or the empty text.
[[nodiscard]] std::string const& string_member(Value const& value, std::string_view key);

/// The number under `key` as a double, or `fallback`.
[[nodiscard]] double number_member(Value const& value, std::string_view key, double fallback = 0);

/// The boolean under `key`, or `fallback`.
[[nodiscard]] bool bool_member(Value const& value, std::string_view key, bool fallback = false);

} // namespace platform::base::json
