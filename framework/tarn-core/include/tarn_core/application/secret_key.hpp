#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <tarn_core/crypto/digest.hpp>
#include <tarn_core/result.hpp>
#include <tarn_core/state/config.hpp>

namespace tarn_core::application {

/// The application secret key.
using SecretKey = std::array<std::uint8_t, 64>;

/// The info text used when the configuration has no `info` string (16 ASCII characters, fixed from build to build
/// since another text gives another key).
constexpr std::string_view default_key_context = "tarn-app-context";
/// Appended to every info text; names the digest and the derivation scheme (33 ASCII characters, fixed likewise).
constexpr std::string_view key_derivation_suffix = "|tarn-core:hkdf-sha256:secret-key";
/// Joins the name and version in the text the key material is made from when the configuration has none.
constexpr char generated_secret_separator = '/';

/// HKDF-Expand with HMAC-SHA256 of `key_material` (used directly as the pseudorandom key, at least 32 bytes; asserts)
/// with `info` followed by `key_derivation_suffix` as info: 64 bytes.
[[nodiscard]] SecretKey derive_key(std::string_view info, std::string_view key_material);

/// The key material of a configuration: a `checksum` string of exactly 32 bytes as it is, else the SHA-256 digest of
/// the `secret` string, else (with the warning "auto-generated `secret` is used for deriving a secret key") the
/// digest of the name, `generated_secret_separator` and the version.
[[nodiscard]] crypto::Sha256Digest key_material(
    state::ConfigTable const& config, std::string_view name, std::string_view version);

/// The secret key of a configuration: `derive_key` of its `info` string (else `default_key_context`) and its
/// `key_material`.
[[nodiscard]] SecretKey derive_secret_key(
    state::ConfigTable const& config, std::string_view name, std::string_view version);

/// Stores the process's secret key; only the first store succeeds, later ones fail with "fail to set the secret key".
Result<void> set_secret_key(SecretKey const& key);

} // namespace tarn_core::application
