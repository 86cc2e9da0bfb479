/*
 * Mounts node trees and components in a runtime that talks to a fake page, changes signals or
 * fires page events, and checks what arrives on either side. Signals act as shared handles: a test
 * keeps one copy while components and listeners hold others, so a write on one side is seen on the
 * other. A written signal shows on the page only once the pending work has run, so a settle, a
 * render_to_html or a flush has to stand between a change and its check. Node pointers got from a
 * query stay useful only while the update keeps that element, which is why several tests query
 * again.
 */
#include "platform/reactive/runtime.hpp"

#include "platform/reactive/handler.hpp"
#include "platform/reactive/manual_loop.hpp"
#include "platform/reactive/test_page.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace platform::reactive {
namespace {

    // Renders whatever node a signal holds: lets a test swap the whole tree between flushes.
    struct ShowProps {
        Signal<Node> shown;
        bool operator==(ShowProps const&) const = default;
    };

    // The read during the render is what ties this component to the signal: a later set on `shown`
    // makes it render again, and the runtime then compares the new tree with the one it holds.
    // Tests using it exercise updates, while tests that pass a plain node to TestPage exercise the
    // first build.
    Node Show(Scope&, ShowProps const& props)
    {
        return props.shown.read();
    }

    // Compares the strings with a string_view, so no temporary string is made for the name.
    // std::count gives a signed difference; the cast lets callers compare the result with unsigned
    // literals such as 2U without a sign mismatch.
    std::size_t count_of(std::vector<std::string> const& operations, std::string_view name)
    {
        return static_cast<std::size_t>(std::count(operations.begin(), operations.end(), name));
    }

