/*
 * Checks the Tag component: the exact class text and title it renders for given props, that a
 * click reaches both its handler and the elements around it, and how memoize_props treats changed
 * colours, children and handlers. Rendering uses the component alone; the click test wraps it in
 * Host to count what bubbles up. The memoize test works on props only, and each of its calls
 * starts from what the previous one left in the stored props.
 */
#include "tarn_ui/typography/tag.hpp"

#include "platform/reactive/test_page.hpp"
#include "support/host.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarn_ui::typography {
namespace {

    using platform::reactive::component;
    using platform::reactive::Event;
    using platform::reactive::Node;
    using platform::reactive::Signal;
    using platform::reactive::TestPage;
    using testing::Host;
    using testing::HostProps;

    TEST(Tag, ComposesItsClassTextWithFiveBlanks)
    {
        auto const label = Node::text("SQL");
        struct Case {
            std::string_view name;
            TagProps props;
            std::string_view html;
        };
        // Five slots follow "tag": colour, second modifier, third modifier, rounded, hoverable. An
        // empty slot still keeps its blank, so "medium" as third modifier alone gives three blanks
        // before is-medium and two after it. Setting on_click fills the hoverable slot without the
        // flag. Modifier text is put behind "is-" as given, so "link x" ends up as two classes,
        // is-link and x.
        Case const cases[] = {
            { "children only", TagProps::build(label), R"(<span class="tag     ">SQL</span>)" },
            { "colour and light", TagProps { .color = "primary", .second_modifier = "light" },
                R"(<span class="tag is-primary is-light   "></span>)" },
            { "third modifier alone", TagProps { .third_modifier = "medium" },
                R"(<span class="tag   is-medium  "></span>)" },
            { "rounded and hoverable", TagProps { .rounded = true, .hoverable = true },
                R"(<span class="tag    is-rounded is-hoverable"></span>)" },
            { "a handler makes it hoverable", TagProps { .color = "link", .on_click = EventHandler([](Event&) {}) },
                R"(<span class="tag is-link    is-hoverable"></span>)" },
            { "a colour with a blank is not checked", TagProps { .color = "link x" },
                R"(<span class="tag is-link x    "></span>)" },
            { "title", TagProps { .title = "Set scenario" }, R"(<span class="tag     " title="Set scenario"></span>)" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            TestPage page(component(Tag, c.props));
            EXPECT_EQ(page.render_to_html(), c.html);
        }
    }

    TEST(Tag, PassesClicksToItsHandlerAndOnToTheAncestors)
    {
        // The host counts one click in both runs, so having a handler must not stop the event.
        for (bool const with_handler : { true, false }) {
            SCOPED_TRACE(with_handler ? "with a handler" : "without a handler");
            int calls = 0;
            auto props = TagProps::build(Node::text("t"));
            if (with_handler)
                props.on_click = EventHandler([&](Event&) { ++calls; });
            HostProps host { Signal<Node>(component(Tag, props)) };
            TestPage page(component(Host, host));
            page.page().click(*page.query("span.tag"));
            page.settle();
            EXPECT_EQ(calls, with_handler ? 1 : 0);
            EXPECT_EQ(host.clicks.peek(), 1);
        }
    }

    TEST(TagProps, MemoizeReportsAChangedColourAndKeepsTheNewOne)
    {
        EventHandler const handler([](Event&) {});
        // Shared by the first two comparisons, since a second Node::text("t") would count as a
        // change, as the third one shows.
        auto const child = Node::text("t");
        auto stored = TagProps { .color = "link", .on_click = handler, .children = child };
        EXPECT_TRUE(platform::reactive::memoize_props(
            stored, TagProps { .color = "link", .on_click = handler, .children = child }));
        EXPECT_FALSE(platform::reactive::memoize_props(
            stored, TagProps { .color = "primary", .on_click = handler, .children = child }));
        EXPECT_EQ(stored.color, "primary");
        // The previous call has already stored "primary", so the new child node is the only
        // difference left, and equal text does not make it equal.
        EXPECT_FALSE(platform::reactive::memoize_props(
            stored, TagProps { .color = "primary", .on_click = handler, .children = Node::text("t") }));
        // Copying stored leaves the handler as the only difference. A new handler alone is
        // reported as no change, and stored keeps a handler that equals the first one.
        auto refreshed = stored;
        refreshed.on_click = EventHandler([](Event&) {});
        EXPECT_TRUE(platform::reactive::memoize_props(stored, refreshed));
        EXPECT_EQ(stored.on_click, handler);
    }

} // namespace
} // namespace tarn_ui::typography
