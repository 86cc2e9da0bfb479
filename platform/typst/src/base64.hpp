#pragma once

// Standard base64 (RFC 4648, with padding) for the bytes that cross the helper protocol.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::typst::base64 {

/// The base64 text of `bytes`.
std::string encode(std::span<std::uint8_t const> bytes);

/// The bytes of a padded base64 text; none when `text` is not one.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

} // namespace platform::typst::base64
