#pragma once

#include <chrono>
#include <memory>
#include <tarn_core/datetime/date_time.hpp>

namespace tarn_core::schedule {

/// Where the scheduler reads the time: the local date-time and the monotonic clock.
class Clock {
public:
    virtual ~Clock() = default;
    /// The current local date-time.
    [[nodiscard]] virtual datetime::DateTime now() const = 0;
    /// The current reading of the monotonic clock.
    [[nodiscard]] virtual std::chrono::steady_clock::time_point monotonic_now() const = 0;
};

/// The system's clocks.
class SystemClock final : public Clock {
public:
    [[nodiscard]] datetime::DateTime now() const override { return datetime::DateTime::now(); }
    [[nodiscard]] std::chrono::steady_clock::time_point monotonic_now() const override
    {
        return std::chrono::steady_clock::now();
    }
};

} // namespace tarn_core::schedule
