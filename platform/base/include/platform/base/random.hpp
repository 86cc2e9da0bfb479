#pragma once

#include <platform/base/result.hpp>

#include <cstddef>

namespace platform::base {

/// Fills `size` bytes at `buffer` from the kernel's cryptographically secure random source (waiting, only early in
/// the system's boot, until it is seeded). Fails with the system's reason when the source cannot be read.
Result<void> fill_secure_random(void* buffer, std::size_t size);

} // namespace platform::base
