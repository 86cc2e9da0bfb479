#pragma once

#include <platform/storage/open.hpp>

namespace platform::storage {

// A folder of the local file system; every key lies below `root`.
[[nodiscard]] Result<std::unique_ptr<Service>> open_fs_service(Settings const& settings);

} // namespace platform::storage
