/*
 * Checks the Dropdown component through a TestPage: its exact HTML for a table of props, the route
 * that clicks and key presses take through it, and how memoize_props merges new props into stored
 * ones. The rendering and key tests mount the component directly, while the click test mounts it
 * inside Host, whose click counter shows what got past the dropdown's root. Simulated events go in
 * first, then settle() runs, and only then are the counters and call logs read.
 */
#include "tarn_ui/navigation/dropdown.hpp"

#include "platform/reactive/test_page.hpp"
#include "support/host.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarn_ui::navigation {
namespace {

    using platform::reactive::component;
    using platform::reactive::Element;
    using platform::reactive::Event;
    using platform::reactive::Node;
    using platform::reactive::Signal;
    using platform::reactive::TestPage;
    using testing::Host;
    using testing::HostProps;

    // Builds new nodes on each call. Lists from two calls compare unequal although their content
    // is alike, and the memoize test at the end depends on that.
    std::vector<Node> items()
    {
        return { Element("a").attribute("class", "dropdown-item").child(Node::text("Open")).build(),
            Element("hr").attribute("class", "dropdown-divider").build(),
            Element("a").attribute("class", "dropdown-item").child(Node::text("Delete")).build() };
    }

    TEST(Dropdown, RendersTheRootClassAndTheOptionalTrigger)
    {
        // The markup expected when no items are given: the menu and its content element are
        // rendered even when empty, and whether or not the dropdown is active.
        constexpr std::string_view menu = R"(<div class="dropdown-menu"><div class="dropdown-content"></div></div>)";
        struct Case {
            std::string_view name;
            DropdownProps props;
            std::string html;
        };
        // The class text has four slots after "dropdown", in the order active, hoverable, up,
        // align, each preceded by a blank even when it is empty. So no modifier leaves four
        // trailing blanks, and is-active alone leaves three. The align value is matched exactly:
        // "Right" and " right" give no class, just as "left" does. The title belongs to the
        // trigger element, so it vanishes without a trigger, and aria-expanded follows active. A
        // given trigger_class replaces the default class text instead of adding to it.
        Case const cases[] = {
            { "items only", DropdownProps::build(items()),
                R"(<div class="dropdown    "><div class="dropdown-menu"><div class="dropdown-content">)"
                R"(<a class="dropdown-item">Open</a><hr class="dropdown-divider"><a class="dropdown-item">Delete</a>)"
                R"(</div></div></div>)" },
            { "active", DropdownProps { .active = true },
                R"(<div class="dropdown is-active   ">)" + std::string(menu) + "</div>" },
            { "right", DropdownProps { .align = "right" },
                R"(<div class="dropdown    is-right">)" + std::string(menu) + "</div>" },
            { "Right", DropdownProps { .align = "Right" },
                R"(<div class="dropdown    ">)" + std::string(menu) + "</div>" },
            { "left", DropdownProps { .align = "left" },
                R"(<div class="dropdown    ">)" + std::string(menu) + "</div>" },
            { " right", DropdownProps { .align = " right" },
                R"(<div class="dropdown    ">)" + std::string(menu) + "</div>" },
            { "every modifier", DropdownProps { .active = true, .hoverable = true, .up = true, .align = "right" },
                R"(<div class="dropdown is-active is-hoverable is-up is-right">)" + std::string(menu) + "</div>" },
            { "trigger without title",
                DropdownProps {
                    .trigger_class = Class::from_text("dropdown-trigger cell-dropdown"), .trigger = Node::text("...") },
                R"(<div class="dropdown    "><div class="dropdown-trigger cell-dropdown" tabindex="0" aria-haspopup="menu" )"
                R"(aria-expanded="false">...</div>)"
                    + std::string(menu) + "</div>" },
            { "trigger with title", DropdownProps { .title = "Actions", .trigger = Node::text("...") },
                R"(<div class="dropdown    "><div class="dropdown-trigger" title="Actions" tabindex="0" )"
                R"(aria-haspopup="menu" aria-expanded="false">...</div>)"
                    + std::string(menu) + "</div>" },
            { "title without trigger", DropdownProps { .title = "Actions" },
                R"(<div class="dropdown    ">)" + std::string(menu) + "</div>" },
            { "open with a trigger", DropdownProps { .active = true, .trigger = Node::text("...") },
                R"(<div class="dropdown is-active   "><div class="dropdown-trigger" tabindex="0" aria-haspopup="menu" )"
                R"(aria-expanded="true">...</div>)"
                    + std::string(menu) + "</div>" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            TestPage page(component(Dropdown, c.props));
            EXPECT_EQ(page.render_to_html(), c.html);
        }
    }

    // Crosses hoverable with the presence of handlers, because a hoverable dropdown has to stop
    // clicks even when nobody listens to them, and one that is not hoverable has to let them
    // through even when its own handlers ran.
    TEST(Dropdown, StopsClicksUnderHoverOnlyAndPassesPointerEvents)
    {
        struct Case {
            std::string_view name;
            bool hoverable;
            bool handlers;
            int bubbled; // of two clicks, on the trigger and on an item
        };
        Case const cases[] = {
            { "hoverable with handlers", true, true, 0 },
            { "hoverable without handlers", true, false, 0 },
            { "not hoverable with handlers", false, true, 2 },
            { "not hoverable without handlers", false, false, 2 },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            // Declared before the page because the handlers hold a reference to it and run while
            // the page dispatches events.
            std::vector<std::string> calls;
            auto props = DropdownProps { .hoverable = c.hoverable, .trigger = Node::text("..."), .items = items() };
            if (c.handlers) {
                props.on_trigger_click = EventHandler([&](Event&) { calls.push_back("trigger"); });
                props.on_content_click = EventHandler([&](Event&) { calls.push_back("content"); });
                props.on_mouse_enter = EventHandler([&](Event&) { calls.push_back("enter"); });
                props.on_mouse_leave = EventHandler([&](Event&) { calls.push_back("leave"); });
            }
            // The dropdown sits inside Host's main element, so a click that leaves its root raises
            // host.clicks. The count can be read from this local host because copies of a Signal
            // share one value.
            HostProps host { Signal<Node>(component(Dropdown, props)) };
            TestPage page(component(Host, host));
            auto* root = page.query("div.dropdown");
            // The events are sent in the order in which the expected list names them. Enter and
            // leave target the root itself, while the click on an item has to travel up from the
            // link to reach on_content_click.
            page.page().mouse_enter(*root);
            page.page().click(*page.query("div.dropdown-trigger"));
            page.page().click(*page.query("a.dropdown-item"));
            page.page().mouse_leave(*root);
            page.settle();
            EXPECT_EQ(host.clicks.peek(), c.bubbled);
            // The list is the same for both hoverable settings: clicks are stopped on their way
            // out, after the dropdown's own handlers have seen them.
            auto const expected = c.handlers ? std::vector<std::string> { "enter", "trigger", "content", "leave" }
                                             : std::vector<std::string> {};
            EXPECT_EQ(calls, expected);
        }
    }

    TEST(Dropdown, EscapeInsideGoesToTheCloseHandler)
    {
        struct Case {
            std::string_view name;
            std::string key;
            std::string_view target;
            int closes;
        };
        // Escape has to reach the one close handler from the trigger as well as from an entry, and
        // exactly once. Other keys leave the count at 0.
        Case const cases[] = {
            { "Escape on an entry", "Escape", "a.dropdown-item", 1 },
            { "Escape on the trigger", "Escape", "div.dropdown-trigger", 1 },
            { "Enter on an entry", "Enter", "a.dropdown-item", 0 },
            { "a letter on the trigger", "e", "div.dropdown-trigger", 0 },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            int closes = 0;
            TestPage page(component(Dropdown,
                DropdownProps { .active = true,
                    .trigger = Node::text("..."),
                    .items = items(),
                    .on_close = EventHandler([&](Event&) { ++closes; }) }));
            page.page().key_down(*page.query(c.target), c.key);
            page.settle();
            EXPECT_EQ(closes, c.closes);
        }
    }

    // A result of true means the props count as unchanged; after false, the stored props have
    // taken over the new values.
    TEST(DropdownProps, MemoizeTakesNewValuesAndKeepsTheStoredHandlers)
    {
        EventHandler const enter([](Event&) {});
        // Kept so that the last check can tell these very nodes from the ones that replace them.
        auto const item_list = items();
        auto const base = DropdownProps { .align = "right", .items = item_list };
        auto stored = base;
        stored.on_mouse_enter = enter;
        auto fresh = stored;
        EXPECT_TRUE(platform::reactive::memoize_props(stored, fresh));
        // Only active differs now, so the false below comes from that field alone. The call also
        // sets it in stored, which is the state the later comparisons start from.
        fresh.active = true;
        EXPECT_FALSE(platform::reactive::memoize_props(stored, fresh));
        EXPECT_TRUE(stored.active);
        EXPECT_EQ(stored.on_mouse_enter, enter);
        // A fresh handler object is no change: the stored one is re-pointed at it.
        auto refreshed = stored;
        refreshed.on_mouse_enter = EventHandler([](Event&) {});
        EXPECT_TRUE(platform::reactive::memoize_props(stored, refreshed));
        EXPECT_EQ(stored.on_mouse_enter, enter);
        // Active and align repeat what stored holds by now. The items are newly built and
        // on_mouse_enter is left out, so a change is reported.
        EXPECT_FALSE(platform::reactive::memoize_props(
            stored, DropdownProps { .active = true, .align = "right", .items = items() }));
        EXPECT_NE(stored.items, item_list); // fresh nodes replaced the stored ones
    }

} // namespace
} // namespace tarn_ui::navigation
