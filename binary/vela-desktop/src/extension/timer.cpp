#include <vela_engine/extension/timer.hpp>

namespace vela_engine::extension::timer {

TimerClock TimerClock::steady()
{
    return { [] { return std::chrono::steady_clock::now(); } };
}

Timer Timer::begin(Instant now, tarn_core::datetime::DateTime started_at)
{
    return { now, std::chrono::nanoseconds(0), started_at, tarn_core::uuid::Uuid::now_v7(), false };
}

void Timer::focus_gained(Instant now)
{
    start = now;
    paused = false;
}

void Timer::focus_lost(Instant now)
{
    // A stretch is banked once: a second loss (or a close while unfocused) adds nothing. A clock that reads earlier
    // than the stretch's start adds nothing either.
    if (!paused && now > start)
        duration += now - start;
    paused = true;
}

void Timer::close_requested(Instant now)
{
    focus_lost(now);
}

service::session::TimerReading Timer::reading() const
{
    return { session_id, started_at, duration, paused };
}

} // namespace vela_engine::extension::timer
