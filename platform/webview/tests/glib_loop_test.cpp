#include "platform/webview/glib_loop.hpp"

#include <gtest/gtest.h>

#include <glib.h>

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
    m_loop->start_timer(30ms, [&] {
        order.push_back("late");
        m_loop->quit();
    });
    auto cancelled = m_loop->start_timer(10ms, [&] { order.push_back("cancelled"); });
    m_loop->start_timer(1ms, [&] { order.push_back("early"); });
    m_loop->cancel_timer(cancelled);
    m_loop->cancel_timer(cancelled); // a second cancel is ignored
    m_loop->run();
    EXPECT_EQ(order, (std::vector<std::string> { "early", "late" }));
}

} // namespace
} // namespace platform::webview
