#include <vela_engine/extension/timer/timer.hpp>

namespace vela_engine::extension::timer {

void Timer::focus_gained(Instant now)
{
    start = now;
    paused = false;
}

void Timer::focus_lost(Instant now)
{
    // A period is banked once: a second loss (or a close while unfocused) adds nothing. A clock that reads earlier
    // than the period's start adds nothing either.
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
