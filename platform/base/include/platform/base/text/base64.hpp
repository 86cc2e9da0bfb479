#pragma once

#include <platform/base/result.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::base::text {

/// The standard base64 text of `bytes` (alphabet A-Z, a-z, 0-9, "+", "/", "=" padding to a multiple of four).
[[nodiscard]] std::string base64_encode(std::span<std::uint8_t const> bytes);
[[nodiscard]] std::string base64_encode(std::string_view bytes);

/// The bytes of a standard base64 text in canonical form (length a multiple of four, "=" only as padding, unused
/// bits zero). Fails with "invalid base64 symbol at offset <n>", "invalid base64 length" or "invalid base64 padding".
[[nodiscard]] Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

} // namespace platform::base::text
