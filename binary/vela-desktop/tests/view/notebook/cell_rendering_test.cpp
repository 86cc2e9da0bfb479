#include "support/layout_host.hpp"

#include <vela_engine/view/notebook/active_notebook.hpp>
#include <vela_engine/view/notebook/block/output_block.hpp>

#include <vela_notebook/cell/input.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vela_engine::view::notebook {
namespace {

    using platform::reactive::component;
    using vela_engine::testing::LayoutHost;
    using vela_notebook::cell::CellFlag;
    using vela_notebook::cell::CellInput;
    using vela_notebook::cell::CellType;
    using vela_notebook::notebook::CellId;
    using vela_notebook::workspace::Workspace;

    // A notebook of `count` Markdown cells, each run once (so each shows its output), under the active notebook view.
    struct MarkdownNotebook {
        explicit MarkdownNotebook(std::size_t count)
        {
            host.emplace(component(ActiveNotebook), [&](view::layout::LayoutSeed& seed) {
                for (std::size_t index = 0; index < count; ++index) {
                    auto const id = CellId::now_v7();
                    seed.workspace.active_notebook().add_cell(
                        id, CellInput::from_kind(CellType::Markdown, "# cell " + std::to_string(index)));
                    ids.push_back(id);
                }
            });
            workspace().update([&](Workspace& open) { open.active_notebook().execute_all_cells(host->evaluations()); });
            // The cells past the first screen come in on the next turns of the loop.
            host->page().advance(std::chrono::seconds(1));
        }

        platform::reactive::Signal<Workspace> const& workspace() { return host->contexts().workspace; }
        std::uint64_t renders() { return host->page().runtime().statistics().renders; }
        std::string html() { return host->page().render_to_html(); }

        std::optional<LayoutHost> host;
        std::vector<CellId> ids;
    };

    // What one change cost the view: components rendered and outputs rendered and sanitised.
    struct Cost {
        std::uint64_t renders = 0;
        std::uint64_t sanitised = 0;

        bool operator==(Cost const&) const = default;
    };

    template<typename Change> Cost cost_of(MarkdownNotebook& fixture, Change change)
    {
        auto const renders = fixture.renders();
        auto const sanitised = block::sanitised_output_count();
        change();
        fixture.host->page().settle();
        return Cost { fixture.renders() - renders, block::sanitised_output_count() - sanitised };
    }

    // A keystroke in a Markdown cell's editor renders that cell's output again, and nothing of any other cell: the
    // same components render whether the notebook has three cells or forty.
    TEST(CellRendering, AKeystrokeRendersOnlyItsOwnCell)
    {
        std::vector<Cost> costs;
        for (std::size_t const count : { 3U, 40U }) {
            MarkdownNotebook fixture(count);
            auto const last = fixture.ids.back();
            // A run folds a Markdown cell onto its output: unfolded, with its editor open.
            fixture.workspace().update([&](Workspace& open) {
                open.active_notebook().set_cell_flag(last, CellFlag::Folded, false);
                open.active_notebook().set_cell_flag(last, CellFlag::Editing, true);
            });
            fixture.host->page().settle();
            auto textareas = fixture.host->page().page().query_all("textarea");
            ASSERT_EQ(textareas.size(), 2U) << "the last cell's editor and the new-input area";

            auto const cost
                = cost_of(fixture, [&] { fixture.host->page().page().type_text(*textareas.front(), "# typed"); });
            EXPECT_EQ(cost.sanitised, 1U) << count << " cells: only the edited cell's output is sanitised";
            costs.push_back(cost);

            auto const html = fixture.html();
            EXPECT_NE(html.find("typed</h1>"), std::string::npos);
            EXPECT_NE(html.find("cell 0</h1>"), std::string::npos) << "the other cells keep their outputs";
            EXPECT_EQ(html.find("cell " + std::to_string(count - 1) + "</h1>"), std::string::npos);
        }
        EXPECT_EQ(costs.front(), costs.back());
        EXPECT_GT(costs.front().renders, 0U);
    }

