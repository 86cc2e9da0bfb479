#pragma once

#include <cstdlib>

namespace tarn_core {

/// Marks a point that no input can reach (the end of a switch that names every enumerator); reaching it aborts.
[[noreturn]] inline void unreachable() noexcept
{
    // Aborting instead of __builtin_unreachable keeps a broken invariant from turning into undefined behaviour.
    std::abort();
}

} // namespace tarn_core
