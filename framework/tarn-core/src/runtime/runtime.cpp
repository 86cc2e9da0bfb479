#include <tarn_core/runtime/runtime.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <platform/base/workers.hpp>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <algorithm>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

namespace tarn_core::runtime {

namespace {
    constexpr std::string_view runtime_target = "tarn_core::runtime";
} // namespace

struct Runtime::State {
    asio::io_context context;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
    std::vector<std::jthread> workers;
};

namespace {

    // A worker's entry: runs handlers until the runtime stops; a handler that throws is logged and the worker goes on.
    void run_worker(asio::io_context& context)
    {
        while (true) {
            try {
                context.run();
                return;
            } catch (std::exception const& thrown) {
                TARN_ERROR(runtime_target,
                    { "message", "a spawned task ended with an exception: " + std::string(thrown.what()) });
            } catch (...) {
                TARN_ERROR(runtime_target, { "message", "a spawned task ended with an exception" });
            }
        }
    }

} // namespace

Runtime::Runtime(std::size_t worker_count)
    : m_state(std::make_unique<State>())
{
    m_state->keep_running.emplace(asio::make_work_guard(m_state->context));
    auto const count = std::max<std::size_t>(worker_count, 1);
    m_state->workers.reserve(count);
    for (std::size_t index = 0; index < count; ++index)
        m_state->workers.emplace_back([context = &m_state->context] { run_worker(*context); });
}

Runtime::~Runtime()
{
    m_state->keep_running.reset();
    m_state->context.stop();
    for (auto& worker : m_state->workers)
        worker.join();
}

void Runtime::spawn(Work work)
{
    asio::post(m_state->context, std::move(work));
}

void Runtime::run_after(std::chrono::steady_clock::duration delay, Work work)
{
    auto timer = std::make_unique<asio::steady_timer>(m_state->context, delay);
    auto& waiting = *timer;
    waiting.async_wait([timer = std::move(timer), work = std::move(work)](std::error_code const& error) mutable {
        if (!error)
            work();
    });
}

bool Runtime::is_worker_thread() const
{
    return m_state->context.get_executor().running_in_this_thread();
}

std::size_t Runtime::worker_count() const
{
    return m_state->workers.size();
}

Runtime& shared()
{
    static Runtime runtime(platform::base::worker_policy().runtime_workers);
    return runtime;
}

} // namespace tarn_core::runtime
