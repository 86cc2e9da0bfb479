/*
 * Checks that an icon comes out the same as rendered elements and as a markup text, and that the
 * drawing it refers to exists. An icon does not contain its drawing: it is a span around an svg
 * whose use element names an id, and IconSprite holds one symbol for each shape under that id. The
 * tests reach a shape's row in shape_table through the index of its type and take view box, paint
 * and body from there. The rest covers how props compare, which renders that saves, and the
 * IconText wrapper.
 */
#include "tarn_ui/icon/svg_icon.hpp"

#include "platform/reactive/test_page.hpp"
#include "tarn_ui/icon/icon_text.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_ui::icon {
namespace {

    using platform::reactive::component;
    using platform::reactive::Element;
    using platform::reactive::Node;
    using platform::reactive::Scope;
    using platform::reactive::Signal;
    using platform::reactive::TestPage;

    // Takes both size attributes as ready text, so a case can spell out unequal sides such as 16
    // and 10. The remainder is the same for each size: the drawing is scaled by the view box and
    // not by other numbers.
    std::string lucide_svg(std::string_view size)
    {
        std::string const copy_drawing = R"(<use href="#icon-lucide-copy"></use>)";
        return std::string("<svg ") + std::string(size)
            + R"( viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" )"
            + R"(stroke-linejoin="round">)" + copy_drawing + "</svg>";
    }

    TEST(SvgIcon, RendersTheSpanAroundTheShapeAtItsSize)
    {
        struct Case {
            std::string_view label;
            SvgIconProps props;
            std::string html;
        };
        // An absent height follows the width, so width 16 gives 16 by 16, and width 0 gives 0 by 0
        // instead of the default 14. The svg gets its size in each case, while the style of the
        // span stays empty unless inline_size is set. The width 4294967295 is the largest 32-bit
        // unsigned number and must print without wrapping or a minus sign. A class list that is
        // given replaces the default icon class, even when it is empty.
        Case const cases[] = {
            { "defaults", SvgIconProps::build(),
                R"(<span class="icon" style="">)" + lucide_svg(R"(width="14" height="14")") + "</span>" },
            { "inline size follows the width", SvgIconProps { .width = 16, .inline_size = true },
                R"(<span class="icon" style="width:16px;height:16px">)" + lucide_svg(R"(width="16" height="16")")
                    + "</span>" },
            { "inline size with a height", SvgIconProps { .width = 16, .height = 10, .inline_size = true },
                R"(<span class="icon" style="width:16px;height:10px">)" + lucide_svg(R"(width="16" height="10")")
                    + "</span>" },
            { "the shape is sized without inline size", SvgIconProps { .width = 24, .height = 10 },
                R"(<span class="icon" style="">)" + lucide_svg(R"(width="24" height="10")") + "</span>" },
            { "width 0", SvgIconProps { .width = 0, .inline_size = true },
                R"(<span class="icon" style="width:0px;height:0px">)" + lucide_svg(R"(width="0" height="0")")
                    + "</span>" },
            { "largest width", SvgIconProps { .width = 4294967295U, .inline_size = true },
                R"(<span class="icon" style="width:4294967295px;height:4294967295px">)"
                    + lucide_svg(R"(width="4294967295" height="4294967295")") + "</span>" },
            { "classes go to the span", SvgIconProps { .class_list = tarn_ui::Class::from_text("icon is-left") },
                R"(<span class="icon is-left" style="">)" + lucide_svg(R"(width="14" height="14")") + "</span>" },
            { "an empty class list", SvgIconProps { .class_list = tarn_ui::Class::from_text("") },
                R"(<span class="" style="">)" + lucide_svg(R"(width="14" height="14")") + "</span>" },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.label);
            TestPage page(component(SvgIcon<lucide::Copy>, c.props));
            EXPECT_EQ(page.render_to_html(), c.html);
            EXPECT_TRUE(page.page().errors().empty());
            // The text must match the rendered page byte for byte, so a change to one of the two
            // has to be made in the other as well.
            EXPECT_EQ(svg_icon_markup(shape_table[lucide::Copy::index], c.props), c.html) << "its markup as a text";
        }
    }

    // The icon's markup as a text is what the page holds of the icon rendered as elements, for shapes of either
    // paint, and a class list's text stays an attribute's value.
    TEST(SvgIcon, ItsMarkupAsATextIsWhatItsElementsRender)
    {
        // Takes the node by value and moves it into a page that lives just for this call.
        auto const rendered = [](Node icon) { return TestPage(std::move(icon)).render_to_html(); };
        EXPECT_EQ(svg_icon_markup(shape_table[bootstrap::Gear::index]),
            rendered(component(SvgIcon<bootstrap::Gear>, SvgIconProps::build())));
        EXPECT_EQ(svg_icon_markup(shape_table[font_awesome_brands::Python::index], SvgIconProps { .width = 20 }),
            rendered(component(SvgIcon<font_awesome_brands::Python>, SvgIconProps { .width = 20 })));
        // The quote and the angle brackets of the class list have to come out as entities. Left as
        // they are, the quote would end the attribute and the rest would be read as markup.
        EXPECT_EQ(svg_icon_markup(shape_table[lucide::Copy::index],
                      SvgIconProps { .class_list = tarn_ui::Class::from_text("icon\"><b>") }),
            R"(<span class="icon&quot;&gt;&lt;b&gt;" style="">)" + lucide_svg(R"(width="14" height="14")") + "</span>");
    }

    TEST(SvgIcon, PaintsByTheFamilysRule)
    {
        TestPage page(Element("div")
                          .child(component(SvgIcon<bootstrap::Gear>, SvgIconProps::build()))
                          .child(component(SvgIcon<font_awesome_brands::Python>, SvgIconProps::build()))
                          .build());
        // The first match in document order is the gear, since it is the first child.
        auto* gear = page.query("svg");
        ASSERT_NE(gear, nullptr);
        EXPECT_EQ(gear->attribute("fill"), "currentColor");
        // An empty optional means that the attribute is absent, not blank: a filled shape gets no
        // stroke at all.
        EXPECT_EQ(gear->attribute("stroke"), std::nullopt);
        EXPECT_EQ(gear->attribute("viewBox"), "0 0 16 16");
        EXPECT_EQ(gear->inner_html, R"(<use href="#icon-bootstrap-gear"></use>)");
        EXPECT_EQ(gear->element_namespace, "http://www.w3.org/2000/svg");
        auto const svgs = page.page().query_all("svg");
        // The count is asserted because the lines below index the second svg.
        ASSERT_EQ(svgs.size(), 2U);
        EXPECT_EQ(svgs[1]->attribute("fill"), "currentColor");
        // The view box comes from the shape, 16 by 16 for the gear and 448 by 512 here, although
        // both icons have the same default size.
        EXPECT_EQ(svgs[1]->attribute("viewBox"), "0 0 448 512");
    }

    TEST(SvgIconProps, CompareEveryFieldWithAbsentHeightUnlikeAnyHeight)
    {
        auto const base = SvgIconProps { .width = 16 };
        struct Case {
            std::string_view label;
            SvgIconProps other;
            bool equal;
        };
        // Height 16 beside width 16 draws the same as an absent height, yet the props differ,
        // because fields are compared and not the outcome. Spaces around a class name do not
        // count: the text with blanks on both sides equals the default class.
        Case const cases[] = {
            { "same values", SvgIconProps { .width = 16 }, true },
            { "same class from another text",
                SvgIconProps { .class_list = tarn_ui::Class::from_text(std::string(" icon ")), .width = 16 }, true },
            { "height equal to the width", SvgIconProps { .width = 16, .height = 16 }, false },
            { "other width", SvgIconProps { .width = 14 }, false },
            { "inline size", SvgIconProps { .width = 16, .inline_size = true }, false },
            { "other class", SvgIconProps { .class_list = tarn_ui::Class::from_text("icon is-left"), .width = 16 },
                false },
            { "same names in another order",
                SvgIconProps { .class_list = tarn_ui::Class::from_text("is-left icon"), .width = 16 }, false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.label);
            EXPECT_EQ(base == c.other, c.equal);
        }
    }

    // An icon whose props come from a signal, so a test can hand it new props as a parent's render would.
    struct IconHostProps {
        Signal<SvgIconProps> icon;
        bool operator==(IconHostProps const&) const = default;
    };

    // Reading the signal during the render ties the host to it, so setting the signal renders the
    // host again. Whether the icon follows depends on the comparison of its props.
    Node IconHost(Scope&, IconHostProps const& props)
    {
        return component(SvgIcon<lucide::Copy>, props.icon.read());
    }

    TEST(SvgIcon, RendersAgainOnlyWhenItsPropsChange)
    {
        Signal<SvgIconProps> icon(SvgIconProps { .width = 16 });
        TestPage page(component(IconHost, IconHostProps { .icon = icon }));
        auto const html = page.render_to_html();
        // Counts the renders of the whole page since its start, so each step below takes the
        // difference from a new baseline.
        auto const renders = [&] { return page.runtime().statistics().renders; };

        auto before = renders();
        // Setting an equal value still renders the host; the work is saved one level lower, at the
        // icon.
        icon.set(SvgIconProps { .width = 16 });
        page.settle();
        EXPECT_EQ(renders() - before, 1U); // the host only: the icon's props are equal

        before = renders();
        icon.set(SvgIconProps { .width = 16, .height = 16 });
        page.settle();
        // The host and the icon render; the drawing's own props are unchanged, so it does not.
        EXPECT_EQ(renders() - before, 2U);
        // The height now given is the one that the absent height stood for, so the page must not
        // change although the icon rendered.
        EXPECT_EQ(page.render_to_html(), html);

        before = renders();
        icon.set(SvgIconProps { .width = 16, .height = 20 });
        page.settle();
        // The height of the drawing goes from 16 to 20, so this time the host, the icon and the
        // drawing render.
        EXPECT_EQ(renders() - before, 3U);
        EXPECT_NE(page.render_to_html(), html);
    }

    // The argument is a tag from which the shapes are deduced. The pack expands in list order, so
    // the nth child shows the nth shape of the list.
    template<typename... Shapes> Node every_shape(ShapeList<Shapes...>)
    {
        return Element("div").children({ component(SvgIcon<Shapes>, SvgIconProps::build())... }).build();
    }

    TEST(SvgIcon, DrawsEveryListedShape)
    {
        for (std::size_t index = 0; index < shape_count; ++index) {
            auto const& shape = shape_table[index];
            SCOPED_TRACE(shape.name);
            EXPECT_FALSE(shape.name.empty());
            EXPECT_FALSE(shape.view_box.empty());
            // The body has to contain at least one tag, since plain text inside a symbol would
            // draw no shape.
            EXPECT_NE(shape.body.find("<"), std::string_view::npos);
            // Lucide shapes are stroked and those of the other families filled, so a row with the
            // wrong paint shows up here under its name.
            EXPECT_EQ(shape.paint, shape.family == Family::Lucide ? Paint::Stroke : Paint::Fill);
        }
        TestPage page(every_shape(AllShapes {}));
        auto const svgs = page.page().query_all("span.icon svg");
        // Has to hold before the loop indexes svgs by the positions of the table; a failure ends
        // the test here.
        ASSERT_EQ(svgs.size(), shape_count);
        for (std::size_t index = 0; index < shape_count; ++index) {
            SCOPED_TRACE(shape_table[index].name);
            // Relies on AllShapes and shape_table being in the same order: the nth icon must refer
            // to the symbol of the nth row.
            EXPECT_EQ(svgs[index]->inner_html, symbol_reference(shape_table[index]));
        }
        // A shape is named by its family and its name: these share a name and draw differently.
        EXPECT_NE(shape_table[lucide::FolderOpen::index].body, shape_table[font_awesome_solid::FolderOpen::index].body);
        EXPECT_NE(shape_table[bootstrap::Gear::index].body, shape_table[font_awesome_solid::Gear::index].body);
    }

    // Every icon refers to a symbol of the sprite: each shape has exactly one, under the id its icons use, with the
    // shape's own view box and drawing; shapes of the same name in two families stay apart.
    TEST(IconSprite, HoldsOneSymbolPerShapeUnderTheIdItsIconsUse)
    {
        TestPage page(component(&IconSprite));
        auto* sprite = page.query("svg.icon-sprite");
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->element_namespace, "http://www.w3.org/2000/svg");
        // Keeps the sprite from assistive technology, as it is a store of drawings and not
        // content.
        EXPECT_EQ(sprite->attribute("aria-hidden"), "true");
        ASSERT_TRUE(sprite->inner_html.has_value());
        // Refers to text that the page's node holds, so the page has to stay alive while it is
        // searched.
        auto const& symbols = *sprite->inner_html;
        std::set<std::string> ids;
        std::size_t const all = symbols.size();
        // Adds up the lengths of the symbols found. As each is found whole and under an id of its
        // own, a sum equal to the full length leaves no room for other text between or around
        // them.
        std::size_t covered = 0;
        for (auto const& shape : shape_table) {
            SCOPED_TRACE(std::string(shape.name));
            auto const id = symbol_id(shape);
            ids.insert(id);
            auto const reference = symbol_reference(shape);
            EXPECT_EQ(reference, "<use href=\"#" + id + "\"></use>");
            auto const symbol = "<symbol id=\"" + id + "\" viewBox=\"" + std::string(shape.view_box) + "\">"
                + std::string(shape.body) + "</symbol>";
            auto const at = symbols.find(symbol);
            ASSERT_NE(at, std::string::npos);
            // Looks past the match for a second symbol of this id. One that came earlier with
            // other content would instead leave covered short of the total.
            EXPECT_EQ(symbols.find("id=\"" + id + "\"", at + symbol.size()), std::string::npos); // only once
            covered += symbol.size();
        }
        // The set drops duplicates, so a smaller size would mean that two shapes share an id and
        // an icon could show the wrong drawing.
        EXPECT_EQ(ids.size(), shape_count);
        EXPECT_EQ(covered, all); // nothing else in the sprite
        // Both shapes are called Gear; the family within the id keeps them apart.
        EXPECT_EQ(symbol_id(shape_table[bootstrap::Gear::index]), "icon-bootstrap-gear");
        EXPECT_EQ(symbol_id(shape_table[font_awesome_solid::Gear::index]), "icon-font-awesome-solid-gear");
    }

    TEST(IconText, WrapsItsChildrenInOrder)
    {
        auto const children = Node::fragment({ component(SvgIcon<lucide::Info>, SvgIconProps::build()),
            Element("span").child(Node::text("About")).build() });
        TestPage page(component(IconText, IconTextProps::build(children)));
        auto* group = page.query("span.icon-text");
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->attribute("class"), "icon-text");
        // The fragment adds no element of its own, so its two nodes are direct children of the
        // span.
        ASSERT_EQ(group->children.size(), 2U);
        EXPECT_EQ(group->children[0]->attribute("class"), "icon");
        EXPECT_EQ(group->children[1]->text_content(), "About");

        // Props built twice from the same children are equal, so a render that passes the same
        // node on need not render the group. Other children or another class list make them
        // differ.
        EXPECT_TRUE(IconTextProps::build(children) == IconTextProps::build(children));
        EXPECT_FALSE(IconTextProps::build(children) == IconTextProps::build(Node::fragment({})));
        EXPECT_FALSE(IconTextProps::build(children)
            == (IconTextProps { .children = children, .class_list = tarn_ui::Class::from_text("icon-text is-small") }));
    }

} // namespace
} // namespace tarn_ui::icon
