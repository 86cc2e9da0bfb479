#pragma once

// For tests that link platform_reactive: a UI loop that forwards to a loop made later, so that what must exist
// before a test page (a desktop, a service) can be built on the page's own loop.

#include <platform/reactive/ui_loop.hpp>

#include <cassert>
#include <chrono>
#include <functional>
#include <utility>

namespace test_support {

/// Forwards every call to the loop set by `set_target`; nothing may be posted before that.
class LaterLoop final : public platform::reactive::UiLoop {
public:
    void post(std::function<void()> work) override
    {
        assert(m_target && "the target loop is set before anything is posted");
        m_target->post(std::move(work));
    }
    platform::reactive::TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> callback) override
    {
        assert(m_target && "the target loop is set before a timer starts");
        return m_target->start_timer(delay, std::move(callback));
    }
    void cancel_timer(platform::reactive::TimerId timer) override
    {
        if (m_target)
            m_target->cancel_timer(timer);
    }
    void set_target(platform::reactive::UiLoop& target) { m_target = &target; }

private:
    platform::reactive::UiLoop* m_target = nullptr;
};

} // namespace test_support
