#pragma once

#include <cstdint>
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

/// The hosted store's settings from the environment variables VELA_STORAGE_ENDPOINT, VELA_STORAGE_PUBLIC_DOMAIN,
/// VELA_STORAGE_ACCESS_KEY_ID and VELA_STORAGE_ACCESS_KEY_SECRET, read once; an unset variable gives an empty setting.
[[nodiscard]] HostedStoreSettings const& hosted_store_settings();

/// The root folder of a device in the hosted store: "/dev/", the first 8 bytes of the identifier (the whole identifier
/// when it is not longer, or when the ninth byte does not begin a character) with ASCII letters lower-cased, "/".
[[nodiscard]] std::string device_folder_root(std::string_view device_id);

/// This machine's stable identifier: the hex HMAC-SHA256 of the system's machine id under an application constant,
/// never the machine id itself; empty when the system has none.
[[nodiscard]] std::string const& machine_id();

} // namespace vela_notebook::storage
