#pragma once

#include <tarn_core/crypto/digest.hpp>
#include <tarn_core/result.hpp>
#include <tarn_core/state/config.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarn_core::application {

/// The application secret key.
using SecretKey = std::array<std::uint8_t, 64>;

/// The info text used when the configuration has no `info` string (16 ASCII characters, fixed from build to build
/// since another text gives another key).
constexpr std::string_view default_key_context = "tarn-app-context";
/// Appended to every info text; names the digest and the derivation scheme (33 ASCII characters, fixed likewise).
constexpr std::string_view key_derivation_suffix = "|tarn-core:hkdf-sha256:secret-key";
/// The file in the data folder that holds the installation's random secret, the key material of a configuration
/// without `secret` or `checksum`.
constexpr std::string_view installation_secret_name = "secret.key";
/// The length in bytes of the installation's secret.
constexpr std::size_t installation_secret_length = 32;

/// HKDF-Expand with HMAC-SHA256 of `key_material` (used directly as the pseudorandom key, at least 32 bytes; asserts)
/// with `info` followed by `key_derivation_suffix` as info: 64 bytes.
[[nodiscard]] SecretKey derive_key(std::string_view info, std::string_view key_material);

/// The installation's secret at `path`: read when the file exists, else drawn from the system's random source and
/// written there once (mode 0600, through a temporary file and a rename; a missing folder is created with mode 0700).
/// Fails with "fail to read the installation secret `<path>`: <reason>" (also for a file that does not hold exactly
/// `installation_secret_length` bytes, which is never replaced) or "fail to create ...".
Result<std::string> ensure_installation_secret(std::filesystem::path const& path);

/// The key material of a configuration: a `checksum` string of exactly 32 bytes as it is, else the SHA-256 digest of
/// the `secret` string, else (with the warning "auto-generated `secret` is used for deriving a secret key") the
/// installation's secret in `data_dir` (`ensure_installation_secret`), whose errors it returns.
Result<crypto::Sha256Digest> key_material(state::ConfigTable const& config, std::filesystem::path const& data_dir);

/// The secret key of a configuration: `derive_key` of its `info` string (else `default_key_context`) and its
/// `key_material`; fails as that does.
Result<SecretKey> derive_secret_key(state::ConfigTable const& config, std::filesystem::path const& data_dir);

/// Reads and checks the key material of a configuration (`key_material`, whose errors it returns) and keeps it with
/// its info text as the process's secret key, which `secret_key` derives at its first use; only the first store
/// succeeds, later ones fail with "fail to set the secret key".
Result<void> set_secret_key(state::ConfigTable const& config, std::filesystem::path const& data_dir);

/// The process's secret key (the value of `derive_secret_key` for what `set_secret_key` kept), derived at the first
/// call from any thread; asserts that a key was set.
[[nodiscard]] SecretKey secret_key();

} // namespace tarn_core::application
