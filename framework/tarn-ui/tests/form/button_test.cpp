/*
 * Checks the button's markup, its treatment of clicks and the comparison that decides whether
 * stored props still match fresh ones. Markup is compared as exact text, blanks in the class
 * included. The click test puts the button into a Host that counts the clicks reaching it. The
 * memoize test first works on props alone, changing one thing per case against a common base, and
 * then calls the stored handler directly with an event made by hand.
 */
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

    // After "button" the class has ten places, each with a blank before it that stays when the
    // place is empty. The defaults therefore give "button" and ten blanks. A colour fills the
    // second place, so two blanks come before "is-link" and eight after it; "is-rounded" fills the
    // tenth and follows ten blanks.
    TEST(Button, ComposesItsClassTextWithEveryBlankInPlace)
    {
        auto const label = Node::text("Save");
        struct Case {
            std::string_view name;
            ButtonProps props;
            std::string_view html;
        };
        // A pushed "type" takes over from the default "button", so the element has one type
        // attribute and not two. Attributes with other names follow the type in the order in which
        // they were pushed.
        Case const cases[] = {
            { "defaults", ButtonProps::build(), R"(<button class="button          " type="button"></button>)" },
            { "submit", ButtonProps { .color = "link" }.push_attribute("type", std::nullopt, "submit"),
                R"(<button class="button  is-link        " type="submit"></button>)" },
            { "reset", ButtonProps { .color = "light" }.push_attribute("type", std::nullopt, "reset"),
                R"(<button class="button  is-light        " type="reset"></button>)" },
            { "selected", ButtonProps { .color = "link", .selected = true },
                R"(<button class="button is-link is-selected is-link        " type="button"></button>)" },
            { "an empty colour keeps its blank", ButtonProps { .color = "" },
                R"(<button class="button          " type="button"></button>)" },
            { "rounded alone", ButtonProps { .rounded = true },
                R"(<button class="button          is-rounded" type="button"></button>)" },
            { "every part",
                ButtonProps { .color = "link",
                    .second_modifier = "light",
                    .size = "small",
                    .state = "static",
                    .responsive = true,
                    .fullwidth = true,
                    .outlined = true,
                    .inverted = true,
                    .rounded = true,
                    .selected = true },
                R"(<button class="button is-link is-selected is-link is-light is-small is-static is-responsive )"
                R"(is-fullwidth is-outlined is-inverted is-rounded" type="button"></button>)" },
            { "title, disabled and children", ButtonProps { .title = "Zoom in", .disabled = true, .children = label },
                R"(<button class="button          " title="Zoom in" disabled="" type="button">Save</button>)" },
            { "spread attributes follow in order",
                ButtonProps {}.push_attribute("form", std::nullopt, "f").push_attribute("name", std::nullopt, "go"),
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
                props.on_click = EventHandler([&](Event& event) { calls.push_back(event.type()); });
            // The host's counter tells whether the click got past the button. With a handler the
            // button takes it, giving one call and a host count of 0; without one the host counts
            // 1.
            HostProps host { Signal<Node>(component(Button, props)) };
            TestPage page(component(Host, host));
            page.page().click(*page.query("button"));
            page.settle();
            EXPECT_EQ(calls.size(), with_handler ? 1U : 0U);
            EXPECT_EQ(host.clicks.peek(), with_handler ? 0 : 1);
        }
    }

    TEST(ButtonProps, MemoizeReportsNewNodesAndRepointsTheStoredHandler)
    {
        std::vector<std::string> calls;
        EventHandler const first([&](Event&) { calls.push_back("first"); });
        EventHandler const second([&](Event&) { calls.push_back("second"); });
        auto const child = Node::text("Go");
        auto const base = ButtonProps { .color = "link", .on_click = first, .children = child };
        // Copies the base and applies a single change, so a false result in a case can come only
        // from the field named there.
        auto const with = [&](auto change) {
            auto props = base;
            change(props);
            return props;
        };

        struct Case {
            std::string_view name;
            ButtonProps fresh;
            bool equal;
        };
        // Classes are compared by their text, in order: the same words the other way round count
        // as another class. Nodes are compared by identity, so a new text node is a change even
        // though it also says "Go". A new handler is not a change, but losing the handler is.
        Case const cases[] = {
            { "same handler and node", ButtonProps(base), true },
            { "same class from another text",
                with([](ButtonProps& p) { p.class_list = Class::from_text(std::string("button")); }), true },
            { "new handler", with([&](ButtonProps& p) { p.on_click = second; }), true },
            { "handler gone", with([](ButtonProps& p) { p.on_click.reset(); }), false },
            { "new node", with([](ButtonProps& p) { p.children = Node::text("Go"); }), false },
            { "other colour", with([](ButtonProps& p) { p.color = "light"; }), false },
            { "other selected class",
                with([](ButtonProps& p) { p.selected_class = Class::from_text("is-selected is-link"); }), false },
            { "other attribute value", ButtonProps(base).push_attribute("type", std::nullopt, "submit"), false },
            { "one more attribute", ButtonProps(base).push_attribute("name", std::nullopt, "a", Volatile::Yes), false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            // A fresh copy for each case, because memoize writes to its first argument.
            auto stored = base;
            EXPECT_EQ(ButtonProps::memoize(stored, c.fresh), c.equal);
            // The stored handler object stays while the fresh props have one.
            if (c.fresh.on_click)
                EXPECT_EQ(stored.on_click, base.on_click);
            else
                EXPECT_FALSE(stored.on_click.has_value());
            // When memoize reports a difference, the stored props must have taken over the fresh
            // values; otherwise the next comparison would be made against outdated ones.
            if (!c.equal) {
                EXPECT_EQ(stored.color, c.fresh.color);
                EXPECT_EQ(stored.children, c.fresh.children);
                EXPECT_EQ(stored.attributes, c.fresh.attributes);
            }
        }

        // Re-pointed: the stored handler runs the fresh function.
        auto stored = base;
        // Here the result is of no interest, only the effect on the stored handler. This is what
        // makes it correct to report a new handler as equal: the button can keep its old handler
        // object, and a click still runs the latest function.
        ButtonProps::memoize(stored, with([&](ButtonProps& p) { p.on_click = second; }));
        // No page is involved. The stored handler object came from first, yet the call must log
        // "second", and only that.
        Event click(platform::reactive::EventType::Click, platform::reactive::MouseData {});
        (*stored.on_click)(click);
        EXPECT_EQ(calls, std::vector<std::string> { "second" });
    }

} // namespace
} // namespace tarn_ui::form
