#include "platform/reactive/runtime.hpp"
#include "platform/reactive/test_page.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::reactive {
namespace {

    struct ShowProps {
        Signal<Node> shown;
        bool operator==(ShowProps const&) const = default;
    };

    Node Show(Scope&, ShowProps const& props)
    {
        return props.shown.read();
    }

    constexpr char const* xlink = "http://www.w3.org/1999/xlink";

    Attribute text_attribute(std::string name, std::string value)
    {
        return Attribute { std::move(name), std::move(value), {}, false };
    }

    // One element rendered again and again: each step's page and the operations its batch sent. The mounted element
    // remembers what the page holds as views into the node it was last given, so each step also checks that what
    // is compared against is the previous step's node, not a node gone since.
    TEST(ElementUpdates, SendOnlyWhatThePageDoesNotHoldYet)
    {
        struct Step {
            std::vector<Attribute> attributes;
            std::string html;
            std::vector<std::string> operations;
        };
        struct Case {
            char const* name;
            std::vector<Step> steps;
        };
        std::vector<Case> const cases = {
            { "a number and the same text are one value",
                {
                    { { Attribute { "rows", std::int64_t { 5 }, {}, false } }, R"(<p rows="5"></p>)", {} },
                    { { text_attribute("rows", "5") }, R"(<p rows="5"></p>)", {} },
                    { { Attribute { "rows", std::int64_t { 5 }, {}, false } }, R"(<p rows="5"></p>)", {} },
                    { { Attribute { "rows", std::int64_t { 12 }, {}, false } }, R"(<p rows="12"></p>)", { "attr" } },
                    { { text_attribute("rows", "12 ") }, R"(<p rows="12 "></p>)", { "attr" } },
                } },
            { "a flag set reads as the empty text",
                {
                    { { Attribute { "hidden", true, {}, false } }, R"(<p hidden=""></p>)", {} },
                    { { text_attribute("hidden", "") }, R"(<p hidden=""></p>)", {} },
                    { { Attribute { "hidden", false, {}, false } }, R"(<p></p>)", { "remove_attr" } },
                } },
            { "a namespaced attribute is its own",
                {
                    { { Attribute { "href", std::string("#a"), std::string(xlink), false },
                          text_attribute("href", "b") },
                        R"(<p href="#a" href="b"></p>)", {} },
                    { { Attribute { "href", std::string("#c"), std::string(xlink), false },
                          text_attribute("href", "b") },
                        R"(<p href="#c" href="b"></p>)", { "attr" } },
                    { { text_attribute("href", "b") }, R"(<p href="b"></p>)", { "remove_attr" } },
                } },
            { "an attribute that moves into a namespace is another attribute",
                {
                    { { text_attribute("href", "#a") }, R"(<p href="#a"></p>)", {} },
                    { { Attribute { "href", std::string("#a"), std::string(xlink), false } }, R"(<p href="#a"></p>)",
                        { "remove_attr", "attr" } },
                    { { Attribute { "href", std::string("#a"), xlink, false } }, R"(<p href="#a"></p>)", {} },
                    { { Attribute { "href", std::string("#a"), "http://www.w3.org/2000/svg", false } },
                        R"(<p href="#a"></p>)", { "remove_attr", "attr" } },
                } },
            { "a later attribute of the same name replaces the earlier one",
                {
                    { { text_attribute("title", "a"), text_attribute("title", "b") }, R"(<p title="b"></p>)", {} },
                    { { text_attribute("title", "b") }, R"(<p title="b"></p>)", {} },
                    { { text_attribute("title", "b"), text_attribute("title", "c") }, R"(<p title="c"></p>)",
                        { "attr" } },
                } },
        };
        for (auto const& each : cases) {
            SCOPED_TRACE(each.name);
            auto make
                = [](std::vector<Attribute> const& attributes) { return Element("p").attributes(attributes).build(); };
            Signal<Node> shown(make(each.steps.front().attributes));
            TestPage page(component(Show, ShowProps { shown }));
            EXPECT_EQ(page.render_to_html(), each.steps.front().html);
            for (std::size_t index = 1; index < each.steps.size(); ++index) {
                SCOPED_TRACE(index);
                auto const& step = each.steps[index];
                auto const operations_before = page.page().operation_count();
                shown.set(make(step.attributes));
                EXPECT_EQ(page.render_to_html(), step.html);
                // A step that changes nothing sends no operation at all.
                if (step.operations.empty())
                    EXPECT_EQ(page.page().operation_count(), operations_before);
                else
                    EXPECT_EQ(page.page().last_batch_operations(), step.operations);
            }
            EXPECT_TRUE(page.page().errors().empty());
        }
    }

    // An element's first attribute sits in its node and the rest apart: elements of none, one, two and five
    // attributes, each one a keyed copy whose original is gone, turn into each other, and each change sends what
    // changed alone (the first attribute keeps its value, the others take new ones or go).
    TEST(ElementUpdates, AttributesInTheNodeAndApartTurnIntoEachOther)
    {
        // Values long enough to own memory the sanitizer watches through the copy.
        auto value = [](char const* round, std::size_t index) {
            return index == 0 ? std::string("first, the same in every round")
                              : std::string(round) + std::to_string(index) + " of values long enough to allocate";
        };
        auto make = [&](std::size_t count, char const* round) {
            Element element("p");
            for (std::size_t i = 0; i < count; ++i)
                element.attribute("data-" + std::to_string(i), value(round, i));
            return element.build().keyed("p");
        };
        auto html = [&](std::size_t count, char const* round) {
            std::string text = "<p";
            for (std::size_t i = 0; i < count; ++i)
                text += " data-" + std::to_string(i) + "=\"" + value(round, i) + "\"";
            return text + "></p>";
        };
        std::size_t const counts[] = { 0, 1, 2, 5 };
        for (auto before : counts) {
            for (auto after : counts) {
                SCOPED_TRACE(std::to_string(before) + " attributes, then " + std::to_string(after));
                Signal<Node> shown(make(before, "a"));
                TestPage page(component(Show, ShowProps { shown }));
                EXPECT_EQ(page.render_to_html(), html(before, "a"));
                auto const operations_before = page.page().operation_count();
                shown.set(make(after, "b"));
                EXPECT_EQ(page.render_to_html(), html(after, "b"));
                std::vector<std::string> expected;
                for (std::size_t i = 0; i < std::max(before, after); ++i) {
                    if (i >= after)
                        expected.emplace_back("remove_attr");
                    else if (i != 0 || before == 0)
                        expected.emplace_back("attr");
                }
                if (expected.empty()) {
                    EXPECT_EQ(page.page().operation_count(), operations_before);
                } else {
                    auto sent = page.page().last_batch_operations();
                    std::sort(sent.begin(), sent.end());
                    std::sort(expected.begin(), expected.end());
                    EXPECT_EQ(sent, expected);
                }
                EXPECT_TRUE(page.page().errors().empty());
            }
        }
    }

    // Tags of every length (held in the node up to 15 bytes, apart past that) go to the page whole, survive a keyed
    // copy whose original is gone, and an element whose tag differs in any byte, its last one or its length, is
    // replaced while one with the same tag is kept.
    TEST(ElementUpdates, TagsOfEveryLengthAreSentWholeAndComparedWhole)
    {
        std::vector<std::string> const tags { "p", "blockquote", "x-fifteen-bytes", "x-sixteen-bytes1",
            "x-sixteen-bytes2", "x-an-element-of-the-application-with-a-long-name" };
        for (auto const& first : tags) {
            for (auto const& second : tags) {
                SCOPED_TRACE(first + " then " + second);
                Signal<Node> shown(Element(first).child(Node::text("t")).build().keyed("k"));
                TestPage page(component(Show, ShowProps { shown }));
                EXPECT_EQ(page.render_to_html(), "<" + first + ">t</" + first + ">");
                auto const operations_before = page.page().operation_count();
                shown.set(Element(second).child(Node::text("t")).build().keyed("k"));
                EXPECT_EQ(page.render_to_html(), "<" + second + ">t</" + second + ">");
                if (first == second) {
                    EXPECT_EQ(page.page().operation_count(), operations_before);
                } else {
                    auto const& sent = page.page().last_batch_operations();
                    EXPECT_EQ(std::count(sent.begin(), sent.end(), "create"), 1);
                }
                EXPECT_TRUE(page.page().errors().empty());
            }
        }
    }

    // Attributes given by copy keep their own namespace: the list they came from may be gone before the element is
    // mounted, and a copy changed afterwards changes nothing of the element's.
    TEST(ElementUpdates, AttributesGivenByCopyKeepTheirNamespace)
    {
        Node node;
        {
            std::vector<Attribute> given { Attribute { "href", std::string("#a"), std::string(xlink), false },
                text_attribute("title", "t") };
            node = Element("a").attributes(given).build();
            Attribute copy = given.front();
            EXPECT_EQ(copy, given.front());
            copy.attribute_namespace = std::nullopt;
            EXPECT_NE(copy, given.front());
            given.front().attribute_namespace = "http://www.w3.org/2000/svg";
        }
        TestPage page(std::move(node));
        auto* link = page.query("a");
        ASSERT_NE(link, nullptr);
        ASSERT_EQ(link->attributes.size(), 2U);
        EXPECT_EQ(link->attributes[0].attribute_namespace, xlink);
        EXPECT_EQ(link->attributes[1].attribute_namespace, std::nullopt);
        EXPECT_TRUE(page.page().errors().empty());
    }

    // Inner markup and children take turns: the page gets markup only when it differs from what it shows.
    TEST(ElementUpdates, InnerMarkupIsSentOnlyWhenItChanges)
    {
        Signal<Node> shown(Element("div").inner_html("<b>one</b>").build());
        TestPage page(component(Show, ShowProps { shown }));
        EXPECT_EQ(page.render_to_html(), "<div><b>one</b></div>");

        shown.set(Element("div").inner_html("<b>one</b>").attribute("class", "c").build());
        EXPECT_EQ(page.render_to_html(), R"(<div class="c"><b>one</b></div>)");
        EXPECT_EQ(page.page().last_batch_operations(), std::vector<std::string> { "attr" });

        shown.set(Element("div").inner_html("<i>two</i>").attribute("class", "c").build());
        EXPECT_EQ(page.render_to_html(), R"(<div class="c"><i>two</i></div>)");
        EXPECT_EQ(page.page().last_batch_operations(), std::vector<std::string> { "html" });

        shown.set(Element("div").attribute("class", "c").child(Node::text("plain")).build());
        EXPECT_EQ(page.render_to_html(), R"(<div class="c">plain</div>)");
        EXPECT_EQ(page.page().last_batch_operations(), (std::vector<std::string> { "html", "text", "insert" }));

        shown.set(Element("div").attribute("class", "c").inner_html("<i>two</i>").build());
        EXPECT_EQ(page.render_to_html(), R"(<div class="c"><i>two</i></div>)");
        EXPECT_EQ(page.page().last_batch_operations(), (std::vector<std::string> { "remove", "html" }));
        EXPECT_TRUE(page.page().errors().empty());
    }

    // Elements nested three deep, each with attributes, styles and listeners of its own, rendered again with changes
    // at some levels and not at others. What an element last sent is worked out again from its previous node for
    // each comparison, in records that every element reuses: each level must be compared with its own previous
    // node, also after its children were compared with theirs, and a reloaded page gets every level back.
    TEST(ElementUpdates, NestedElementsEachCompareWithTheirOwnPreviousNode)
    {
        struct Level {
            std::string title;
            std::string colour;
            bool listens = false;
        };
        auto make = [](std::vector<Level> const& levels) {
            Node inner;
            for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
                Element element("p");
                element.attribute("title", level->title).style("color", level->colour);
                if (level->listens)
                    element.on(EventType::Click, [](Event&) {});
                element.child(Node::text(level->title));
                if (level != levels.rbegin())
                    element.child(inner);
                inner = element.build();
            }
            return inner;
        };
        struct Step {
            std::vector<Level> levels;
            std::vector<std::string> operations;
        };
        std::vector<Step> const steps = {
            { { { "a", "red", true }, { "b", "blue", false }, { "c", "green", true } }, {} },
            // Only the innermost changes: the outer two send nothing although the inner one was resolved after them.
            { { { "a", "red", true }, { "b", "blue", false }, { "c2", "green", true } }, { "attr", "set_text" } },
            // Only the outermost changes, its style and its listening.
            { { { "a", "black", false }, { "b", "blue", false }, { "c2", "green", true } }, { "style", "unlisten" } },
            // Every level changes something else.
            { { { "a2", "black", false }, { "b", "white", true }, { "c2", "green", false } },
                { "attr", "set_text", "style", "listen", "unlisten" } },
            // The same again: nothing at all.
            { { { "a2", "black", false }, { "b", "white", true }, { "c2", "green", false } }, {} },
        };
        auto html_of = [](std::vector<Level> const& levels) {
            std::string html;
            for (auto const& level : levels)
                html += "<p title=\"" + level.title + "\" style=\"color: " + level.colour + ";\">" + level.title;
            for (std::size_t i = 0; i < levels.size(); ++i)
                html += "</p>";
            return html;
        };

        Signal<Node> shown(make(steps.front().levels));
        TestPage page(component(Show, ShowProps { shown }));
        EXPECT_EQ(page.render_to_html(), html_of(steps.front().levels));
        for (std::size_t index = 1; index < steps.size(); ++index) {
            SCOPED_TRACE(index);
            auto const& step = steps[index];
            auto const operations_before = page.page().operation_count();
            shown.set(make(step.levels));
            EXPECT_EQ(page.render_to_html(), html_of(step.levels));
            if (step.operations.empty())
                EXPECT_EQ(page.page().operation_count(), operations_before);
            else
                EXPECT_EQ(page.page().last_batch_operations(), step.operations);
        }
        // The listening follows the last step: the middle level hears a click, the others do not.
        auto listens = [&](std::string_view selector) {
            auto* element = page.query(selector);
            return element && element->listeners.contains("click");
        };
        EXPECT_FALSE(listens("p"));
        EXPECT_TRUE(listens("p p"));
        EXPECT_FALSE(listens("p p p"));
        page.page().load();
        EXPECT_EQ(page.render_to_html(), html_of(steps.back().levels));
        EXPECT_TRUE(page.page().errors().empty());
    }

    struct LabelProps {
        std::string text;
        bool operator==(LabelProps const&) const = default;
    };

    Node Label(Scope&, LabelProps const& props)
    {
        return Element("b").child(Node::text(props.text)).build();
    }

    // A keyed copy of a node of each kind holds what the node holds, under its key: a list of them renders as the
    // nodes would, and reordering the keys moves the page's nodes instead of making them again.
    TEST(KeyedNodes, EveryKindKeepsWhatItHoldsAndMovesByItsKey)
    {
        struct Case {
            char const* name;
            Node (*make)(std::string const& text);
            char const* html;
            char const* reordered;
        };
        Case const cases[] = {
            { "element",
                [](std::string const& text) {
                    return Element("i").attribute("title", text).style("color", "red").child(Node::text(text)).build();
                },
                R"(<i title="x" style="color: red;">x</i><i title="y" style="color: red;">y</i>)",
                R"(<i title="y" style="color: red;">y</i><i title="x" style="color: red;">x</i>)" },
            { "element with inner markup",
                [](std::string const& text) { return Element("u").inner_html("<s>" + text + "</s>").build(); },
                "<u><s>x</s></u><u><s>y</s></u>", "<u><s>y</s></u><u><s>x</s></u>" },
            { "text", [](std::string const& text) { return Node::text(text); }, "xy", "yx" },
            { "fragment",
                [](std::string const& text) {
                    return Node::fragment({ Node::text(text), Element("br").build() });
                },
                "x<br>y<br>", "y<br>x<br>" },
            { "component", [](std::string const& text) { return component(Label, LabelProps { text }); },
                "<b>x</b><b>y</b>", "<b>y</b><b>x</b>" },
        };
        for (auto const& each : cases) {
            SCOPED_TRACE(each.name);
            auto list = [&](std::vector<std::string> const& keys) {
                std::vector<Node> items;
                for (auto const& key : keys)
                    items.push_back(each.make(key).keyed(key));
                return Element("p").children(std::move(items)).build();
            };
            Signal<Node> shown(list({ "x", "y" }));
            TestPage page(component(Show, ShowProps { shown }));
            EXPECT_EQ(page.render_to_html(), std::string("<p>") + each.html + "</p>");
            shown.set(list({ "y", "x" }));
            EXPECT_EQ(page.render_to_html(), std::string("<p>") + each.reordered + "</p>");
            for (auto const& operation : page.page().last_batch_operations())
                EXPECT_EQ(operation, "insert");
            EXPECT_TRUE(page.page().errors().empty());
        }
    }

    // A keyed copy holds its own copy of the element's listeners: with the original gone, a click still reaches
    // the one the element was built with, and the prevented default goes with it.
    TEST(KeyedNodes, AKeyedCopyOfAnElementKeepsItsListeners)
    {
        int clicks = 0;
        Node original = Element("button")
                            .on(
                                EventType::Click, [&](Event&) { ++clicks; }, PreventDefault::Yes)
                            .child(Node::text("go"))
                            .build();
        Node copy = original.keyed("go");
        original = Node();
        Signal<Node> shown(Element("p").child(copy).build());
        TestPage page(component(Show, ShowProps { shown }));
        ASSERT_EQ(copy.data().listeners().size(), 1U);
        EXPECT_TRUE(copy.data().listeners().front().prevent_default == PreventDefault::Yes);
        page.page().click(*page.query("button"));
        page.settle();
        EXPECT_EQ(clicks, 1);
        EXPECT_TRUE(Element("i").build().data().listeners().empty());
    }

    // Keys short enough to sit in the key's own word and longer ones held apart (in a render's arena, in the thread's
    // own outside one, from the allocator past the arena's largest slot) read back, copy and replace each other in any
    // order.
    TEST(KeyedNodes, KeysOfEveryLengthCopyAndReplaceEachOther)
    {
        std::vector<std::string> const texts { "", "7", "1234567", "12345678", std::string(41, 'k'),
            std::string(700, 'l') };
        auto* arena = detail::NodeArena::make();
        for (bool in_render : { false, true }) {
            SCOPED_TRACE(in_render ? "in a render" : "outside renders");
            detail::NodeArenaScope rendering(in_render ? arena : nullptr);
            for (auto const& first : texts) {
                for (auto const& second : texts) {
                    SCOPED_TRACE(std::to_string(first.size()) + " then " + std::to_string(second.size()));
                    detail::NodeKey key;
                    EXPECT_FALSE(key.has_value());
                    key.set(first);
                    detail::NodeKey copy(key);
                    detail::NodeKey other;
                    other.set(second);
                    key = other;
                    ASSERT_TRUE(key.has_value() && copy.has_value());
                    EXPECT_EQ(*key, second);
                    EXPECT_EQ(*copy, first);
                    EXPECT_EQ(*other, second);
                    copy = detail::NodeKey();
                    EXPECT_FALSE(copy.has_value());
                }
            }
        }
        EXPECT_EQ(arena->live(), 0U);
        arena->release();
    }

} // namespace
} // namespace platform::reactive
