#pragma once

#include <vela_notebook/cell/dispatch.hpp>
#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/cell/message.hpp>
#include <vela_notebook/cell/output.hpp>

#include <tarn_core/state/variables.hpp>
#include <tarn_core/uuid.hpp>

#include <platform/base/workers.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace vela_notebook::cell {

/// How many results the service holds before a worker waits for room.
inline constexpr std::size_t cell_message_capacity = 1024;

/// How long a run started by `EvaluationService::start_run` lasts.
enum class RunLength : std::uint8_t {
    /// Ends with its result: it takes one of the service's places for runs under way, or waits for one.
    Single,
    /// Goes on until it is stopped (a source run again at each interval): it starts at once and takes no place.
    Repeating,
};

/// Runs cells for the application: it holds the evaluator registry, the workers of threaded and repeating runs and
/// the channel their results wait in. At most `run_bound` single runs are under way at once; the runs started past
/// that wait, in the order started, for a run to end, and a waiting run that is stopped never starts. Each run has a
/// stop token (in its message) that is requested when the cell is run again, `cancel_cell` or `cancel_notebook` is
/// called, or the service shuts down; a stopped run's result is dropped. The application owns one service and drains
/// its results on the UI thread when told they are ready. Runs go on threads the service keeps for the next runs (one
/// waits from the start): a start hands its run to a waiting thread, and when none waits, a thread of the service's
/// starts one more, never the caller. So neither a drain nor a start waits for a thread to begin or end (on a busy
/// machine, a thread's start waits for the library loader and the memory map, and a thread's end for the memory map).
class EvaluationService {
public:
    /// Called with nothing locked after a result was queued (on a worker thread), after an in-place run (on the
    /// dispatching thread, so that the drain that follows clears the notebook's evaluating bit) and when the last
    /// run under way ends with results waiting that were queued while other runs went on (on the worker, so that an
    /// application that lets such results wait hears of the last ones, all together); the application posts a drain
    /// of the results to its UI thread. It must not call back into the service's waiting operations;
    /// `running_count` is fine.
    using ResultsReady = std::function<void()>;

    /// `settings` is the application's settings store, read by each run as it stands when the run is dispatched;
    /// without one, runs read the process environment. `run_bound` (at least 1) single runs are under way at once; by
    /// default as many as the process's worker policy allows.
    explicit EvaluationService(EvaluatorRegistry registry, ResultsReady results_ready = {},
        tarn_core::state::VariableLookup settings = {},
        std::size_t run_bound = platform::base::worker_policy().cell_runs);
    /// Shuts down: stops every run and joins every worker.
    ~EvaluationService();
    EvaluationService(EvaluationService const&) = delete;
    EvaluationService& operator=(EvaluationService const&) = delete;

    [[nodiscard]] EvaluatorRegistry const& registry() const { return m_registry; }

    /// Evaluates `input` as the cell `message.cell_id` of the notebook `notebook_id`, stopping the cell's run still
    /// going; a message without settings gets the service's. An in-place kind's final output; a threaded kind's
    /// placeholder while a worker runs deep copies of both and queues (message, output); a kind with its own runs, what
    /// its starter returns. An in-place evaluator that throws gives the error output "a panic occurred in executing the
    /// cell"; a worker that cannot be started (or a service shut down) gives "failed to spawn thread". Never fails.
    [[nodiscard]] Output dispatch(tarn_core::uuid::Uuid notebook_id, CellInput& input, CellMessage& message);

    /// Starts `body` on a worker as the run of `cell_id` in the notebook `notebook_id`, stopping that cell's run still
    /// going; `body` gets the run's stop token. A single run past the bound waits for its turn (and, stopped while it
    /// waits, never starts). False when the service is shut down or no thread could be started at once.
    [[nodiscard]] bool start_run(tarn_core::uuid::Uuid notebook_id, tarn_core::uuid::Uuid cell_id,
        std::function<void(std::stop_token stop)> body, RunLength length = RunLength::Single);

    /// Queues a run's result, waiting while `cell_message_capacity` results wait undrained. Dropped (false) when
    /// `stop` is or becomes requested first: a stopped run shows nothing more.
    bool send(CellMessageItem item, std::stop_token const& stop);

    /// Starts a run of several cells of the notebook `notebook_id` that goes from cell to cell by itself (a run of
    /// every cell, driven by the application), stopping the notebook's such run still going. The token is asked to
    /// stop by the next start for the notebook, `cancel_notebook` or shutdown.
    [[nodiscard]] std::stop_token start_sequence(tarn_core::uuid::Uuid notebook_id);

    /// Stops the run of `cell_id` (its cell was deleted); its result will not arrive.
    void cancel_cell(tarn_core::uuid::Uuid cell_id);

