#include <vela_engine/view/layout/results_wake.hpp>
#include <vela_engine/view/prelude.hpp>

#include <platform/reactive/manual_loop.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace vela_engine::view::layout {
namespace {

    using namespace std::chrono_literals;
    using vela_engine::view::layout::ResultsWake;

    // Posts onto `loop`, counting the posts in `posted`.
    ResultsWake::Post counting_post(reactive::ManualLoop& loop, int& posted)
    {
        return [&loop, &posted](std::function<void()> work) {
            ++posted;
            loop.post(std::move(work));
            return true;
        };
    }

    TEST(ResultsWake, AWorkersNotifyReachesTheListenerOnTheLoopThread)
    {
        reactive::ManualLoop loop;
        ResultsWake wake([&loop](std::function<void()> work) {
            loop.post(std::move(work));
            return true;
        });
        int heard = 0;
        std::thread::id heard_on;
        wake.set_listener([&] {
            ++heard;
            heard_on = std::this_thread::get_id();
        });

        std::thread worker([&] { wake.notify(); });
        worker.join();
        EXPECT_EQ(heard, 0) << "nothing runs on the worker";
        ASSERT_TRUE(loop.wait_and_run(1000ms));
        EXPECT_EQ(heard, 1);
        EXPECT_EQ(heard_on, std::this_thread::get_id());

        // Once the layout stops listening, a late wake reaches nobody.
        wake.notify();
        wake.set_listener({});
        loop.run_pending();
        EXPECT_EQ(heard, 1);
    }

    TEST(ResultsWake, AWakeWithNoWindowIsDropped)
    {
        int posted = 0;
        ResultsWake wake([&](std::function<void()>) {
            ++posted;
            return false;
        });
        wake.set_listener([] { FAIL() << "no window, no listener call"; });
        wake.notify();
        EXPECT_EQ(posted, 1);
        // The refused post leaves nothing waiting: the next wake asks again.
        wake.notify();
        EXPECT_EQ(posted, 2);
    }

    // Many workers finishing before the UI thread gets its turn cost one call, which takes all their results; a result
    // queued while the listener runs gets a call of its own.
    TEST(ResultsWake, WakesBeforeTheCallRideAlongAndAWakeDuringItPostsAgain)
    {
        reactive::ManualLoop loop;
        int posted = 0;
        ResultsWake wake(counting_post(loop, posted));
        int heard = 0;
        wake.set_listener([&] {
            if (++heard == 1)
                wake.notify();
        });
        std::vector<std::thread> workers;
        for (int index = 0; index < 8; ++index)
            workers.emplace_back([&] { wake.notify(); });
        for (auto& worker : workers)
            worker.join();
        EXPECT_EQ(posted, 1);
        loop.run_pending();
        EXPECT_EQ(heard, 2) << "the wake during the call was lost";
        EXPECT_EQ(posted, 2);
    }

