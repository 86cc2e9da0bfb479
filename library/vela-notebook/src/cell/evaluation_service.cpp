#include "vela_notebook/cell/evaluation_service.hpp"

#include <tarn_core/trace/tracing.hpp>

#include <malloc.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

namespace vela_notebook::cell {

namespace {

    constexpr std::string_view log_target = "vela_notebook::cell::evaluation";

    // The C library makes a heap for each thread that allocates beside others and grows it by what each block needs,
    // one change to the process's memory map at a time. An SQL engine opened in a run builds its catalog (about
    // 2.7 MB of small blocks) on its thread's heap, some 430 such changes; a run of many SQL cells opens an engine on
    // each run thread at once, and each change holds the memory map against every other thread's page faults. A heap
    // made with room for the catalog grows once. Set once for the process, before the first run starts, not when
    // the service is made: until then the room would keep what the start freed at the top of the main heap in the
    // process, some megabytes, instead of giving it back.
    void give_thread_heaps_room()
    {
#if defined(__GLIBC__) && defined(M_TOP_PAD)
        // The room a heap starts with, and keeps free at its top when it gives memory back.
        constexpr int heap_room = 4 * 1024 * 1024;
        static std::once_flag once;
        std::call_once(once, [] { (void)mallopt(M_TOP_PAD, heap_room); });
#endif
    }

} // namespace

EvaluationService::EvaluationService(EvaluatorRegistry registry, ResultsReady results_ready,
    tarn_core::state::VariableLookup settings, std::size_t run_bound)
    : m_registry(std::move(registry))
    , m_results_ready(std::move(results_ready))
    , m_settings(std::move(settings))
    , m_run_bound(std::max<std::size_t>(run_bound, 1))
{
    // One thread waits from the start, so the first run needs none started; the others are started by a thread of
    // their own, never by the caller: a thread's start waits for the library loader while a worker loads a library.
    std::scoped_lock lock(m_threads_mutex);
    try {
        m_threads.emplace_back([this] { serve_runs(false); });
        ++m_waiting_threads;
        m_spawner = std::thread([this] { start_threads(); });
    } catch (std::system_error const& error) {
        TARN_ERROR(log_target, { "message", "fail to start a thread for cell runs" }, { "error", error.what() });
    }
}

EvaluationService::~EvaluationService()
{
    shutdown();
}

Output EvaluationService::dispatch(tarn_core::uuid::Uuid notebook_id, CellInput& input, CellMessage& message)
{
    if (!message.settings)
        message.settings = m_settings;
    auto const& entry = m_registry.entry(input.kind());
    bool const in_place = entry.evaluation == Evaluation::InPlace
        || (entry.evaluation == Evaluation::Awaited && entry.in_place_when && entry.in_place_when(input, message));
    if (in_place) {
        auto output = run_evaluator(entry.evaluate, input, message);
        // The run set its notebook's evaluating bit and queued nothing: the drain the application is told to make
        // clears the bit once nothing else is under way.
        queue_results_ready();
        return output;
    }
    if (entry.evaluation == Evaluation::OwnRuns)
        return entry.start(*this, notebook_id, input, message);
    // The worker owns deep copies: the caller goes on changing its cell while the run goes on.
    auto body = [this, notebook_id, evaluate = entry.evaluate, input = input, message = message.clone()](
                    std::stop_token stop) mutable {
        message.stop = stop;
        auto output = run_evaluator(evaluate, input, message);
        if (stop.stop_requested())
            return;
        send(CellMessageItem { notebook_id, std::move(message), std::move(output) }, stop);
    };
    if (!start_run(notebook_id, message.cell_id, std::move(body)))
        return error_output("failed to spawn thread");
    return placeholder_output(input.kind());
}

bool EvaluationService::start_run(tarn_core::uuid::Uuid notebook_id, tarn_core::uuid::Uuid cell_id,
    std::function<void(std::stop_token stop)> body, RunLength length)
{
    give_thread_heaps_room();
    forget_finished_workers();
    std::scoped_lock lock(m_workers_mutex);
    if (m_shut_down)
        return false;
    if (m_workers_of_cell.contains(cell_id)) {
        for (auto& worker : m_workers) {
            if (worker.cell_id == cell_id)
                stop_worker(worker);
        }
    }
    m_workers.push_back(
        Worker { notebook_id, cell_id, length, std::make_shared<bool>(false), {}, std::move(body), {} });
    ++m_workers_of_cell[cell_id];
    ++m_unfinished;
    auto& worker = m_workers.back();
    if (length == RunLength::Single && m_single_runs >= m_run_bound) {
        ++m_waiting;
        return true; // it starts when a run ends
    }
    if (launch(worker))
        return true;
    forget(std::prev(m_workers.end()));
    return false;
}

bool EvaluationService::launch(Worker& worker)
{
    // Nothing thrown may leave a run; the worker reports itself finished however its body ends. What the body holds
    // goes after that, as the job is let go.
    auto job = [stop = worker.stop.get_token(), body = std::move(worker.body)] {
        try {
            body(stop);
        } catch (std::exception const& thrown) {
            TARN_ERROR(log_target, { "message", "a cell run ended by throwing" }, { "error", thrown.what() });
        } catch (...) {
            TARN_ERROR(log_target, { "message", "a cell run ended by throwing" });
        }
    };
    auto ended = [this, finished = worker.finished, length = worker.length] { finish_worker(finished, length); };
    if (!run_on_thread(Job { std::move(job), std::move(ended) })) {
        *worker.finished = true;
        ++m_finished_kept;
        --m_unfinished;
        return false;
    }
    worker.started = true;
    if (worker.length == RunLength::Single)
        ++m_single_runs;
    return true;
}

bool EvaluationService::run_on_thread(Job job)
{
    std::scoped_lock lock(m_threads_mutex);
    if (m_threads_stopped)
        return false;
    if (!m_spawner.joinable() && m_threads.empty())
        return false;
    m_jobs.push_back(std::move(job));
    if (m_waiting_threads > 0)
        m_threads_wake.notify_one();
    // A thread asked for earlier and not yet waiting takes a run too: without counting those, a burst of starts asked
    // for more threads than it had runs.
    if (m_waiting_threads + m_threads_wanted + m_threads_starting >= m_jobs.size())
        return true;
    // The run waits for a thread to end its run or for the one asked for here.
    ++m_threads_wanted;
    m_spawner_wake.notify_one();
    return true;
}

void EvaluationService::start_threads()
{
    std::unique_lock lock(m_threads_mutex);
    while (true) {
        m_spawner_wake.wait(lock, [this] { return m_threads_stopped || m_threads_wanted > 0; });
        if (m_threads_stopped)
            return;
        --m_threads_wanted;
        ++m_threads_starting;
        lock.unlock();
        std::optional<std::thread> started;
        try {
            started.emplace([this] { serve_runs(true); });
        } catch (std::system_error const& error) {
            TARN_ERROR(log_target, { "message", "fail to start a thread for cell runs" }, { "error", error.what() });
        }
        lock.lock();
        if (started)
            m_threads.push_back(std::move(*started));
        else
            --m_threads_starting;
    }
}

void EvaluationService::serve_runs(bool count_itself)
{
    // Counted as waiting from its start until it takes a run, and again once the run is over.
    std::unique_lock lock(m_threads_mutex);
    if (count_itself) {
        --m_threads_starting;
        ++m_waiting_threads;
    }
    while (true) {
        m_threads_wake.wait(lock, [this] { return m_threads_stopped || !m_jobs.empty(); });
        if (m_jobs.empty())
            return;
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        --m_waiting_threads;
        lock.unlock();
        job.run();
        // The thread counts as waiting before the run's end is told: the end admits the next run waiting for its
        // place, and that run is then handed to this thread instead of asking for another. Each run's end used to
        // find its own thread still busy, and a run of many cells started about twice as many threads as it ran
        // at once.
        lock.lock();
        ++m_waiting_threads;
        lock.unlock();
        if (job.ended)
            job.ended();
        job = {};
        lock.lock();
    }
}

void EvaluationService::admit_waiting()
{
    for (auto& worker : m_workers) {
        if (m_shut_down || m_single_runs >= m_run_bound)
            return;
        if (worker.length == RunLength::Single && !*worker.finished && !worker.started) {
            --m_waiting;
            launch(worker);
        }
    }
}

void EvaluationService::stop_worker(Worker& worker)
{
    worker.stop.request_stop();
    if (worker.started || *worker.finished)
        return;
    // A run stopped while it waits never starts.
    *worker.finished = true;
    ++m_finished_kept;
    --m_unfinished;
    --m_waiting;
    worker.body = nullptr;
    m_worker_finished.notify_all();
}

bool EvaluationService::send(CellMessageItem item, std::stop_token const& stop)
{
    {
        std::unique_lock lock(m_results_mutex);
        bool const room
            = m_results_changed.wait(lock, stop, [this] { return m_results.size() < cell_message_capacity; });
        if (!room || stop.stop_requested())
            return false;
        m_results.push_back(std::move(item));
    }
    // Queued while other runs go on: the application may hold this one back until the last of them ends.
    if (m_unfinished.load() > 1)
        m_results_held_back.store(true);
    m_results_changed.notify_all();
    queue_results_ready();
    return true;
}

void EvaluationService::queue_results_ready()
{
    if (m_results_ready)
        m_results_ready();
}

std::stop_token EvaluationService::start_sequence(tarn_core::uuid::Uuid notebook_id)
{
    std::scoped_lock lock(m_workers_mutex);
    std::stop_source fresh;
    if (m_shut_down)
        fresh.request_stop();
    auto [entry, added] = m_sequences.try_emplace(notebook_id, fresh);
    if (!added) {
        entry->second.request_stop();
        entry->second = fresh;
    }
    return fresh.get_token();
}

void EvaluationService::cancel_cell(tarn_core::uuid::Uuid cell_id)
{
    std::scoped_lock lock(m_workers_mutex);
    for (auto& worker : m_workers) {
        if (worker.cell_id == cell_id)
            stop_worker(worker);
    }
}

void EvaluationService::cancel_notebook(tarn_core::uuid::Uuid notebook_id)
{
    std::scoped_lock lock(m_workers_mutex);
    if (auto const sequence = m_sequences.find(notebook_id); sequence != m_sequences.end()) {
        sequence->second.request_stop();
        m_sequences.erase(sequence);
    }
    for (auto& worker : m_workers) {
        if (worker.notebook_id == notebook_id)
            stop_worker(worker);
    }
}

std::vector<CellMessageItem> EvaluationService::take_results()
{
    forget_finished_workers();
    std::vector<CellMessageItem> taken;
    {
        std::scoped_lock lock(m_results_mutex);
        taken.reserve(m_results.size());
        std::move(m_results.begin(), m_results.end(), std::back_inserter(taken));
        m_results.clear();
    }
    m_results_changed.notify_all();
    return taken;
}

void EvaluationService::return_results(std::vector<CellMessageItem> items)
{
    if (items.empty())
        return;
    {
        std::scoped_lock lock(m_results_mutex);
        m_results.insert(
            m_results.begin(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    }
    m_results_changed.notify_all();
}

bool EvaluationService::wait_for_results(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_results_mutex);
    // A look that waits for nothing does not go through the condition: its wait would give the thread up (a sleep on
    // a deadline already passed), and on a busy machine the UI thread then waits for a core again.
    if (timeout <= std::chrono::milliseconds(0) || !m_results.empty())
        return !m_results.empty();
    return m_results_changed.wait_for(lock, timeout, [this] { return !m_results.empty(); });
}

std::size_t EvaluationService::running_count() const
{
    return m_unfinished.load();
}

std::size_t EvaluationService::waiting_count() const
{
    return m_waiting.load();
}

void EvaluationService::finish_worker(std::shared_ptr<bool> const& finished, RunLength length)
{
    std::size_t unfinished = 0;
    {
        std::scoped_lock lock(m_workers_mutex);
        *finished = true;
        ++m_finished_kept;
        unfinished = --m_unfinished;
        if (length == RunLength::Single) {
            --m_single_runs;
            admit_waiting();
        }
    }
    m_worker_finished.notify_all();
    // A result queued while other runs still went on was one of many, and the application may hold it for the end
    // of its pause; the last run to end tells of such results still waiting, so that they show at once. A run ending
    // with another left tells nothing: what it left waiting goes with the next results, or at the pause's end. A lone
    // run told of its result as it queued it.
    if (unfinished == 0 && m_results_held_back.exchange(false) && wait_for_results(std::chrono::milliseconds(0)))
        queue_results_ready();
}

bool EvaluationService::wait_until_idle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_workers_mutex);
    return m_worker_finished.wait_for(lock, timeout, [this] {
        return std::all_of(m_workers.begin(), m_workers.end(), [](Worker const& worker) { return *worker.finished; });
    });
}