    // Attributes are applied as a list, not as a set. A repeated name takes the later value but
    // keeps the first one's place: type=button, class=c, type=submit gives type=submit before
    // class=c. A later monostate removes the name altogether.
    TEST(RuntimeAttributes, FollowTheGivenOrderWithLaterOnesReplacingEarlierOnes)
    {
        struct Case {
            std::string_view name;
            std::vector<Attribute> attributes;
            std::string_view html;
        };
        // Each row is a list of attributes and the html it must give. Absent and empty are
        // different results: monostate and false leave the attribute out, while true and an empty
        // string both write it with an empty value. In an attribute value the quote and the
        // ampersand are escaped, but `<` stays as it is.
        Case const cases[] = {
            { "plain order", { { "class", std::string("a b"), {}, false }, { "title", std::string("t"), {}, false } },
                R"(<div class="a b" title="t"></div>)" },
            { "later replaces in place",
                { { "type", std::string("button"), {}, false }, { "class", std::string("c"), {}, false },
                    { "type", std::string("submit"), {}, false } },
                R"(<div type="submit" class="c"></div>)" },
            { "no value is absent",
                { { "title", std::monostate {}, {}, false }, { "id", std::string("x"), {}, false } },
                R"(<div id="x"></div>)" },
            { "later no value removes",
                { { "title", std::string("t"), {}, false }, { "title", std::monostate {}, {}, false } },
                R"(<div></div>)" },
            { "booleans present only when true", { { "disabled", true, {}, false }, { "required", false, {}, false } },
                R"(<div disabled=""></div>)" },
            { "integers as decimal text", { { "rows", std::int64_t { -3 }, {}, false } }, R"(<div rows="-3"></div>)" },
            { "empty text is present", { { "class", std::string(), {}, false } }, R"(<div class=""></div>)" },
            { "escaped", { { "title", std::string("a\"&<b"), {}, false } }, R"(<div title="a&quot;&amp;<b"></div>)" },
        };
        // The tree is passed without a component, so each case covers a first build alone. The
        // trace names the failing row, as the expectations do not stop the loop.
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            TestPage page(Element("div").attributes(c.attributes).build());
            EXPECT_EQ(page.render_to_html(), c.html);
            EXPECT_TRUE(page.page().errors().empty());
        }
    }

    // In C++ a string literal converts to bool by a standard conversion, which overload resolution
    // prefers over building a std::string. Without an overload that takes literals as text, "#top"
    // could turn into true and show up as an empty href; `hidden` beside it proves that a real
    // bool still works.
    TEST(RuntimeAttributes, TextLiteralsStayTexts)
    {
        TestPage page(Element("a").attribute("href", "#top").attribute("hidden", true).build());
        EXPECT_EQ(page.render_to_html(), R"(<a href="#top" hidden=""></a>)");
    }

    // Follows one paragraph through three updates and checks the operations as well as the html,
    // since sending every attribute again would give the same html and go unnoticed.
    TEST(RuntimeAttributes, UpdatesSendOnlyWhatChanged)
    {
        Signal<Node> shown(
            Element("p").attribute("class", std::string("a")).attribute("title", std::string("t")).build());
        TestPage page(component(Show, ShowProps { .shown = shown }));

        shown.set(Element("p").attribute("class", std::string("b")).attribute("title", std::string("t")).build());
        EXPECT_EQ(page.render_to_html(), R"(<p class="b" title="t"></p>)");
        // Only class went from a to b. The title is equal in both trees, so a single attr
        // operation is the whole batch.
        EXPECT_EQ(page.page().last_batch_operations(), std::vector<std::string> { "attr" });

        // Removing an attribute and adding it back puts it last, as the DOM does.
        shown.set(Element("p").attribute("class", std::string("b")).build());
        EXPECT_EQ(page.render_to_html(), R"(<p class="b"></p>)");
        EXPECT_EQ(page.page().last_batch_operations(), std::vector<std::string> { "remove_attr" });
        // The new tree lists title before class, yet the page shows class first: class never left
        // the page, and title is appended after it. The expected html therefore differs on purpose
        // from the order in the tree.
        shown.set(Element("p").attribute("title", std::string("t")).attribute("class", std::string("b")).build());
        EXPECT_EQ(page.render_to_html(), R"(<p class="b" title="t"></p>)");
    }

    // A new element arrives as one operation that carries its attributes (a namespaced one too) and its listened
    // events with their prevented keys: the page sets and hears all of them.
    TEST(RuntimeAttributes, ComeWithTheCreationOfTheirElementAlongWithItsListeners)
    {
        // The listener captures the signal by value. Both copies refer to the same number, so the
        // click handled inside the page is visible through `clicks` here.
        Signal<int> clicks(0);
        TestPage page(Element("div")
                          .child(Element("button")
                                     .attribute("class", std::string("button is-small"))
                                     .attribute("title", "first")
                                     .attribute(Attribute { "xlink:href", std::string("#a"),
                                         std::string("http://www.w3.org/1999/xlink"), false })
                                     .on(EventType::Click, [clicks](Event&) { clicks.set(clicks.get() + 1); })
                                     .on_key_down([](Event&) {}, { KeyChord { "s", Modifiers { .ctrl = true } } })
                                     .build())
                          .build());
        // Two creates for the div and the button, then two inserts: the button goes into the div
        // before the div goes into the page. The absence of separate attribute and listener
        // operations is the point of this check.
        EXPECT_EQ(page.page().last_batch_operations(),
            (std::vector<std::string> { "reset", "create", "create", "insert", "insert" }));
        // Asserted rather than expected in the next line, because everything below dereferences
        // the pointer.
        auto* button = page.query("button");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->attribute("class"), "button is-small");
        EXPECT_EQ(button->attribute("title"), "first");
        ASSERT_EQ(button->attributes.size(), 3U);
        EXPECT_EQ(button->attributes[2].attribute_namespace, "http://www.w3.org/1999/xlink");
        ASSERT_TRUE(button->listeners.contains("click"));
        ASSERT_TRUE(button->listeners.contains("keydown"));
        // The chord was declared as a key plus a ctrl flag and travels to the page as the text
        // Ctrl+s. The page compares such texts itself, so it can decide about the default action
        // without waiting for the runtime.
        EXPECT_EQ(button->listeners["keydown"].prevented_keys, std::vector<std::string> { "Ctrl+s" });
        page.page().click(*button);
        page.settle();
        EXPECT_EQ(clicks.get(), 1);
        // The returned bool says whether the default action was prevented. The same key without
        // ctrl reaches the listener but is not prevented, since a chord has to match its modifiers
        // too.
        EXPECT_TRUE(page.page().key_down(*button, "s", Modifiers { .ctrl = true }));
        EXPECT_FALSE(page.page().key_down(*button, "s"));
        EXPECT_TRUE(page.page().errors().empty());
    }

    // A volatile value is sent at a render even if it equals the value sent before, because the
    // control on the page may have moved away from it in the meantime. The name attribute is
    // plain, so it must not appear in the batch.
    TEST(RuntimeAttributes, VolatileValuesAreReappliedAtEveryRender)
    {
        Signal<int> renders(0);
        // Builds equal trees on demand, so the update below differs from the first build in
        // nothing but being a new render.
        auto make = [](std::string value) {
            return Element("input")
                .attribute("value", std::move(value), Volatile::Yes)
                .attribute("name", std::string("n"))
                .build();
        };
        Signal<Node> shown(make("x"));
        TestPage page(component(Show, ShowProps { .shown = shown }));
        auto* input = page.query("input");
        ASSERT_NE(input, nullptr);

        // The user edits the control; a render with the same value puts the value back, a plain attribute would not.
        input->properties["value"] = "edited";
        shown.set(make("x"));
        page.settle();
        EXPECT_EQ(input->value(), "x");
        EXPECT_EQ(page.page().last_batch_operations(), std::vector<std::string> { "prop" });
        // The html shows the attribute, not the property: the edit above never touched it, so it
        // reads x throughout. That is why the property is checked separately through value().
        EXPECT_EQ(page.page().html(), R"(<input value="x" name="n">)");
    }

    TEST(RuntimeAttributes, AVolatileValueIsTheNewElementsPropertyFromTheStart)
    {
        // A text area shows its `value` property, never a `value` attribute: a new one must get the property.
        for (bool const rebuilt : { false, true }) {
            SCOPED_TRACE(rebuilt ? "in the first page" : "added later");
            auto area
                = Element("textarea").attribute("value", std::string("first line\nsecond"), Volatile::Yes).build();
            // With `rebuilt` the text area is part of the first build. Otherwise the signal starts
            // with an empty node, and the text area is created by the update after the set. Both
            // ways of creating an element have to send the property.
            Signal<Node> shown(rebuilt ? area : Node());
            TestPage page(component(Show, ShowProps { .shown = shown }));
            if (!rebuilt) {
                shown.set(area);
                page.settle();
            }
            auto* textarea = page.query("textarea");
            ASSERT_NE(textarea, nullptr);
            EXPECT_EQ(textarea->value(), "first line\nsecond");
        }
    }

    // An input whose value follows a signal that its input listener writes, like a controlled text field.
    struct TextFieldProps {
        Signal<std::string> text;
        Signal<int> other;
        bool operator==(TextFieldProps const&) const = default;
    };

    Node TextField(Scope&, TextFieldProps const& props)
    {
        // The value is thrown away; reading it is what subscribes the component. Writing `other`
        // can then force a render in which `text` has not changed, which the test below depends
        // on.
        props.other.read();
        // Copied so that the listener owns a handle of its own. `props` is a reference parameter
        // of this call, and the listener runs long after the call has returned.
        auto text = props.text;
        return Element("input")
            .attribute("value", props.text.read(), Volatile::Yes)
            .on(EventType::Input, [text](Event& event) { text.set(event.value()); })
            .build();
    }

    // Plays the race between typing and rendering in three steps: normal typing, a render while an
    // input event is under way, and a render after that event has arrived. The last step matters
    // as much as the middle one: protection that never ended would leave the field deaf to later
    // writes.
    TEST(RuntimeEvents, InputTypedAheadOfARenderIsNotOverwritten)
    {
        Signal<std::string> text("");
        Signal<int> other(0);
        TestPage page(component(TextField, TextFieldProps { .text = text, .other = other }));
        auto* input = page.query("input");
        ASSERT_NE(input, nullptr);

        page.page().type_text(*input, "a");
        page.settle();
        EXPECT_EQ(text.peek(), "a");

        // The user has typed "ab" and its input event is still on the way when another change renders the field with
        // the older text: the page keeps what the user typed.
        input->properties["value"] = "ab";
        // Counts an input on the page that the runtime has not heard of. Changing the property
        // alone would look like a stale value, which the next render may put back; the raised
        // count is what tells the page that its text is newer.
        ++input->input_sequence;
        // The render caused here still sees "a" in `text`, so it sends that older value for the
        // field. The page has to ignore it, because "ab" was typed after the last input the
        // runtime knows.
        other.set(1);
        page.settle();
        EXPECT_EQ(input->value(), "ab");

        // Once the event has arrived, renders apply again.
        --input->input_sequence;
        page.page().fire(*input, "input", R"({"value":"ab"})");
        page.settle();
        EXPECT_EQ(text.peek(), "ab");
        // A program's write after the event has been heard must win over the typed text, even
        // though the field was edited by hand a moment ago.
        text.set("reset");
        page.settle();
        EXPECT_EQ(input->value(), "reset");
    }

    // Single declarations are kept apart from the attribute list: they are set and removed one by
    // one, and an integer such as 99 becomes decimal text. A whole style attribute, with a custom
    // property in it, goes through the attribute path instead and keeps its text unchanged.
    TEST(RuntimeElements, StyleDeclarationsAreDistinctFromTheStyleAttribute)
    {
        Signal<Node> shown(Element("div")
                               .attribute("class", std::string("n"))
                               .style("position", std::string("fixed"))
                               .style("top", std::string("4rem"))
                               .style("z-index", std::int64_t { 99 })
                               .build());
        TestPage page(component(Show, ShowProps { .shown = shown }));
        EXPECT_EQ(page.render_to_html(), R"(<div class="n" style="position: fixed; top: 4rem; z-index: 99;"></div>)");

        shown.set(Element("div").attribute("class", std::string("n")).style("top", std::string("5rem")).build());
        EXPECT_EQ(page.render_to_html(), R"(<div class="n" style="top: 5rem;"></div>)");
        // The old tree had position, top and z-index, the new one has only top. Two declarations
        // are removed, and top is overwritten with 5rem rather than removed and set again.
        EXPECT_EQ(count_of(page.page().last_batch_operations(), "remove_style"), 2U);
        shown.set(Element("div").attribute("class", std::string("n")).build());
        // Removing the last declaration leaves an empty style attribute behind on the page. It is
        // expected here, so the html must not be compared with an element that never had a style.
        EXPECT_EQ(page.render_to_html(), R"(<div class="n" style=""></div>)");

        shown.set(Element("div").attribute("style", std::string("--width:40rem")).build());
        EXPECT_EQ(page.render_to_html(), R"(<div style="--width:40rem"></div>)");
    }

    // Goes from children to raw markup and back. Text nodes are escaped, raw markup is not. Each
    // change has to clear what the other kind left: no text before the bold element, and no bold
    // element before "back".
    TEST(RuntimeElements, InnerHtmlReplacesChildren)
    {
        Signal<Node> shown(Element("div").child(Node::text("a < b")).build());
        TestPage page(component(Show, ShowProps { .shown = shown }));
        EXPECT_EQ(page.render_to_html(), "<div>a &lt; b</div>");
        shown.set(Element("div").inner_html("<b>raw</b>").build());
        EXPECT_EQ(page.render_to_html(), "<div><b>raw</b></div>");
        shown.set(Element("div").child(Node::text("back")).build());
        EXPECT_EQ(page.render_to_html(), "<div>back</div>");
        EXPECT_TRUE(page.page().errors().empty());
    }

    // The slot between "a" and "c" changes its kind while its neighbours stay. Since html order is
    // checked after each step, a replacement that is appended at the end would show at once, as in
    // acx instead of axc.
    TEST(RuntimeElements, ChangingTheKindOrTagReplacesTheNodeInPlace)
    {
        Signal<Node> shown(
            Element("div").child(Node::text("a")).child(Element("span").build()).child(Node::text("c")).build());
        TestPage page(component(Show, ShowProps { .shown = shown }));
        shown.set(Element("div")
                      .child(Node::text("a"))
                      .child(Node::fragment({ Node::text("x"), Element("em").build() }))
                      .child(Node::text("c"))
                      .build());
        EXPECT_EQ(page.render_to_html(), "<div>ax<em></em>c</div>");
        // An empty fragment adds nothing to the html but still takes the middle slot of the list,
        // so "c" remains the third child and keeps its own text.
        shown.set(Element("div").child(Node::text("a")).child(Node::fragment({})).child(Node::text("c")).build());
        EXPECT_EQ(page.render_to_html(), "<div>ac</div>");
        // Two changes in one render: the fragment goes from no nodes to one, and the list loses
        // its last child. "y" has to land after "a" although the fragment had no visible node to
        // stand beside.
        shown.set(Element("div").child(Node::text("a")).child(Node::fragment({ Node::text("y") })).build());
        EXPECT_EQ(page.render_to_html(), "<div>ay</div>");
        EXPECT_TRUE(page.page().errors().empty());
    }

    // The key doubles as the item's text, so a test can tell from the page alone which key an item
    // stands for. Each item is two nodes, an li and its text, which is why one new key counts as
    // two creates and two inserts.
    Node keyed_list(std::vector<std::string> const& keys)
    {
        Element list("ul");
        for (auto const& key : keys)
            list.child(Element("li").key(key).child(Node::text(key)).build());
        return list.build();
    }

    // Checks the cost of an update besides its result. Rebuilding the list or moving every item
    // would give the same html, so the numbers of inserts, creates and removes are part of each
    // case.
    TEST(RuntimeKeyedChildren, ReorderWithTheFewestMoves)
    {
        struct Case {
            std::string_view name;
            std::vector<std::string> before;
            std::vector<std::string> after;
            std::size_t inserts;
            std::size_t creates;
            std::size_t removes;
        };
        // The moves needed are the kept items minus the longest run of them, gaps allowed, that is
        // already in order. Reversing a, b, c, d keeps one in place and moves 3. From a, b, c, d
        // to d, a, c, item b is removed, a and c are in order, and d alone moves. A removed item
        // counts once, because its text leaves with it.
        Case const cases[] = {
            { "last to front", { "a", "b", "c", "d", "e" }, { "e", "a", "b", "c", "d" }, 1, 0, 0 },
            { "first to back", { "a", "b", "c", "d", "e" }, { "b", "c", "d", "e", "a" }, 1, 0, 0 },
            { "swap two", { "a", "b", "c", "d" }, { "a", "c", "b", "d" }, 1, 0, 0 },
            { "reverse", { "a", "b", "c", "d" }, { "d", "c", "b", "a" }, 3, 0, 0 },
            { "insert in the middle", { "a", "c" }, { "a", "b", "c" }, 2, 2, 0 }, // the text goes into the new item
            { "remove and move", { "a", "b", "c", "d" }, { "d", "a", "c" }, 1, 0, 1 },
            { "replace one between kept ends", { "a", "b", "c", "d", "e" }, { "a", "b", "x", "d", "e" }, 2, 2, 1 },
            { "swap between kept ends", { "a", "b", "c", "d", "e", "f" }, { "a", "b", "d", "c", "e", "f" }, 1, 0, 0 },
            { "append", { "a", "b" }, { "a", "b", "c", "d" }, 4, 4, 0 },
            { "prepend", { "c", "d" }, { "a", "b", "c", "d" }, 4, 4, 0 },
            { "remove from both ends", { "a", "b", "c", "d" }, { "b", "c" }, 0, 0, 2 },
            { "everything new", { "a", "b" }, { "x", "y" }, 4, 4, 2 },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            Signal<Node> shown(keyed_list(c.before));
            TestPage page(component(Show, ShowProps { .shown = shown }));
            // Node ids, not addresses: a removed node's memory may hold a new node.
            std::vector<std::uint64_t> items_before;
            for (auto const* item : page.page().query_all("li"))
                items_before.push_back(item->id);

            shown.set(keyed_list(c.after));
            page.settle();
            auto const& operations = page.page().last_batch_operations();
            EXPECT_EQ(count_of(operations, "insert"), c.inserts);
            // Elements and texts are made by different operations, so both are added up: one new
            // li with its text counts as 1 + 1 = 2.
            EXPECT_EQ(count_of(operations, "create") + count_of(operations, "text"), c.creates);
            EXPECT_EQ(count_of(operations, "remove"), c.removes);

            std::string expected = "<ul>";
            for (auto const& key : c.after)
                expected += "<li>" + key + "</li>";
            expected += "</ul>";
            EXPECT_EQ(page.page().html(), expected);
            // Kept items are the same page nodes, moved rather than rebuilt.
            for (auto* item : page.page().query_all("li")) {
                auto text = item->text_content();
                bool was_there = std::find(c.before.begin(), c.before.end(), text) != c.before.end();
                bool same_node = std::find(items_before.begin(), items_before.end(), item->id) != items_before.end();
                // Checks both directions at once. A kept key must have an id from before, and a
                // new key must not, so reusing an old item's element under a different key fails
                // as well.
                EXPECT_EQ(was_there, same_node) << text;
            }
            EXPECT_TRUE(page.page().errors().empty());
        }
    }

    // Covers combinations nobody wrote down: 300 edits in a row on the same page, so an error in
    // the runtime's own record of the list has later rounds in which to surface. The generator has
    // a fixed seed, which makes a failure repeatable with the same standard library.
    TEST(RuntimeKeyedChildren, RandomEditsAlwaysLeaveThePageInTheListsOrder)
    {
        // Keys from a small alphabet, so that edits keep common starts and ends, and duplicates happen too.
        std::mt19937 random(20261217);
        // Gives 0 to 9 one-letter keys from a to h. An empty list is included, and a list of nine
        // must repeat a key, as there are only eight letters. The generator is captured by
        // reference so that its state moves on between calls.
        auto random_list = [&] {
            std::vector<std::string> keys;
            auto length = std::uniform_int_distribution<int>(0, 9)(random);
            for (int i = 0; i < length; ++i)
                keys.emplace_back(1, static_cast<char>('a' + std::uniform_int_distribution<int>(0, 7)(random)));
            return keys;
        };
        Signal<Node> shown(keyed_list(random_list()));
        TestPage page(component(Show, ShowProps { .shown = shown }));
        for (int round = 0; round < 300; ++round) {
            auto keys = random_list();
            shown.set(keyed_list(keys));
            page.settle();
            std::string expected = "<ul>";
            for (auto const& key : keys)
                expected += "<li>" + key + "</li>";
            expected += "</ul>";
            // An assertion ends the test at the first wrong round. Later rounds build on a page
            // that is already wrong and would only bury the useful message.
            ASSERT_EQ(page.page().html(), expected) << "round " << round;
            // The streamed part is evaluated only if the assertion fails, so front() is never
            // called on an empty list of errors.
            ASSERT_TRUE(page.page().errors().empty()) << page.page().errors().front();
        }
    }

    // A long list of rows of N nested cells each, the first row the largest: a list that makes room for its rows
    // from its first one sizes its id tables from it.
    Node nested_rows(std::vector<int> const& depths)
    {
        Element list("ol");
        for (std::size_t row = 0; row < depths.size(); ++row) {
            // Starts as the row's number and is wrapped once per level. A depth of 2 in row 7
            // gives a span in a span around "7", and a depth of 0 leaves the bare text, so rows
            // differ in how many nodes they need.
            Node cell = Node::text(std::to_string(row));
            for (int level = 0; level < depths[row]; ++level)
                cell = Element("span").child(cell).build();
            // The key is the row's position, so lists of different lengths share their first rows.
            // Those are changed in place, and only the surplus is removed or created.
            list.child(Element("li").key(std::to_string(row)).child(cell).build());
        }
        return list.build();
    }

    // Writes the expected html from the same depths without using the runtime. It has to follow
    // nested_rows step by step: depths 0 and 1 give a bare "0" in the first li and "1" inside one
    // span in the second.
    std::string nested_rows_html(std::vector<int> const& depths)
    {
        std::string html = "<ol>";
        for (std::size_t row = 0; row < depths.size(); ++row) {
            std::string cell = std::to_string(row);
            for (int level = 0; level < depths[row]; ++level)
                cell = "<span>" + cell + "</span>";
            html += "<li>" + cell + "</li>";
        }
        return html + "</ol>";
    }

    // The first row is smaller than the others (0), a little larger (3) or much larger (40), while
    // the rest have depth 2. An estimate of the list's size taken from the first row is therefore
    // too low in one pass and far too high in another, and the page must be right in all of them.
    TEST(RuntimeKeyedChildren, LongListsOfRowsOfAnySizeMountAndChangeWhole)
    {
        for (int first : { 0, 3, 40 }) {
            SCOPED_TRACE(first);
            std::vector<int> depths(300, 2);
            depths[0] = first;
            Signal<Node> shown(nested_rows(depths));
            TestPage page(component(Show, ShowProps { .shown = shown }));
            EXPECT_EQ(page.page().html(), nested_rows_html(depths));
            // Every row but a few removed, then the list grown back with rows of other sizes.
            std::vector<int> few { first, 1, 5 };
            // Of 300 rows, 297 go. Rows 0 to 2 stay by key, but row 1 shrinks from two spans to
            // one and row 2 grows from two to five, so removal and changes inside kept rows share
            // one batch.
            shown.set(nested_rows(few));
            page.settle();
            EXPECT_EQ(page.page().html(), nested_rows_html(few));
            std::vector<int> grown(500, 1);
            // The list grows from 3 to 500 rows, past its first length of 300. Room made for the
            // first build is not enough here, and the three kept rows change their depth again.
            shown.set(nested_rows(grown));
            page.settle();
            EXPECT_EQ(page.page().html(), nested_rows_html(grown));
            EXPECT_TRUE(page.page().errors().empty());
        }
    }

    // Rows as components keyed by texts of any length (empty, short, longer than a node's slot), half of them keyed
    // by a copy as `keyed` makes it, each showing its key's length and last letter and a value of its own signal.
    struct ValueRowProps {
        std::string key;
        Signal<int> value;
        bool operator==(ValueRowProps const&) const = default;
    };

    Node ValueRow(Scope&, ValueRowProps const& props)
    {
        auto const& key = props.key;
        // The empty key is handled apart because size() - 1 would wrap around to a huge position
        // and substr would throw. The key "def" gives the label 3f, and the empty key gives just
        // 0.
        auto label = std::to_string(key.size()) + key.substr(key.empty() ? 0 : key.size() - 1);
        return Element("li").child(Node::text(label + "=" + std::to_string(props.value.read()))).build();
    }

    struct ValueListProps {
        Signal<std::vector<std::string>> keys;
        std::vector<std::pair<std::string, Signal<int>>> values;
        bool operator==(ValueListProps const&) const = default;
    };

    // The key has to be among props.values, as the search result is dereferenced without a test
    // for the end. ValueList keeps to this because the test draws its keys from the same pool that
    // filled the values.
    Signal<int> value_of(ValueListProps const& props, std::string const& key)
    {
        return std::find_if(props.values.begin(), props.values.end(), [&](auto const& each) {
            return each.first == key;
        })->second;
    }

    Node ValueList(Scope&, ValueListProps const& props)
    {
        Element list("ul");
        for (auto const& key : props.keys.read()) {
            ValueRowProps row { .key = key, .value = value_of(props, key) };
            // Keys of even length are handed to component, those of odd length are attached
            // afterwards with keyed. The two ways of giving a key have to be equivalent, and a row
            // keeps its way from round to round since its length does not change.
            list.child(key.size() % 2 == 0 ? component(ValueRow, row, key) : component(ValueRow, row).keyed(key));
        }
        return list.build();
    }

    // Rows moved, replaced and removed, some of them in the flush that writes the values they show: the page holds
    // the list as it is at every round, and a row that stays is the same element of the page, moved rather than made
    // again.
    TEST(RuntimeKeyedChildren, RowsMadeByRendersMoveComeAndGoInTheListsOrder)
    {
        // Chosen so that careless key comparisons mix rows up: the empty key, two keys of 701
        // characters that differ in the last one only, and "stuvwxy", which is the whole of
        // "stuvwxyz" but for its final letter.
        std::vector<std::string> pool { "", "a", "bc", "def", std::string(40, 'g') + "h", std::string(700, 'i') + "j",
            std::string(700, 'i') + "k", "m", "no", "pqr", "stuvwxy", "stuvwxyz" };
        ValueListProps props { .keys = Signal<std::vector<std::string>>({}), .values = {} };
        for (std::size_t i = 0; i < pool.size(); ++i)
            props.values.emplace_back(pool[i], Signal<int>(static_cast<int>(i)));
        TestPage page(component(ValueList, props));
        std::mt19937 random(20261219);
        // Remembers which page node showed each key in the previous round. It is replaced after
        // every round, so a key that was away for a round counts as new when it returns.
        std::map<std::string, FakeNode*> shown;
        for (int round = 0; round < 200; ++round) {
            auto keys = pool;
            std::shuffle(keys.begin(), keys.end(), random);
            // Shuffling and then cutting to 0 to 12 entries gives a random subset in random order.
            // The keys stay distinct, which lets the checks below pair keys[i] with the i-th li.
            keys.resize(std::uniform_int_distribution<std::size_t>(0, keys.size())(random));
            props.keys.set(keys);
            for (auto& [key, value] : props.values) {
                // About one value in four grows by 100, including those of rows that are absent or
                // that leave in this very flush. A write to a leaving row's signal must neither
                // bring the row back nor cause an error.
                if (std::uniform_int_distribution<int>(0, 3)(random) == 0)
                    value.set(value.peek() + 100);
            }
            page.settle();
            std::string expected = "<ul>";
            for (auto const& key : keys)
                expected += "<li>" + std::to_string(key.size()) + key.substr(key.empty() ? 0 : key.size() - 1) + "="
                    + std::to_string(value_of(props, key).peek()) + "</li>";
            expected += "</ul>";
            ASSERT_EQ(page.page().html(), expected) << "round " << round;
            ASSERT_TRUE(page.page().errors().empty()) << page.page().errors().front();
            auto const rows = page.page().query_all("li");
            std::map<std::string, FakeNode*> now;
            for (std::size_t i = 0; i < keys.size(); ++i) {
                now[keys[i]] = rows[i];
                if (auto kept = shown.find(keys[i]); kept != shown.end()) {
                    // Comparing addresses works here because only keys shown in both rounds are
                    // looked at: a kept node is still alive, so its address cannot have been
                    // handed to another.
                    ASSERT_EQ(kept->second, rows[i]) << "round " << round << ", key of " << keys[i].size();
                }
            }
            shown = std::move(now);
        }
    }

    // Keyed rows, some of them fragments of several nodes each: `{"x", "y"}` for a fragment row.
    Node mixed_rows(std::vector<std::vector<std::string>> const& rows)
    {
        Element list("ul");
        for (auto const& row : rows) {
            // A row of one string is a plain li that uses it as key and text. In longer rows the
            // first string is the key only and is never shown: f, x, y gives the items x and y
            // under the key f. A row must hold at least one string.
            if (row.size() == 1) {
                list.child(Element("li").key(row[0]).child(Node::text(row[0])).build());
                continue;
            }
            std::vector<Node> items;
            for (std::size_t i = 1; i < row.size(); ++i)
                items.push_back(Element("li").child(Node::text(row[i])).build());
            list.child(Node::fragment(std::move(items)).keyed(row[0]));
        }
        return list.build();
    }

    // Mirrors mixed_rows. The loop starts at 0 for a one-string row, whose key is also its text,
    // and at 1 for a fragment row, so that the key is left out of the expected html.
    std::string mixed_rows_html(std::vector<std::vector<std::string>> const& rows)
    {
        std::string html = "<ul>";
        for (auto const& row : rows) {
            for (std::size_t i = row.size() == 1 ? 0 : 1; i < row.size(); ++i)
                html += "<li>" + row[i] + "</li>";
        }
        return html + "</ul>";
    }

    // A fragment row that gains or loses nodes while rows around it move puts its new nodes beside its own, wherever
    // it stands in the list and whether or not it moves itself.
    TEST(RuntimeKeyedChildren, AFragmentRowThatGrowsAmongMovingRowsKeepsItsNodesTogether)
    {
        using Rows = std::vector<std::vector<std::string>>;
        struct Case {
            char const* name;
            Rows before;
            Rows after;
        };
        // In the first case c moves to the front while f stays and gains y, so y must be put
        // before b and not where c used to be. In the third the fragment stands in front and ends
        // up last, so its new node has to follow it to the end.
        Case const cases[] = {
            { "grows and stays while a row moves to the front", { { "a" }, { "f", "x" }, { "b" }, { "c" } },
                { { "c" }, { "a" }, { "f", "x", "y" }, { "b" } } },
            { "grows at the end while a row moves", { { "a" }, { "b" }, { "f", "x" } },
                { { "b" }, { "a" }, { "f", "x", "y", "z" } } },
            { "grows and moves", { { "f", "x" }, { "a" }, { "b" } }, { { "a" }, { "b" }, { "f", "x", "y" } } },
            { "shrinks and stays", { { "a" }, { "f", "x", "y", "z" }, { "b" }, { "c" } },
                { { "c" }, { "a" }, { "f", "z" }, { "b" } } },
            { "grows with nothing else changed", { { "a" }, { "f", "x" }, { "b" } },
                { { "a" }, { "f", "x", "y" }, { "b" } } },
        };
        for (auto const& each : cases) {
            SCOPED_TRACE(each.name);
            Signal<Node> shown(mixed_rows(each.before));
            TestPage page(component(Show, ShowProps { .shown = shown }));
            ASSERT_EQ(page.page().html(), mixed_rows_html(each.before));
            shown.set(mixed_rows(each.after));
            page.settle();
            EXPECT_EQ(page.page().html(), mixed_rows_html(each.after));
            EXPECT_TRUE(page.page().errors().empty());
        }
    }

    // The second list is a different node with the same content. The batch count staying the same
    // shows that an update without differences sends no message at all, not even an empty one.
    TEST(RuntimeKeyedChildren, AnUnchangedListSendsNothing)
    {
        Signal<Node> shown(keyed_list({ "a", "b", "c" }));
        TestPage page(component(Show, ShowProps { .shown = shown }));
        auto batches = page.page().batch_count();
        shown.set(keyed_list({ "a", "b", "c" }));
        page.settle();
        EXPECT_EQ(page.page().batch_count(), batches);
        // One render for the first build and one for the set. Without this check the test would
        // also pass if the second render had never run and nothing had been compared.
        EXPECT_EQ(page.runtime().statistics().renders, 2U);
    }

    // Each keyed item is a fragment of a text and a br, and the items sit in another fragment
    // between two brackets. Moving c must take its br along, and everything has to stay inside the
    // brackets, which have no element of their own to hold it.
    TEST(RuntimeKeyedChildren, KeyedComponentsInsideAFragmentMoveAllTheirNodes)
    {
        auto make = [](std::vector<std::string> const& keys) {
            std::vector<Node> items;
            for (auto const& key : keys)
                items.push_back(Node::fragment({ Node::text(key), Element("br").build() }).keyed(key));
            return Element("div")
                .child(Node::text("["))
                .child(Node::fragment(std::move(items)))
                .child(Node::text("]"))
                .build();
        };
        Signal<Node> shown(make({ "a", "b", "c" }));
        TestPage page(component(Show, ShowProps { .shown = shown }));
        shown.set(make({ "c", "a", "b", "d" }));
        EXPECT_EQ(page.render_to_html(), "<div>[c<br>a<br>b<br>d<br>]</div>");
        shown.set(make({}));
        EXPECT_EQ(page.render_to_html(), "<div>[]</div>");
        // The inner fragment was emptied just before, so there is no item left to insert next to.
        // The new nodes still have to land before the closing bracket.
        shown.set(make({ "b", "a" }));
        EXPECT_EQ(page.render_to_html(), "<div>[b<br>a<br>]</div>");
        EXPECT_TRUE(page.page().errors().empty());
    }

    // A child whose props record counts its renders and has a memoize of its own (handlers by identity).
    struct CounterProps {
        std::string label;
        std::optional<Handler<int>> on_click;
        int* renders = nullptr;

        static bool memoize(CounterProps& stored, CounterProps const& fresh)
        {
            // Equality is worked out before repoint_handler is given the stored handler, so the
            // answer concerns the handler from the previous render. The repointing happens
            // whatever the answer is, while the label is copied only on a difference. Returning
            // true means that the child need not render again; `renders` takes no part in the
            // comparison.
            bool equal = stored.label == fresh.label && stored.on_click == fresh.on_click;
            repoint_handler(stored.on_click, fresh.on_click);
            if (!equal)
                stored.label = fresh.label;
            return equal;
        }
    };

    Node Counter(Scope&, CounterProps const& props)
    {
        // Counted through a pointer to the test's own variable, since writing a signal here would
        // itself be a change made during a render.
        ++*props.renders;
        auto handler = props.on_click;
        return Element("button")
            .on(EventType::Click,
                [handler](Event&) {
                    // The handler is optional. Without one the button still listens, and a click
                    // does nothing.
                    if (handler)
                        (*handler)(1);
                })
            .child(Node::text(props.label))
            .build();
    }

    struct ParentProps {
        Signal<std::string> label;
        Signal<int> tick;
        Signal<std::vector<int>> clicks;
        bool with_handler = false;
        int* child_renders = nullptr;
        bool operator==(ParentProps const&) const = default;
    };

    Node Parent(Scope&, ParentProps const& props)
    {
        // Read even if no handler is wanted, so that a new tick makes the parent render in both
        // tests. In the first of them nothing handed to the child depends on it.
        auto tick = props.tick.read();
        std::optional<Handler<int>> handler;
        if (props.with_handler) {
            auto clicks = props.clicks;
            // Made anew at every render, capturing that render's tick.
            handler = Handler<int>([clicks, tick](int) { clicks.update([&](auto& list) { list.push_back(tick); }); });
        }
        return Element("div")
            .child(component(Counter,
                CounterProps { .label = props.label.read(), .on_click = handler, .renders = props.child_renders }))
            .build();
    }

    // Separates a parent's render from its child's. A new tick renders the parent, but the child's
    // label and its missing handler are equal, so its count stays at 1 and no second batch is
    // sent. A new label then raises the count to 2.
    TEST(RuntimeComponents, MemoizeDecidesWhetherAChildRendersAgain)
    {
        int child_renders = 0;
        Signal<std::string> label("one");
        Signal<int> tick(0);
        Signal<std::vector<int>> clicks({});
        TestPage page(component(Parent,
            ParentProps { .label = label,
                .tick = tick,
                .clicks = clicks,
                .with_handler = false,
                .child_renders = &child_renders }));
        EXPECT_EQ(child_renders, 1);

        tick.set(1); // the parent renders again with equal props for the child
        page.settle();
        EXPECT_EQ(child_renders, 1);
        EXPECT_EQ(page.page().batch_count(), 1U);

        label.set("two");
        EXPECT_EQ(page.render_to_html(), "<div><button>two</button></div>");
        EXPECT_EQ(child_renders, 2);
    }

    // The parent makes a new handler at each render, and handlers compare by identity, so the
    // child renders again although its label is the same. The click must then record 7, the tick
    // of the newest render; a child holding on to the first handler would record 0.
    TEST(RuntimeComponents, AFreshHandlerRendersTheChildAndReachesTheNewestFunction)
    {
        int child_renders = 0;
        Signal<std::string> label("one");
        Signal<int> tick(0);
        Signal<std::vector<int>> clicks({});
        TestPage page(component(Parent,
            ParentProps { .label = label,
                .tick = tick,
                .clicks = clicks,
                .with_handler = true,
                .child_renders = &child_renders }));

        tick.set(7);
        page.settle();
        EXPECT_EQ(child_renders, 2);
        page.page().click(*page.query("button"));
        page.settle();
        EXPECT_EQ(clicks.peek(), std::vector<int> { 7 });
    }

    Node Failing(Scope&)
    {
        return Node::failure("fail to translate: missing key");
    }

    // A render that fails must not take its neighbours down: the texts on both sides appear as
    // usual.
    TEST(RuntimeComponents, AFailedRenderLeavesAnEmptyPlaceholder)
    {
        TestPage page(
            Element("p").child(Node::text("before")).child(component(Failing)).child(Node::text("after")).build());
        EXPECT_EQ(page.render_to_html(), "<p>beforeafter</p>");
        // Two texts plus one node for the failed component. It is invisible in the html, which is
        // why the children are counted, and it marks where the component belongs.
        EXPECT_EQ(page.query("p")->children.size(), 3U);
    }

    // Contexts are looked up by type, so this type itself is the key under which the providers
    // below offer a name.
    struct Theme {
        std::string name;
    };

    Node ThemeReader(Scope& scope)
    {
        return Node::text(scope.use_context<Theme>().name + ";");
    }

    Node InnerProvider(Scope& scope)
    {
        scope.use_context_provider([] { return Theme { "inner" }; });
        return component(ThemeReader);
    }

    // Provides "outer" and shows two children: a reader directly below, and a provider that puts
    // "inner" around its own reader. The expected text outer;inner; shows that the inner value
    // reaches only its own subtree and that the nearest provider wins.
    Node OuterProvider(Scope& scope)
    {
        scope.use_context_provider([] { return Theme { "outer" }; });
        // No component provides an int. The try form answers that with null, and the theme
        // provided a line earlier must not be found under another type.
        EXPECT_EQ(scope.try_use_context<int>(), nullptr);
        return Element("div").child(component(ThemeReader)).child(component(InnerProvider)).build();
    }

    TEST(RuntimeComponents, ContextsComeFromTheNearestProvidingAncestor)
    {
        TestPage page(component(OuterProvider));
        EXPECT_EQ(page.render_to_html(), "<div>outer;inner;</div>");
    }

    // Shows "none" when no theme is in reach, so a component attached to the wrong place gives
    // readable wrong html.
    Node ThemeName(Scope& scope)
    {
        auto const* theme = scope.try_use_context<Theme>();
        return Node::text((theme ? theme->name : std::string("none")) + ";");
    }

    struct ShelfProps {
        Signal<std::vector<Node>> items;
        bool operator==(ShelfProps const&) const = default;
    };

    // The nodes come from the test through a signal, not from this function. They still have to be
    // treated as its own children, because it is the instance that renders them, and so see the
    // shelf theme.
    Node Shelf(Scope& scope, ShelfProps const& props)
    {
        scope.use_context_provider([] { return Theme { "shelf" }; });
        return Element("div").children(props.items.read()).build();
    }

    // Acts as a tell-tale: a component attached one level too high would find this theme and print
    // outer; instead of shelf;.
    Node ShelfInOuter(Scope& scope, ShelfProps const& props)
    {
        scope.use_context_provider([] { return Theme { "outer" }; });
        return component(Shelf, props);
    }

    // Components that a later render mounts (in place of another kind of node, appended by position, inserted by
    // key, inside an element or a fragment) belong to the instance that rendered them, as a first build's do.
    TEST(RuntimeComponents, ComponentsMountedByALaterRenderBelongToTheInstanceThatRenderedThem)
    {
        struct Step {
            std::vector<Node> items;
            char const* html;
        };
        // The steps build on each other on one page. A text gives way to a component, then an
        // element and a fragment with components are appended by position, then everything is
        // replaced by a component with the key a, and finally two keyed nodes are inserted in
        // front of it. Their order decides which way of mounting is tested.
        std::vector<Step> const steps = {
            { { Node::text("x") }, "<div>x</div>" },
            { { component(ThemeName) }, "<div>shelf;</div>" },
            { { component(ThemeName), Element("p").child(component(ThemeName)).build(),
                  Node::fragment({ component(ThemeName) }) },
                "<div>shelf;<p>shelf;</p>shelf;</div>" },
            { { component(ThemeName, "a") }, "<div>shelf;</div>" },
            { { component(ThemeName, "b"), Element("p").key("c").child(component(ThemeName)).build(),
                  component(ThemeName, "a") },
                "<div>shelf;<p>shelf;</p>shelf;</div>" },
        };
        // Starts with the first step's items, so step 0 checks the first build and the steps after
        // it check updates.
        Signal<std::vector<Node>> items(steps.front().items);
        TestPage page(component(ShelfInOuter, ShelfProps { items }));
        for (std::size_t index = 0; index < steps.size(); ++index) {
            SCOPED_TRACE(index);
            items.set(steps[index].items);
            EXPECT_EQ(page.render_to_html(), steps[index].html);
        }
        EXPECT_TRUE(page.page().errors().empty());
    }

    struct BubbleProps {
        Signal<std::vector<std::string>> log;
        bool stop = false;
        bool operator==(BubbleProps const&) const = default;
    };

    // The structure is a div with the id outer, a button in a component of its own, and a span
    // without listeners inside the button. A click on the span therefore has to cross a component
    // boundary on its way to the outer listener.
    Node Bubbling(Scope&, BubbleProps const& props)
    {
        auto log = props.log;
        auto record = [log](std::string entry) { log.update([&](auto& list) { list.push_back(std::move(entry)); }); };
        bool stop = props.stop;
        return Element("div")
            .attribute("id", std::string("outer"))
            .on(EventType::Click, [record](Event&) { record("outer"); })
            .on(EventType::MouseEnter, [record](Event&) { record("outer enter"); })
            .child(component(
                +[](Scope&, BubbleProps const& inner) {
                    // The unary plus turns the lambda into a plain function pointer, which is
                    // possible only without captures. The log and the stop flag therefore come in
                    // through the props.
                    auto log = inner.log;
                    bool stop = inner.stop;
                    return Element("button")
                        .on(EventType::Click,
                            [log, stop](Event& event) {
                                log.update([](auto& list) { list.push_back("button"); });
                                if (stop)
                                    event.stop_propagation();
                            })
                        .on(EventType::Click,
                            [log](Event&) { log.update([](auto& list) { list.push_back("button 2"); }); })
                        .child(Element("span").build())
                        .build();
                },
                BubbleProps { .log = props.log, .stop = stop }))
            .build();
    }

    // Fires at the span, so the click starts at an element nobody listens on. The second case
    // shows how far a stop goes: the button's other click listener still runs, giving button 2,
    // and only the ancestors are cut off.
    TEST(RuntimeEvents, BubbleThroughAncestorsUntilAListenerStopsThem)
    {
        struct Case {
            bool stop;
            std::vector<std::string> expected;
        };
        Case const cases[] = {
            { false, { "button", "button 2", "outer" } },
            { true, { "button", "button 2" } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.stop);
            Signal<std::vector<std::string>> log({});
            TestPage page(component(Bubbling, BubbleProps { .log = log, .stop = c.stop }));
            page.page().click(*page.query("span"));
            page.settle();
            EXPECT_EQ(log.peek(), c.expected);
        }
    }

    // The first event goes to the span, which has no listener, and must not climb to the div as a
    // click would. The second is aimed at the div itself. One entry in the log instead of two
    // proves the difference.
    TEST(RuntimeEvents, MouseEnterStaysOnItsTarget)
    {
        Signal<std::vector<std::string>> log({});
        TestPage page(component(Bubbling, BubbleProps { .log = log, .stop = false }));
        page.page().fire(*page.query("span"), "mouseenter");
        page.page().mouse_enter(*page.query("#outer"));
        page.settle();
        EXPECT_EQ(log.peek(), std::vector<std::string> { "outer enter" });
    }

    TEST(RuntimeEvents, EventsForUnknownElementsOrEventsAreDropped)
    {
        Signal<std::vector<std::string>> log({});
        Signal<Node> shown(component(Bubbling, BubbleProps { .log = log, .stop = false }));
        TestPage page(component(Show, ShowProps { .shown = shown }));
        // Taken while the button exists. After the swap the node is gone, and only the number
        // remains to build a late message from.
        auto button_id = page.query("button")->id;
        shown.set(Element("p").build());
        page.settle();

        auto dropped = page.runtime().statistics().dropped_events;
        std::string const messages[] = {
            R"({"type":"event","name":"click","id":)" + std::to_string(button_id) + R"(,"data":{}})",
            R"({"type":"event","name":"click","id":987654,"data":{}})",
            R"({"type":"event","name":"mounted","id":1,"data":{}})",
            R"({"type":"event","name":"paste","id":1,"data":{}})",
            R"({"type":"event","name":"click","id":-4})",
            R"(not json)",
        };
        for (auto const& message : messages)
            page.runtime().receive(message);
        // Each of the six messages adds exactly one to the counter: an id that has been removed,
        // one never given out, event names sent for id 1, a negative id and a text that is not
        // JSON. Comparing with the count taken before keeps the check free of anything dropped
        // earlier.
        EXPECT_EQ(page.runtime().statistics().dropped_events, dropped + std::size(messages));
        EXPECT_TRUE(log.peek().empty());
    }

    struct EventLogProps {
        Signal<std::vector<std::string>> log;
        bool operator==(EventLogProps const&) const = default;
    };

    // Writes what each kind of event carried.
    Node EventLog(Scope&, EventLogProps const& props)
    {
        auto log = props.log;
        auto record = [log](std::string entry) { log.update([&](auto& list) { list.push_back(std::move(entry)); }); };
        // Reports ctrl and shift only. A modifier outside these two would not show in the log.
        auto flags = [](Modifiers const& modifiers) {
            return std::string(modifiers.ctrl ? "ctrl " : "") + (modifiers.shift ? "shift " : "");
        };
        return Element("textarea")
            .on(EventType::DoubleClick, [record](Event&) { record("dblclick"); })
            .on(EventType::KeyDown,
                [record, flags](
                    Event& event) { record("keydown " + flags(event.keyboard().modifiers) + event.keyboard().key); })
            .on(EventType::Wheel,
                [record](Event& event) { record("wheel " + std::to_string(int(event.wheel().delta_y))); })
            .on(EventType::CompositionStart, [record](Event&) { record("compositionstart"); })
            .on(EventType::CompositionEnd,
                [record](Event& event) { record("compositionend " + event.composition().data); })
            .on(EventType::MouseLeave, [record](Event&) { record("mouseleave"); })
            .on(EventType::Change, [record](Event& event) { record("change " + event.value()); })
            .build();
    }

    // Sends one event of each kind listened to and compares the log as a whole, so the order of
    // arrival is checked along with the data. Nothing may be counted as dropped, which also shows
    // that the click without a listener never left the page.
    TEST(RuntimeEvents, EachKindCarriesItsData)
    {
        Signal<std::vector<std::string>> log({});
        TestPage page(component(EventLog, EventLogProps { .log = log }));
        auto& fake = page.page();
        auto* area = page.query("textarea");
        ASSERT_NE(area, nullptr);
        fake.double_click(*area);
        fake.key_down(*area, "Enter", Modifiers { false, true, false, true });
        fake.wheel(*area, -120);
        fake.composition_start(*area);
        fake.composition_end(*area, "\xE6\x97\xA5");
        fake.mouse_leave(*area);
        fake.change(*area, "text");
        EXPECT_FALSE(fake.click(*area)); // nobody listens: the page sends nothing
        page.settle();
        EXPECT_EQ(log.peek(),
            (std::vector<std::string> { "dblclick", "keydown ctrl shift Enter", "wheel -120", "compositionstart",
                "compositionend \xE6\x97\xA5", "mouseleave", "change text" }));
        EXPECT_EQ(page.runtime().statistics().dropped_events, 0U);
    }

    // Where a list stands in its view: the report reaches the element that listens, not its ancestors, with its
    // numbers, the keys of the first and the last item around the view and the items' heights; malformed entries
    // of the heights are skipped, the rest kept in order.
    TEST(RuntimeEvents, AViewReportReachesItsListenerAloneWithItsItems)
    {
        Signal<std::vector<std::string>> log({});
        auto record = [log](std::string entry) { log.update([&](auto& list) { list.push_back(std::move(entry)); }); };
        // Flattens a report into one line for comparison. The numbers are cut to whole ones, so a
        // height of 250.5 appears as 250.
        auto describe = [](ViewData const& view) {
            std::string text = std::to_string(int(view.scroll_top)) + " " + std::to_string(int(view.view_height)) + " "
                + std::to_string(int(view.scroll_height)) + " " + view.first + ".." + view.last;
            for (auto const& [key, height] : view.sizes)
                text += " " + key + "=" + std::to_string(int(height));
            return text + " top " + view.top_key + "+" + std::to_string(int(view.top_offset));
        };
        TestPage page(Element("div")
                          .attribute("class", "outer")
                          .on(EventType::Viewport, [record](Event&) { record("outer"); })
                          .child(Element("div")
                                     .attribute("class", "list")
                                     .on(EventType::Viewport,
                                         [record, describe](Event& event) { record(describe(event.view())); })
                                     .build())
                          .build());
        auto* list = page.query("div.list");
        ASSERT_NE(list, nullptr);
        // Of the six entries in sizes three are well formed. One lacks a height, one has a number
        // as its key and one is a bare string; leaving these out gives a=100 b=250 c=60 in the
        // order sent.
        page.page().fire(*list, "viewport",
            R"({"top":1200,"height":800,"scroll_height":9000,"first":"a","last":"c",)"
            R"("sizes":[["a",100],["b"],[3,40],"c",["b",250.5],["c",60]],"top_key":"b","top_offset":35})");
        // Fields that are missing fall back to zero or to empty text, so a sparse report still
        // reaches the listener and is not counted as dropped.
        page.page().fire(*list, "viewport", R"({"top":0})");
        page.settle();
        EXPECT_EQ(log.peek(),
            (std::vector<std::string> { "1200 800 9000 a..c a=100 b=250 c=60 top b+35", "0 0 0 .. top +0" }));
        EXPECT_EQ(page.runtime().statistics().dropped_events, 0U);
    }

    struct MenuState {
        double x = 0;
        double y = 0;
        bool operator==(MenuState const&) const = default;
    };

    struct MenuProps {
        Signal<MenuState> menu;
        bool operator==(MenuProps const&) const = default;
    };

    Node Menu(Scope&, MenuProps const& props)
    {
        auto menu = props.menu;
        return Element("div")
            .on(
                EventType::ContextMenu,
                [menu](Event& event) {
                    menu.set(MenuState { event.mouse().page_x, event.mouse().page_y });
                },
                PreventDefault::Yes)
            .child(Element("a").on(EventType::Click, [](Event&) {}).build())
            .build();
    }

    // Both calls answer before settle has let the handlers run. The page can do so because the
    // wish to prevent came with the listener at render time. The context menu climbs from the link
    // to the div, which prevents it; the link's click is listened to but not prevented.
    TEST(RuntimeEvents, PreventDefaultIsDeclaredAtRenderAndCoordinatesArrive)
    {
        Signal<MenuState> menu({});
        TestPage page(component(Menu, MenuProps { .menu = menu }));
        EXPECT_TRUE(page.page().context_menu(*page.query("a"), 120.5, 48));
        EXPECT_FALSE(page.page().click(*page.query("a")));
        page.settle();
        EXPECT_EQ(menu.peek(), (MenuState { 120.5, 48 }));
    }

    struct FormProps {
        Signal<FormValues> submitted;
        Signal<std::string> checkbox;
        bool operator==(FormProps const&) const = default;
    };

    // Two checkboxes share the name flags: x starts unchecked and y checked. The select marks its
    // second option with a volatile value. Together with the text field this covers a typed value,
    // a repeated name and a choice among options.
    Node Form(Scope&, FormProps const& props)
    {
        auto submitted = props.submitted;
        auto checkbox = props.checkbox;
        return Element("form")
            .on(
                EventType::Submit, [submitted](Event& event) { submitted.set(event.form_values()); },
                PreventDefault::Yes)
            .child(
                Element("input").attribute("name", std::string("title")).attribute("value", std::string("A")).build())
            .child(Element("input")
                       .attribute("type", std::string("checkbox"))
                       .attribute("name", std::string("flags"))
                       .attribute("value", std::string("x"))
                       .on(EventType::Change, [checkbox](Event& event) { checkbox.set(event.value()); })
                       .build())
            .child(Element("input")
                       .attribute("type", std::string("checkbox"))
                       .attribute("name", std::string("flags"))
                       .attribute("value", std::string("y"))
                       .attribute("checked", true)
                       .build())
            .child(Element("select")
                       .attribute("name", std::string("model"))
                       .child(Element("option").attribute("value", std::string("null")).child(Node::text("-")).build())
                       .child(Element("option")
                                  .attribute("value", std::string("m2"))
                                  .attribute("selected", true, Volatile::Yes)
                                  .child(Node::text("M2"))
                                  .build())
                       .build())
            .build();
    }

    // A checkbox's change event carries true or false, while the submitted form lists the value
    // attributes of the checked boxes. The box with the value x thus reports "true" by itself and
    // appears as "x" under flags.
    TEST(RuntimeEvents, SubmitCarriesTheFormValuesAndCheckboxesReportTrueOrFalse)
    {
        Signal<FormValues> submitted({});
        Signal<std::string> checkbox("");
        TestPage page(component(Form, FormProps { .submitted = submitted, .checkbox = checkbox }));
        auto* first_box = page.query("input[value=x]");
        ASSERT_NE(first_box, nullptr);

        // Also checks the box on the page. This is needed for the submit further down, where flags
        // must hold both x and y.
        page.page().change(*first_box, "true");
        page.settle();
        EXPECT_EQ(checkbox.peek(), "true");

        page.page().type_text(*page.query("input[name=title]"), "Typed");
        EXPECT_TRUE(page.page().submit(*page.query("form")));
        page.settle();
        FormValues const expected {
            { "flags", { "x", "y" } },
            { "model", { "m2" } },
            { "title", { "Typed" } },
        };
        EXPECT_EQ(submitted.peek(), expected);

        page.page().change(*first_box, "false");
        page.settle();
        EXPECT_EQ(checkbox.peek(), "false");
    }

    struct StatefulProps {
        Signal<int> shared;
        bool operator==(StatefulProps const&) const = default;
    };

    // The 10 is the start value for the first render only; later renders get the same signal back.
    // The label shows the local and the shared number, so one click turns 10/1 into 11/1.
    Node Stateful(Scope& scope, StatefulProps const& props)
    {
        auto local = scope.use_signal(10);
        auto shared = props.shared;
        return Element("button")
            .on(EventType::Click, [local](Event&) { local.update([](int& value) { ++value; }); })
            .child(Node::text(std::to_string(local.read()) + "/" + std::to_string(shared.read())))
            .build();
    }

    // A load makes the page start from nothing while the runtime lives on. The html must come back
    // with the local count at 11, not 10, and the path given to load becomes the runtime's
    // location.
    TEST(RuntimePage, AReloadGetsAFullBuildAndKeepsTheState)
    {
        Signal<int> shared(1);
        TestPage page(component(Stateful, StatefulProps { .shared = shared }));
        page.page().click(*page.query("button"));
        page.settle();
        auto before = page.render_to_html();
        EXPECT_EQ(before, "<button>11/1</button>");

        page.page().load("/other");
        page.settle();
        EXPECT_EQ(page.page().html(), before);
        EXPECT_EQ(page.runtime().location(), "/other");
        // Looks the button up again, because the load gave the page new nodes. The click proves
        // that the listeners were sent again too, and 12 that they still write the same signal.
        page.page().click(*page.query("button"));
        EXPECT_EQ(page.render_to_html(), "<button>12/1</button>");
        EXPECT_TRUE(page.page().errors().empty());
    }

    struct FocusProps {
        Signal<std::vector<std::string>> answers;
        bool operator==(FocusProps const&) const = default;
    };

    Node AutoFocus(Scope& scope, FocusProps const& props)
    {
        auto answers = props.answers;
        return Element("input")
            .on(EventType::Mounted,
                [&scope, answers](Event& event) {
                    // The coroutine suspends at the focus request, so it runs on after this
                    // listener has returned and the event is gone. It takes the mounted element
                    // and the signal by value for that reason, and nothing from the event itself.
                    scope.spawn([element = event.mounted(), answers]() -> Task<void> {
                        auto answer = co_await element.focus();
                        answers.update([&](auto& list) { list.push_back(answer.ok ? "ok" : answer.error); });
                    });
                })
            .build();
    }

    // Set up by hand instead of with TestPage, since the focus error has to be in place before the
    // page loads: the request is made as soon as the input is mounted. Success is recorded as "ok"
    // and a failure as the page's own error text.
    TEST(RuntimePage, MountedElementsAnswerFocusRequests)
    {
        for (std::string error : { "", "not focusable" }) {
            SCOPED_TRACE(error);
            Signal<std::vector<std::string>> answers({});
            ManualLoop loop;
            // The page and the runtime need each other. The empty pointer is declared first so
            // that the page's callback can refer to it, and it is filled once the page exists.
            std::unique_ptr<Runtime> runtime;
            // Messages are posted to the loop and not delivered at once, so the runtime is never
            // entered from inside its own send. The text is copied into the posted function
            // because it has to outlast this call.
            FakePage page([&](std::string message) { loop.post([&, message] { runtime->receive(message); }); });
            page.set_focus_error(error);
            runtime = std::make_unique<Runtime>(loop, page, component(AutoFocus, FocusProps { .answers = answers }));
            page.load();
            loop.run_pending();
            EXPECT_EQ(answers.peek(), std::vector<std::string> { error.empty() ? "ok" : error });
            if (error.empty()) {
                EXPECT_EQ(page.focused(), page.query("input"));
            }
        }
    }

    struct VanishingProps {
        Signal<bool> shown;
        Signal<std::vector<std::string>> answers;
        bool operator==(VanishingProps const&) const = default;
    };

    // Asks for the focus when mounted and removes the element before the request can leave.
    Node Vanishing(Scope& scope, VanishingProps const& props)
    {
        // The signal is read before the early return, so the component depends on it in both
        // states. The empty node takes the input off the page.
        if (!props.shown.read())
            return Node();
        auto shown = props.shown;
        auto answers = props.answers;
        return Element("input")
            .on(EventType::Mounted,
                [&scope, shown, answers](Event& event) {
                    scope.spawn([element = event.mounted(), answers]() -> Task<void> {
                        auto answer = co_await element.focus();
                        answers.update([&](auto& list) { list.push_back(answer.ok ? "ok" : answer.error); });
                    });
                    // Comes after the spawn on purpose: the task already holds the mounted element
                    // when this write causes the render that removes it.
                    shown.set(false);
                })
            .build();
    }

    // A request for a vanished element has to be answered with an error, as a task left waiting
    // would never finish. The page must stay free of errors as well.
    TEST(RuntimePage, AFocusRequestForARemovedElementFails)
    {
        Signal<bool> shown(true);
        Signal<std::vector<std::string>> answers({});
        TestPage page(component(Vanishing, VanishingProps { .shown = shown, .answers = answers }));
        EXPECT_EQ(page.render_to_html(), "");
        EXPECT_EQ(answers.peek(), std::vector<std::string> { "the element is no longer in the page" });
        EXPECT_TRUE(page.page().errors().empty());
    }

    struct ForwardProps {
        Handler<Event&> on_click;
        Signal<int> outer_clicks;
        bool operator==(ForwardProps const&) const = default;
    };

    // The handler from the props receives the very event that the runtime is passing along, not a
    // copy. Anything it does to it, such as a stop, therefore holds for the div around the button.
    Node Forwarding(Scope&, ForwardProps const& props)
    {
        auto outer_clicks = props.outer_clicks;
        auto handler = props.on_click;
        return Element("div")
            .on(EventType::Click, [outer_clicks](Event&) { outer_clicks.update([](int& count) { ++count; }); })
            .child(Element("button").on(EventType::Click, [handler](Event& event) { handler(event); }).build())
            .build();
    }

    // Without the stop the div's listener would raise the count to 1. The function that stops the
    // event is written outside the component, so the reference must survive the way through
    // Handler.
    TEST(RuntimeEvents, AHandlerGetsTheEventItselfAndMayStopIt)
    {
        Signal<int> outer_clicks(0);
        Handler<Event&> stop([](Event& event) { event.stop_propagation(); });
        TestPage page(component(Forwarding, ForwardProps { .on_click = stop, .outer_clicks = outer_clicks }));
        page.page().click(*page.query("button"));
        page.settle();
        EXPECT_EQ(outer_clicks.peek(), 0);
    }

    TEST(RuntimePage, EvaluationAnswersComeBackToTheTask)
    {
        TestPage page(Element("div").build());
        // The added exclamation mark makes the answer differ from the script, so the result proves
        // that the script went out and that the page's value came back.
        page.page().set_evaluator([](std::string const& script) { return PageAnswer { true, script + "!", {} }; });
        std::string result;
        // The lambda is a temporary and is gone after this statement, while the coroutine goes on.
        // It therefore captures nothing and takes what it needs as parameters. Both are
        // references, so the runtime and the string must outlive the task.
        auto task = [](Runtime& runtime, std::string& out) -> Task<void> {
            auto answer = co_await runtime.evaluate("return 1");
            out = answer.value;
        }(page.runtime(), result);
        // The task waits for the page's answer, and the settle on the next line carries the
        // request there and the answer back. Reading the result before that would find an empty
        // string.
        task.start([] {});
        page.settle();
        EXPECT_EQ(result, "return 1!");
    }

} // namespace
} // namespace platform::reactive

