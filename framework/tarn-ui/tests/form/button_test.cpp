#include "tarn_ui/form/button.hpp"

#include "platform/reactive/test_page.hpp"
#include "support/host.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarn_ui::form {
namespace {

using platform::reactive::component;
using platform::reactive::Event;
using platform::reactive::Node;
using platform::reactive::Signal;
using platform::reactive::TestPage;
using platform::reactive::Volatile;
using testing::Host;
using testing::HostProps;

TEST(Button, ComposesItsClassTextWithEveryBlankInPlace)
{
    auto const label = Node::text("Save");
    struct Case {
        std::string_view name;
        ButtonProps props;
        std::string_view html;
    };
    Case const cases[] = {
        { "defaults", ButtonProps::build(), R"(<button class="button          " type="button"></button>)" },
        { "submit", ButtonProps::build().set_color("link").push_attribute("type", std::nullopt, "submit"),
            R"(<button class="button  is-link        " type="submit"></button>)" },
        { "reset", ButtonProps::build().set_color("light").push_attribute("type", std::nullopt, "reset"),
            R"(<button class="button  is-light        " type="reset"></button>)" },
        { "selected", ButtonProps::build().set_selected(true).set_color("link"),
            R"(<button class="button is-link is-selected is-link        " type="button"></button>)" },
        { "an empty colour keeps its blank", ButtonProps::build().set_color(""),
            R"(<button class="button          " type="button"></button>)" },
        { "rounded alone", ButtonProps::build().set_rounded(true),
            R"(<button class="button          is-rounded" type="button"></button>)" },
        { "every part",
            ButtonProps::build()
                .set_selected(true)
                .set_color("link")
                .set_second_modifier("light")
                .set_size("small")
                .set_state("static")
                .set_responsive(true)
                .set_fullwidth(true)
                .set_outlined(true)
                .set_inverted(true)
                .set_rounded(true),
            R"(<button class="button is-link is-selected is-link is-light is-small is-static is-responsive )"
            R"(is-fullwidth is-outlined is-inverted is-rounded" type="button"></button>)" },
        { "title, disabled and children",
            ButtonProps::build().set_title("Zoom in").set_disabled(true).set_children(label),
            R"(<button class="button          " title="Zoom in" disabled="" type="button">Save</button>)" },
        { "spread attributes follow in order",
            ButtonProps::build().push_attribute("form", std::nullopt, "f").push_attribute("name", std::nullopt, "go"),
            R"(<button class="button          " type="button" form="f" name="go"></button>)" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page(component(Button, c.props));
        EXPECT_EQ(page.render_to_html(), c.html);
    }
}

TEST(Button, StopsAClickOnlyWhenItHasAHandler)
{
    for (bool const with_handler : { false, true }) {
        SCOPED_TRACE(with_handler ? "with a handler" : "without a handler");
        std::vector<platform::reactive::EventType> calls;
        auto props = ButtonProps::build();
        if (with_handler)
            props.set_on_click([&](Event& event) { calls.push_back(event.type()); });
        HostProps host { Signal<Node>(component(Button, props)) };
        TestPage page(component(Host, host));
        page.page().click(*page.query("button"));
        page.settle();
        EXPECT_EQ(calls.size(), with_handler ? 1U : 0U);
        EXPECT_EQ(host.clicks.peek(), with_handler ? 0 : 1);
    }
}

TEST(ButtonProps, MemoizeReportsNewHandlersAndNodesAndRepointsTheStoredHandler)
{
    std::vector<std::string> calls;
    EventHandler const first([&](Event&) { calls.push_back("first"); });
    EventHandler const second([&](Event&) { calls.push_back("second"); });
    auto const child = Node::text("Go");
    auto const base = ButtonProps::build().set_color("link").set_on_click(first).set_children(child);

    struct Case {
        std::string_view name;
        ButtonProps fresh;
        bool equal;
    };
    Case const cases[] = {
        { "same handler and node", ButtonProps(base), true },
        { "same class from another text", ButtonProps(base).set_class(std::string("button")), true },
        { "new handler", ButtonProps(base).set_on_click(second), false },
        { "new node", ButtonProps(base).set_children(Node::text("Go")), false },
        { "other colour", ButtonProps(base).set_color("light"), false },
        { "other selected class", ButtonProps(base).set_selected_class("is-selected is-link"), false },
        { "other attribute value", ButtonProps(base).push_attribute("type", std::nullopt, "submit"), false },
        { "one more attribute", ButtonProps(base).push_attribute("name", std::nullopt, "a", Volatile::Yes), false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto stored = base;
        EXPECT_EQ(ButtonProps::memoize(stored, c.fresh), c.equal);
        // The stored handler object stays, whatever the fresh props hold.
        EXPECT_EQ(stored.on_click, base.on_click);
        if (!c.equal) {
            EXPECT_EQ(stored.color, c.fresh.color);
            EXPECT_EQ(stored.children, c.fresh.children);
            EXPECT_EQ(stored.attributes, c.fresh.attributes);
        }
    }

    // Re-pointed: the stored handler runs the fresh function.
    auto stored = base;
    ButtonProps::memoize(stored, ButtonProps(base).set_on_click(second));
    Event click(platform::reactive::EventType::Click, platform::reactive::MouseData {});
    (*stored.on_click)(click);
    EXPECT_EQ(calls, std::vector<std::string> { "second" });
}

} // namespace
} // namespace tarn_ui::form
