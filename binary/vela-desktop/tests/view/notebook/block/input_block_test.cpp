#include "view/notebook/block/block_host.hpp"

#include <vela_engine/view/notebook/block/input_block.hpp>
#include <vela_engine/view/notebook/highlight.hpp>

#include <gtest/gtest.h>

#include <string>

namespace vela_engine::view::notebook::block {
namespace {

    using platform::reactive::Modifiers;
    using testing::BlockFixture;
    using testing::Shown;
    using vela_notebook::cell::CellFlag;
    using vela_notebook::cell::CellType;
    using vela_notebook::notebook::NotebookFlag;

    TEST(InputBlock, AReadOnlyInputOpensItsMenuButNoEditor)
    {
        BlockFixture fixture(CellType::Sql, "select 1", Shown::Input, true);
        auto* block = fixture.query("div.input-block");
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->attribute("title"), std::nullopt);
        EXPECT_EQ(fixture.html().find("<div class=\"input-action\""), std::string::npos);
        EXPECT_NE(fixture.html().find(highlight_cell_source(fixture.cell().input)), std::string::npos);

        fixture.page().page().double_click(*block);
        fixture.settle();
        EXPECT_FALSE(fixture.cell().has(CellFlag::Editing));

        EXPECT_TRUE(fixture.page().page().context_menu(*block, 12, 40.5));
        fixture.settle();
        auto const html = fixture.html();
        auto const box
            = html.find(R"(<div class="input-action" style="position: absolute; left: 12px; top: 40.5px;">)");
        ASSERT_NE(box, std::string::npos) << html;
        EXPECT_LT(box, html.find("class=\"input-block\"")); // the box comes first
        auto const shared = fixture.host->contexts().context_menu.peek();
        EXPECT_TRUE(shared.visible);
        EXPECT_EQ(shared.x, 12);
        EXPECT_EQ(shared.y, 40.5);
        // Read-only: the menu offers only the copy entry.
        EXPECT_EQ(fixture.page().page().query_all("div.input-action a.dropdown-item").size(), 1u);

        // A click that reaches the layout hides the shared menu: the block's menu goes with it.
        fixture.host->contexts().context_menu.update([](auto& menu) { menu.visible = false; });
        fixture.settle();
        EXPECT_EQ(fixture.query("div.input-action"), nullptr);
    }

    TEST(InputBlock, ADoubleClickOpensTheEditorWithoutMarkingTheNotebookModified)
    {
        BlockFixture fixture(CellType::Sql, "select 1", Shown::Input);
        auto* block = fixture.query("div.input-block");
        EXPECT_EQ(block->attribute("title"), "Double-click to edit");
        fixture.page().page().double_click(*block);
        fixture.settle();
        EXPECT_TRUE(fixture.cell().has(CellFlag::Editing));
        EXPECT_FALSE(fixture.notebook().has(NotebookFlag::Modified));
        auto* textarea = fixture.query("div.input-block textarea");
        ASSERT_NE(textarea, nullptr);
        EXPECT_EQ(textarea->value(), "select 1");

        // No menu from a right click on the open editor.
        EXPECT_FALSE(fixture.page().page().context_menu(*textarea, 5, 5));
        fixture.settle();
        EXPECT_EQ(fixture.query("div.input-action"), nullptr);
    }

    TEST(InputBlock, RunningFromTheEditorStoresTheSourceRunsAndClosesIt)
    {
        BlockFixture fixture(CellType::Value, "1", Shown::Input);
        fixture.change_notebook(
            [&](auto& notebook) { notebook.set_cell_flag(fixture.cell_id, CellFlag::Editing, true); });
        auto* textarea = fixture.query("textarea");
        ASSERT_NE(textarea, nullptr);
        fixture.page().page().type_text(*textarea, "[1, 2]");
        fixture.settle();
        fixture.page().page().key_down(*textarea, "Enter", Modifiers { .shift = true });
        fixture.settle();
        EXPECT_EQ(fixture.cell().input.source(), "[1, 2]");
        EXPECT_TRUE(fixture.notebook().has(NotebookFlag::Modified));
        EXPECT_FALSE(fixture.cell().has(CellFlag::Editing));
        EXPECT_EQ(fixture.notebook().outputs().count(fixture.cell_id), 1u);
        EXPECT_EQ(fixture.query("textarea"), nullptr);
        EXPECT_NE(fixture.html().find(highlight_cell_source(fixture.cell().input)), std::string::npos);
    }

    TEST(InputBlock, AMarkdownCellUnderEditRendersAtEveryKeystroke)
    {
        BlockFixture fixture(CellType::Markdown, "# One", Shown::Input);
        fixture.change_notebook(
            [&](auto& notebook) { notebook.set_cell_flag(fixture.cell_id, CellFlag::Editing, true); });
        auto* textarea = fixture.query("textarea");
        fixture.page().page().type_text(*textarea, "# Two");
        fixture.settle();
        auto const* output = fixture.host->contexts().workspace.peek().find_output(fixture.cell_id);
        ASSERT_NE(output, nullptr);
        ASSERT_NE(output->value(), nullptr);
        EXPECT_NE(output->value()->to_string().find("Two"), std::string::npos);
        EXPECT_NE(fixture.query("textarea"), nullptr); // the editor stays open
    }

    TEST(InputBlock, ALockedCellNeitherEditsNorRuns)
    {
        BlockFixture fixture(CellType::Value, "1", Shown::Input);
        fixture.change_notebook([&](auto& notebook) {
            notebook.set_cell_flag(fixture.cell_id, CellFlag::Locked, true);
            notebook.set_cell_flag(fixture.cell_id, CellFlag::Editing, true);
        });
        EXPECT_EQ(fixture.query("textarea"), nullptr); // the flag is not looked at
        auto* block = fixture.query("div.input-block");
        EXPECT_EQ(block->attribute("title"), std::nullopt);
        fixture.page().page().double_click(*block);
        fixture.settle();
        EXPECT_TRUE(fixture.notebook().outputs().empty());
    }

} // namespace
} // namespace vela_engine::view::notebook::block
