#pragma once

#include <vela_engine/service/session.hpp>

#include <tarn_core/datetime/date_time.hpp>
#include <tarn_core/uuid.hpp>

#include <chrono>

namespace vela_engine::extension::timer {

using Instant = std::chrono::steady_clock::time_point;

/// The usage timer of this run: the time the window was active, and the usage session it is recorded under. Only
/// `duration` grows; `started_at` and `session_id` never change.
struct Timer {
    /// When the current active period began; the time since then is not in `duration` while not paused.
    Instant start = std::chrono::steady_clock::now();
    /// The active time accumulated before `start`.
    std::chrono::nanoseconds duration { 0 };
    /// When this run's usage session began.
    tarn_core::datetime::DateTime started_at = tarn_core::datetime::DateTime::now();
    tarn_core::uuid::Uuid session_id = tarn_core::uuid::Uuid::now_v7();
    /// The window is not active (unfocused or closing).
    bool paused = false;

    /// The window took the focus: a new active period begins at `now`.
    void focus_gained(Instant now);
    /// The window lost the focus: the period since `start` is banked (nothing when already paused).
    void focus_lost(Instant now);
    /// The window is closing: banks like `focus_lost`.
    void close_requested(Instant now);

    /// What the session service writes the session row from.
    [[nodiscard]] service::session::TimerReading reading() const;

    friend bool operator==(Timer const&, Timer const&) = default;
};

} // namespace vela_engine::extension::timer