namespace platform::reactive {
namespace {

    // A cell editor: Tab inserts an indent through the handler, Shift+Enter runs; both keep the browser away.
    struct EditorProps {
        Signal<std::vector<std::string>> heard;
    };

    // The listener records every key it gets as a chord text. The list of chords after it does not
    // filter what is heard; it only tells the page which keys to keep from the browser.
    Node Editor(Scope&, EditorProps const& props)
    {
        auto heard = props.heard;
        return Element("div")
            .child(Element("textarea")
                       .on_key_down(
                           [heard](Event& event) {
                               auto const& keyboard = event.keyboard();
                               heard.update([&](auto& list) {
                                   list.push_back(key_chord_text(keyboard.key, keyboard.modifiers));
                               });
                           },
                           { { "Tab", {} }, { "Enter", { .shift = true } }, { "s", { .ctrl = true } } })
                       .build())
            .build();
    }

    TEST(RuntimeKeys, ListenersPreventOnlyTheChordsTheyName)
    {
        Signal<std::vector<std::string>> heard({});
        TestPage page(component(Editor, EditorProps { .heard = heard }));
        auto* editor = page.query("textarea");
        ASSERT_NE(editor, nullptr);

        struct Case {
            std::string key;
            Modifiers modifiers;
            bool prevented;
            std::string heard;
        };
        // Prevention needs the exact set of modifiers: Shift+Tab is not Tab, and Ctrl+Shift+s is
        // not Ctrl+s. Letter case is not part of the key, so S with ctrl matches and is also
        // written as Ctrl+s.
        Case const cases[] = {
            { "Tab", {}, true, "Tab" },
            { "Tab", { .shift = true }, false, "Shift+Tab" }, // only the exact chord
            { "Enter", { .shift = true }, true, "Shift+Enter" },
            { "Enter", {}, false, "Enter" },
            { "a", {}, false, "a" },
            { "S", { .ctrl = true }, true, "Ctrl+s" }, // a letter matches in either case
            { "s", { .ctrl = true, .shift = true }, false, "Ctrl+Shift+s" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(key_chord_text(c.key, c.modifiers));
            heard.set({});
            EXPECT_EQ(page.page().key_down(*editor, c.key, c.modifiers), c.prevented);
            page.settle();
            EXPECT_EQ(heard.peek(), std::vector<std::string> { c.heard }); // every key reaches the handler
        }
    }

    // Changing nothing but the chord list has to reach the page. The element stays the same
    // through the update, which is why the pointer from the first query is still used for the
    // second key.
    TEST(RuntimeKeys, ChordsFollowTheLatestRender)
    {
        Signal<bool> tab_prevented(true);
        struct Props {
            Signal<bool> tab_prevented;
        };
        auto render = +[](Scope&, Props const& props) {
            std::vector<KeyChord> keys;
            if (props.tab_prevented.read())
                keys.push_back({ "Tab", {} });
            return Element("input").on_key_down([](Event&) {}, std::move(keys)).build();
        };
        TestPage page(component(render, Props { .tab_prevented = tab_prevented }));
        auto* input = page.query("input");
        ASSERT_NE(input, nullptr);
        EXPECT_TRUE(page.page().key_down(*input, "Tab"));
        tab_prevented.set(false);
        page.settle();
        EXPECT_FALSE(page.page().key_down(*input, "Tab"));
    }

    // A view with a window-wide shortcut, mounted while `shown` holds.
    struct ShortcutProps {
        std::string name;
        Signal<std::vector<std::string>> heard;
        bool stop = false;
    };

    Node Shortcut(Scope& scope, ShortcutProps const& props)
    {
        auto heard = props.heard;
        auto name = props.name;
        bool stop = props.stop;
        // The chord list given at the end decides what the page prevents, and the test inside the
        // handler decides what it reacts to. The same chord stands in both places and has to be
        // changed in both.
        scope.use_document_key_down(
            [heard, name, stop](Event& event) {
                if (!event.keyboard().matches({ "s", { .ctrl = true } }))
                    return;
                heard.update([&](auto& list) { list.push_back(name); });
                if (stop)
                    event.stop_propagation();
            },
            { { "s", { .ctrl = true } } });
        return Element("span").child(Node::text(props.name)).build();
    }

    struct ShortcutHostProps {
        Signal<bool> dialog_open;
        Signal<std::vector<std::string>> heard;
    };

    // The dialog's component is added behind the editor's and only while the signal holds, so it
    // is always mounted after it. The tests rely on that order: the later listener is asked first.
    // The input has no listeners and serves as a focused element that leaves keys alone.
    Node ShortcutHost(Scope&, ShortcutHostProps const& props)
    {
        Element body("div");
        body.child(Element("input").build());
        body.child(component(Shortcut, ShortcutProps { .name = "editor", .heard = props.heard, .stop = false }));
        if (props.dialog_open.read())
            body.child(component(Shortcut, ShortcutProps { .name = "dialog", .heard = props.heard, .stop = true }));
        return body.build();
    }

    // Goes through one listener, two listeners and one again. With the dialog open only "dialog"
    // may be heard; after it closes "editor" is back, which shows that the stop was tied to the
    // mounted dialog and left nothing behind.
    TEST(RuntimeKeys, DocumentShortcutsReachMountedComponentsWithNothingFocused)
    {
        Signal<bool> dialog_open(false);
        Signal<std::vector<std::string>> heard({});
        TestPage page(component(ShortcutHost, ShortcutHostProps { .dialog_open = dialog_open, .heard = heard }));

        EXPECT_TRUE(page.page().key_down_unfocused("s", { .ctrl = true }));
        EXPECT_FALSE(page.page().key_down_unfocused("x", {})); // heard, not prevented
        page.settle();
        EXPECT_EQ(heard.peek(), std::vector<std::string> { "editor" });

        // From a focused element without listeners of its own, too; the later-mounted dialog hears it first and stops
        // it.
        dialog_open.set(true);
        page.settle();
        heard.set({});
        ASSERT_NE(page.query("input"), nullptr);
        EXPECT_TRUE(page.page().key_down(*page.query("input"), "s", { .ctrl = true }));
        page.settle();
        EXPECT_EQ(heard.peek(), std::vector<std::string> { "dialog" });

        // Unmounting unregisters; once no one listens, the page stops reporting and preventing.
        dialog_open.set(false);
        page.settle();
        heard.set({});
        page.page().key_down_unfocused("s", { .ctrl = true });
        page.settle();
        EXPECT_EQ(heard.peek(), std::vector<std::string> { "editor" });
        EXPECT_TRUE(page.page().errors().empty());
    }

    // An editor that handles every key itself and stops it, as the kit's text entries do.
    Node StoppingEditorHost(Scope&, ShortcutHostProps const& props)
    {
        auto heard = props.heard;
        Element body("div");
        // Its chord list is empty, so the page prevents nothing on behalf of this text area. If
        // Ctrl+s is prevented while it has the focus, that must come from the document's
        // listeners.
        body.child(Element("textarea")
                       .on_key_down(
                           [heard](Event& event) {
                               heard.update([&](auto& list) { list.push_back("textarea " + event.keyboard().key); });
                               event.stop_propagation();
                           },
                           {})
                       .build());
        body.child(component(Shortcut, ShortcutProps { .name = "editor", .heard = props.heard, .stop = false }));
        if (props.dialog_open.read())
            body.child(component(Shortcut, ShortcutProps { .name = "dialog", .heard = props.heard, .stop = true }));
        return body.build();
    }

    // A stop at an element does not hide a key from the document if a document listener has named
    // that chord. Ctrl+s is heard twice, first by the text area and then by the editor shortcut,
    // while Ctrl+x is neither prevented nor heard a second time.
    TEST(RuntimeKeys, ShortcutsReachTheDocumentThroughAnElementThatStoppedThem)
    {
        Signal<bool> dialog_open(false);
        Signal<std::vector<std::string>> heard({});
        TestPage page(component(StoppingEditorHost, ShortcutHostProps { .dialog_open = dialog_open, .heard = heard }));
        auto* area = page.query("textarea");
        ASSERT_NE(area, nullptr);

        // The shortcut: the editor hears it first, then the document's listener; the page cancels its default.
        EXPECT_TRUE(page.page().key_down(*area, "s", { .ctrl = true }));
        page.settle();
        EXPECT_EQ(heard.peek(), (std::vector<std::string> { "textarea s", "editor" }));

        // A key no listener names as a shortcut stays with the editor that stopped it.
        heard.set({});
        EXPECT_FALSE(page.page().key_down(*area, "x", { .ctrl = true }));
        page.settle();
        EXPECT_EQ(heard.peek(), std::vector<std::string> { "textarea x" });

        // Among the document's listeners a stop still holds: the dialog, mounted later, keeps the shortcut.
        dialog_open.set(true);
        page.settle();
        heard.set({});
        ASSERT_NE(page.query("textarea"), nullptr);
        EXPECT_TRUE(page.page().key_down(*page.query("textarea"), "s", { .ctrl = true }));
        page.settle();
        EXPECT_EQ(heard.peek(), (std::vector<std::string> { "textarea s", "dialog" }));
        EXPECT_TRUE(page.page().errors().empty());
    }

    // The reload writes no signal, so the shortcut has to be announced again along with the
    // rebuilt page. A single entry in the log also shows that the listener was not registered a
    // second time.
    TEST(RuntimeKeys, AReloadedPageLearnsTheDocumentShortcutsAgain)
    {
        Signal<bool> dialog_open(false);
        Signal<std::vector<std::string>> heard({});
        TestPage page(component(ShortcutHost, ShortcutHostProps { .dialog_open = dialog_open, .heard = heard }));
        page.page().load("/");
        page.settle();
        EXPECT_TRUE(page.page().key_down_unfocused("s", { .ctrl = true }));
        page.settle();
        EXPECT_EQ(heard.peek(), std::vector<std::string> { "editor" });
    }

} // namespace
} // namespace platform::reactive

namespace platform::reactive {
namespace {

