#pragma once

#include <tarn_core/error.hpp>
#include <tarn_core/result.hpp>
#include <tarn_core/runtime/task.hpp>
#include <tarn_core/unique_function.hpp>

#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace tarn_core::runtime {

/// A piece of work for a worker thread.
using Work = UniqueFunction<void()>;

/// A pool of worker threads that run spawned work and timers. Work that throws is logged at ERROR under
/// `tarn_core::runtime`; the worker goes on. Destroying the runtime drops work not yet started and timers not yet
/// due, and joins the workers (work already running is finished first).
class Runtime {
public:
    /// A runtime with up to `worker_count` workers (at least 1), running at once; a worker is started when work is
    /// spawned or a timer armed while every started one has work or a timer of its own.
    explicit Runtime(std::size_t worker_count);
    Runtime(Runtime const&) = delete;
    Runtime& operator=(Runtime const&) = delete;
    ~Runtime();

    /// Runs `work` on a worker as soon as one is free.
    void spawn(Work work);

    /// Runs `work` on a worker once `delay` has passed on the steady clock; the wait holds no thread.
    void run_after(std::chrono::steady_clock::duration delay, Work work);

    /// Runs `work` on a worker and gives the handle through which its value is awaited.
    template<typename Function> auto spawn_task(Function&& work) -> Task<std::invoke_result_t<std::decay_t<Function>&>>
    {
        using Value = std::invoke_result_t<std::decay_t<Function>&>;
        auto state = std::make_shared<detail::TaskState<Value>>();
        spawn([state, work = std::forward<Function>(work)]() mutable {
            // A task's waiter must always be woken, so nothing thrown may pass this point.
            try {
                if constexpr (std::is_void_v<Value>) {
                    work();
                    state->finish(Result<void> {});
                } else {
                    state->finish(Result<Value>(work()));
                }
            } catch (std::exception const& thrown) {
                state->finish(error::Error("the task ended with an exception: " + std::string(thrown.what())));
            } catch (...) {
                state->finish(error::Error("the task ended with an exception"));
            }
        });
        return Task<Value>(std::move(state));
    }

    /// Whether the calling thread is one of this runtime's workers.
    [[nodiscard]] bool is_worker_thread() const;

    /// The most workers the runtime runs at once.
    [[nodiscard]] std::size_t worker_count() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

/// The process-wide runtime, started at the first call with the runtime workers of `platform::base::worker_policy`
/// (one per hardware thread, at least two) and stopped when the process ends.
[[nodiscard]] Runtime& shared();

/// Runs `work` on the process-wide runtime.
inline void spawn(Work work)
{
    shared().spawn(std::move(work));
}

/// Runs `work` on the process-wide runtime after `delay`.
inline void run_after(std::chrono::steady_clock::duration delay, Work work)
{
    shared().run_after(delay, std::move(work));
}

/// Runs `work` on the process-wide runtime; the handle awaits its value.
template<typename Function> auto spawn_task(Function&& work)
{
    return shared().spawn_task(std::forward<Function>(work));
}

/// Runs `work` on the process-wide runtime and blocks the calling thread (which should not be a worker) until it
/// has ended; gives its value, or the error of a task that threw.
template<typename Function> auto block_on(Function&& work)
{
    return shared().spawn_task(std::forward<Function>(work)).wait();
}

} // namespace tarn_core::runtime

namespace tarn_core {
using runtime::spawn;
} // namespace tarn_core
