#pragma once

#include <memory>
#include <platform/storage/open.hpp>
#include <platform/storage/service.hpp>
#include <string>

namespace platform::storage::remote {

// The cloud drives, opened from their settings, and with the base URL of their API given (for tests).
[[nodiscard]] Result<std::unique_ptr<Service>> open_onedrive_service(Settings const& settings);
[[nodiscard]] Result<std::unique_ptr<Service>> open_aliyun_drive_service(Settings const& settings);

[[nodiscard]] Result<std::unique_ptr<Service>> open_onedrive_service(Settings const& settings, std::string api_base);
[[nodiscard]] Result<std::unique_ptr<Service>> open_aliyun_drive_service(
    Settings const& settings, std::string api_base);

// Path texts of the drives' items, shared by both drive services.
inline Error not_found(std::string const& key)
{
    return Error { ErrorKind::NotFound, "`" + entry_path(key) + "` is not found" };
}

inline std::string without_slash(std::string text)
{
    while (text.ends_with('/'))
        text.pop_back();
    return text;
}

// The folder part of a path, with its trailing "/"; empty at the top.
inline std::string parent_of(std::string const& path)
{
    auto const trimmed = without_slash(path);
    auto const slash = trimmed.rfind('/');
    return slash == std::string::npos ? std::string() : trimmed.substr(0, slash + 1);
}

inline std::string name_of(std::string const& path)
{
    auto const trimmed = without_slash(path);
    auto const slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

} // namespace platform::storage::remote
