#pragma once

#include <vela_engine/service/session.hpp>

#include <tarn_core/datetime/date_time.hpp>
#include <tarn_core/uuid.hpp>

#include <chrono>
#include <functional>

namespace vela_engine::extension::timer {

using Instant = std::chrono::steady_clock::time_point;

/// The clock the layout reads the timer's instants from; the steady clock unless a test provides one as a context.
struct TimerClock {
    std::function<Instant()> now;

    /// The steady clock.
    static TimerClock steady();
};

/// The window's usage clock for one run of the program: the run's usage session (its id and start) and the time the
/// window had the focus. Only `duration` grows and only `start` and `paused` change otherwise.
struct Timer {
    /// When the current focused stretch began; the time since then is not in `duration` while not paused.
    Instant start;
    /// Focused time banked so far.
    std::chrono::nanoseconds duration { 0 };
    /// When the run's usage session began, local time.
    tarn_core::datetime::DateTime started_at;
    /// The id of the session row and of every execution record of the run.
    tarn_core::uuid::Uuid session_id;
    /// The window is unfocused or closing.
    bool paused { false };

    /// A running timer of a new session (fresh version 7 id) begun at `now` and `started_at`.
    static Timer begin(Instant now, tarn_core::datetime::DateTime started_at);

    /// The window took the focus: a new focused stretch begins at `now`.
    void focus_gained(Instant now);
    /// The window lost the focus: the stretch since `start` is banked (nothing when already paused).
    void focus_lost(Instant now);
    /// The window is closing: banks like `focus_lost`.
    void close_requested(Instant now);

    /// What the session service writes the row from.
    [[nodiscard]] service::session::TimerReading reading() const;

    friend bool operator==(Timer const&, Timer const&) = default;
};

} // namespace vela_engine::extension::timer
