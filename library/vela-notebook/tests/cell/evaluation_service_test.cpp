#include "vela_notebook/cell/evaluation_service.hpp"

#include "support/evaluation.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <test_support/thread_count.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace vela_notebook::cell {
namespace {

    using tarn_core::uuid::Uuid;

    CellMessageItem item_of(Uuid cell_id, std::int64_t sequence)
    {
        Output output;
        output.data = value::Value(sequence);
        return { Uuid(), CellMessage::prepare(cell_id), std::move(output) };
    }

    // 64 senders of 100 items each fill the channel far past its capacity while one drain takes items out; every
    // item arrives exactly once and each sender's items stay in the order sent.
    TEST(EvaluationServiceResults, ManySendersLoseNothingAndKeepTheirOrder)
    {
        constexpr int sender_count = 64;
        constexpr int items_per_sender = 100;
        EvaluationService service { EvaluatorRegistry() };
        std::vector<Uuid> senders;
        for (int index = 0; index < sender_count; ++index)
            senders.push_back(Uuid::now_v7());

        std::vector<std::jthread> threads;
        for (auto const& id : senders) {
            threads.emplace_back([&service, id] {
                for (int sequence = 0; sequence < items_per_sender; ++sequence)
                    EXPECT_TRUE(service.send(item_of(id, sequence), std::stop_token()));
            });
        }
        auto const items = testing::collect_results(service, sender_count * items_per_sender);
        threads.clear();

        ASSERT_EQ(items.size(), static_cast<std::size_t>(sender_count * items_per_sender));
        std::map<Uuid, std::int64_t> next;
        for (auto const& item : items) {
            auto const sequence = item.output.value()->as_integer();
            EXPECT_EQ(sequence, next[item.message.cell_id]);
            next[item.message.cell_id] = sequence + 1;
        }
        for (auto const& id : senders)
            EXPECT_EQ(next[id], items_per_sender);
        EXPECT_TRUE(service.take_results().empty());
    }

    TEST(EvaluationServiceResults, ReturnedItemsComeBackFirstAndInOrder)
    {
        EvaluationService service { EvaluatorRegistry() };
        auto const first = Uuid::now_v7();
        auto const second = Uuid::now_v7();
        ASSERT_TRUE(service.send(item_of(first, 0), std::stop_token()));
        ASSERT_TRUE(service.send(item_of(second, 0), std::stop_token()));
        auto taken = service.take_results();
        ASSERT_EQ(taken.size(), 2U);
        auto const third = Uuid::now_v7();
        ASSERT_TRUE(service.send(item_of(third, 0), std::stop_token()));
        service.return_results(std::move(taken));

        auto const again = service.take_results();
        ASSERT_EQ(again.size(), 3U);
        EXPECT_EQ(again[0].message.cell_id, first);
        EXPECT_EQ(again[1].message.cell_id, second);
        EXPECT_EQ(again[2].message.cell_id, third);
    }

    TEST(EvaluationServiceResults, TheApplicationIsToldOfEveryResult)
    {
        std::atomic<int> told { 0 };
        EvaluationService service(EvaluatorRegistry(), [&told] { ++told; });
        CellInput input = VelaInput { "5!", {} };
        auto message = CellMessage::prepare(Uuid::now_v7());
        (void)service.dispatch(Uuid(), input, message);
        auto const items = testing::collect_results(service, 1);
        ASSERT_EQ(items.size(), 1U);
        EXPECT_EQ(*items.front().output.value(), value::Value("120"));
        // The application is told right after the result is queued, so the result may be taken first.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (told.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_EQ(told.load(), 1);
    }

    // An in-place run queues nothing, yet the application is told at once: its drain then clears the evaluating bit
    // that the run's notebook set (a notebook of in-place cells alone would otherwise show a run under way forever).
    TEST(EvaluationServiceResults, AnInPlaceRunTellsTheApplicationBeforeItReturns)
    {
        int told = 0;
        EvaluationService service(EvaluatorRegistry(), [&told] { ++told; });
        CellInput input = RawInput { "plain" };
        auto message = CellMessage::prepare(Uuid::now_v7());
        auto const output = service.dispatch(Uuid(), input, message);
        EXPECT_TRUE(output.completed);
        EXPECT_EQ(told, 1);
        EXPECT_TRUE(service.take_results().empty());
    }

