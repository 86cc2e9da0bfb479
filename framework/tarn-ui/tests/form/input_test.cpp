#include "tarn_ui/form/input.hpp"

#include "platform/reactive/test_page.hpp"
#include "support/host.hpp"

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarn_ui::form {
namespace {

    using platform::reactive::component;
    using platform::reactive::Element;
    using platform::reactive::Event;
    using platform::reactive::FakeNode;
    using platform::reactive::Node;
    using platform::reactive::Signal;
    using platform::reactive::TestPage;
    using platform::reactive::Volatile;
    using testing::Host;
    using testing::HostProps;

    TEST(TextEntry, RendersItsSlotsInOrder)
    {
        struct Case {
            std::string_view name;
            Node node;
            std::string_view html;
        };
        Case const cases[] = {
            { "input defaults", component(Input, InputProps::build()), R"(<input class="input   " type="text">)" },
            { "size alone", component(Input, InputProps::build().set_size("small")),
                R"(<input class="input  is-small " type="text">)" },
            { "three modifiers",
                component(Input,
                    InputProps::build().set_first_modifier("rounded").set_size("small").set_third_modifier("danger")),
                R"(<input class="input is-rounded is-small is-danger" type="text">)" },
            { "value", component(Input, InputProps::build().set_value("notes")),
                R"(<input class="input   " value="notes" type="text">)" },
            { "spread type replaces the static one in place",
                component(Input,
                    InputProps::build()
                        .push_attribute("name", std::nullopt, "count")
                        .push_attribute("type", std::nullopt, "number")
                        .push_number("min", 0)
                        .push_flag("required", true)
                        .push_flag("readonly", false)),
                R"(<input class="input   " type="number" name="count" min="0" required="">)" },
            { "volatile spread value without a value prop",
                component(Input, InputProps::build().push_attribute("value", std::nullopt, "7", Volatile::Yes)),
                R"(<input class="input   " type="text" value="7">)" },
            { "textarea defaults", component(Textarea, TextareaProps::build()),
                R"(<textarea class="textarea   "></textarea>)" },
            { "textarea id, class and rows",
                component(Textarea, TextareaProps::build().set_id("query").set_class("editor-textarea").rows(4)),
                R"(<textarea id="query" class="editor-textarea   " rows="4"></textarea>)" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            TestPage page(c.node);
            EXPECT_EQ(page.render_to_html(), c.html);
            EXPECT_TRUE(page.page().errors().empty());
        }
    }

    // A text entry of each kind (the parameter: an input or a text area) in a host that counts what bubbles up.
    class TextEntryEvents : public ::testing::TestWithParam<bool> {
    protected:
        TextEntryProps props() const { return GetParam() ? InputProps::build() : TextareaProps::build(); }
        Node entry(TextEntryProps const& props) const { return component(GetParam() ? Input : Textarea, props); }
        TextEntryProps recording_props()
        {
            auto recording = props();
            recording.set_on_input([this](std::string text) { inputs.push_back(std::move(text)); })
                .set_on_change([this](std::string text) { changes.push_back(std::move(text)); })
                .set_on_keydown([this](Event& event) { keys.push_back(event.keyboard().key); });
            return recording;
        }
        void mount(TextEntryProps const& props)
        {
            host.emplace(HostProps { .shown = Signal<Node>(entry(props)) });
            page.emplace(component(Host, *host));
            element = page->query(GetParam() ? "input" : "textarea");
            ASSERT_NE(element, nullptr);
        }
        void type(std::string const& text)
        {
            page->page().type_text(*element, text);
            page->settle();
        }
        void compose(std::string const& text)
        {
            page->page().composition_start(*element);
            type(text);
            page->page().composition_end(*element, text);
            page->settle();
        }

        std::vector<std::string> inputs;
        std::vector<std::string> changes;
        std::vector<std::string> keys;
        std::optional<HostProps> host;
        std::optional<TestPage> page;
        FakeNode* element = nullptr;
    };

    // An entry whose text its parent owns: typing writes the text, a key runs it and leaves `emptied`, as a new-input
    // editor does.
    struct ControlledEntryProps {
        Signal<std::string> text;
        bool is_input = false;
        std::string emptied;
        bool operator==(ControlledEntryProps const&) const = default;
    };

    Node ControlledEntry(platform::reactive::Scope&, ControlledEntryProps const& props)
    {
        auto entry_props = props.is_input ? InputProps::build() : TextareaProps::build();
        entry_props.set_value(props.text.read())
            .set_on_input([text = props.text](std::string typed) { text.set(std::move(typed)); })
            .set_on_keydown([text = props.text, emptied = props.emptied](Event&) { text.set(emptied); });
        return component(props.is_input ? Input : Textarea, std::move(entry_props));
    }

    TEST_P(TextEntryEvents, TextEmptiedBeforeItWasRenderedLeavesThePage)
    {
        // Typed and run before any render: the entry's props equal those of its last render, yet the page holds the
        // typed text, which must go.
        for (std::string const emptied : { "", "draft" }) {
            SCOPED_TRACE(emptied);
            Signal<std::string> text(emptied);
            TestPage shown(component(ControlledEntry, ControlledEntryProps { text, GetParam(), emptied }));
            auto* field = shown.query(GetParam() ? "input" : "textarea");
            ASSERT_NE(field, nullptr);
            shown.page().type_text(*field, "87382!");
            shown.page().key_down(*field, "Enter");
            shown.settle();
            EXPECT_EQ(text.peek(), emptied);
            EXPECT_EQ(field->value(), emptied);
            EXPECT_EQ(shown.query(GetParam() ? "input" : "textarea"), field);

            // Typing keeps what is typed, and a composition under way is left alone.
            shown.page().type_text(*field, "abc");
            shown.settle();
            EXPECT_EQ(text.peek(), "abc");
            EXPECT_EQ(field->value(), "abc");
            shown.page().composition_start(*field);
            shown.page().type_text(*field, "abc\xe3\x81\x8b");
            shown.settle();
            EXPECT_EQ(field->value(), "abc\xe3\x81\x8b");
            EXPECT_EQ(text.peek(), "abc");
        }
    }

    TEST_P(TextEntryEvents, HoldsTypedTextBackDuringAComposition)
    {
        mount(recording_props());
        type("a");
        type("ab");
        EXPECT_EQ(inputs, (std::vector<std::string> { "a", "ab" }));

        page->page().composition_start(*element);
        type("ab\xe3\x81\x8b"); // a kana while composing
        type("ab\xe6\xbc\xa2"); // the chosen ideograph
        page->page().change(*element, "ab\xe6\xbc\xa2");
        page->page().key_down(*element, "Process");
        page->settle();
        EXPECT_EQ(inputs.size(), 2U);
        EXPECT_EQ(changes, std::vector<std::string> { "ab\xe6\xbc\xa2" }); // changes pass during a composition
        EXPECT_TRUE(keys.empty()); // key-down events of a composition are withheld
        EXPECT_EQ(host->keydowns.peek(), 0); // and stopped

        page->page().composition_end(*element, "\xe6\xbc\xa2");
        page->settle();
        EXPECT_EQ(inputs, (std::vector<std::string> { "a", "ab", "ab\xe6\xbc\xa2" }));

        // An end with no input since the last delivery hands on the empty text.
        page->page().composition_start(*element);
        page->page().composition_end(*element, "");
        page->settle();
        EXPECT_EQ(inputs.back(), "");

        page->page().key_down(*element, "Enter");
        page->settle();
        EXPECT_EQ(keys, std::vector<std::string> { "Enter" });
        EXPECT_EQ(host->keydowns.peek(), 0);
    }

    TEST_P(TextEntryEvents, WithoutHandlersEventsOnlyChangeTheState)
    {
        mount(props());
        type("x");
        compose("y");
        page->page().key_down(*element, "a");
        page->settle();
        EXPECT_EQ(host->keydowns.peek(), 1); // no key-down handler: the ancestors get it
        EXPECT_TRUE(page->page().errors().empty());
    }

    TEST_P(TextEntryEvents, ThePageCancelsExactlyThePreventedChords)
    {
        using platform::reactive::KeyChord;
        using platform::reactive::Modifiers;
        mount(recording_props().set_prevented_keys(
            { KeyChord { "Tab", {} }, KeyChord { "Enter", Modifiers { .shift = true } } }));
        Modifiers const shift { .shift = true };
        Modifiers const ctrl_shift { .ctrl = true, .shift = true };
        EXPECT_TRUE(page->page().key_down(*element, "Tab"));
        EXPECT_TRUE(page->page().key_down(*element, "Enter", shift));
        EXPECT_FALSE(page->page().key_down(*element, "Enter"));
        EXPECT_FALSE(page->page().key_down(*element, "Enter", ctrl_shift));
        EXPECT_FALSE(page->page().key_down(*element, "a"));
        page->settle();
        // Prevented or not, every key reaches the handler.
        EXPECT_EQ(keys, (std::vector<std::string> { "Tab", "Enter", "Enter", "Enter", "a" }));
    }

    TEST_P(TextEntryEvents, ARenderOfNewPropsKeepsACompositionGoing)
    {
        mount(recording_props());
        auto const renders = page->runtime().statistics().renders;
        page->page().composition_start(*element);
        type("k");
        page->settle();
        EXPECT_EQ(page->runtime().statistics().renders, renders); // typing renders nothing

        // The parent renders again with fresh handlers: not equal, so the entry renders again, its state kept.
        std::vector<std::string> later;
        host->shown.set(entry(props().set_on_input([&](std::string text) { later.push_back(std::move(text)); })));
        page->settle();
        EXPECT_GT(page->runtime().statistics().renders, renders + 1);
        type("ki");
        EXPECT_TRUE(later.empty());
        page->page().composition_end(*element, "ki");
        page->settle();
        EXPECT_EQ(later, std::vector<std::string> { "ki" }); // the stored handler, re-pointed, runs the new function
        EXPECT_TRUE(inputs.empty());
    }

    TEST_P(TextEntryEvents, AutoFocusAsksOnceAndLogsAFailure)
    {
        struct Case {
            std::string_view name;
            bool auto_focus;
            std::string focus_error;
            bool focused;
            std::size_t records;
        };
        Case const cases[] = {
            { "no auto focus", false, "", false, 0 },
            { "focused", true, "", true, 0 },
            { "refused", true, "element is hidden", false, 1 },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            tarn_core::trace::CaptureSink capture;
            host.emplace(HostProps { .shown = Signal<Node>(Node()) });
            page.emplace(component(Host, *host));
            page->page().set_focus_error(c.focus_error);
            host->shown.set(entry(props().set_auto_focus(c.auto_focus)));
            page->settle();
            element = page->query(GetParam() ? "input" : "textarea");
            ASSERT_NE(element, nullptr);
            EXPECT_EQ(page->page().focused() == element, c.focused);
            auto const records = capture.events_of(input_target);
            ASSERT_EQ(records.size(), c.records);
            if (c.records == 1) {
                EXPECT_EQ(records[0].level, tarn_core::trace::Level::Error);
                EXPECT_EQ(records[0].field("message"),
                    std::string(GetParam() ? "fail to focus on the input: " : "fail to focus on the textarea: ")
                        + c.focus_error);
            }
            // Setting auto focus on a mounted entry does not focus it.
            page->page().set_focus_error("");
            host->shown.set(entry(props().set_auto_focus(true).set_size("small")));
            page->settle();
            EXPECT_EQ(page->page().focused() == element, c.focused);
        }
    }

    INSTANTIATE_TEST_SUITE_P(InputAndTextarea, TextEntryEvents, ::testing::Bool(),
        [](::testing::TestParamInfo<bool> const& info) { return info.param ? "Input" : "Textarea"; });

    TEST(TextEntryProps, MemoizeComparesEveryPropAndRepointsHandlers)
    {
        TextHandler const on_input([](std::string) {});
        auto const base
            = InputProps::build().set_value("a").set_on_input(on_input).push_attribute("name", std::nullopt, "title");
        struct Case {
            std::string_view name;
            TextEntryProps fresh;
            bool equal;
        };
        Case const cases[] = {
            { "same values and handler", TextEntryProps(base), true },
            { "new input handler", TextEntryProps(base).set_on_input([](std::string) {}), true },
            { "change handler added", TextEntryProps(base).set_on_change([](std::string) {}), false },
            { "value absent", TextEntryProps(base).set_value(std::nullopt), false },
            { "value empty", TextEntryProps(base).set_value(""), false },
            { "auto focus", TextEntryProps(base).set_auto_focus(true), false },
            { "attribute value",
                InputProps::build().set_value("a").set_on_input(on_input).push_attribute("name", std::nullopt, "body"),
                false },
            { "attribute namespace",
                InputProps::build().set_value("a").set_on_input(on_input).push_attribute("name", "ns", "title"),
                false },
            { "id", TextEntryProps(base).set_id("x"), false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            auto stored = base;
            EXPECT_EQ(platform::reactive::memoize_props(stored, c.fresh), c.equal);
            EXPECT_EQ(stored.on_input, base.on_input);
            // A handler the stored props lacked is taken over with the rest.
            EXPECT_EQ(stored.on_change.has_value(), c.fresh.on_change.has_value());
            if (!c.equal) {
                EXPECT_EQ(stored.value, c.fresh.value);
                EXPECT_EQ(stored.attributes, c.fresh.attributes);
            }
        }
    }

} // namespace
} // namespace tarn_ui::form