    // While the layout holds its drains, a wake for a result that more of its burst still follows stays on the worker;
    // the last results of a burst, or any result while nothing is held, reach the UI thread.
    TEST(ResultsWake, AHeldWakeForOneOfManyResultsPostsNothing)
    {
        struct Case {
            char const* label;
            bool held;
            bool more_follow;
            int posted;
        };
        Case const cases[] = {
            { "nothing held, more to follow", false, true, 1 },
            { "nothing held, the last run", false, false, 1 },
            { "held, the last run", true, false, 1 },
            { "held, more to follow", true, true, 0 },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.label);
            reactive::ManualLoop loop;
            int posted = 0;
            ResultsWake wake(counting_post(loop, posted));
            int heard = 0;
            wake.set_listener([&] { ++heard; });
            wake.hold(c.held);
            wake.notify(c.more_follow);
            loop.run_pending();
            EXPECT_EQ(posted, c.posted);
            EXPECT_EQ(heard, c.posted);
            // Once the hold ends, the next wake reaches the listener again.
            wake.hold(false);
            wake.notify(c.more_follow);
            loop.run_pending();
            EXPECT_EQ(heard, c.posted + 1);
        }
    }

    // What the pacer's drain saw: the calls, and whether each asks for the next to wait.
    struct Drains {
        std::vector<std::chrono::milliseconds> at;
        bool hold = true;
    };

    TEST(ResultsPacer, ABurstOfWakesIsDrainedOncePerIntervalAndALoneRunAtOnce)
    {
        struct Case {
            char const* label;
            bool hold;
            // The wakes, at these times; the drains expected at those.
            std::vector<std::chrono::milliseconds> wakes;
            std::vector<std::chrono::milliseconds> drains;
            // From this time on no other run goes on.
            std::chrono::milliseconds alone_from;
        };
        constexpr auto never = std::chrono::milliseconds::max();
        Case const cases[] = {
            { "results while others run: the first at once, the rest together at the interval's end", true,
                { 0ms, 1ms, 2ms, 10ms }, { 0ms, results_interval }, never },
            { "a quiet interval: the next wake drains at once", true, { 0ms, 40ms }, { 0ms, 40ms }, never },
            { "runs one after another (nothing else under way): each drained as it comes", false, { 0ms, 1ms, 2ms },
                { 0ms, 1ms, 2ms }, never },
            { "bursts across intervals: one drain at each interval's end while wakes keep coming", true,
                { 0ms, 5ms, 20ms, 30ms }, { 0ms, results_interval, 2 * results_interval }, never },
            { "the last result of a burst: drained as it comes, with those held before it", true, { 0ms, 1ms, 5ms },
                { 0ms, 5ms }, 5ms },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.label);
            reactive::ManualLoop loop;
            Drains drains;
            drains.hold = c.hold;
            ResultsPacer pacer(
                loop,
                [&] {
                    drains.at.push_back(loop.now());
                    return drains.hold && loop.now() < c.alone_from;
                },
                [&] { return drains.hold && loop.now() < c.alone_from; });
            for (auto const wake : c.wakes) {
                loop.advance(wake - loop.now());
                pacer.wake();
            }
            loop.advance(4 * results_interval);
            EXPECT_EQ(drains.at, c.drains);
            EXPECT_EQ(loop.pending_timer_count(), 0U) << "a pause outlived the burst";
        }
    }

    // With a wake that is held during a pause, the pause's end drains without a wake having come, and the hold ends
    // with the pause: at its end, when the last result of the burst comes, and when the pacer goes.
    TEST(ResultsPacer, APauseHoldsTheWakeAndItsEndLooksForResultsWithoutOne)
    {
        struct Case {
            char const* label;
            // A wake at this time with nothing else under way any more; none when no wake comes.
            std::optional<std::chrono::milliseconds> last_result;
            bool pacer_goes;
            std::vector<std::chrono::milliseconds> drains;
        };
        Case const cases[] = {
            { "no wake during the pause: its end looks all the same", std::nullopt, false, { 0ms, results_interval } },
            { "the last result during the pause: drained as it comes", 5ms, false, { 0ms, 5ms } },
            { "the pacer gone during the pause", std::nullopt, true, { 0ms } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.label);
            reactive::ManualLoop loop;
            std::vector<std::chrono::milliseconds> drains;
            std::vector<bool> held;
            bool others = true;
            auto pacer = std::make_unique<ResultsPacer>(
                loop,
                [&] {
                    drains.push_back(loop.now());
                    // The first drain takes results while others run; later ones find nothing more.
                    return drains.size() == 1 && others;
                },
                [&] { return others; }, [&](bool now_held) { held.push_back(now_held); });
            pacer->wake();
            EXPECT_EQ(held, (std::vector<bool> { true }));
            if (c.last_result) {
                loop.advance(*c.last_result);
                others = false;
                pacer->wake();
            }
            if (c.pacer_goes)
                pacer.reset();
            loop.advance(4 * results_interval);
            EXPECT_EQ(drains, c.drains);
            EXPECT_EQ(held, (std::vector<bool> { true, false })) << "a hold outlived its pause";
            EXPECT_EQ(loop.pending_timer_count(), 0U);
        }
    }

    TEST(ResultsPacer, APacerGoneDuringAPauseLeavesNoTimer)
    {
        reactive::ManualLoop loop;
        int drained = 0;
        {
            ResultsPacer pacer(
                loop,
                [&] {
                    ++drained;
                    return true;
                },
                [] { return true; });
            pacer.wake();
            pacer.wake();
            EXPECT_EQ(loop.pending_timer_count(), 1U);
        }
        EXPECT_EQ(loop.pending_timer_count(), 0U);
        loop.advance(4 * results_interval);
        EXPECT_EQ(drained, 1);
    }

} // namespace
} // namespace vela_engine::view::layout
