#pragma once

#include <tarn_core/result.hpp>

#include <chrono>
#include <cstdint>
#include <string_view>

namespace tarn_core::datetime {

/// A non-negative span of time: whole seconds and nanoseconds (below 1,000,000,000).
struct Duration {
    std::uint64_t seconds { 0 };
    std::uint32_t nanoseconds { 0 };

    /// The span in whole milliseconds, held at the largest count `std::chrono::milliseconds` can take.
    [[nodiscard]] std::chrono::milliseconds as_milliseconds() const;

    friend bool operator==(Duration const&, Duration const&) = default;
};

/// Reads a compact duration text such as "30s" or "1h30m": items of a number and a unit (w, d, h, m, s, ms) in
/// that order, each at most once. A last item with an unknown or out-of-order unit and text without a unit are
/// ignored. Fails with the integer reader's text ("cannot parse integer from empty string", "invalid digit found in
/// string", "number too large to fit in target type") or "unit `<unit>` in `<rest>` is not allowed". Totals beyond
/// 2^64 - 1 milliseconds are held at that value.
Result<Duration> parse_duration(std::string_view text);

} // namespace tarn_core::datetime
