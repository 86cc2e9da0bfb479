#pragma once

#include <tarn_core/datetime/date_time.hpp>
#include <tarn_core/uuid.hpp>

#include <chrono>

namespace vela_engine::extension::timer {

/// The usage timer of this run: the time the window was active, and the usage session it is recorded under.
struct Timer {
    /// When the current active period began.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    /// The active time accumulated before `start`.
    std::chrono::nanoseconds duration { 0 };
    /// When this run's usage session began.
    tarn_core::datetime::DateTime started_at = tarn_core::datetime::DateTime::now();
    tarn_core::uuid::Uuid session_id = tarn_core::uuid::Uuid::now_v7();
    /// The window is not active (unfocused or closing).
    bool paused = false;
};

} // namespace vela_engine::extension::timer
