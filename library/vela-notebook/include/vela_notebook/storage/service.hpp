#pragma once

#include <tarn_core/application/ini.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vela_notebook::storage {

/// Which entry runs a storage request: the blocking one of evaluation threads or the awaited one of the cloud storage
/// explorer. They accept different schemes.
enum class EntryPoint : std::uint8_t {
    Synchronous,
    Asynchronous,
};

/// Whether `scheme` (compared exactly) is one the entry opens: fs, s3, oss, cos, obs, memory, onedrive, aliyun-drive
/// and default for the synchronous entry; s3, oss, cos, obs and default for the asynchronous one.
[[nodiscard]] bool accepts_scheme(EntryPoint entry, std::string_view scheme);

/// The settings of the hosted object store that requests without a scheme use. Credentials are never built in.
struct HostedStoreSettings {
    /// The https URL of the service region.
    std::string endpoint;
    /// The base domain under which the bucket's objects are public.
    std::string public_domain;
    std::string access_key_id;
    std::string access_key_secret;
};

/// Reads the name of an environment variable: its value, or none when it is unset.
using EnvironmentReader = std::function<std::optional<std::string>(std::string_view name)>;

/// The hosted store's settings from the `Storage` section of a settings document (keys `endpoint`, `public_domain`,
/// `access_key_id`, `access_key_secret`), each replaced by its environment variable when that is set:
/// VELA_STORAGE_ENDPOINT, VELA_STORAGE_PUBLIC_DOMAIN, VELA_STORAGE_ACCESS_KEY_ID, VELA_STORAGE_ACCESS_KEY_SECRET.
/// A setting found in neither is empty.
[[nodiscard]] HostedStoreSettings read_hosted_store_settings(
    tarn_core::application::IniDocument const& document, EnvironmentReader const& environment);

/// Hands the application's settings document ("app.ini") to the hosted store's settings; the next request reads it.
/// Without it only the environment variables configure the store.
void use_hosted_store_document(tarn_core::application::IniDocument document);

/// The hosted store's settings from the document last given to `use_hosted_store_document` and the process
/// environment, read at each call.
[[nodiscard]] HostedStoreSettings hosted_store_settings();

/// The option `name` of the `Storage` section of the document last given to `use_hosted_store_document`: what the
/// user configured for a storage service of their own (`bucket`, `endpoint`, `access_key_id`, ...); none when unset.
[[nodiscard]] std::optional<std::string> configured_storage_option(std::string_view name);

/// Whether a device identifier may name a folder of the hosted store: not empty, and letters, digits, "-" and "_"
/// only (nothing that reads as a path step or a URL's punctuation).
[[nodiscard]] bool is_valid_device_id(std::string_view device_id);

/// The root folder of a device in the hosted store: "/dev/", the first 8 bytes of the identifier (the whole identifier
/// when it is not longer, or when the ninth byte does not begin a character) with ASCII letters lower-cased, "/".
[[nodiscard]] std::string device_folder_root(std::string_view device_id);

/// This machine's stable identifier: the hex HMAC-SHA256 of the system's machine id under an application constant,
/// never the machine id itself; empty when the system has none.
[[nodiscard]] std::string const& machine_id();

} // namespace vela_notebook::storage
