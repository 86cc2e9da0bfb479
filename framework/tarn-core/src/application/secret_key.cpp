#include <algorithm>
#include <cassert>
#include <mutex>
#include <optional>
#include <string>
#include <tarn_core/application/secret_key.hpp>
#include <tarn_core/trace/tracing.hpp>

namespace tarn_core::application {

using error::Error;

namespace {

    constexpr std::string_view secret_key_target = "tarn_core::application::secret_key";

    struct SecretKeyCell {
        std::mutex mutex;
        std::optional<SecretKey> key;
    };

    SecretKeyCell& secret_key_cell()
    {
        static SecretKeyCell cell;
        return cell;
    }

} // namespace

SecretKey derive_key(std::string_view info, std::string_view key_material)
{
    std::string full_info(info);
    full_info.append(key_derivation_suffix);
    auto const output = crypto::hkdf_sha256_expand(key_material, full_info, SecretKey {}.size());
    SecretKey key {};
    std::copy(output.begin(), output.end(), key.begin());
    return key;
}

crypto::Sha256Digest key_material(state::ConfigTable const& config, std::string_view name, std::string_view version)
{
    if (auto const* checksum = config.get_as<std::string>("checksum"); checksum && checksum->get().size() == 32) {
        crypto::Sha256Digest material {};
        std::copy(checksum->get().begin(), checksum->get().end(), material.begin());
        return material;
    }
    if (auto const* secret = config.get_as<std::string>("secret"))
        return crypto::sha256_digest(secret->get());
    TARN_WARN(secret_key_target, { "message", "auto-generated `secret` is used for deriving a secret key" });
    std::string generated(name);
    generated.push_back(generated_secret_separator);
    generated.append(version);
    return crypto::sha256_digest(generated);
}

SecretKey derive_secret_key(state::ConfigTable const& config, std::string_view name, std::string_view version)
{
    auto const material = key_material(config, name, version);
    auto const* info = config.get_as<std::string>("info");
    return derive_key(
        info ? std::string_view(info->get()) : default_key_context, crypto::as_text(material.data(), material.size()));
}

Result<void> set_secret_key(SecretKey const& key)
{
    auto& cell = secret_key_cell();
    std::scoped_lock lock(cell.mutex);
    if (cell.key)
        return Error("fail to set the secret key");
    cell.key = key;
    return {};
}

} // namespace tarn_core::application
