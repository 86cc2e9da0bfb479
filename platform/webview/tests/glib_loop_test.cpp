#include "platform/webview/glib_loop.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace platform::webview {
namespace {

    using namespace std::chrono_literals;

    // Each test owns a fresh main context, run on the test's thread.
    class GlibLoopTest : public ::testing::Test {
    protected:
        void SetUp() override
        {
            m_context = g_main_context_new();
            g_main_context_push_thread_default(m_context);
            m_loop = std::make_unique<GlibLoop>(m_context);
        }
        void TearDown() override
        {
            m_loop.reset();
            g_main_context_pop_thread_default(m_context);
            g_main_context_unref(m_context);
        }

        GMainContext* m_context = nullptr;
        std::unique_ptr<GlibLoop> m_loop;
    };

    TEST_F(GlibLoopTest, RunsPostedWorkInOrderAlsoFromOtherThreads)
    {
        std::vector<std::string> order;
        m_loop->post([&] { order.push_back("first"); });
        std::jthread worker([&] { m_loop->post([&] { order.push_back("from worker"); }); });
        worker.join();
        m_loop->post([&] {
            order.push_back("last");
            m_loop->quit();
        });
        m_loop->run();
        EXPECT_EQ(order, (std::vector<std::string> { "first", "from worker", "last" }));
    }

    TEST_F(GlibLoopTest, TimersFireInDelayOrderAndCancelledOnesNever)
    {
        std::vector<std::string> order;
        // The late timer is started first and far enough ahead that a busy machine, which may hold this thread
        // for tens of milliseconds between two calls, cannot make it due before the early one.
        m_loop->start_timer(300ms, [&] {
            order.push_back("late");
            m_loop->quit();
        });
        auto cancelled = m_loop->start_timer(100ms, [&] { order.push_back("cancelled"); });
        m_loop->start_timer(1ms, [&] { order.push_back("early"); });
        m_loop->cancel_timer(cancelled);
        m_loop->cancel_timer(cancelled); // a second cancel is ignored
        m_loop->run();
        EXPECT_EQ(order, (std::vector<std::string> { "early", "late" }));
    }

    // A source of the context at `priority` that runs `run` once, as GTK's input (G_PRIORITY_DEFAULT) and paint
    // (G_PRIORITY_HIGH_IDLE + 20) do.
    void add_source(GMainContext* context, int priority, std::function<void()> run)
    {
        auto* source = g_idle_source_new();
        g_source_set_priority(source, priority);
        g_source_set_callback(
            source,
            [](gpointer data) {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(run)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        g_source_attach(source, context);
        g_source_unref(source);
    }

    // With a budget of nothing, each slice runs one piece of work and the context turns between two slices.
    class GlibLoopSliceTest : public GlibLoopTest {
    protected:
        void SetUp() override
        {
            GlibLoopTest::SetUp();
            m_loop = std::make_unique<GlibLoop>(m_context, std::chrono::microseconds(0));
        }
    };

    // Each piece of work posts the next, as a run that goes from result to result does. An event and a paint that come
    // due during the first piece run before the second; a drain that ran all posted work at once held them off until
    // the chain was over.
    TEST_F(GlibLoopSliceTest, AnEventAndAPaintGetThroughWhileWorkKeepsBeingPosted)
    {
        struct Case {
            char const* name;
            int priority;
        };
        for (auto const& each : { Case { "input", G_PRIORITY_DEFAULT }, Case { "paint", G_PRIORITY_HIGH_IDLE + 20 } }) {
            SCOPED_TRACE(each.name);
            std::vector<std::string> order;
            std::function<void(int)> step = [&](int left) {
                order.push_back("work " + std::to_string(left));
                if (left == 3)
                    add_source(m_context, each.priority, [&] { order.push_back(each.name); });
                if (left > 0)
                    m_loop->post([&step, left] { step(left - 1); });
                else
                    m_loop->quit();
            };
            m_loop->post([&] { step(3); });
            m_loop->run();
            EXPECT_EQ(order, (std::vector<std::string> { "work 3", each.name, "work 2", "work 1", "work 0" }));
        }
    }

    // Work posted from inside a slice and from another thread while the rest waits for its turn keeps the order of
    // posting, with slices of one piece and with the default budget.
    TEST_F(GlibLoopSliceTest, PostedWorkKeepsItsOrderAcrossSlices)
    {
        for (auto const budget : { std::chrono::microseconds(0), GlibLoop::default_slice_budget }) {
            SCOPED_TRACE(budget.count());
            m_loop = std::make_unique<GlibLoop>(m_context, budget);
            std::vector<int> order;
            m_loop->post([&] {
                order.push_back(1);
                m_loop->post([&] { order.push_back(4); });
                std::jthread([&] {
                    m_loop->post([&] {
                        order.push_back(5);
                        m_loop->post([&] { m_loop->quit(); });
                    });
                }).join();
            });
            m_loop->post([&] { order.push_back(2); });
            m_loop->post([&] { order.push_back(3); });
            m_loop->run();
            EXPECT_EQ(order, (std::vector<int> { 1, 2, 3, 4, 5 }));
        }
    }

} // namespace
} // namespace platform::webview
