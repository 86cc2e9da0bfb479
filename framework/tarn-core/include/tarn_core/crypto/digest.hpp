#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tarn_core/result.hpp>
#include <vector>

namespace tarn_core::crypto {

/// A SHA-256 digest.
using Sha256Digest = std::array<std::uint8_t, 32>;

/// The SHA-256 digest (FIPS 180-4) of `bytes`.
[[nodiscard]] Sha256Digest sha256_digest(std::string_view bytes);

/// HMAC-SHA256 (RFC 2104) of `message` under `key`.
[[nodiscard]] Sha256Digest hmac_sha256(std::string_view key, std::string_view message);

/// The expand step of HKDF (RFC 5869) with HMAC-SHA256: `length` bytes of output keying material from the
/// pseudorandom key `prk` and `info`. Asserts that `prk` holds at least 32 bytes and `length` is at most 255 * 32.
[[nodiscard]] std::vector<std::uint8_t> hkdf_sha256_expand(
    std::string_view prk, std::string_view info, std::size_t length);

/// Views bytes as the text type the functions above take.
[[nodiscard]] inline std::string_view as_text(std::uint8_t const* bytes, std::size_t size)
{
    return { reinterpret_cast<char const*>(bytes), size };
}

} // namespace tarn_core::crypto