    // An evaluator for web cells that blocks until its run is stopped or `release` is set, then answers with its
    // source; it records whether it saw the stop request.
    struct BlockingEvaluator {
        std::shared_future<void> release;
        std::shared_ptr<std::atomic<int>> stopped = std::make_shared<std::atomic<int>>(0);

        Output operator()(CellInput& input, CellMessage& message) const
        {
            while (!message.stop.stop_requested()) {
                if (release.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready)
                    break;
            }
            if (message.stop.stop_requested())
                ++*stopped;
            message.finish(true);
            return Output::from_value(value::Value(std::string(input.source())));
        }
    };

    // A service whose web cells run `evaluator` on its workers.
    std::unique_ptr<EvaluationService> service_running(BlockingEvaluator const& evaluator)
    {
        EvaluatorRegistry registry;
        registry.set(InputKind::Web, Evaluation::Thread, evaluator);
        return std::make_unique<EvaluationService>(std::move(registry));
    }

    // Dispatches a web cell of `source` as the cell `cell_id` of `notebook`; returns the message dispatched.
    CellMessage dispatch_web(EvaluationService& service, Uuid notebook, Uuid cell_id, std::string source)
    {
        CellInput input = WebInput { std::move(source), {}, true };
        auto message = CellMessage::prepare(cell_id);
        EXPECT_FALSE(service.dispatch(notebook, input, message).completed);
        return message;
    }

