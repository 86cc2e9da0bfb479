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

} // namespace platform::storage::remote
