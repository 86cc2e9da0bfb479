#include "support/layout_host.hpp"

#include <vela_engine/view/notebook/active_notebook.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/input.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

// What one more cell costs the page while its menus are closed: its blocks, labels and action strip, and none of
// the menus' entries or their icons, which come only when a menu opens.
namespace vela_engine::view::notebook {
namespace {

    using vela_engine::testing::LayoutHost;
    using vela_notebook::cell::CellFlag;
    using vela_notebook::cell::CellInput;
    using vela_notebook::cell::CellType;
    using vela_notebook::notebook::CellId;
    using vela_notebook::notebook::NotebookFlag;
    using vela_notebook::workspace::Workspace;

    // The frame, the two labels and the strip with their three or four icons, the two blocks and their text come to
    // some fifty operations: an element is created with its attributes and listeners and inserted, and an icon
    // refers to its drawing in the page's sprite. Icons carrying their drawings again, or an operation per attribute,
    // would pass the budget; the cell menu's eight entries with their icons and dividers would add a hundred more.
    constexpr std::size_t closed_cell_budget = 64;

    TEST(ClosedCell, CostsTheDozensOfOperationsOfItsBlocksAndNoMenuEntry)
    {
        struct Case {
            std::string_view name;
            CellType type;
            std::string source;
            bool run;
        };
        Case const cases[] = {
            { "a Markdown cell with its output", CellType::Markdown, "# Title\n\nSome *text*.", true },
            { "a value cell with its output", CellType::Value, "{\"rate\": 6}", true },
            { "a SQL cell not run", CellType::Sql, "SELECT 1", false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            LayoutHost host(component(ActiveNotebook), [](layout::LayoutSeed& seed) {
                auto first = CellInput::from_kind(CellType::Raw, "first");
                first.set(CellFlag::Completed);
                seed.workspace.active_notebook().add_cell(CellId::now_v7(), std::move(first));
            });
            auto& page = host.page();
            page.settle();
            auto const before = page.page().operation_count();

            auto const id = CellId::now_v7();
            host.contexts().workspace.update([&](Workspace& workspace) {
                auto& notebook = workspace.active_notebook();
                notebook.add_cell(id, CellInput::from_kind(c.type, c.source));
                if (c.run)
                    notebook.execute_cell(id, host.evaluations());
            });
            page.settle();

            auto const added = page.page().operation_count() - before;
            EXPECT_GT(added, 10U); // the cell did come
            EXPECT_LE(added, closed_cell_budget) << page.render_to_html();
            EXPECT_EQ(page.page().query_all("div.cell-container").size(), 3U); // two cells and the new input
            EXPECT_TRUE(page.page().query_all(".dropdown-item").empty());

            // Opening the new cell's menu builds its entries: they cost more than the whole closed cell.
            auto const closed = page.page().operation_count();
            page.page().mouse_enter(*page.page().query_all("div.cell-action div.dropdown").back());
            page.settle();
            EXPECT_GT(page.page().operation_count() - closed, added);
            EXPECT_FALSE(page.page().query_all(".dropdown-item").empty());
        }
    }

} // namespace
} // namespace vela_engine::view::notebook
