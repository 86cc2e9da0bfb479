/*
 * Finds the key material, derives the application's secret key from it and keeps that key for the
 * process. The material is the configured `checksum`, else a digest of the configured `secret`,
 * else a random file in the data directory, made when first needed. `set_secret_key` has to
 * succeed once before `secret_key` is called: it resolves the material, so a file error shows at
 * the start, and the first `secret_key` call derives the key. Both work on one cell guarded by its
 * mutex.
 */
#include <tarn_core/application/secret_key.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <platform/base/file.hpp>
#include <platform/base/random.hpp>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

namespace tarn_core::application {

using error::Error;

namespace {

    constexpr std::string_view secret_key_target = "tarn_core::application::secret_key";
    // `key_material` copies the whole installation secret into a digest, so the two sizes have to
    // agree.
    static_assert(installation_secret_length == std::tuple_size_v<crypto::Sha256Digest>);

    // The key is derived at its first use, not at the start, which only reads and checks its material: nothing the
    // start does needs the key. Until that use the cell holds the material, wiped once it is used.
    struct SecretKeyCell {
        std::mutex mutex;
        // Stays true after the material is wiped, so a later attempt to set the key is still
        // refused.
        bool set { false };
        std::string info;
        crypto::Sha256Digest material {};
        // Empty until the first `secret_key` call.
        std::optional<SecretKey> key;
    };

    SecretKeyCell& secret_key_cell()
    {
        static SecretKeyCell cell;
        return cell;
    }

    // An `info` that is present but empty is used as it is; the default applies only when there is
    // no such text.
    std::string key_info(state::ConfigTable const& config)
    {
        auto const* info = config.get_as<std::string>("info");
        return std::string(info ? std::string_view(info->get()) : default_key_context);
    }

} // namespace

SecretKey derive_key(std::string_view info, std::string_view key_material)
{
    std::string full_info(info);
    full_info.append(key_derivation_suffix);
    // This is only the expand step of HKDF, which expects material that is already uniformly
    // random. The same info and material give the same key again, so a change to the suffix or the
    // info changes the key.
    auto const output = crypto::hkdf_sha256_expand(key_material, full_info, SecretKey {}.size());
    SecretKey key {};
    std::copy(output.begin(), output.end(), key.begin());
    return key;
}

Result<std::string> ensure_installation_secret(std::filesystem::path const& path)
{
    auto fail = [&](std::string_view action, std::string_view reason) {
        return Error(fmt::format("fail to {} the installation secret `{}`: {}", action, path.string(), reason));
    };
    std::error_code error;
    // The link itself is checked, so a dangling link leads to a read error and is not replaced by
    // a new secret.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
        auto read = platform::base::read_file(path);
        if (read.is_error())
            return fail("read", read.error().reason());
        auto secret = read.release_value();
        // Another secret would give another key and lose what the old one protects, so a damaged file stays.
        if (secret.size() != installation_secret_length)
            return fail(
                "read", fmt::format("it holds {} bytes instead of {}", secret.size(), installation_secret_length));
        return secret;
    }

    auto const folder = path.parent_path();
    if (!folder.empty() && !std::filesystem::exists(folder, error)) {
        // Folders further up get the default permissions and only the last one is private. An
        // error here is not checked, because `mkdir` then fails too and reports it.
        std::filesystem::create_directories(folder.parent_path(), error);
        // `EEXIST` is accepted because another process may have created the folder since the check
        // above.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return fail("create", std::system_category().message(errno));
    }
    std::string secret(installation_secret_length, '\0');
    if (auto drawn = platform::base::fill_secure_random(secret.data(), secret.size()); drawn.is_error())
        return fail("create", "the system's random source failed: " + drawn.error().message);
    // The secret is returned only once it is on disk; a key from an unsaved secret would be lost
    // at the next start.
    if (auto written = platform::base::replace_file(path, secret, platform::base::FileAccess::Private);
        written.is_error())
        return fail("create", written.error().reason());
    return secret;
}

Result<crypto::Sha256Digest> key_material(state::ConfigTable const& config, std::filesystem::path const& data_dir)
{
    // Exactly 32 bytes are used as they stand. A `checksum` of another length is passed over and
    // the next source is tried.
    if (auto const* checksum = config.get_as<std::string>("checksum"); checksum && checksum->get().size() == 32) {
        crypto::Sha256Digest material {};
        std::copy(checksum->get().begin(), checksum->get().end(), material.begin());
        return material;
    }
    if (auto const* secret = config.get_as<std::string>("secret"))
        return crypto::sha256_digest(secret->get());
    TARN_WARN(secret_key_target, { "message", "auto-generated `secret` is used for deriving a secret key" });
    auto const secret = TARN_TRY(ensure_installation_secret(data_dir / installation_secret_name));
    crypto::Sha256Digest material {};
    // Fits exactly, as `ensure_installation_secret` returns a secret of the checked length or an
    // error.
    std::copy(secret.begin(), secret.end(), material.begin());
    return material;
}

// Derives the key directly, without reading or filling the process's cell. It may still create the
// installation secret.
Result<SecretKey> derive_secret_key(state::ConfigTable const& config, std::filesystem::path const& data_dir)
{
    auto const material = TARN_TRY(key_material(config, data_dir));
    return derive_key(key_info(config), crypto::as_text(material.data(), material.size()));
}

Result<void> set_secret_key(state::ConfigTable const& config, std::filesystem::path const& data_dir)
{
    // Resolved before the lock is taken, so file access does not hold up other threads.
    auto material = TARN_TRY(key_material(config, data_dir));
    auto& cell = secret_key_cell();
    std::scoped_lock lock(cell.mutex);
    // The first key stays in force, since data may already depend on it. The rejected material is
    // wiped on this path too.
    if (cell.set) {
        OPENSSL_cleanse(material.data(), material.size());
        return Error("fail to set the secret key");
    }
    cell.set = true;
    cell.info = key_info(config);
    cell.material = material;
    OPENSSL_cleanse(material.data(), material.size());
    return {};
}

SecretKey secret_key()
{
    auto& cell = secret_key_cell();
    // Held during the derivation, so threads that arrive together derive the key once and the
    // later ones find it ready.
    std::scoped_lock lock(cell.mutex);
    assert(cell.set && "the secret key is used before the start set it");
    if (!cell.key) {
        cell.key = derive_key(cell.info, crypto::as_text(cell.material.data(), cell.material.size()));
        // The material is not needed again once `key` is filled, as later calls skip this block.
        OPENSSL_cleanse(cell.material.data(), cell.material.size());
    }
    return *cell.key;
}

} // namespace tarn_core::application
