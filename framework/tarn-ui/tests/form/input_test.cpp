/*
 * Drives the Input and Textarea components on a fake page and checks the HTML they render, the
 * texts and keys they hand to their handlers, and when they ask for focus. The typed tests run
 * once for each of the two props types through the TextEntryEvents fixture. Its mount puts an
 * entry into a Host whose signal holds the node shown; a test then sends page events to the
 * element and settles the page before it reads what the handlers recorded. The last test needs no
 * page and calls memoize_props directly.
 */
#include "tarn_ui/form/input.hpp"

#include "platform/reactive/test_page.hpp"
#include "support/host.hpp"

#include <tarn_core/trace/capture.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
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
        // An empty modifier keeps its separating space: base class, first modifier, size and third
        // modifier are joined by three spaces, so a size alone gives input, two spaces, is-small
        // and one space. A spread type stands where the static type stood, ahead of name although
        // it was pushed after it, while a spread value follows type and the value prop precedes
        // it. A flag set to false leaves no attribute. A class list replaces the class textarea
        // but not the modifier slots behind it.
        Case const cases[] = {
            { "input defaults", component(Input, InputProps::build()), R"(<input class="input   " type="text">)" },
            { "size alone", component(Input, InputProps { .size = "small" }),
                R"(<input class="input  is-small " type="text">)" },
            { "three modifiers",
                component(
                    Input, InputProps { .first_modifier = "rounded", .size = "small", .third_modifier = "danger" }),
                R"(<input class="input is-rounded is-small is-danger" type="text">)" },
            { "value", component(Input, InputProps { .value = "notes" }),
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
                component(Textarea,
                    TextareaProps { .class_list = Class::from_text("editor-textarea"), .id = "query" }.rows(4)),
                R"(<textarea id="query" class="editor-textarea   " rows="4"></textarea>)" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            // Each case gets a page of its own, so errors found below belong to this case.
            TestPage page(c.node);
            EXPECT_EQ(page.render_to_html(), c.html);
            EXPECT_TRUE(page.page().errors().empty());
        }
    }

    // A text entry of each kind (the parameter: its props) in a host that counts what bubbles up.
    template<typename Props> class TextEntryEvents : public ::testing::Test {
    protected:
        // Picks the component, the selector and the expected messages at compile time. A props
        // type other than InputProps counts as a textarea.
        static constexpr bool is_input = std::is_same_v<Props, InputProps>;
        static constexpr char const* selector = is_input ? "input" : "textarea";

        // The branch has to be if constexpr: the two components take different props types, and
        // with a plain if the branch that does not fit Props would have to compile too.
        static Node entry(Props const& props)
        {
            if constexpr (is_input)
                return component(Input, props);
            else
                return component(Textarea, props);
        }
        // The handlers write to this fixture's vectors through the captured this, so they may run
        // only while the fixture lives. Changes, inputs and keys go to separate vectors, which
        // lets a test tell which handler ran.
        Props recording_props()
        {
            return Props {
                .on_change = TextHandler([this](std::string text) { changes.push_back(std::move(text)); }),
                .on_input = TextHandler([this](std::string text) { inputs.push_back(std::move(text)); }),
                .on_keydown = EventHandler([this](Event& event) { keys.push_back(event.keyboard().key); }),
            };
        }
        // The host comes first because the page's root component takes it as props. Its shown
        // signal stays reachable through the member, so a test can swap the entry later without a
        // new page. When the assertion at the end fails, it leaves mount alone; the calling test
        // goes on.
        void mount(Props const& props)
        {
            host.emplace(HostProps { .shown = Signal<Node>(entry(props)) });
            page.emplace(component(Host, *host));
            element = page->query(selector);
            ASSERT_NE(element, nullptr);
        }
        // Takes the full new content of the field, not the added characters: typing two letters is
        // type("a") and then type("ab").
        void type(std::string const& text)
        {
            page->page().type_text(*element, text);
            page->settle();
        }
        // The page settles twice, once inside type while the composition is under way and once
        // after its end, so both states are processed.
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
        // Optional because mount, or each case of the focus test, builds them. The page is
        // declared after the host and the vectors, so it is destroyed before them and its handlers
        // do not outlive what they write to.
        std::optional<HostProps> host;
        std::optional<TestPage> page;
        // Belongs to the current page, so it has to be queried again whenever page is emplaced
        // anew.
        FakeNode* element = nullptr;
    };

    struct TextEntryNames {
        // Gives the typed tests readable names in place of the type's index, which arrives here as
        // the unused int.
        template<typename Props> static std::string GetName(int)
        {
            return std::is_same_v<Props, InputProps> ? "Input" : "Textarea";
        }
    };
    using TextEntryTypes = ::testing::Types<InputProps, TextareaProps>;
    TYPED_TEST_SUITE(TextEntryEvents, TextEntryTypes, TextEntryNames);

    // An entry whose text its parent owns: typing writes the text, a key runs it and leaves `emptied`, as a new-input
    // editor does.
    template<typename Props> struct ControlledEntryProps {
        // Copies of the signal share one text: a test keeps its own copy and sees through it what
        // the entry's handlers set.
        Signal<std::string> text;
        std::string emptied;
        bool operator==(ControlledEntryProps const&) const = default;
    };

    // Passes the text down as the value prop and writes it back from the input handler, which
    // closes the loop of a controlled field. The handlers run after this call, when the props
    // reference may no longer hold, so they capture the signal and the emptied text by value.
    template<typename Props> Node ControlledEntry(platform::reactive::Scope&, ControlledEntryProps<Props> const& props)
    {
        Props const entry_props {
            .value = props.text.read(),
            .on_input = TextHandler([text = props.text](std::string typed) { text.set(std::move(typed)); }),
            .on_keydown = EventHandler([text = props.text, emptied = props.emptied](Event&) { text.set(emptied); }),
        };
        if constexpr (std::is_same_v<Props, InputProps>)
            return component(Input, entry_props);
        else
            return component(Textarea, entry_props);
    }

    TYPED_TEST(TextEntryEvents, TextEmptiedBeforeItWasRenderedLeavesThePage)
    {
        // Typed and run before any render: the entry's props equal those of its last render, yet the page holds the
        // typed text, which must go.
        for (std::string const emptied : { "", "draft" }) {
            SCOPED_TRACE(emptied);
            // The text starts at the very value it will be emptied to. In the second round it goes
            // from draft to 87382! and back to draft with no render in between, so comparing props
            // alone would find nothing to do.
            Signal<std::string> text(emptied);
            TestPage shown(component(ControlledEntry<TypeParam>, ControlledEntryProps<TypeParam> { text, emptied }));
            auto* field = shown.query(this->selector);
            ASSERT_NE(field, nullptr);
            shown.page().type_text(*field, "87382!");
            // There must be no settle before this key. It would render the typed text, and the
            // emptied text would then differ from the last rendered props, which is the ordinary
            // case and not the one tested.
            shown.page().key_down(*field, "Enter");
            shown.settle();
            EXPECT_EQ(text.peek(), emptied);
            EXPECT_EQ(field->value(), emptied);
            // The text has to be reset on the same element; a replacement would cost the user
            // focus and caret.
            EXPECT_EQ(shown.query(this->selector), field);

            // Typing keeps what is typed, and a composition under way is left alone.
            shown.page().type_text(*field, "abc");
            shown.settle();
            EXPECT_EQ(text.peek(), "abc");
            EXPECT_EQ(field->value(), "abc");
            shown.page().composition_start(*field);
            shown.page().type_text(*field, "abc\xe3\x81\x8b");
            shown.settle();
            // The field is now ahead of the signal, which still holds abc, and so is the value
            // prop. Writing the prop to the page at this point would overwrite the text being
            // composed.
            EXPECT_EQ(field->value(), "abc\xe3\x81\x8b");
            EXPECT_EQ(text.peek(), "abc");
        }
    }

    TYPED_TEST(TextEntryEvents, HoldsTypedTextBackDuringAComposition)
    {
        this->mount(this->recording_props());
        this->type("a");
        this->type("ab");
        // Outside a composition each input is delivered at once, and a delivery carries the whole
        // text of the field.
        EXPECT_EQ(this->inputs, (std::vector<std::string> { "a", "ab" }));

        this->page->page().composition_start(*this->element);
        this->type("ab\xe3\x81\x8b"); // a kana while composing
        this->type("ab\xe6\xbc\xa2"); // the chosen ideograph
        this->page->page().change(*this->element, "ab\xe6\xbc\xa2");
        this->page->page().key_down(*this->element, "Process");
        this->page->settle();
        // Still the two deliveries from before the composition: both texts typed since its start
        // are held back.
        EXPECT_EQ(this->inputs.size(), 2U);
        EXPECT_EQ(this->changes, std::vector<std::string> { "ab\xe6\xbc\xa2" }); // changes pass during a composition
        EXPECT_TRUE(this->keys.empty()); // key-down events of a composition are withheld
        EXPECT_EQ(this->host->keydowns.peek(), 0); // and stopped

        // The end event brings just the composed part, yet the handler gets ab followed by that
        // part. What is delivered is the full text of the last input, not the data of the event.
        this->page->page().composition_end(*this->element, "\xe6\xbc\xa2");
        this->page->settle();
        EXPECT_EQ(this->inputs, (std::vector<std::string> { "a", "ab", "ab\xe6\xbc\xa2" }));

        // An end with no input since the last delivery hands on the empty text.
        this->page->page().composition_start(*this->element);
        this->page->page().composition_end(*this->element, "");
        this->page->settle();
        EXPECT_EQ(this->inputs.back(), "");

        this->page->page().key_down(*this->element, "Enter");
        this->page->settle();
        EXPECT_EQ(this->keys, std::vector<std::string> { "Enter" });
        // The handler got this key, and the host still counts none: an entry with a key-down
        // handler keeps the event from its ancestors.
        EXPECT_EQ(this->host->keydowns.peek(), 0);
    }

    TYPED_TEST(TextEntryEvents, WithoutHandlersEventsOnlyChangeTheState)
    {
        // Empty props carry no handlers, so typing, a whole composition and a key must pass
        // without an error although nothing receives the text.
        this->mount(TypeParam {});
        this->type("x");
        this->compose("y");
        this->page->page().key_down(*this->element, "a");
        this->page->settle();
        EXPECT_EQ(this->host->keydowns.peek(), 1); // no key-down handler: the ancestors get it
        EXPECT_TRUE(this->page->page().errors().empty());
    }

    TYPED_TEST(TextEntryEvents, ThePageCancelsExactlyThePreventedChords)
    {
        using platform::reactive::KeyChord;
        using platform::reactive::Modifiers;
        auto props = this->recording_props();
        // A chord matches on the key and the exact set of modifiers. Enter with shift is listed,
        // so plain Enter fails for lack of shift, and Enter with ctrl and shift fails for the
        // extra ctrl.
        props.prevented_keys = { KeyChord { "Tab", {} }, KeyChord { "Enter", Modifiers { .shift = true } } };
        this->mount(props);
        Modifiers const shift { .shift = true };
        Modifiers const ctrl_shift { .ctrl = true, .shift = true };
        // The result of key_down says whether the page cancelled the key's default action. It is
        // known at once, before settle runs.
        EXPECT_TRUE(this->page->page().key_down(*this->element, "Tab"));
        EXPECT_TRUE(this->page->page().key_down(*this->element, "Enter", shift));
        EXPECT_FALSE(this->page->page().key_down(*this->element, "Enter"));
        EXPECT_FALSE(this->page->page().key_down(*this->element, "Enter", ctrl_shift));
        EXPECT_FALSE(this->page->page().key_down(*this->element, "a"));
        this->page->settle();
        // Prevented or not, every key reaches the handler.
        EXPECT_EQ(this->keys, (std::vector<std::string> { "Tab", "Enter", "Enter", "Enter", "a" }));
    }

    TYPED_TEST(TextEntryEvents, ARenderOfNewPropsKeepsACompositionGoing)
    {
        this->mount(this->recording_props());
        // The counter is cumulative, so the renders of the mount have to be taken as the baseline.
        auto const renders = this->page->runtime().statistics().renders;
        this->page->page().composition_start(*this->element);
        this->type("k");
        this->page->settle();
        EXPECT_EQ(this->page->runtime().statistics().renders, renders); // typing renders nothing

        // The parent renders again with fresh handlers: not equal, so the entry renders again, its state kept.
        std::vector<std::string> later;
        // For InputProps the missing change handler is enough to make the props unequal; a
        // different input handler alone would compare equal, as the memoize test at the end shows.
        this->host->shown.set(this->entry(
            TypeParam { .on_input = TextHandler([&](std::string text) { later.push_back(std::move(text)); }) }));
        this->page->settle();
        // At least two more renders, the host's and the entry's. A single one would mean that the
        // entry was skipped as unchanged.
        EXPECT_GT(this->page->runtime().statistics().renders, renders + 1);
        this->type("ki");
        // The composition outlived the render, so the new handler must wait for the end just as
        // the old one did.
        EXPECT_TRUE(later.empty());
        this->page->page().composition_end(*this->element, "ki");
        this->page->settle();
        EXPECT_EQ(later, std::vector<std::string> { "ki" }); // the stored handler, re-pointed, runs the new function
        // Neither k nor ki reached the first handler: nothing was delivered before the composition
        // ended, and by then the function had been replaced.
        EXPECT_TRUE(this->inputs.empty());
    }

    TYPED_TEST(TextEntryEvents, AutoFocusAsksOnceAndLogsAFailure)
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
            // Has to exist before the entry is shown, because a refused focus is logged while the
            // entry mounts.
            tarn_core::trace::CaptureSink capture;
            // The host starts with an empty node so that the page exists, and can be told to
            // refuse focus, before the entry mounts. With the entry in place from the start, its
            // request would come before the error is set.
            this->host.emplace(HostProps { .shown = Signal<Node>(Node()) });
            this->page.emplace(component(Host, *this->host));
            this->page->page().set_focus_error(c.focus_error);
            this->host->shown.set(this->entry(TypeParam { .auto_focus = c.auto_focus }));
            this->page->settle();
            this->element = this->page->query(TestFixture::selector);
            ASSERT_NE(this->element, nullptr);
            EXPECT_EQ(this->page->page().focused() == this->element, c.focused);
            // Both components log under this one target; the wording of the message tells them
            // apart.
            auto const records = capture.events_of(input_target);
            ASSERT_EQ(records.size(), c.records);
            if (c.records == 1) {
                EXPECT_EQ(records[0].level, tarn_core::trace::Level::Error);
                EXPECT_EQ(records[0].field("message"),
                    std::string(
                        TestFixture::is_input ? "fail to focus on the input: " : "fail to focus on the textarea: ")
                        + c.focus_error);
            }
            // Setting auto focus on a mounted entry does not focus it.
            this->page->page().set_focus_error("");
            // The size changes too, so the props differ and the entry renders again even where
            // auto_focus was already true. With the error cleared, a second request would succeed
            // in the refused case and show up as focus.
            this->host->shown.set(this->entry(TypeParam { .size = "small", .auto_focus = true }));
            this->page->settle();
            EXPECT_EQ(this->page->page().focused() == this->element, c.focused);
        }
    }

    TEST(TextEntryProps, MemoizeComparesEveryPropAndRepointsHandlers)
    {
        TextHandler const on_input([](std::string) {});
        auto const base
            = InputProps { .value = "a", .on_input = on_input }.push_attribute("name", std::nullopt, "title");
        // Works on a copy of base and changes a single prop, so a failing case points to that
        // prop.
        auto with = [&](auto change) {
            auto props = base;
            change(props);
            return props;
        };
        struct Case {
            std::string_view name;
            InputProps fresh;
            bool equal;
        };
        // Handlers count by presence and not by identity: another on_input is equal, an added
        // on_change is not. The stored value is a, so an absent value and an empty one both differ
        // from it. The two attribute cases are built from the start, so that each has one name
        // attribute with other content.
        Case const cases[] = {
            { "same values and handler", InputProps(base), true },
            { "new input handler", with([](InputProps& p) { p.on_input = TextHandler([](std::string) {}); }), true },
            { "change handler added", with([](InputProps& p) { p.on_change = TextHandler([](std::string) {}); }),
                false },
            { "value absent", with([](InputProps& p) { p.value.reset(); }), false },
            { "value empty", with([](InputProps& p) { p.value = ""; }), false },
            { "auto focus", with([](InputProps& p) { p.auto_focus = true; }), false },
            { "attribute value",
                InputProps { .value = "a", .on_input = on_input }.push_attribute("name", std::nullopt, "body"), false },
            { "attribute namespace",
                InputProps { .value = "a", .on_input = on_input }.push_attribute("name", "ns", "title"), false },
            { "id", with([](InputProps& p) { p.id = "x"; }), false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            // memoize_props may write to its first argument, so each case needs a fresh copy.
            auto stored = base;
            EXPECT_EQ(platform::reactive::memoize_props(stored, c.fresh), c.equal);
            // Holds even for the new input handler. The stored handle is kept and led to the new
            // function, so a handler the page already has stays valid without another render.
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
