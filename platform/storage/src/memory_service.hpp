#pragma once

#include <platform/storage/open.hpp>

namespace platform::storage {

// An empty in-memory store owned by the service; keys lie below the optional `root` prefix.
[[nodiscard]] Result<std::unique_ptr<Service>> open_memory_service(Settings const& settings);

} // namespace platform::storage
