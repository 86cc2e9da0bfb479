#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace vela_notebook::cell {

/// The bounds of one cell run, shared by the kinds that run code: JavaScript scripts, SQL queries and Typst
/// compiles take their time limit from here (JavaScript also its memory limit).
struct RunLimits {
    /// A run still going after this long is stopped with an error.
    std::chrono::milliseconds time_limit { std::chrono::seconds(30) };
    /// A run that needs more than this many bytes of memory is stopped with an error.
    std::size_t memory_limit { std::size_t { 2 } << 30 };
};

/// A time limit as its message shows it: whole seconds as "30 s", else milliseconds as "250 ms".
[[nodiscard]] std::string time_limit_text(std::chrono::milliseconds limit);

} // namespace vela_notebook::cell
