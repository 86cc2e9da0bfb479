#pragma once

#include "platform/reactive/ui_loop.hpp"

#include <condition_variable>
#include <coroutine>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace platform::reactive {

/// Up to `thread_count` worker threads (at least one) that run submitted jobs in order of submission. A thread is
/// started when a job is queued while every started one has a job, so a pool that is given little work holds few
/// threads, and a job never waits for another while fewer than `thread_count` run.
class WorkerPool {
public:
    explicit WorkerPool(std::size_t thread_count);
    /// Stops the threads after their current job and joins them; jobs not started are dropped.
    ~WorkerPool();
    WorkerPool(WorkerPool const&) = delete;
    WorkerPool& operator=(WorkerPool const&) = delete;

    /// Queues a job; any thread.
    void submit(std::function<void()> job);

private:
    void run(std::stop_token const& stop);

    std::mutex m_mutex;
    std::condition_variable_any m_job_added;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::jthread> m_threads;
    std::size_t m_thread_limit;
    std::size_t m_idle_threads { 0 }; // started threads waiting for a job
    bool m_stopping { false };
};

/// Awaitable that runs `work` on a worker thread and resumes the awaiting task on the UI thread with its result.
/// `work` must own copies of its inputs. When the task is cancelled first, the result is dropped on arrival.
template<typename Work> class WorkerCall {
public:
    using Result = std::invoke_result_t<Work&>;
    static_assert(!std::is_void_v<Result>, "a worker call returns its result");

    WorkerCall(UiLoop& loop, WorkerPool& pool, Work work)
        : m_loop(loop)
        , m_pool(pool)
        , m_work(std::move(work))
        , m_state(std::make_shared<State>())
    {
    }
    WorkerCall(WorkerCall const&) = delete;
    WorkerCall& operator=(WorkerCall const&) = delete;
    ~WorkerCall() { m_state->cancelled = true; }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_state->handle = handle;
        m_pool.submit([state = m_state, work = std::move(m_work), loop = &m_loop]() mutable {
            auto result = std::make_shared<Result>(work());
            // `state` is read and written on the UI thread only, inside the posted closure.
            loop->post([state = std::move(state), result = std::move(result)] {
                if (state->cancelled)
                    return;
                state->result = std::move(*result);
                state->handle.resume();
            });
        });
    }
    Result await_resume() { return std::move(*m_state->result); }

private:
    struct State {
        std::coroutine_handle<> handle;
        std::optional<Result> result;
        bool cancelled = false;
    };

    UiLoop& m_loop;
    WorkerPool& m_pool;
    Work m_work;
    std::shared_ptr<State> m_state;
};

/// Runs `work` on the pool; awaiting the result resumes on `loop`'s thread. The loop must outlive the pool's jobs.
template<typename Work> WorkerCall<Work> run_on_worker(UiLoop& loop, WorkerPool& pool, Work work)
{
    return WorkerCall<Work>(loop, pool, std::move(work));
}

} // namespace platform::reactive
