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

    std::vector<Node> items()
    {
        return { Element("a").attribute("class", "dropdown-item").child(Node::text("Open")).build(),
            Element("hr").attribute("class", "dropdown-divider").build(),
            Element("a").attribute("class", "dropdown-item").child(Node::text("Delete")).build() };
    }

    TEST(Dropdown, RendersTheRootClassAndTheOptionalTrigger)
    {
        constexpr std::string_view menu = R"(<div class="dropdown-menu"><div class="dropdown-content"></div></div>)";
        struct Case {
            std::string_view name;
            DropdownProps props;
            std::string html;
        };
        Case const cases[] = {
            { "items only", DropdownProps::build(items()),
                R"(<div class="dropdown    "><div class="dropdown-menu"><div class="dropdown-content">)"
                R"(<a class="dropdown-item">Open</a><hr class="dropdown-divider"><a class="dropdown-item">Delete</a>)"
                R"(</div></div></div>)" },
            { "active", DropdownProps::build({}).set_active(true),
                R"(<div class="dropdown is-active   ">)" + std::string(menu) + "</div>" },
            { "right", DropdownProps::build({}).set_align("right"),
                R"(<div class="dropdown    is-right">)" + std::string(menu) + "</div>" },
            { "Right", DropdownProps::build({}).set_align("Right"),
                R"(<div class="dropdown    ">)" + std::string(menu) + "</div>" },
            { "left", DropdownProps::build({}).set_align("left"),
                R"(<div class="dropdown    ">)" + std::string(menu) + "</div>" },
            { " right", DropdownProps::build({}).set_align(" right"),
                R"(<div class="dropdown    ">)" + std::string(menu) + "</div>" },
            { "every modifier",
                DropdownProps::build({}).set_active(true).set_hoverable(true).set_up(true).set_align("right"),
                R"(<div class="dropdown is-active is-hoverable is-up is-right">)" + std::string(menu) + "</div>" },
            { "trigger without title",
                DropdownProps::build({})
                    .set_trigger(Node::text("..."))
                    .set_trigger_class("dropdown-trigger cell-dropdown"),
                R"(<div class="dropdown    "><div class="dropdown-trigger cell-dropdown" tabindex="0" aria-haspopup="menu" )"
                R"(aria-expanded="false">...</div>)"
                    + std::string(menu) + "</div>" },
            { "trigger with title", DropdownProps::build({}).set_trigger(Node::text("...")).set_title("Actions"),
                R"(<div class="dropdown    "><div class="dropdown-trigger" title="Actions" tabindex="0" )"
                R"(aria-haspopup="menu" aria-expanded="false">...</div>)"
                    + std::string(menu) + "</div>" },
            { "title without trigger", DropdownProps::build({}).set_title("Actions"),
                R"(<div class="dropdown    ">)" + std::string(menu) + "</div>" },
            { "open with a trigger", DropdownProps::build({}).set_trigger(Node::text("...")).set_active(true),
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
            std::vector<std::string> calls;
            auto props = DropdownProps::build(items()).set_trigger(Node::text("...")).set_hoverable(c.hoverable);
            if (c.handlers) {
                props.set_on_trigger_click([&](Event&) { calls.push_back("trigger"); })
                    .set_on_content_click([&](Event&) { calls.push_back("content"); })
                    .set_on_mouse_enter([&](Event&) { calls.push_back("enter"); })
                    .set_on_mouse_leave([&](Event&) { calls.push_back("leave"); });
            }
            HostProps host { Signal<Node>(component(Dropdown, props)) };
            TestPage page(component(Host, host));
            auto* root = page.query("div.dropdown");
            page.page().mouse_enter(*root);
            page.page().click(*page.query("div.dropdown-trigger"));
            page.page().click(*page.query("a.dropdown-item"));
            page.page().mouse_leave(*root);
            page.settle();
            EXPECT_EQ(host.clicks.peek(), c.bubbled);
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
                DropdownProps::build(items()).set_trigger(Node::text("...")).set_active(true).set_on_close([&](Event&) {
                    ++closes;
                })));
            page.page().key_down(*page.query(c.target), c.key);
            page.settle();
            EXPECT_EQ(closes, c.closes);
        }
    }

    TEST(DropdownProps, MemoizeTakesNewValuesAndKeepsTheStoredHandlers)
    {
        EventHandler const enter([](Event&) {});
        auto const item_list = items();
        auto const base = DropdownProps::build(item_list).set_align("right");
        auto stored = base;
        stored.on_mouse_enter = enter;
        auto fresh = stored;
        EXPECT_TRUE(platform::reactive::memoize_props(stored, fresh));
        fresh.active = true;
        EXPECT_FALSE(platform::reactive::memoize_props(stored, fresh));
        EXPECT_TRUE(stored.active);
        EXPECT_EQ(stored.on_mouse_enter, enter);
        // A fresh handler object is no change: the stored one is re-pointed at it.
        EXPECT_TRUE(platform::reactive::memoize_props(stored, DropdownProps(stored).set_on_mouse_enter([](Event&) {})));
        EXPECT_EQ(stored.on_mouse_enter, enter);
        EXPECT_FALSE(platform::reactive::memoize_props(
            stored, DropdownProps::build(items()).set_align("right").set_active(true)));
        EXPECT_NE(stored.items, item_list); // fresh nodes replaced the stored ones
    }

} // namespace
} // namespace tarn_ui::navigation
