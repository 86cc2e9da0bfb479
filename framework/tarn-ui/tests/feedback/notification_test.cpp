/*
 * Checks the notification's markup, the timer that hides it and the click on its close button.
 * Where a test has to change a mounted box, it puts the box into a Host and sets the host's shown
 * signal, which gives the box new props or removes it. Simulated time moves with page.advance, so
 * a test can stop one millisecond before a deadline, and the loop's count of pending timers shows
 * what a render has started.
 */
#include "tarn_ui/feedback/notification.hpp"

#include "platform/reactive/test_page.hpp"
#include "support/host.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_ui::feedback {
namespace {

    using namespace std::chrono_literals;
    using platform::reactive::component;
    using platform::reactive::Event;
    using platform::reactive::Node;
    using platform::reactive::Signal;
    using platform::reactive::TestPage;
    using testing::Host;
    using testing::HostProps;

    // Shared by the expected texts below, since the position is the same whatever the colour or
    // modifier.
    constexpr std::string_view pinned = R"(style="position: fixed; top: 4rem; right: 0.75rem; z-index: 99;")";

    TEST(Notification, RendersTheBoxWithItsModifiers)
    {
        struct Case {
            std::string_view name;
            NotificationProps props;
            std::string html;
        };
        // The colour and the second modifier each keep their blank when empty: "danger" alone
        // gives "notification is-danger ", and no colour gives "notification  " with two blanks. A
        // box hidden from the start leaves no markup at all, not an empty element.
        Case const cases[] = {
            { "colour", NotificationProps::build("danger", Node::text("Gone")),
                R"(<div class="notification is-danger " )" + std::string(pinned) + ">Gone</div>" },
            { "colour and light", NotificationProps { .color = "danger", .second_modifier = "light" },
                R"(<div class="notification is-danger is-light" )" + std::string(pinned) + "></div>" },
            { "no colour", NotificationProps::build("", Node()),
                R"(<div class="notification  " )" + std::string(pinned) + "></div>" },
            { "a close button before the children",
                NotificationProps {
                    .color = "info", .on_close = tarn_ui::EventHandler([](Event&) {}), .children = Node::text("x") },
                R"(<div class="notification is-info " )" + std::string(pinned)
                    + R"(><button type="button" class="delete"></button>x</div>)" },
            { "hidden from the start", NotificationProps { .hidden = true, .color = "danger" }, "" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            TestPage page(component(Notification, c.props));
            EXPECT_EQ(page.render_to_html(), c.html);
        }
    }

    TEST(Notification, HidesItselfAtItsDelayAfterTheFirstRender)
    {
        struct Case {
            std::string_view name;
            std::uint64_t delay;
            std::chrono::milliseconds gone_after; // 0: never
        };
        Case const cases[] = {
            { "default delay", 3000, 3000ms },
            { "short delay", 10, 10ms },
            { "no hiding", 0, 0ms },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            // The host keeps the box mounted while its props change, so the second and third nodes
            // set below reach the same box with its hidden state and running timers, instead of a
            // new one.
            HostProps host { Signal<Node>(
                component(Notification, NotificationProps { .delay = c.delay, .color = "danger" })) };
            TestPage page(component(Host, host));
            ASSERT_NE(page.query("div.notification"), nullptr);
            // A delay of 0 means that the box stays: an hour passes without hiding it, and no
            // timer is pending afterwards.
            if (c.gone_after == 0ms) {
                page.advance(1h);
                EXPECT_NE(page.query("div.notification"), nullptr);
                EXPECT_EQ(page.loop().pending_timer_count(), 0U);
                continue;
            }
            // With a delay of 3000 the clock now stands at 2999 ms. The new props arrive there,
            // and the last millisecond must still hide the box at 3000, not at 5999 as the second
            // timer would.
            page.advance(c.gone_after - 1ms);
            EXPECT_NE(page.query("div.notification"), nullptr);
            // A render with new props one millisecond before starts another timer, which does not postpone the first.
            host.shown.set(component(Notification,
                NotificationProps { .delay = c.delay, .color = "danger", .children = Node::text("again") }));
            page.settle();
            EXPECT_NE(page.query("div.notification"), nullptr);
            page.advance(1ms);
            EXPECT_EQ(page.query("div.notification"), nullptr);
            EXPECT_EQ(page.render_to_html(), "<main></main>");
            // The hidden state is not undone by new props, even by `hidden` false.
            host.shown.set(
                component(Notification, NotificationProps { .hidden = false, .delay = c.delay, .color = "danger" }));
            // Twice the delay is long enough for the timers of both later renders to run out as
            // well, so none of them brings the box back.
            page.advance(c.gone_after * 2);
            EXPECT_EQ(page.render_to_html(), "<main></main>");
        }
    }

    TEST(Notification, AHiddenNotificationStillStartsATimerAtEachRender)
    {
        HostProps host { Signal<Node>(
            component(Notification, NotificationProps { .hidden = true, .color = "danger" })) };
        TestPage page(component(Host, host));
        // The box has no markup here, but its render has started a timer with the default delay.
        // The next render adds a second one and leaves the first running, hence the count of 2.
        EXPECT_EQ(page.loop().pending_timer_count(), 1U);
        host.shown.set(component(
            Notification, NotificationProps { .hidden = true, .color = "danger", .children = Node::text("x") }));
        page.settle();
        EXPECT_EQ(page.loop().pending_timer_count(), 2U);
        // Removing the notification cancels its timers.
        host.shown.set(Node());
        page.settle();
        EXPECT_EQ(page.loop().pending_timer_count(), 0U);
    }

    TEST(Notification, TheCloseButtonPassesTheClickOnAndLeavesItShown)
    {
        int closes = 0;
        HostProps host { Signal<Node>(component(Notification,
            NotificationProps {
                .delay = 0, .color = "info", .on_close = tarn_ui::EventHandler([&](Event&) { ++closes; }) })) };
        TestPage page(component(Host, host));
        // With a delay of 0 no timer can hide the box, so its state after the click depends on the
        // click alone. The host's count of 1 shows that the event went on to the host after the
        // close handler had run.
        page.page().click(*page.query("button.delete"));
        page.settle();
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(host.clicks.peek(), 1);
        EXPECT_NE(page.query("div.notification"), nullptr);
    }

} // namespace
} // namespace tarn_ui::feedback
