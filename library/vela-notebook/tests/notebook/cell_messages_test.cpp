#include "support/evaluation.hpp"
#include "support/print_value.hpp"

#include <vela_notebook/cell/dispatch.hpp>
#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/workspace.hpp>

#include <gtest/gtest.h>

#include <set>

namespace vela_notebook::notebook {
namespace {

    using value::Value;

    CellId append_vela(Notebook& notebook, std::string text)
    {
        auto const cell_id = CellId::now_v7();
        notebook.cell_order.push_back(cell_id);
        notebook.cells.emplace(cell_id, cell::CellInput::from_kind(cell::CellType::Vela, std::move(text)));
        return cell_id;
    }

    cell::CellMessageItem item_for(CellId cell_id, Value data)
    {
        cell::Output output;
        output.data = std::move(data);
        return { cell::CellMessage::prepare(cell_id), std::move(output) };
    }

    TEST(NotebookApplyCellMessages, AppliesItsOwnItemsInOrderAndLeavesTheRest)
    {
        cell::EvaluationService service { cell::EvaluatorRegistry() };
        Notebook notebook;
        auto const mine = append_vela(notebook, "1!");
        auto const typst = CellId::now_v7();
        notebook.cell_order.push_back(typst);
        notebook.cells.emplace(typst, cell::CellInput::from_kind(cell::CellType::Typst, "= {{ x }}"));
        auto const foreign = CellId::now_v7();

        std::vector<cell::CellMessageItem> items;
        items.push_back(item_for(mine, Value("first")));
        items.push_back(item_for(foreign, Value("elsewhere")));
        items.push_back(item_for(mine, Value("second")));
        auto typst_item = item_for(typst, Value("svg"));
        typst_item.message.resolved_source = "= 1";
        items.push_back(std::move(typst_item));
        auto failed = item_for(mine, Value("ignored"));
        failed.message.result = error::Error("boom");
        items.push_back(std::move(failed));

        auto const applied = notebook.apply_cell_messages(items, service);
        EXPECT_EQ(applied, (std::vector<CellId> { mine, mine, typst, mine }));
        ASSERT_EQ(items.size(), 1U);
        EXPECT_EQ(items.front().message.cell_id, foreign);
        EXPECT_EQ(*notebook.outputs.at(mine).error_text(), "boom");
        EXPECT_EQ(notebook.cells.at(typst).input.get_if<cell::TypstInput>()->resolved, "= 1");
    }

    TEST(NotebookApplyCellMessages, KeepsEvaluatingWhileACellIsPendingOrContinues)
    {
        cell::EvaluationService service { cell::EvaluatorRegistry() };
        Notebook notebook;
        auto const cell_id = append_vela(notebook, "1!");
        notebook.set(NotebookFlag::Evaluating);
        auto continuing = item_for(cell_id, Value(1));
        continuing.output.continue_with_next = true;
        std::vector<cell::CellMessageItem> items;
        items.push_back(std::move(continuing));
        notebook.apply_cell_messages(items, service);
        EXPECT_TRUE(notebook.has(NotebookFlag::Evaluating));

        // A pending cell below whose thread is still running keeps the notebook evaluating.
        auto const other = append_vela(notebook, "2!");
        notebook.cells.at(other).set(cell::CellFlag::Running);
        cell::Output running;
        running.completed = false;
        notebook.outputs.emplace(other, running);
        items.push_back(item_for(cell_id, Value(2)));
        notebook.apply_cell_messages(items, service);
        EXPECT_TRUE(notebook.has(NotebookFlag::Evaluating));

        items.push_back(item_for(other, Value(3)));
        notebook.apply_cell_messages(items, service);
        EXPECT_FALSE(notebook.has(NotebookFlag::Evaluating));
    }

    TEST(WorkspaceDrainCellMessages, AppliesEachResultToItsNotebookAndDropsOrphans)
    {
        cell::EvaluationService service { cell::EvaluatorRegistry() };
        workspace::Workspace workspace;
        workspace.new_notebook();
        auto const first = append_vela(workspace.notebooks[0], "3!");
        auto const second = append_vela(workspace.notebooks[1], "4!");
        auto const auxiliary = append_vela(workspace.auxiliary, "5!");
        auto const deleted = append_vela(workspace.notebooks[0], "6!");
        for (auto* notebook : { &workspace.notebooks[0], &workspace.notebooks[1], &workspace.auxiliary }) {
            for (auto const cell_id : notebook->cell_order)
                notebook->execute_cell(cell_id, service);
        }
        workspace.notebooks[0].delete_cell(deleted, service);

        // The deleted cell's result arrives only when its run sent it before the deletion stopped it; the drain must
        // then drop it.
        std::set<CellId> const wanted { first, second, auxiliary };
        std::vector<cell::CellMessageItem> items;
        auto const arrived = [&] {
            return std::count_if(items.begin(), items.end(), [&](auto const& item) {
                return wanted.contains(item.message.cell_id);
            }) == 3;
        };
        for (int take = 0; take < 4 && !arrived(); ++take) {
            for (auto& item : testing::collect_results(service, 1))
                items.push_back(std::move(item));
        }
        ASSERT_TRUE(arrived());
        service.shutdown();
        service.return_results(std::move(items));
        auto const applied = workspace.drain_cell_messages(service);

        EXPECT_EQ(std::set<CellId>(applied.begin(), applied.end()), (std::set<CellId> { first, second, auxiliary }));
        EXPECT_EQ(*workspace.notebooks[0].outputs.at(first).value(), Value("6"));
        EXPECT_EQ(*workspace.notebooks[1].outputs.at(second).value(), Value("24"));
        EXPECT_EQ(*workspace.auxiliary.outputs.at(auxiliary).value(), Value("120"));
        EXPECT_FALSE(workspace.notebooks[0].outputs.contains(deleted));
        EXPECT_TRUE(service.take_results().empty());
    }

} // namespace
} // namespace vela_notebook::notebook
