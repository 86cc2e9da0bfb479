#include <vela_engine/view/layout/results_wake.hpp>
#include <vela_engine/view/prelude.hpp>

#include <platform/reactive/manual_loop.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vela_engine::view::layout {
namespace {

    using namespace std::chrono_literals;
    using vela_engine::view::layout::ResultsWake;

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
    }

} // namespace
} // namespace vela_engine::view::layout
