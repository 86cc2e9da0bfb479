#include "support/layout_host.hpp"

#include <vela_engine/view/notebook/active_notebook.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/cell/output.hpp>
#include <vela_notebook/media/media_type.hpp>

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

    // A cell going into running gains its output label and a block with the progress bar: the label's button carries
    // its icon as markup, so that the page makes the two of them from a dozen operations. Its elements one by one
    // (the icon's span and drawing created and inserted apart) would pass the budget. A cell that showed an output
    // keeps its label and block in place and changes the button's class, the block's content and the running mark of
    // its action strip alone.
    TEST(RunningCell, GoesIntoRunningInAFewOperationsAndKeepsWhatItShowed)
    {
        struct Case {
            std::string_view name;
            bool had_output;
            std::size_t budget;
        };
        Case const cases[] = {
            { "a cell never run", false, 10 },
            { "a cell with an output", true, 4 },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            auto const id = CellId::now_v7();
            LayoutHost host(component(ActiveNotebook), [&](layout::LayoutSeed& seed) {
                auto& notebook = seed.workspace.active_notebook();
                notebook.add_cell(id, CellInput::from_kind(CellType::Sql, "SELECT 1"));
                if (c.had_output) {
                    vela_notebook::cell::Output table;
                    table.data = vela_notebook::value::Value(std::string("1"));
                    table.media_type = vela_notebook::media::MediaType::Table;
                    notebook.set_output(id, std::move(table));
                }
            });
            auto& page = host.page();
            page.settle();
            auto* shown_label = page.page().query("div.output-label");
            auto* shown_block = page.page().query("div.output-block");
            EXPECT_EQ(shown_label != nullptr, c.had_output);

            auto const before = page.page().operation_count();
            host.contexts().workspace.update(
                [&](Workspace& workspace) { workspace.active_notebook().execute_cell(id, host.evaluations()); });
            page.settle();

            auto const added = page.page().operation_count() - before;
            std::string operations;
            for (auto const& operation : page.page().last_batch_operations())
                operations += operation + " ";
            EXPECT_LE(added, c.budget) << operations << page.render_to_html();
            EXPECT_TRUE(page.page().errors().empty());
            auto* label = page.page().query("div.output-label");
            auto* block = page.page().query("div.output-block");
            ASSERT_NE(label, nullptr);
            ASSERT_NE(block, nullptr);
            auto const label_html = label->inner_html.value_or("");
            EXPECT_EQ(label->attribute("class"), "output-label has-text-info") << "the running colour";
            EXPECT_NE(label_html.find(R"(<use href="#icon-bootstrap-table">)"), std::string::npos) << "a table's icon";
            EXPECT_EQ(block->inner_html, R"(<div class="output-progress" role="progressbar"></div>)");
            if (c.had_output) {
                EXPECT_EQ(label, shown_label) << "the label stays in place";
                EXPECT_EQ(block, shown_block) << "the block stays in place";
            }
        }
    }

    // A run ends: the cell shows its output in the block it showed the bar in, and the label takes the colour of the
    // run's end by its class. Its button and icon stay the elements they were, unless the output is of another kind
    // than the run foretold (an error), whose icon the label then shows.
    TEST(RunningCell, EndsWithTheLabelsClassAndTheBlocksContentAloneWhenTheKindStays)
    {
        using vela_notebook::media::MediaType;
        struct Case {
            std::string_view name;
            MediaType ended_as;
            std::string_view label_class;
            bool icon_kept;
        };
        Case const cases[] = {
            { "a table as foretold", MediaType::Table, "output-label has-text-success", true },
            { "an error", MediaType::Error, "output-label has-text-danger", false },
        };
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            auto const id = CellId::now_v7();
            LayoutHost host(component(ActiveNotebook), [&](layout::LayoutSeed& seed) {
                seed.workspace.active_notebook().add_cell(id, CellInput::from_kind(CellType::Sql, "SELECT 1"));
            });
            auto& page = host.page();
            page.settle();
            host.contexts().workspace.update(
                [&](Workspace& workspace) { workspace.active_notebook().execute_cell(id, host.evaluations()); });
            page.settle();
            auto* label = page.page().query("div.output-label");
            ASSERT_NE(label, nullptr);
            auto const running_markup = label->inner_html.value_or("");
            ASSERT_EQ(label->attribute("class"), "output-label has-text-info");

            vela_notebook::cell::Output ended;
            if (c.ended_as == MediaType::Error)
                ended.data = vela_notebook::cell::ErrorText { "no such table" };
            else
                ended.data = vela_notebook::value::Value(std::string("1"));
            ended.media_type = c.ended_as;
            host.contexts().workspace.update(
                [&](Workspace& workspace) { workspace.active_notebook().set_output(id, std::move(ended)); });
            page.settle();

            EXPECT_TRUE(page.page().errors().empty());
            ASSERT_EQ(page.page().query("div.output-label"), label) << "the label stays in place";
            EXPECT_EQ(label->attribute("class"), c.label_class);
            EXPECT_EQ(label->inner_html.value_or("") == running_markup, c.icon_kept) << label->inner_html.value_or("");
            std::size_t markup = 0;
            for (auto const& operation : page.page().last_batch_operations())
                markup += operation == "html" ? 1 : 0;
            // The block's content, and the label's markup only when its icon changes.
            EXPECT_EQ(markup, c.icon_kept ? 1U : 2U);
        }
    }

} // namespace
} // namespace vela_engine::view::notebook
