/*
 * Renders DataSelect on a fake page and checks which options it marks as selected, what it reports
 * to on_select on mount and on later changes, and how its props compare. Reports are gathered in a
 * local vector that the handler captures by reference, so the vector is declared before the page.
 * Mounting reports an option when the value matches one or when a required select falls back to
 * its first.
 */
#include "tarn_ui/form/select.hpp"

#include "platform/reactive/test_page.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarn_ui::form {
namespace {

    using platform::reactive::component;
    using platform::reactive::TestPage;

    // The last label is split because a hex escape takes in each hex digit that follows. In one
    // piece, the a of ais would become part of the escape before it.
    std::vector<SelectOption> const locales { { "en-US", "English" },
        { "zh-CN", "\xe7\xae\x80\xe4\xbd\x93\xe4\xb8\xad\xe6\x96\x87" },
        { "fr-FR",
            "Fran\xc3\xa7"
            "ais" } };

    TEST(DataSelect, SelectsByValueAndReportsTheChoiceOnMount)
    {
        struct Case {
            std::string_view name;
            DataSelectProps props;
            std::string_view html;
            std::vector<std::string> mounted; // values reported on mount
        };
        // An unmatched value such as de-DE ends in one of two ways. With required, the first
        // option is selected, en-US is reported and the placeholder is left out. Without it, the
        // placeholder leads the list as an option of value null, and nothing is selected or
        // reported. Two options of value a both get the selected mark, yet the report comes once.
        Case const cases[] = {
            { "no options", DataSelectProps { .name = "locale" },
                R"(<div class="select "><select name="locale"></select></div>)", {} },
            { "a matching value",
                DataSelectProps { .fullwidth = true, .options = locales, .value = "zh-CN", .name = "locale" },
                R"(<div class="select is-fullwidth"><select name="locale"><option value="en-US">English</option>)"
                R"(<option value="zh-CN" selected="">简体中文</option>)"
                R"(<option value="fr-FR">Français</option></select></div>)",
                { "zh-CN" } },
            { "required, unmatched: the first option, no placeholder",
                DataSelectProps { .required = true,
                    .options = locales,
                    .value = "de-DE",
                    .name = "locale",
                    .placeholder = "Pick one" },
                R"(<div class="select "><select name="locale" required="">)"
                R"(<option value="en-US" selected="">English</option>)"
                R"(<option value="zh-CN">简体中文</option><option value="fr-FR">Français</option></select></div>)",
                { "en-US" } },
            { "placeholder, unmatched: nothing selected",
                DataSelectProps { .options = std::vector<SelectOption> { locales[0] },
                    .value = "de-DE",
                    .name = "locale",
                    .placeholder = "Pick one" },
                R"(<div class="select "><select name="locale"><option value="null">Pick one</option>)"
                R"(<option value="en-US">English</option></select></div>)",
                {} },
            { "duplicate values are both selected",
                DataSelectProps {
                    .options = std::vector<SelectOption> { { "a", "First" }, { "b", "Other" }, { "a", "Second" } },
                    .value = "a" },
                R"(<div class="select "><select name=""><option value="a" selected="">First</option>)"
                R"(<option value="b">Other</option><option value="a" selected="">Second</option></select></div>)",
                { "a" } },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<std::string> reported;
            auto props = c.props;
            // Set on a copy, because the cases are const and the handler has to write to the
            // vector of this round.
            props.on_select = SelectHandler([&](SelectOption option) { reported.push_back(option.value); });
            TestPage page(component(DataSelect, props));
            EXPECT_EQ(page.render_to_html(), c.html);
            EXPECT_EQ(reported, c.mounted);
        }
    }

    TEST(DataSelect, ReportsAChangeToAnOptionButNotToThePlaceholder)
    {
        std::vector<SelectOption> reported;
        auto const options = std::vector<SelectOption> { { "a", "First" }, { "b", "Other" }, { "a", "Second" } };
        // The value x matches no option and a placeholder is given, so mounting reports nothing
        // and the vector holds later changes alone.
        TestPage page(component(DataSelect,
            DataSelectProps { .options = options,
                .value = "x",
                .placeholder = "None",
                .on_select = SelectHandler([&](SelectOption option) { reported.push_back(std::move(option)); }) }));
        auto* select = page.query("select");
        ASSERT_NE(select, nullptr);
        page.page().change(*select, "b");
        // This is the placeholder's value, so the handler is not called: three changes give two
        // reports.
        page.page().change(*select, "null");
        page.page().change(*select, "a");
        page.settle();
        // A change names just a value, and the option is looked up by it. Two options have the
        // value a and the first one wins, so the label is First and not Second.
        EXPECT_EQ(reported, (std::vector<SelectOption> { { "b", "Other" }, { "a", "First" } }));
    }

    TEST(DataSelectProps, CompareOptionsValuesAndHandlerIdentity)
    {
        SelectHandler const handler([](SelectOption) {});
        auto const base = DataSelectProps { .options = locales, .value = "en-US", .on_select = handler };
        EXPECT_EQ(base, DataSelectProps(base));
        auto const changed = [&base](auto change) {
            auto props = base;
            change(props);
            return props;
        };
        // Handlers compare by identity here: a second one with the same empty body is different,
        // while the copy of base above shares its handler and stays equal.
        EXPECT_NE(base, changed([](DataSelectProps& props) { props.on_select = SelectHandler([](SelectOption) {}); }));
        // The same three options in another order count as a change, as they would be listed
        // differently.
        EXPECT_NE(base, changed([](DataSelectProps& props) {
            props.options = std::vector<SelectOption> { locales[0], locales[2], locales[1] };
        }));
        EXPECT_NE(DataSelectProps::build(),
            DataSelectProps { .options = std::vector<SelectOption> {} }); // absent differs from empty
        EXPECT_NE(base, changed([](DataSelectProps& props) { props.placeholder = "p"; }));
    }

} // namespace
} // namespace tarn_ui::form