    // A result arriving for one cell (here a run in place) renders that cell's views alone.
    TEST(CellRendering, AResultForOneCellLeavesTheOthersUntouched)
    {
        std::vector<Cost> costs;
        for (std::size_t const count : { 3U, 40U }) {
            MarkdownNotebook fixture(count);
            auto const first = fixture.ids.front();
            auto const cost = cost_of(fixture, [&] {
                fixture.workspace().update([&](Workspace& open) {
                    auto& notebook = open.active_notebook();
                    notebook.set_cell_input(first, CellInput::from_kind(CellType::Markdown, "# again").input);
                    notebook.execute_cell(first, fixture.host->evaluations());
                });
            });
            EXPECT_EQ(cost.sanitised, 1U) << count << " cells";
            costs.push_back(cost);
            EXPECT_NE(fixture.html().find("again</h1>"), std::string::npos);
        }
        EXPECT_EQ(costs.front(), costs.back());
    }

    // Writes that change no cell (the new-input text, the panel) render nothing; a new cell sanitises no output
    // of the cells above it.
    TEST(CellRendering, WritesBesideTheCellsRenderNoCell)
    {
        MarkdownNotebook fixture(5);
        auto const before = fixture.html();
        auto const idle = cost_of(fixture, [&] {
            fixture.workspace().update([](Workspace& open) {
                open.active_notebook().input_text = "draft";
                open.panel_url = "https://example.org/";
            });
        });
        EXPECT_EQ(idle, Cost {});
        EXPECT_EQ(fixture.html(), before);

        auto const appended = cost_of(fixture, [&] {
            fixture.workspace().update([&](Workspace& open) {
                open.active_notebook().add_cell(CellId::now_v7(), CellInput::from_kind(CellType::Markdown, "# new"));
            });
        });
        EXPECT_EQ(appended.sanitised, 0U) << "no output above it is rendered again";
        EXPECT_EQ(fixture.host->page().page().query_all("div.cell-container").size(), 7U)
            << "six cells and the new-input area";
    }

    // A large notebook shows its first screen in the first flush and the rest in slices, one per turn of the loop
    // (a timer a frame long, so that the web view applies and paints what came before),
    // each adding cells after those in the page; switching to another notebook starts from its first screen again.
    TEST(CellRendering, ALargeNotebookComesInWithItsFirstScreenThenInSlices)
    {
        MarkdownNotebook fixture(0);
        auto cell_containers = [&] { return fixture.host->page().page().query_all("div.cell-container").size(); };
        auto open_large = [&](std::size_t count) {
            vela_notebook::notebook::Notebook large;
            for (std::size_t index = 0; index < count; ++index)
                large.add_cell(
                    CellId::now_v7(), CellInput::from_kind(CellType::Sql, "SELECT " + std::to_string(index)));
            fixture.workspace().update([&](Workspace& open) { open.add_notebook(std::move(large)); });
        };

        open_large(200);
        fixture.host->page().runtime().flush();
        auto const first_screen = cell_containers();
        EXPECT_GT(first_screen, 0U);
        EXPECT_LT(first_screen, 60U) << "only the first screen, and no new-input area yet";
        fixture.host->page().settle();
        EXPECT_EQ(cell_containers(), first_screen) << "the next slice waits for its timer";
        fixture.host->page().advance(std::chrono::seconds(1));
        EXPECT_EQ(cell_containers(), 201U) << "every cell, then the new-input area";
        auto const blocks = fixture.host->page().page().query_all("div.input-block");
        ASSERT_EQ(blocks.size(), 201U) << "the cells' inputs and the new-input area";
        // Each input block holds its source's HTML (coloured or plain): the last cell's number shows last.
        EXPECT_EQ(blocks[0]->inner_html.value_or("").find("199"), std::string::npos);
        EXPECT_NE(blocks[199]->inner_html.value_or("").find("199"), std::string::npos) << "in the notebook's order";

        fixture.workspace().update([](Workspace& open) { open.set_active(0); });
        fixture.host->page().settle();
        open_large(100);
        fixture.host->page().runtime().flush();
        EXPECT_EQ(cell_containers(), first_screen);
        fixture.host->page().advance(std::chrono::seconds(1));
        EXPECT_EQ(cell_containers(), 101U);
    }

} // namespace
} // namespace vela_engine::view::notebook