    /// Stops every run of the notebook `notebook_id` (it was closed).
    void cancel_notebook(tarn_core::uuid::Uuid notebook_id);

    /// Takes every waiting result in the order queued, without waiting.
    [[nodiscard]] std::vector<CellMessageItem> take_results();

    /// Puts results a drain could not apply back in front, in their order; they may exceed the capacity.
    void return_results(std::vector<CellMessageItem> items);

    /// Waits until a result is waiting or `timeout` passed; whether one is waiting. With no timeout, only looks.
    [[nodiscard]] bool wait_for_results(std::chrono::milliseconds timeout);

    /// The number of runs not finished, the waiting ones included. Takes no lock: the UI thread asks at every drain
    /// while the workers hold the lock to end and start runs.
    [[nodiscard]] std::size_t running_count() const;

    /// The number of single runs started past `run_bound` that wait for their place, not yet started nor stopped.
    /// Takes no lock, as `running_count`.
    [[nodiscard]] std::size_t waiting_count() const;

    /// Waits until no run is going or `timeout` passed; whether none is.
    [[nodiscard]] bool wait_until_idle(std::chrono::milliseconds timeout);

    /// Stops every run, joins every worker and refuses new runs. Called by the destructor; safe to call again.
    void shutdown();

private:
    struct Worker {
        tarn_core::uuid::Uuid notebook_id;
        tarn_core::uuid::Uuid cell_id;
        RunLength length;
        std::shared_ptr<bool> finished;
        std::stop_source stop;
        /// Held until the run starts.
        std::function<void(std::stop_token stop)> body;
        /// Handed to a thread (false while the run waits for its place).
        bool started = false;
    };

    void queue_results_ready();
    // Forgets the finished workers; without waiting for the workers' lock, which then waits for a later call.
    void forget_finished_workers();
    // With the workers' lock held: takes the worker out of `m_workers`; the worker after it.
    std::list<Worker>::iterator forget(std::list<Worker>::iterator worker);
    // A run handed to a thread, and what its thread does once the run is over.
    struct Job {
        std::function<void()> run;
        std::function<void()> ended;
    };

    // Hands `job` to a kept thread that waits for work, or asks for one more thread; false once stopped.
    bool run_on_thread(Job job);
    // The spawner: starts the threads asked for, outside every lock.
    void start_threads();
    void serve_runs(bool count_itself);
    void finish_worker(std::shared_ptr<bool> const& finished, RunLength length);
    // With the workers' lock held: asks the run to stop; a waiting run is finished there and then.
    void stop_worker(Worker& worker);
    // With the workers' lock held: starts the run's thread; false (the run finished unstarted) when none starts.
    bool launch(Worker& worker);
    // With the workers' lock held: starts waiting runs, in order, while places are free.
    void admit_waiting();

    EvaluatorRegistry m_registry;
    ResultsReady m_results_ready;
    tarn_core::state::VariableLookup m_settings;

    std::mutex m_workers_mutex;
    std::condition_variable m_worker_finished;
    std::list<Worker> m_workers;
    // How many of `m_workers` run each cell, finished ones included: a run's start stops the cell's earlier runs
    // without a walk over every run queued, when the cell has none.
    std::map<tarn_core::uuid::Uuid, std::size_t> m_workers_of_cell;
    // How many of `m_workers` are finished (perhaps more, never fewer).
    std::size_t m_finished_kept { 0 };
    std::size_t m_run_bound;
    std::size_t m_single_runs { 0 };
    // The workers not finished, and of them those waiting for their place; changed with the workers' lock held, read
    // without it.
    std::atomic<std::size_t> m_unfinished { 0 };
    std::atomic<std::size_t> m_waiting { 0 };
    std::map<tarn_core::uuid::Uuid, std::stop_source> m_sequences;
    bool m_shut_down { false };

    std::mutex m_results_mutex;
    std::condition_variable_any m_results_changed;
    std::deque<CellMessageItem> m_results;
    // Set when a result is queued while other runs go on, until the last run under way ends.
    std::atomic<bool> m_results_held_back { false };

    // The threads kept for runs, and the runs handed to them that no thread has taken yet.
    std::mutex m_threads_mutex;
    std::condition_variable m_threads_wake;
    std::deque<Job> m_jobs;
    std::size_t m_waiting_threads { 0 };
    // Asked of the spawner, and being started by it, not yet waiting.
    std::size_t m_threads_wanted { 0 };
    std::size_t m_threads_starting { 0 };
    bool m_threads_stopped { false };
    std::list<std::thread> m_threads;
    std::condition_variable m_spawner_wake;
    std::thread m_spawner;
};

} // namespace vela_notebook::cell