void EvaluationService::forget_finished_workers()
{
    std::unique_lock lock(m_workers_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    // Runs end about in the order they started: the finished ones at the front go at once, and those behind a run
    // still under way in one sweep once they are half the list. Each start then costs a constant time on average,
    // not a walk over every run a run of all cells has queued.
    while (!m_workers.empty() && *m_workers.front().finished)
        forget(m_workers.begin());
    if (m_finished_kept * 2 <= m_workers.size())
        return;
    for (auto worker = m_workers.begin(); worker != m_workers.end();)
        worker = *worker->finished ? forget(worker) : std::next(worker);
    m_finished_kept = 0;
}

std::list<EvaluationService::Worker>::iterator EvaluationService::forget(std::list<Worker>::iterator worker)
{
    if (*worker->finished && m_finished_kept > 0)
        --m_finished_kept;
    if (auto const count = m_workers_of_cell.find(worker->cell_id); count != m_workers_of_cell.end()) {
        if (--count->second == 0)
            m_workers_of_cell.erase(count);
    }
    return m_workers.erase(worker);
}

void EvaluationService::shutdown()
{
    std::list<Worker> workers;
    {
        std::scoped_lock lock(m_workers_mutex);
        m_shut_down = true;
        for (auto& worker : m_workers)
            stop_worker(worker);
        for (auto& [notebook_id, sequence] : m_sequences)
            sequence.request_stop();
        m_sequences.clear();
        workers = std::move(m_workers);
        m_workers.clear();
        m_workers_of_cell.clear();
        m_finished_kept = 0;
    }
    // A worker waiting for room in the channel wakes on its stop request. Each run handed to a thread runs, asked to
    // stop, and the kept threads end once no run is left.
    m_results_changed.notify_all();
    {
        std::scoped_lock lock(m_threads_mutex);
        m_threads_stopped = true;
    }
    m_spawner_wake.notify_all();
    m_threads_wake.notify_all();
    if (m_spawner.joinable())
        m_spawner.join();
    std::list<std::thread> threads;
    {
        std::scoped_lock lock(m_threads_mutex);
        threads = std::move(m_threads);
        m_threads.clear();
    }
    for (auto& thread : threads)
        thread.join();
}

} // namespace vela_notebook::cell
