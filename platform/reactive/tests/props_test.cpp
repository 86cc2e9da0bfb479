/*
 * Checks how a stored props record is compared with a fresh one and brought up to date, first on
 * plain records and then through rendered components. `memoize_props` answers whether the two are
 * equal, and in either case the stored record takes over the fresh values. Handlers are the
 * exception to plain comparison: a new one does not count as a change, and copies of the stored
 * one call the new function from then on. In the page test this lets `Child` skip renders while
 * its button still calls the latest handler of `Holder`.
 */
#include "platform/reactive/props.hpp"

#include "platform/reactive/test_page.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::reactive {
namespace {

    struct RecordProps {
        std::string label;
        int count = 0;
        std::optional<Handler<int>> on_pick;
        Handler<std::string> on_name;
        Signal<int> shared;
    };

    TEST(PropsHelper, ComparesFieldsAndRepointsHandlers)
    {
        Signal<int> shared(0);
        std::vector<std::string> calls;
        auto handler = [&](std::string tag) { return Handler<int>([&calls, tag](int) { calls.push_back(tag); }); };
        auto name_handler = Handler<std::string>([&](std::string const& name) { calls.push_back(name); });

        struct Case {
            std::string_view name;
            std::function<void(RecordProps&)> change;
            bool equal;
        };
        // `change` runs on a copy of the stored record whose `on_pick` has already been replaced.
        // The last case builds a second signal that also holds 0, so the expected inequality shows
        // that signals compare by identity and not by value.
        Case const cases[] = {
            { "nothing changes", [](RecordProps&) {}, true },
            { "a fresh handler object is not a change", [&](RecordProps& p) { p.on_pick = handler("fresh"); }, true },
            { "a text field changes", [](RecordProps& p) { p.label = "other"; }, false },
            { "a number field changes", [](RecordProps& p) { p.count = 7; }, false },
            { "a handler appears or goes", [](RecordProps& p) { p.on_pick.reset(); }, false },
            { "another signal handle", [](RecordProps& p) { p.shared = Signal<int>(0); }, false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            RecordProps stored {
                .label = "label", .count = 1, .on_pick = handler("stored"), .on_name = name_handler, .shared = shared
            };
            // Copied before the call to `memoize_props`, as a listener from an earlier render
            // would hold it.
            auto stored_pick = *stored.on_pick;
            RecordProps fresh = stored;
            // Done for every case, so even "nothing changes" compares two different handler
            // objects.
            fresh.on_pick = handler("fresh");
            c.change(fresh);
            EXPECT_EQ(memoize_props(stored, fresh), c.equal);
            // Whatever the answer, the stored record now renders like the fresh one.
            EXPECT_EQ(stored.label, fresh.label);
            EXPECT_EQ(stored.count, fresh.count);
            EXPECT_EQ(stored.shared, fresh.shared);
            EXPECT_EQ(stored.on_pick.has_value(), fresh.on_pick.has_value());
            // The case that resets `on_pick` leaves no fresh function to call.
            if (fresh.on_pick) {
                calls.clear();
                stored_pick(0); // listeners made with the stored handler call the fresh function
                EXPECT_EQ(calls, std::vector<std::string> { "fresh" });
            }
        }

        // A field without `==` (a function) cannot be compared, so it always counts as changed.
        struct FunctionProps {
            std::string label;
            std::function<int()> compute;
        };
        FunctionProps stored { .label = "a", .compute = [] { return 1; } };
        FunctionProps const fresh { "a", [] { return 2; } };
        // The labels are both "a", so the function field alone makes the answer false; `stored`
        // still takes the new function and returns 2.
        EXPECT_FALSE(memoize_props(stored, fresh));
        EXPECT_EQ(stored.compute(), 2);
    }

    // A child with a derived comparison: no `memoize`, no `operator==`.
    struct ChildProps {
        std::string label;
        Handler<int> on_click;
        int* renders = nullptr;
    };

    Node Child(Scope&, ChildProps const& props)
    {
        // Counts through a pointer that stays the same between renders, so the counter itself
        // never makes the props differ.
        ++*props.renders;
        // The listener keeps its own copy, since it runs after the render to which `props` was
        // passed.
        auto handler = props.on_click;
        return Element("button")
            .on(EventType::Click, [handler](Event&) { handler(1); })
            .child(Node::text(props.label))
            .build();
    }

    struct HolderProps {
        Signal<int> tick;
        Signal<std::string> label;
        Signal<std::vector<int>> clicks;
        int* child_renders = nullptr;
    };

    Node Holder(Scope&, HolderProps const& props)
    {
        // Reading the signal during the render ties `Holder` to it, so setting `tick` renders
        // `Holder` again. `clicks` is only written from the handler and needs no read here.
        auto tick = props.tick.read();
        auto clicks = props.clicks;
        // A handler made anew at every render, capturing that render's tick.
        Handler<int> on_click([clicks, tick](int) { clicks.update([&](auto& list) { list.push_back(tick); }); });
        return Element("div")
            .child(component(Child,
                ChildProps { .label = props.label.read(), .on_click = on_click, .renders = props.child_renders }))
            .build();
    }

    TEST(PropsHelper, ChildrenRenderOnlyForChangedDataAndCallTheNewestHandler)
    {
        int child_renders = 0;
        Signal<int> tick(0);
        Signal<std::string> label("one");
        Signal<std::vector<int>> clicks({});
        TestPage page(component(
            Holder, HolderProps { .tick = tick, .label = label, .clicks = clicks, .child_renders = &child_renders }));
        ASSERT_EQ(child_renders, 1);

        // `Holder` renders again and passes a new `on_click`, but the label and the counter
        // pointer are unchanged, so `Child` is skipped and its count stays 1.
        tick.set(5);
        page.settle();
        EXPECT_EQ(child_renders, 1);
        ASSERT_NE(page.query("button"), nullptr);
        page.page().click(*page.query("button"));
        page.settle();
        EXPECT_EQ(clicks.peek(), std::vector<int> { 5 }); // the listener of the first render calls the newest handler

        // The label is compared data, so this time `Child` renders and the count goes to 2.
        label.set("two");
        page.settle();
        EXPECT_EQ(child_renders, 2);
        EXPECT_EQ(page.render_to_html(), "<div><button>two</button></div>");
    }

} // namespace
} // namespace platform::reactive
