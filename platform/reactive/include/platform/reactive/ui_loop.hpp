#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace platform::reactive {

using TimerId = std::uint64_t;

/// The event loop of the UI thread, which owns every component, signal and task of a runtime.
class UiLoop {
public:
    virtual ~UiLoop() = default;

    /// Runs `work` on the UI thread soon, after the work posted before it. The one call that any thread may make.
    virtual void post(std::function<void()> work) = 0;
    /// Runs `callback` once on the UI thread after `delay`; UI thread only. Never returns 0.
    virtual TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> callback) = 0;
    /// Forgets a timer that has not fired; an unknown or fired id is ignored. UI thread only.
    virtual void cancel_timer(TimerId timer) = 0;
};

} // namespace platform::reactive