    TEST(RuntimeUntrustedHtml, HostileMarkupReachesThePageInert)
    {
        struct Case {
            std::string_view name;
            std::string_view html;
            std::vector<std::string_view> absent; // lower-case fragments that must not reach the page
            std::string_view kept; // text that survives
        };
        // A forbidden fragment is chosen so that it would show if the markup came through
        // unchanged. In the disguised link a tab written as a character reference splits the
        // scheme, so "javascript:" would never appear literally and the tail "ascript:" is
        // searched instead. In the form case "action" also covers formaction.
        Case const cases[] = {
            { "script element", "<p>hi</p><script>alert(1)</script>", { "<script", "alert" }, "hi" },
            { "event handler attribute", "<img src=\"x.png\" onerror=\"alert(1)\">ok", { "onerror", "alert" }, "ok" },
            { "script URL", "<a href=\"javascript:alert(1)\">link</a>", { "javascript:" }, "link" },
            { "script URL in disguise", "<a href=\" jav&#x09;ascript:alert(1)\">link</a>", { "ascript:", "alert" },
                "link" },
            { "frame with srcdoc", "<iframe srcdoc=\"<script>alert(1)</script>\"></iframe>after",
                { "srcdoc", "<iframe" }, "after" },
            { "object and embed", "<object data=\"x.swf\"></object><embed src=\"x.swf\">text", { "<object", "<embed" },
                "text" },
            { "base and meta refresh", "<base href=\"https://evil.test/\"><meta http-equiv=\"refresh\" content=\"0\">b",
                { "<base", "<meta", "http-equiv" }, "b" },
            { "form action",
                "<form action=\"https://evil.test/\"><button formaction=\"javascript:x\">go</button></form>",
                { "action", "javascript:", "<form", "<button" }, "" },
            { "svg script", "<svg><script>alert(1)</script><a href=\"javascript:x\"><text>s</text></a></svg>",
                { "<script", "javascript:" }, "" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            TestPage page(Element("div").untrusted_html(c.html).build());
            auto* container = page.query("div");
            ASSERT_NE(container, nullptr);
            // An empty result leaves the element without markup.
            auto const html = container->inner_html.value_or("");
            std::string lowered = html;
            // The search for forbidden fragments runs on a lower-case copy, so a change of case
            // cannot hide one. The character is taken as unsigned because tolower is undefined for
            // negative values other than EOF, which bytes above 127 can become.
            std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
            for (auto fragment : c.absent) {
                EXPECT_EQ(lowered.find(fragment), std::string::npos) << fragment << " in " << html;
            }
            EXPECT_NE(html.find(c.kept), std::string::npos) << html;
        }
    }

    // The batches a build and an update send, byte for byte: a row of every kind of attribute, style, listener and
    // markup, and a long keyed list of rows (long enough that the build makes room for it from its first row) that
    // changes, moves and loses rows. The long batches are checked by their length and a digest of their bytes.
    class RecordingPage final : public PageConnection {
    public:
        // Keeps each message and never answers, so the runtime hears only what the test gives it.
        void send(std::string message) override { messages.push_back(std::move(message)); }
        std::vector<std::string> messages;
    };

    // Folds each byte in by xor and then multiplies, so the result depends on the order of the
    // bytes and not just on which ones occur. Unsigned arithmetic wraps at 64 bits by definition,
    // and reading the bytes as unsigned char gives the same digest whether or not plain char is
    // signed.
    std::uint64_t digest_of(std::string_view text)
    {
        std::uint64_t digest = 14695981039346656037ULL;
        for (unsigned char byte : text)
            digest = (digest ^ byte) * 1099511628211ULL;
        return digest;
    }

    struct RowsProps {
        Signal<std::vector<int>> rows;
        bool operator==(RowsProps const&) const = default;
    };

    // Each row is three nodes, a tr, a td and a text, so ids in the list rise by three. The table,
    // the paragraph with its text, the svg and the tbody take 1 to 5, so row n of the first build
    // has the tr id 6 + 3n: row 3 is 15 and row 60 is 186.
    Node Rows(Scope&, RowsProps const& props)
    {
        Element list("tbody");
        for (int row : props.rows.read())
            list.child(Element("tr")
                           .attribute("class", std::string("row"))
                           .attribute("data-row", std::int64_t { row })
                           .child(Element("td").child(Node::text("row " + std::to_string(row))).build())
                           .key("row number " + std::to_string(row))
                           .build());
        return Element("table")
            .child(Element("p")
                       .attribute("hidden", true)
                       .attribute("title", std::string("a \"quoted\" <title>"))
                       .attribute("gone", false)
                       .attribute("value", std::string("typed"), Volatile::Yes)
                       .style("z-index", std::int64_t { 99 })
                       .on(
                           EventType::Click, [](Event&) {}, PreventDefault::Yes)
                       .child(Node::text("é\n\t"))
                       .build())
            .child(Element("svg")
                       .element_namespace("http://www.w3.org/2000/svg")
                       .attribute(Attribute { "href", std::string("#a"), "http://www.w3.org/1999/xlink", false })
                       .inner_html("<g></g>")
                       .build())
            .child(list.build())
            .build();
    }

    // Pins the wire format itself, which the html checks elsewhere cannot see. Any change to Rows,
    // to the numbering of nodes or to the order of operations alters the expected head, size,
    // digest and second message, and they have to be renewed together.
    TEST(RuntimeBatches, ABuildAndAnUpdateSendTheSameBytesAsEver)
    {
        std::vector<int> rows(70);
        for (int i = 0; i < 70; ++i)
            rows[static_cast<std::size_t>(i)] = i;
        Signal<std::vector<int>> shown(rows);
        ManualLoop loop;
        RecordingPage page;
        Runtime runtime(loop, page, component(Rows, RowsProps { shown }));
        // Stands in for a page that has just loaded. The build is sent from within this call, and
        // the update from within flush below, so the loop is never run.
        runtime.receive(R"({"type":"ready","path":"/"})");
        // Exchanges two rows, then drops the values 10 to 19, then adds one new row. The positions
        // in the erase refer to the list after the swap, which is unaffected there because 3 and
        // 60 lie outside that range.
        std::swap(rows[3], rows[60]);
        rows.erase(rows.begin() + 10, rows.begin() + 20);
        rows.push_back(1000);
        shown.set(rows);
        runtime.flush();
        ASSERT_EQ(page.messages.size(), 2U);
        auto const& build = page.messages[0];
        std::string_view const build_head
            = R"({"type":"batch","ops":[{"op":"reset"},{"op":"create","id":1,"tag":"table"},{"op":"create","id":2,"ta)"
              R"(g":"p","attrs":[["hidden",""],["title","a \"quoted\" \u003ctitle>"],["value","typed"]],"listen":[{"e)"
              R"(vent":"click","prevent":true}]},{"op":"prop","id":2,"name":"value","value":"typed"},{"op":"style","i)"
              R"(d":2,"name":"z-index","value":"99"},{"op":"text","id":3,"text":"é\n\t"},{"op":"insert","parent":2,"i)"
              R"(d":3,"before":0},{"op":"insert","parent":1,"id":2,"before":0},{"op":"create","id":4,"tag":"svg","ns")"
              R"(:"http://www.w3.org/2000/svg","attrs":[["href","#a","http://www.w3.org/1999/xlink"]]},{"op":"html",")"
              R"(id":4,"html":"\u003cg>\u003c/g>"},{"op":"insert","parent":1,"id":4,"before":0},{"op":"create","id":5)"
              R"(,"tag":"tbody"},)";
        EXPECT_EQ(build.substr(0, build_head.size()), build_head);
        EXPECT_EQ(build.size(), 21526U);
        EXPECT_EQ(digest_of(build), 8966550136818867861ULL);
        // The volatile value comes first although it has not changed. The ten removed rows have
        // the ids 36 to 63, and the new row starts at 216, just after the 215 nodes of the build.
        // Placing runs from the back: 216 at the end, marked by 0, then row 3 (15) before row 61
        // (189), then row 60 (186) before row 4 (18).
        EXPECT_EQ(page.messages[1],
            R"({"type":"batch","ops":[{"op":"prop","id":2,"name":"value","value":"typed"},{"op":"remove","id":36},{)"
            R"("op":"remove","id":39},{"op":"remove","id":42},{"op":"remove","id":45},{"op":"remove","id":48},{"op")"
            R"(:"remove","id":51},{"op":"remove","id":54},{"op":"remove","id":57},{"op":"remove","id":60},{"op":"re)"
            R"(move","id":63},{"op":"create","id":216,"tag":"tr","attrs":[["class","row"],["data-row","1000"]]},{"o)"
            R"(p":"create","id":217,"tag":"td"},{"op":"text","id":218,"text":"row 1000"},{"op":"insert","parent":21)"
            R"(7,"id":218,"before":0},{"op":"insert","parent":216,"id":217,"before":0},{"op":"insert","parent":5,"i)"
            R"(d":216,"before":0},{"op":"insert","parent":5,"id":15,"before":189},{"op":"insert","parent":5,"id":18)"
            R"(6,"before":18}]})");
    }

} // namespace
} // namespace platform::reactive
