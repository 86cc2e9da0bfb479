/*
 * Builds the desktop menu bar through a translate function and compares its structure with fixed
 * lists. The bar is first flattened into plain strings that leave out the labels, so one set of
 * expected menus serves every locale. One test walks the shipped bundles and also checks the
 * labels; the other removes chosen English texts and checks which entries, separators and menus go
 * with them. Menus and entries are compared in order, so moving one in the builder fails here.
 */
#include "vela_engine/extension/menu/menu_bar.hpp"

#include "support/locale_files.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::webview::MenuRole;

// A menu as the table of the bar reads it: its entries as "id", "role:<n>" or "-" for a separator.
struct MenuShape {
    std::vector<std::string> entries;

    // Compares the entries one by one in order, which is what lets EXPECT_EQ compare whole vectors
    // of menus.
    friend bool operator==(MenuShape const&, MenuShape const&) = default;
};

std::string role_text(MenuRole role)
{
    return "role:" + std::to_string(static_cast<int>(role));
}

// Menu titles are not part of the shape. A menu without entries still yields an empty shape, so an
// empty menu and an absent one compare as different.
std::vector<MenuShape> shape_of(platform::webview::MenuBar const& bar)
{
    std::vector<MenuShape> shapes;
    for (auto const& menu : bar.menus) {
        MenuShape shape;
        for (auto const& entry : menu.items) {
            // The separator flag is looked at first, then the role, so an id is shown just for
            // entries that have neither.
            if (entry.separator)
                shape.entries.emplace_back("-");
            else if (entry.role != MenuRole::None)
                shape.entries.push_back(role_text(entry.role));
            else
                shape.entries.push_back(entry.id);
        }
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

MenuShape const file_menu { { "new_file", "open_file", "-", "save_file", "-", role_text(MenuRole::Quit) } };
MenuShape const edit_menu { { role_text(MenuRole::Cut), role_text(MenuRole::Copy), role_text(MenuRole::Paste),
    role_text(MenuRole::SelectAll), "-", "search_resources" } };
MenuShape const cell_menu { { "fold_all", "unfold_all", "-", "clear_all", "-", "enable_multicol",
    "disable_multicol" } };
MenuShape const run_menu { { "run_all", "run_chats" } };
MenuShape const panel_menu { { "toggle_explorer", "toggle_auxiliary", "toggle_settings" } };
MenuShape const window_menu { { role_text(MenuRole::Minimize), role_text(MenuRole::Maximize), "-",
    role_text(MenuRole::CloseWindow) } };
MenuShape const help_menu { { "open_docs", "-", "contact_us", role_text(MenuRole::About) } };

TEST(MenuBar, EveryShippedLocaleGivesTheWholeBarWithTranslatedLabels)
{
    auto const table = vela_engine::testing::shipped_bundles();
    // Without this floor an empty table would skip the loop and the test would pass having checked
    // nothing.
    ASSERT_GE(table->size(), 2U);
    for (auto const& bundle : *table) {
        SCOPED_TRACE(bundle.locale.to_string());
        auto const translate = vela_engine::testing::translator_of(table, bundle.locale);
        auto const bar = vela_engine::extension::menu::build_menu_bar(translate);
        EXPECT_EQ(shape_of(bar),
            (std::vector { file_menu, edit_menu, cell_menu, run_menu, panel_menu, window_menu, help_menu }));
        for (auto const& menu : bar.menus) {
            EXPECT_FALSE(menu.label.empty());
            for (auto const& entry : menu.items) {
                // Comparing the two flags checks both directions: a separator has no label, and an
                // entry that is not a separator has one.
                EXPECT_EQ(entry.label.empty(), entry.separator) << entry.id;
                EXPECT_TRUE(entry.enabled);
                EXPECT_TRUE(entry.accelerator.empty()) << entry.id;
            }
        }
        EXPECT_EQ(bar.menus[0].items[0].label, translate("file-submenu.new").value());
        EXPECT_EQ(bar.menus[6].label, translate("help-submenu").value());
    }
}

TEST(MenuBar, LeavesOutTheGroupsAndMenusWhoseTextsAreMissing)
{
    struct Case {
        std::string_view name;
        // The strings behind this list live as long as the `cases` array, because each case is
        // initialized in place. A copy of a case kept beyond that array would dangle.
        std::initializer_list<std::string_view> drop;
        std::vector<MenuShape> menus;
    };
    // A missing text can take its whole group along: without `.run-all`, `run_chats` goes too.
    // Whether the menu then stays differs: Run remains as an empty menu, while Panel disappears.
    // Without the quit and save labels, the five File entries shrink to three, and the separator
    // after `open_file` stays.
    Case const cases[] = {
        { "no search label: the Edit menu keeps its first group without a separator", { "    .search =" },
            { file_menu,
                { { role_text(MenuRole::Cut), role_text(MenuRole::Copy), role_text(MenuRole::Paste),
                    role_text(MenuRole::SelectAll) } },
                cell_menu, run_menu, panel_menu, window_menu, help_menu } },
        { "no settings label: no Panel menu", { "    .settings =" },
            { file_menu, edit_menu, cell_menu, run_menu, window_menu, help_menu } },
        { "no Help message: the bar ends with Window", { "help-submenu =" },
            { file_menu, edit_menu, cell_menu, run_menu, panel_menu, window_menu } },
        { "no Run labels: an empty Run menu still shows", { "    .run-all =" },
            { file_menu, edit_menu, cell_menu, MenuShape {}, panel_menu, window_menu, help_menu } },
        { "no File title: no File menu", { "file-submenu =" },
            { edit_menu, cell_menu, run_menu, panel_menu, window_menu, help_menu } },
        { "no quit and no save label", { "    .quit =", "    .save =" },
            { { { "new_file", "open_file", "-" } }, edit_menu, cell_menu, run_menu, panel_menu, window_menu,
                help_menu } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const bar = vela_engine::extension::menu::build_menu_bar(vela_engine::testing::english_without(c.drop));
        EXPECT_EQ(shape_of(bar), c.menus);
    }
}

} // namespace
