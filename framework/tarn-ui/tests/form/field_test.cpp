/*
 * Checks the wrappers that lay out a form: the labelled field container, the plain form field, the
 * group with its alignment and the row of addons. The first test renders them from one table and
 * compares exact markup. The second compares props without rendering and shows that child nodes
 * count by identity, not by content. Small helpers build the nodes, and the fact that they build
 * new ones at each call matters to the second test.
 */
#include "tarn_ui/form/field.hpp"

#include "platform/reactive/test_page.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarn_ui::form {
namespace {

    using platform::reactive::component;
    using platform::reactive::Element;
    using platform::reactive::Node;
    using platform::reactive::TestPage;

    // Returns a new node at each call. Two results render alike but are not equal, which the
    // comparison test relies on.
    Node control()
    {
        return Element("input").attribute("name", "title").build();
    }

    // Three children are enough to have one before and one after the expanded one when the second
    // is chosen.
    std::vector<Node> three_buttons()
    {
        return { Element("button").child(Node::text("a")).build(), Element("button").child(Node::text("b")).build(),
            Element("button").child(Node::text("c")).build() };
    }

    // The optional parts behave differently when absent. An empty mark and missing help leave no
    // element, whereas an empty label still gives an empty label element and missing children
    // still give an empty control.
    TEST(FormLayout, RendersEveryWrapperWithItsClassText)
    {
        struct Case {
            std::string_view name;
            Node node;
            std::string_view html;
        };
        // A group has a place for centred and one for right, and the blank before each stays.
        // "center" gives "is-grouped-centered" and a trailing blank, "right" gives two blanks and
        // "is-grouped-right". Other texts, "left" and "Center" among them, leave both places
        // empty, so "g" becomes "g" and two blanks. Addons count their expanded child from 1: with
        // three buttons, 2 picks "b" and 0 picks none. A number past the last child, such as 4
        // with one child, expands nothing and is no error.
        Case const cases[] = {
            { "field container", component(FieldContainer, FieldContainerProps::build("Name", control())),
                R"(<div class="field"><label class="label">Name</label>)"
                R"(<div class="control"><input name="title"></div></div>)" },
            { "with a mark",
                component(
                    FieldContainer, (FieldContainerProps { .label = "Name", .mark = "*", .children = control() })),
                R"(<div class="field"><label class="label">Name<span class="has-text-danger">*</span></label>)"
                R"(<div class="control"><input name="title"></div></div>)" },
            { "an empty label", component(FieldContainer, FieldContainerProps::build("", Node())),
                R"(<div class="field"><label class="label"></label><div class="control"></div></div>)" },
            { "with help",
                component(FieldContainer, (FieldContainerProps { .label = "Name", .help = Node::text("Required") })),
                R"(<div class="field"><label class="label">Name</label><div class="control"></div>)"
                R"(<p class="help">Required</p></div>)" },
            { "form field", component(FormField, FormFieldProps::build(control())),
                R"(<div class="field"><div class="control "><input name="title"></div></div>)" },
            { "expanded form field with help",
                component(FormField,
                    (FormFieldProps { .expanded = true,
                        .control_class = tarn_ui::Class::from_text("control has-icons-left"),
                        .help = Node::text("h") })),
                R"(<div class="field"><div class="control has-icons-left is-expanded"></div><p class="help">h</p></div>)" },
            { "group centred",
                component(FormGroup, FormGroupProps::build("field is-grouped mt-5", "center", { control() })),
                R"(<div class="field is-grouped mt-5 is-grouped-centered ">)"
                R"(<div class="control"><input name="title"></div></div>)" },
            { "group right", component(FormGroup, FormGroupProps::build("field is-grouped", "right", {})),
                R"(<div class="field is-grouped  is-grouped-right"></div>)" },
            { "group left", component(FormGroup, FormGroupProps::build("g", "left", {})),
                R"(<div class="g  "></div>)" },
            { "group in capitals", component(FormGroup, FormGroupProps::build("g", "Center", {})),
                R"(<div class="g  "></div>)" },
            { "group without alignment", component(FormGroup, FormGroupProps::build("g", "", {})),
                R"(<div class="g  "></div>)" },
            { "addons, the second expanded", component(FormAddons, FormAddonsProps::build(2, three_buttons())),
                R"(<div class="field has-addons"><div class="control "><button>a</button></div>)"
                R"(<div class="control is-expanded"><button>b</button></div>)"
                R"(<div class="control "><button>c</button></div></div>)" },
            { "addons, none expanded", component(FormAddons, FormAddonsProps::build(0, three_buttons())),
                R"(<div class="field has-addons"><div class="control "><button>a</button></div>)"
                R"(<div class="control "><button>b</button></div><div class="control "><button>c</button></div></div>)" },
            { "addons, one past the last", component(FormAddons, FormAddonsProps::build(4, { control() })),
                R"(<div class="field has-addons"><div class="control "><input name="title"></div></div>)" },
            { "addons, the first expanded", component(FormAddons, FormAddonsProps::build(1, { control() })),
                R"(<div class="field has-addons"><div class="control is-expanded"><input name="title"></div></div>)" },
            { "addons, no children", component(FormAddons, FormAddonsProps::build(1, {})),
                R"(<div class="field has-addons"></div>)" },
        };
        // The table already holds finished component nodes, so one loop can mount wrappers with
        // different props types.
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            TestPage page(c.node);
            EXPECT_EQ(page.render_to_html(), c.html);
        }
    }

    TEST(FormLayout, PropsAreEqualOnlyWithTheSameNodes)
    {
        // Kept in variables so that both sides of a comparison can hold the same node; calling
        // control() on each side would make them unequal from the start.
        auto const child = control();
        auto const help = Node::text("h");
        EXPECT_EQ((FieldContainerProps { .label = "Name", .help = help, .children = child }),
            (FieldContainerProps { .label = "Name", .help = help, .children = child }));
        // The right-hand child has the same markup but comes from a second call to control(), so
        // it is another node.
        EXPECT_NE(FieldContainerProps::build("Name", child), FieldContainerProps::build("Name", control()));
        // From here on the child is the same on both sides, and a single added part, help or mark,
        // is enough to make the props differ.
        EXPECT_NE(FieldContainerProps::build("Name", child),
            (FieldContainerProps { .label = "Name", .help = help, .children = child }));
        EXPECT_NE(FieldContainerProps::build("Name", child),
            (FieldContainerProps { .label = "Name", .mark = "*", .children = child }));
        EXPECT_EQ(FormFieldProps::build(child), FormFieldProps::build(child));
        EXPECT_NE(FormFieldProps::build(child), (FormFieldProps { .expanded = true, .children = child }));
        // Texts are compared by content: a std::string and a literal with the same letters give
        // equal props. The child lists are separate vectors as well, and are equal because they
        // hold the same node.
        EXPECT_EQ(FormGroupProps::build("g", "center", { child }),
            FormGroupProps::build(std::string("g"), "center", { child }));
        EXPECT_NE(FormGroupProps::build("g", "center", { child }), FormGroupProps::build("g", "center", { control() }));
        // The lists must also agree in length; the same node given twice is not the same as given
        // once.
        EXPECT_NE(
            FormGroupProps::build("g", "center", { child }), FormGroupProps::build("g", "center", { child, child }));
        EXPECT_EQ(FormAddonsProps::build(1, { child }), FormAddonsProps::build(1, { child }));
        // The number of the expanded child counts in the comparison even where both values would
        // be valid input, as 2 merely expands nothing with one child.
        EXPECT_NE(FormAddonsProps::build(1, { child }), FormAddonsProps::build(2, { child }));
    }

} // namespace
} // namespace tarn_ui::form
