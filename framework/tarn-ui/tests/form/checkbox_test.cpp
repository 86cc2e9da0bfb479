/*
 * Checks the checkbox and the radio button, which share one pattern: a label around an input, with
 * the children after the input. The first test compares the markup for different classes and
 * spread attributes. The second puts three inputs into one form, fires change events on them and
 * collects the texts that their handlers receive.
 */
#include "tarn_ui/form/checkbox.hpp"

#include "platform/reactive/test_page.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarn_ui::form {
namespace {

    using platform::reactive::component;
    using platform::reactive::Node;
    using platform::reactive::TestPage;
    using platform::reactive::Volatile;

    TEST(Choice, WrapsTheInputInItsLabel)
    {
        struct Case {
            std::string_view name;
            Node node;
            std::string_view html;
        };
        // An empty input class still leaves a class attribute, class="", and does not touch the
        // label's class. A flag pushed as true is written as checked="", while one pushed as false
        // leaves no attribute at all.
        Case const cases[] = {
            { "checkbox", component(Checkbox, CheckboxProps { .children = Node::text("Fullscreen") }),
                R"(<label class="checkbox"><input class="checkbox" type="checkbox">Fullscreen</label>)" },
            { "radio", component(Radio, RadioProps::build()),
                R"(<label class="radio"><input class="radio" type="radio"></label>)" },
            { "classes of their own",
                component(Checkbox,
                    CheckboxProps { .class_list = Class(), .label_class = Class::from_text("checkbox mr-2") }),
                R"(<label class="checkbox mr-2"><input class="" type="checkbox"></label>)" },
            { "spread attributes",
                component(Radio,
                    RadioProps::build()
                        .push_attribute("name", std::nullopt, "source_type")
                        .push_attribute("value", std::nullopt, "web_resources", Volatile::Yes)
                        .push_flag("checked", true)),
                R"(<label class="radio"><input class="radio" type="radio" name="source_type" value="web_resources" )"
                R"(checked=""></label>)" },
            { "unchecked", component(Checkbox, CheckboxProps::build().push_flag("checked", false)),
                R"(<label class="checkbox"><input class="checkbox" type="checkbox"></label>)" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            TestPage page(c.node);
            EXPECT_EQ(page.render_to_html(), c.html);
        }
    }

    TEST(Choice, HandsTheChangeValueTextToItsHandler)
    {
        std::vector<std::string> changes;
        // Both handlers write to the same vector, so its order is the order of the change events
        // across the inputs.
        auto record = [&](std::string value) { changes.push_back(std::move(value)); };
        TestPage page(
            platform::reactive::Element("form")
                .child(component(Checkbox, CheckboxProps { .on_change = TextHandler(record) }))
                .child(component(Radio,
                    RadioProps { .on_change = TextHandler(record) }.push_attribute(
                        "value", std::nullopt, "web_resources")))
                .child(component(Checkbox, CheckboxProps::build().push_attribute("name", std::nullopt, "ignored")))
                .build());
        // The inputs come in document order: the checkbox with a handler, the radio button, then
        // the checkbox without one.
        auto inputs = page.page().query_all("input");
        ASSERT_EQ(inputs.size(), 3U);
        page.page().change(*inputs[0], "true");
        page.page().change(*inputs[0], "false");
        // The event carries an empty text, but the radio button's handler receives
        // "web_resources", its value attribute. The first checkbox hands on the text of the event
        // itself, "true" or "false".
        page.page().change(*inputs[1], "");
        page.page().change(*inputs[2], "true"); // no handler: ignored
        page.settle();
        EXPECT_EQ(changes, (std::vector<std::string> { "true", "false", "web_resources" }));
    }

} // namespace
} // namespace tarn_ui::form