    TEST(EvaluationServiceCancellation, StoppedRunsSendNothing)
    {
        auto const notebook = Uuid::now_v7();
        struct Case {
            std::string_view name;
            std::function<void(EvaluationService&, Uuid cell_id)> stop;
        };
        Case const cases[] = {
            { "the cell deleted", [](EvaluationService& service, Uuid cell_id) { service.cancel_cell(cell_id); } },
            { "its notebook closed",
                [notebook](EvaluationService& service, Uuid) { service.cancel_notebook(notebook); } },
            { "the service shut down", [](EvaluationService& service, Uuid) { service.shutdown(); } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            std::promise<void> never;
            BlockingEvaluator const evaluator { never.get_future().share() };
            auto service = service_running(evaluator);
            auto const message = dispatch_web(*service, notebook, Uuid::now_v7(), "stopped");

            // The evaluator returns only once it sees the stop request, so joining proves the request reached it.
            c.stop(*service, message.cell_id);
            service->shutdown();
            EXPECT_EQ(service->running_count(), 0U);
            EXPECT_TRUE(service->take_results().empty());
            EXPECT_EQ(evaluator.stopped->load(), 1);
        }
    }

    TEST(EvaluationServiceCancellation, ClosingANotebookLeavesTheRunsOfOthers)
    {
        std::promise<void> release;
        BlockingEvaluator const evaluator { release.get_future().share() };
        auto service = service_running(evaluator);
        auto const closed = Uuid::now_v7();
        (void)dispatch_web(*service, closed, Uuid::now_v7(), "closed");
        auto const open_message = dispatch_web(*service, Uuid::now_v7(), Uuid::now_v7(), "open");

        service->cancel_notebook(closed);
        release.set_value();
        auto const items = testing::collect_results(*service, 1);
        ASSERT_EQ(items.size(), 1U);
        EXPECT_EQ(items.front().message.cell_id, open_message.cell_id);
        EXPECT_EQ(*items.front().output.value(), value::Value("open"));
        service->shutdown();
        EXPECT_TRUE(service->take_results().empty());
        EXPECT_EQ(evaluator.stopped->load(), 1);
    }

    TEST(EvaluationServiceCancellation, RunningACellAgainStopsItsEarlierRun)
    {
        std::promise<void> release;
        BlockingEvaluator const evaluator { release.get_future().share() };
        auto service = service_running(evaluator);
        auto const notebook = Uuid::now_v7();
        auto const cell_id = Uuid::now_v7();
        (void)dispatch_web(*service, notebook, cell_id, "first");
        (void)dispatch_web(*service, notebook, cell_id, "second");

        release.set_value();
        auto const items = testing::collect_results(*service, 1);
        service->shutdown();
        ASSERT_EQ(items.size(), 1U);
        EXPECT_EQ(*items.front().output.value(), value::Value("second"));
        EXPECT_TRUE(service->take_results().empty());
        EXPECT_EQ(evaluator.stopped->load(), 1);
    }

    // A run that goes from cell to cell by itself stops when the next one starts for its notebook, when the notebook
    // closes or when the service shuts down; the runs of other notebooks go on.
    TEST(EvaluationServiceCancellation, ARunOfSeveralCellsStopsWithItsNotebookOrTheNextOne)
    {
        EvaluationService service { EvaluatorRegistry() };
        auto const first = Uuid::now_v7();
        auto const second = Uuid::now_v7();
        auto const replaced = service.start_sequence(first);
        auto const other = service.start_sequence(second);
        auto const current = service.start_sequence(first);
        EXPECT_TRUE(replaced.stop_requested());
        EXPECT_FALSE(current.stop_requested());
        EXPECT_FALSE(other.stop_requested());

        service.cancel_notebook(first);
        EXPECT_TRUE(current.stop_requested());
        EXPECT_FALSE(other.stop_requested());
        auto const after_close = service.start_sequence(first);
        EXPECT_FALSE(after_close.stop_requested());

        service.shutdown();
        EXPECT_TRUE(other.stop_requested());
        EXPECT_TRUE(after_close.stop_requested());
        EXPECT_TRUE(service.start_sequence(first).stop_requested()) << "a shut-down service starts nothing";
    }

    TEST(EvaluationServiceCancellation, AWorkerWaitingForRoomIsReleasedAtShutdown)
    {
        EvaluationService service { EvaluatorRegistry() };
        auto const cell_id = Uuid::now_v7();
        for (std::size_t index = 0; index < cell_message_capacity; ++index)
            ASSERT_TRUE(service.send(item_of(cell_id, static_cast<std::int64_t>(index)), std::stop_token()));
        std::promise<bool> sent;
        auto sent_result = sent.get_future();
        ASSERT_TRUE(service.start_run(Uuid(), cell_id, [&service, &sent, cell_id](std::stop_token stop) {
            sent.set_value(service.send(item_of(cell_id, -1), stop));
        }));
        // The full channel keeps the worker waiting; shutting down stops it and joins it without a drain.
        service.shutdown();
        ASSERT_EQ(sent_result.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        EXPECT_FALSE(sent_result.get());
        EXPECT_EQ(service.take_results().size(), cell_message_capacity);
    }

} // namespace
} // namespace vela_notebook::cell

namespace vela_notebook::cell {
namespace {

    using tarn_core::uuid::Uuid;

    // Runs that each hold their place until released (or stopped), recording the order they start in and the most
    // under way at once.
    class GatedRuns {
    public:
        explicit GatedRuns(std::size_t count)
            : m_released(count, false)
        {
        }

        std::function<void(std::stop_token)> body(std::size_t index)
        {
            return [this, index](std::stop_token const& stop) {
                std::unique_lock lock(m_mutex);
                m_started.push_back(index);
                m_most_at_once = std::max(m_most_at_once, ++m_under_way);
                m_changed.notify_all();
                m_changed.wait(lock, stop, [&] { return m_released[index]; });
                --m_under_way;
            };
        }

        void release(std::size_t index)
        {
            {
                std::scoped_lock lock(m_mutex);
                m_released[index] = true;
            }
            m_changed.notify_all();
        }

        /// The start order once `count` runs have started (or after a generous wait, for the assertion to fail).
        std::vector<std::size_t> started_once(std::size_t count)
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_started.size() >= count; });
            return m_started;
        }

        std::vector<std::size_t> started_now()
        {
            std::scoped_lock lock(m_mutex);
            return m_started;
        }

        std::size_t most_at_once()
        {
            std::scoped_lock lock(m_mutex);
            return m_most_at_once;
        }

