#include <tarn_core/runtime/runtime.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <platform/base/workers.hpp>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tarn_core::runtime {

namespace {
    constexpr std::string_view runtime_target = "tarn_core::runtime";

    void run_worker(asio::io_context& context);
} // namespace

// Workers are started as work needs them, up to the limit: each piece of work spawned or timer armed and not yet
// finished counts as one, and a new one starts a worker while there are fewer workers than such pieces. So every
// piece has a worker of its own, as with all the workers started at once, and a runtime given little work holds
// few threads.
struct Runtime::State {
    asio::io_context context;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
    std::size_t worker_limit { 1 };
    std::mutex mutex;
    std::vector<std::jthread> workers;
    std::size_t unfinished { 0 }; // pieces of work spawned or timers armed, not yet finished
    bool stopping { false };

    void admit()
    {
        std::scoped_lock lock(mutex);
        ++unfinished;
        if (!stopping && workers.size() < unfinished && workers.size() < worker_limit)
            workers.emplace_back([context = &context] { run_worker(*context); });
    }

    void finish()
    {
        std::scoped_lock lock(mutex);
        --unfinished;
    }

    // Counts a piece of work as finished when it returns or throws.
    class Finished {
    public:
        explicit Finished(State& state)
            : m_state(state)
        {
        }
        Finished(Finished const&) = delete;
        Finished& operator=(Finished const&) = delete;
        ~Finished() { m_state.finish(); }

    private:
        State& m_state;
    };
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
    m_state->worker_limit = std::max<std::size_t>(worker_count, 1);
}

Runtime::~Runtime()
{
    m_state->keep_running.reset();
    m_state->context.stop();
    std::vector<std::jthread> workers;
    {
        // Work still running may spawn: it starts no worker once the workers are taken out.
        std::scoped_lock lock(m_state->mutex);
        m_state->stopping = true;
        workers = std::move(m_state->workers);
    }
    for (auto& worker : workers)
        worker.join();
}

void Runtime::spawn(Work work)
{
    m_state->admit();
    asio::post(m_state->context, [state = m_state.get(), work = std::move(work)]() mutable {
        State::Finished const finished(*state);
        work();
    });
}

void Runtime::run_after(std::chrono::steady_clock::duration delay, Work work)
{
    m_state->admit();
    auto timer = std::make_unique<asio::steady_timer>(m_state->context, delay);
    auto& waiting = *timer;
    waiting.async_wait([state = m_state.get(), timer = std::move(timer), work = std::move(work)](
                           std::error_code const& error) mutable {
        State::Finished const finished(*state);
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
    return m_state->worker_limit;
}

Runtime& shared()
{
    static Runtime runtime(platform::base::worker_policy().runtime_workers);
    return runtime;
}

} // namespace tarn_core::runtime