    private:
        std::mutex m_mutex;
        std::condition_variable_any m_changed;
        std::vector<bool> m_released;
        std::vector<std::size_t> m_started;
        std::size_t m_under_way { 0 };
        std::size_t m_most_at_once { 0 };
    };

    // Waits until the service holds `count` unfinished runs (or a generous time passed); whether it does.
    bool running_becomes(EvaluationService& service, std::size_t count)
    {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (service.running_count() != count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Three runs that each queue a result and go on: the application is told of each result, and again when the last
    // run ends while results wait undrained (a window that held its wakes while others ran then hears of the last
    // ones, all in one drain); a run ending with others left tells nothing more, nor does the last one once every
    // result was taken. The number of runs under way is read at each call, so the tell's moment is what is checked.
    TEST(EvaluationServiceResults, TheLastRunToEndTellsOfTheResultsWaiting)
    {
        struct Case {
            char const* name;
            bool drained_before_the_last_ends;
            std::vector<std::size_t> told_after_the_results;
        };
        for (auto const& each : std::vector<Case> {
                 { "results waiting", false, { 0 } },
                 { "every result taken", true, {} },
             }) {
            SCOPED_TRACE(each.name);
            std::mutex mutex;
            std::vector<std::size_t> told;
            EvaluationService* running = nullptr;
            auto const told_count = [&] {
                std::scoped_lock lock(mutex);
                return told.size();
            };
            EvaluationService service { EvaluatorRegistry(),
                [&] {
                    std::scoped_lock lock(mutex);
                    told.push_back(running->running_count());
                },
                {}, 3 };
            running = &service;
            GatedRuns runs(3);
            for (std::size_t index = 0; index < 3; ++index) {
                auto const cell = Uuid::now_v7();
                ASSERT_TRUE(service.start_run(
                    Uuid(), cell, [&service, cell, index, gated = runs.body(index)](std::stop_token const& stop) {
                        Output output;
                        output.data = value::Value(static_cast<std::int64_t>(index));
                        (void)service.send({ Uuid(), CellMessage::prepare(cell), std::move(output) }, stop);
                        gated(stop);
                    }));
            }
            ASSERT_EQ(runs.started_once(3).size(), 3U);
            auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (told_count() < 3 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            ASSERT_EQ(told_count(), 3U) << "one call for each result";

            runs.release(0);
            ASSERT_TRUE(running_becomes(service, 2));
            runs.release(1);
            ASSERT_TRUE(running_becomes(service, 1));
            if (each.drained_before_the_last_ends) {
                EXPECT_EQ(service.take_results().size(), 3U);
            }
            runs.release(2);
            ASSERT_TRUE(running_becomes(service, 0));
            // Joining the threads lets every end of a run finish telling.
            service.shutdown();
            std::scoped_lock lock(mutex);
            EXPECT_EQ(std::vector<std::size_t>(told.begin() + 3, told.end()), each.told_after_the_results)
                << "the runs under way at each call after the results'";
        }
    }

    // Six runs under a bound of two: two start, the others wait in the order started; a waiting run whose cell is
    // deleted and one whose notebook is closed never start; each run that ends lets the next waiting one start. The
    // runs waiting are counted as they wait, and no longer once started or stopped.
    TEST(EvaluationServiceBound, RunsPastTheBoundWaitInOrderAndAStoppedWaitingRunNeverStarts)
    {
        EvaluationService service { EvaluatorRegistry(), {}, {}, 2 };
        GatedRuns runs(6);
        auto const notebook = Uuid::now_v7();
        auto const closed = Uuid::now_v7();
        std::vector<Uuid> cells;
        for (std::size_t index = 0; index < 6; ++index) {
            cells.push_back(Uuid::now_v7());
            ASSERT_TRUE(service.start_run(index == 4 ? closed : notebook, cells.back(), runs.body(index)));
        }
        auto started = runs.started_once(2);
        ASSERT_EQ(started.size(), 2U);
        EXPECT_EQ(std::set<std::size_t>(started.begin(), started.end()), (std::set<std::size_t> { 0, 1 }));
        EXPECT_EQ(service.running_count(), 6U) << "waiting runs count as not finished";
        EXPECT_EQ(service.waiting_count(), 4U);

        service.cancel_cell(cells[3]);
        service.cancel_notebook(closed);
        EXPECT_EQ(service.running_count(), 4U);
        EXPECT_EQ(service.waiting_count(), 2U) << "a stopped waiting run waits no more";

        runs.release(1);
        EXPECT_EQ(runs.started_once(3).back(), 2U);
        EXPECT_EQ(service.waiting_count(), 1U);
        runs.release(0);
        EXPECT_EQ(runs.started_once(4).back(), 5U);
        EXPECT_EQ(service.waiting_count(), 0U);
        for (auto const index : { 2, 5 })
            runs.release(static_cast<std::size_t>(index));
        ASSERT_TRUE(service.wait_until_idle(std::chrono::seconds(30)));
        EXPECT_EQ(service.waiting_count(), 0U);

        started = runs.started_now();
        EXPECT_EQ(started.size(), 4U);
        EXPECT_EQ(std::vector<std::size_t>(started.begin() + 2, started.end()), (std::vector<std::size_t> { 2, 5 }));
        EXPECT_EQ(runs.most_at_once(), 2U);
    }

    // A cell's next run stops its earlier one however many runs of other cells started and ended meanwhile, the
    // finished ones forgotten behind a run still under way or from the front of the queue; a cell whose runs all
    // ended runs again as any other.
    TEST(EvaluationServiceBound, ACellsNextRunStopsItsEarlierOneAfterManyOthersEnded)
    {
        constexpr std::size_t others = 40;
        // Before the service: a failed check leaves run 0 under way until the service's end stops it.
        GatedRuns runs(others + 4);
        EvaluationService service { EvaluatorRegistry(), {}, {}, 2 };
        auto const notebook = Uuid::now_v7();
        auto const held = Uuid::now_v7();
        ASSERT_TRUE(service.start_run(notebook, held, runs.body(0)));
        std::vector<Uuid> cells;
        for (std::size_t index = 1; index <= others; ++index) {
            cells.push_back(Uuid::now_v7());
            // Released before it starts: it ends as soon as it has started.
            runs.release(index);
            ASSERT_TRUE(service.start_run(notebook, cells.back(), runs.body(index)));
        }
        ASSERT_TRUE(running_becomes(service, 1)) << "every run but the held one ends";
        EXPECT_TRUE(service.take_results().empty());

        runs.release(others + 1);
        ASSERT_TRUE(service.start_run(notebook, cells[5], runs.body(others + 1)));
        ASSERT_TRUE(running_becomes(service, 1)) << "a cell whose run ended runs again";
        // Run 0 is never released: only the start of its cell's next run ends it.
        runs.release(others + 2);
        ASSERT_TRUE(service.start_run(notebook, held, runs.body(others + 2)));
        ASSERT_TRUE(service.wait_until_idle(std::chrono::seconds(30)));
        runs.release(others + 3);
        ASSERT_TRUE(service.start_run(notebook, held, runs.body(others + 3)));
        ASSERT_TRUE(service.wait_until_idle(std::chrono::seconds(30)));
        EXPECT_EQ(runs.started_now().size(), others + 4);
    }

    // A repeating run takes no place: with the single place held it starts at once, and while it goes on a single
    // run still finds the place free.
    TEST(EvaluationServiceBound, ARepeatingRunStartsAtOnceAndTakesNoPlace)
    {
        EvaluationService service { EvaluatorRegistry(), {}, {}, 1 };
        GatedRuns runs(3);
        ASSERT_TRUE(service.start_run(Uuid(), Uuid::now_v7(), runs.body(0)));
        ASSERT_EQ(runs.started_once(1).size(), 1U);
        ASSERT_TRUE(service.start_run(Uuid(), Uuid::now_v7(), runs.body(1), RunLength::Repeating));
        ASSERT_EQ(runs.started_once(2), (std::vector<std::size_t> { 0, 1 }));
        EXPECT_EQ(service.waiting_count(), 0U);
        runs.release(0);
        ASSERT_TRUE(running_becomes(service, 1));
        ASSERT_TRUE(service.start_run(Uuid(), Uuid::now_v7(), runs.body(2)));
        EXPECT_EQ(runs.started_once(3), (std::vector<std::size_t> { 0, 1, 2 }));
        runs.release(1);
        runs.release(2);
        ASSERT_TRUE(service.wait_until_idle(std::chrono::seconds(30)));
    }

    // Shutting down stops the run under way and finishes the waiting one without starting it.
    TEST(EvaluationServiceBound, ShutdownNeverStartsAWaitingRun)
    {
        EvaluationService service { EvaluatorRegistry(), {}, {}, 1 };
        GatedRuns runs(2);
        ASSERT_TRUE(service.start_run(Uuid(), Uuid::now_v7(), runs.body(0)));
        ASSERT_TRUE(service.start_run(Uuid(), Uuid::now_v7(), runs.body(1)));
        ASSERT_EQ(runs.started_once(1).size(), 1U);
        EXPECT_EQ(service.waiting_count(), 1U);
        service.shutdown();
        EXPECT_EQ(service.running_count(), 0U);
        EXPECT_EQ(service.waiting_count(), 0U);
        EXPECT_EQ(runs.started_now(), (std::vector<std::size_t> { 0 }));
    }

    // The times this thread gave itself up (slept, waited) so far.
    long voluntary_switches()
    {
        rusage usage {};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_nvcsw;
    }

    // The drain's look for results waits for nothing: it never gives the UI thread up, found or not. A sleep on a
    // deadline already passed gave it up at every look, and on a busy machine it then waited for a core.
    TEST(EvaluationServiceResults, ALookForResultsNeverGivesTheThreadUp)
    {
        EvaluationService service { EvaluatorRegistry() };
        auto const cell_id = Uuid::now_v7();
        for (bool const waiting : { false, true }) {
            SCOPED_TRACE(waiting ? "a result waiting" : "none waiting");
            if (waiting) {
                ASSERT_TRUE(service.send(item_of(cell_id, 1), std::stop_token()));
            }
            auto const before = voluntary_switches();
            for (int look = 0; look < 1000; ++look)
                EXPECT_EQ(service.wait_for_results(std::chrono::milliseconds(0)), waiting);
            EXPECT_LT(voluntary_switches() - before, 10);
        }
    }

    // A run whose thread has finished its run but not ended yet: what the body holds is let go as the thread ends,
    // and here that waits until the test releases it, as a thread waiting for a core on a busy machine does.
    class SlowToEnd {
    public:
        std::function<void(std::stop_token)> body()
        {
            return [held = std::make_shared<Held>(m_released.get_future().share())](std::stop_token) {};
        }
        void release() { m_released.set_value(); }

    private:
        struct Held {
            std::shared_future<void> released;
            ~Held() { released.wait(); }
        };
        std::promise<void> m_released;
    };

    // Neither a drain of the results nor the start of the next run (both on the UI thread) waits for the thread of
    // a finished run to let go of what the run held.
    TEST(EvaluationServiceWorkers, TheUiThreadNeverWaitsForTheEndOfAFinishedRunsThread)
    {
        struct Case {
            char const* name;
            std::function<void(EvaluationService&)> call;
        };
        std::vector<Case> const cases {
            { "a drain of the results", [](EvaluationService& service) { (void)service.take_results(); } },
            { "the start of the next run",
                [](EvaluationService& service) {
                    EXPECT_TRUE(service.start_run(Uuid(), Uuid::now_v7(), [](std::stop_token) {}));
                } },
        };
        for (auto const& each : cases) {
            SCOPED_TRACE(each.name);
            EvaluationService service { EvaluatorRegistry() };
            SlowToEnd slow;
            ASSERT_TRUE(service.start_run(Uuid(), Uuid::now_v7(), slow.body()));
            ASSERT_TRUE(service.wait_until_idle(std::chrono::seconds(30)));
            auto called = std::async(std::launch::async, [&] { each.call(service); });
            EXPECT_EQ(called.wait_for(std::chrono::seconds(10)), std::future_status::ready);
            slow.release();
            called.get();
            service.shutdown();
            EXPECT_EQ(service.running_count(), 0U);
        }
    }

    // A thread waits from the start: the first run starts none (a thread started then may wait for the library loader
    // while a worker loads a library), and it runs off the caller's thread.
    TEST(EvaluationServiceWorkers, TheFirstRunFindsAThreadWaiting)
    {
        EvaluationService service { EvaluatorRegistry() };
        auto const threads = test_support::thread_count();
        std::thread::id ran_on;
        ASSERT_TRUE(
            service.start_run(Uuid(), Uuid::now_v7(), [&](std::stop_token) { ran_on = std::this_thread::get_id(); }));
        ASSERT_TRUE(service.wait_until_idle(std::chrono::seconds(30)));
        EXPECT_EQ(test_support::thread_count(), threads);
        EXPECT_NE(ran_on, std::thread::id());
        EXPECT_NE(ran_on, std::this_thread::get_id());
    }

    // Runs one after another go on the threads kept from the runs before: a thread started for each run held the
    // process's memory map at each start and end. Runs under way at once each get a thread, and after a shutdown
    // none starts.
    TEST(EvaluationServiceWorkers, RunsOneAfterAnotherKeepTheirThreads)
    {
        EvaluationService service { EvaluatorRegistry() };
        std::mutex mutex;
        std::set<std::thread::id> threads;
        auto const record = [&](std::stop_token) {
            std::scoped_lock lock(mutex);
            threads.insert(std::this_thread::get_id());
        };
        constexpr int run_count = 20;
        for (int run = 0; run < run_count; ++run) {
            ASSERT_TRUE(service.start_run(Uuid(), Uuid::now_v7(), record));
            ASSERT_TRUE(service.wait_until_idle(std::chrono::seconds(30)));
        }
        EXPECT_LE(threads.size(), 5U);
        EXPECT_EQ(threads.count(std::this_thread::get_id()), 0U);

        GatedRuns together(3);
        for (std::size_t index = 0; index < 3; ++index)
            ASSERT_TRUE(service.start_run(Uuid(), Uuid::now_v7(), together.body(index)));
        EXPECT_EQ(together.started_once(3).size(), 3U);
        for (std::size_t index = 0; index < 3; ++index)
            together.release(index);
        EXPECT_EQ(together.most_at_once(), 3U);
        ASSERT_TRUE(service.wait_until_idle(std::chrono::seconds(30)));

        service.shutdown();
        EXPECT_FALSE(service.start_run(Uuid(), Uuid::now_v7(), record));
    }

    // A run of many cells past the bound starts no more threads than runs go on at once: each run's end hands the
    // next run waiting for its place to the thread it ended on, and a burst of starts counts the threads already asked
    // for. Every run still runs, once.
    TEST(EvaluationServiceWorkers, ManyRunsPastTheBoundStartNoMoreThreadsThanRunsGoOnAtOnce)
    {
        struct Case {
            std::size_t bound;
            std::chrono::microseconds run_length;
        };
        for (auto const& each : { Case { 2, std::chrono::microseconds(0) }, Case { 4, std::chrono::microseconds(50) },
                 Case { 4, std::chrono::microseconds(500) }, Case { 8, std::chrono::microseconds(200) } }) {
            SCOPED_TRACE(
                "bound " + std::to_string(each.bound) + ", runs of " + std::to_string(each.run_length.count()) + " us");
            EvaluationService service { EvaluatorRegistry(), {}, {}, each.bound };
            auto const threads_before = test_support::thread_count();
            std::mutex mutex;
            std::set<std::thread::id> ran_on;
            std::atomic<int> runs { 0 };
            auto const run = [&](std::stop_token) {
                std::this_thread::sleep_for(each.run_length);
                ++runs;
                std::scoped_lock lock(mutex);
                ran_on.insert(std::this_thread::get_id());
            };
            constexpr int run_count = 300;
            for (int index = 0; index < run_count; ++index)
                ASSERT_TRUE(service.start_run(Uuid(), Uuid::now_v7(), run));
            ASSERT_TRUE(service.wait_until_idle(std::chrono::seconds(60)));
            EXPECT_EQ(runs.load(), run_count);
            EXPECT_LE(ran_on.size(), each.bound);
            // The thread waiting from the start was there before.
            EXPECT_LE(test_support::thread_count(), threads_before + each.bound - 1);
        }
    }

} // namespace
} // namespace vela_notebook::cell
