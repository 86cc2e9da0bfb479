/*
 * Follows evaluation results from the service into the notebooks that ran them. The first tests
 * build result items by hand and apply them to a single notebook, checking which items it takes,
 * in what order, and when it stops counting as evaluating. The next walks through the ways an
 * output can come under way and end, and asks the notebook whether its runs are settled. The
 * workspace tests drain the service's queue, where an item is matched by notebook id as well as
 * cell id, and one that finds no home is dropped.
 */
#include "support/evaluation.hpp"
#include "support/print_value.hpp"

#include <vela_notebook/cell/dispatch.hpp>
#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/workspace.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace vela_notebook::notebook {
namespace {

    using value::Value;

    // Returns the fresh id, by which the tests find the cell's output and address results to it.
    CellId append_vela(Notebook& notebook, std::string text)
    {
        auto const cell_id = CellId::now_v7();
        notebook.add_cell(cell_id, cell::CellInput::from_kind(cell::CellType::Vela, std::move(text)));
        return cell_id;
    }

    // A result of `cell_id` run in `notebook`.
    cell::CellMessageItem item_for(Notebook const& notebook, CellId cell_id, Value data)
    {
        // Builds the item by hand, so a test decides the content and order of results without
        // running anything. The notebook id comes from the argument, and the cell need not exist
        // in that notebook.
        cell::Output output;
        output.data = std::move(data);
        return { notebook.notebook_id, cell::CellMessage::prepare(cell_id), std::move(output) };
    }

    TEST(NotebookApplyCellMessages, AppliesItsOwnItemsInOrderAndLeavesTheRest)
    {
        cell::EvaluationService service { cell::EvaluatorRegistry() };
        Notebook notebook;
        auto const mine = append_vela(notebook, "1!");
        // A Typst cell is included because its result carries more than an output: the source with
        // its placeholders filled in.
        auto const typst = CellId::now_v7();
        notebook.add_cell(typst, cell::CellInput::from_kind(cell::CellType::Typst, "= {{ x }}"));
        auto const foreign = CellId::now_v7();

        std::vector<cell::CellMessageItem> items;
        items.push_back(item_for(notebook, mine, Value("first")));
        items.push_back(item_for(notebook, foreign, Value("elsewhere")));
        // The same cell id run in another notebook is that notebook's result.
        Notebook const other_notebook;
        items.push_back(item_for(other_notebook, mine, Value("other notebook")));
        items.push_back(item_for(notebook, mine, Value("second")));
        auto typst_item = item_for(notebook, typst, Value("svg"));
        // Belongs to the message, not the output; applying the item must copy it into the cell's
        // input.
        typst_item.message.resolved_source = "= 1";
        items.push_back(std::move(typst_item));
        auto failed = item_for(notebook, mine, Value("ignored"));
        // The item now holds both data and an error; the error has to win over the value
        // "ignored".
        failed.message.result = error::Error("boom");
        items.push_back(std::move(failed));

        auto const applied = notebook.apply_cell_messages(items, service);
        // One entry for each applied item in arrival order, repeats kept: `mine` had three results
        // and is listed three times.
        EXPECT_EQ(applied, (std::vector<CellId> { mine, mine, typst, mine }));
        // Applied items are taken out of the vector; the other two stay in their old order, so the
        // caller can offer them to another notebook.
        ASSERT_EQ(items.size(), 2U);
        EXPECT_EQ(items[0].message.cell_id, foreign);
        EXPECT_EQ(items[1].notebook_id, other_notebook.notebook_id);
        // The last of the three results for `mine` decides its output, which is why order matters.
        EXPECT_EQ(*notebook.outputs().at(mine).error_text(), "boom");
        EXPECT_EQ(notebook.cells().at(typst).input.get_if<cell::TypstInput>()->resolved, "= 1");
    }

    TEST(NotebookApplyCellMessages, KeepsEvaluatingWhileACellIsPendingOrContinues)
    {
        cell::EvaluationService service { cell::EvaluatorRegistry() };
        Notebook notebook;
        auto const cell_id = append_vela(notebook, "1!");
        // Set by hand, since no run was started here that would set it.
        notebook.set(NotebookFlag::Evaluating);
        auto continuing = item_for(notebook, cell_id, Value(1));
        // Announces that the run goes on below, which keeps the flag set even though this notebook
        // has no further cell.
        continuing.output.continue_with_next = true;
        std::vector<cell::CellMessageItem> items;
        items.push_back(std::move(continuing));
        notebook.apply_cell_messages(items, service);
        EXPECT_TRUE(notebook.has(NotebookFlag::Evaluating));

        // A pending cell below whose thread is still running keeps the notebook evaluating.
        auto const other = append_vela(notebook, "2!");
        // Imitates a run in progress with its two traces, the flag on the cell and an output not
        // yet completed.
        notebook.set_cell_flag(other, cell::CellFlag::Running, true);
        cell::Output running;
        running.completed = false;
        notebook.set_output(other, running);
        // The vector can be reused because applying emptied it. This result replaces the
        // continuing output, so from here on only `other` holds the notebook in evaluation.
        items.push_back(item_for(notebook, cell_id, Value(2)));
        notebook.apply_cell_messages(items, service);
        EXPECT_TRUE(notebook.has(NotebookFlag::Evaluating));

        // The last result outstanding; applying it must clear the flag, as nothing else in the
        // test does.
        items.push_back(item_for(notebook, other, Value(3)));
        notebook.apply_cell_messages(items, service);
        EXPECT_FALSE(notebook.has(NotebookFlag::Evaluating));
    }

    // The runs are settled once no output is under way, however it came under way (a run's placeholder, an output
    // that continues with the next cell, an output read so from a file, in a copy of the notebook) and however it
    // ended (replaced by a completed output, removed with its cell or alone); looking does not forget an output
    // still under way, and an output settled comes under way again with the next such output stored.
    TEST(NotebookRunsSettled, FollowsEveryOutputUnderWay)
    {
        cell::EvaluationService service { cell::EvaluatorRegistry() };
        // The placeholder a run leaves until its result arrives: under way because it is not
        // completed.
        auto under_way = [] {
            cell::Output output;
            output.completed = false;
            return output;
        };
        // With `continues` true the output is complete in itself but still counts as under way;
        // only `completed(false)` settles a cell.
        auto completed = [](bool continues) {
            auto output = cell::Output::from_value(Value(1));
            output.continue_with_next = continues;
            return output;
        };
        struct Start {
            char const* what;
            // Leaves the output of the returned cell under way, in `notebook` or in the notebook it returns.
            std::function<CellId(Notebook&)> start;
        };
        // Each of the four starts is paired with each of the three ends below, twelve combinations
        // in all, because an output may end by another route than the one it came by.
        std::vector<Start> const starts {
            { "a run's placeholder",
                [&](Notebook& notebook) {
                    auto const id = append_vela(notebook, "1!");
                    notebook.set_output(id, under_way());
                    return id;
                } },
            { "an output that continues",
                [&](Notebook& notebook) {
                    auto const id = append_vela(notebook, "1!");
                    notebook.set_output(id, completed(true));
                    return id;
                } },
            { "an output read from a file",
                [&](Notebook& notebook) {
                    auto const id = CellId::now_v7();
                    // The output comes in together with the cell and never passes through
                    // set_output, so add_cell has to notice it too.
                    notebook.add_cell(id, cell::CellInput::from_kind(cell::CellType::Vela, "1!"), under_way());
                    return id;
                } },
            { "a copy of a notebook",
                [&](Notebook& notebook) {
                    Notebook original;
                    auto const id = append_vela(original, "1!");
                    original.set_output(id, under_way());
                    EXPECT_FALSE(original.runs_settled());
                    // Assignment replaces the whole notebook, the settled cell of the loop below
                    // included, so the id returned must be the one from `original`. What is under
                    // way has to travel with the copy.
                    notebook = original;
                    return id;
                } },
        };
        struct End {
            char const* what;
            std::function<void(Notebook&, CellId)> end;
        };
        // The three ends reach the output differently: overwriting it, losing it with its cell, or
        // removing it while the cell stays.
        std::vector<End> const ends {
            { "completed", [&](Notebook& notebook, CellId id) { notebook.set_output(id, completed(false)); } },
            { "cell deleted", [&](Notebook& notebook, CellId id) { notebook.delete_cell(id, service); } },
            { "output removed", [](Notebook& notebook, CellId id) { notebook.remove_output(id); } },
        };
        for (auto const& start : starts) {
            for (auto const& end : ends) {
                SCOPED_TRACE(std::string(start.what) + ", " + end.what);
                Notebook notebook;
                // A settled output is present from the start, so the checks do not pass merely
                // because the notebook is empty.
                auto const settled_cell = append_vela(notebook, "2!");
                notebook.set_output(settled_cell, completed(false));
                EXPECT_TRUE(notebook.runs_settled());
                auto const id = start.start(notebook);
                EXPECT_FALSE(notebook.runs_settled());
                EXPECT_FALSE(notebook.runs_settled()) << "looking forgets nothing under way";
                // Another output under way, settled first: the first one still holds the runs.
                auto const other = append_vela(notebook, "3!");
                notebook.set_output(other, under_way());
                notebook.set_output(other, completed(false));
                EXPECT_FALSE(notebook.runs_settled());
                // `other` is settled already, so ending this one output must be enough to settle
                // the runs.
                end.end(notebook, id);
                EXPECT_TRUE(notebook.runs_settled());
                notebook.set_output(other, under_way());
                EXPECT_FALSE(notebook.runs_settled()) << "a settled output comes under way again";
            }
        }
    }

    TEST(WorkspaceDrainCellMessages, AppliesEachResultToItsNotebookAndDropsOrphans)
    {
        cell::EvaluationService service { cell::EvaluatorRegistry() };
        workspace::Workspace workspace;
        // One call makes two notebooks, as the workspace starts with one. The references below are
        // taken afterwards, so they do not depend on the first notebook staying in place while the
        // second is added.
        workspace.new_notebook();
        auto& first_notebook = *workspace.notebook_at(0);
        auto& second_notebook = *workspace.notebook_at(1);
        auto const first = append_vela(first_notebook, "3!");
        auto const second = append_vela(second_notebook, "4!");
        auto const auxiliary = append_vela(workspace.auxiliary, "5!");
        // Started with the others and deleted straight after, so its result may or may not be on
        // its way.
        auto const deleted = append_vela(first_notebook, "6!");
        for (auto* notebook : { &first_notebook, &second_notebook, &workspace.auxiliary }) {
            for (auto const cell_id : notebook->cell_order())
                notebook->execute_cell(cell_id, service);
        }
        first_notebook.delete_cell(deleted, service);

        // The deleted cell's result arrives only when its run sent it before the deletion stopped it; the drain must
        // then drop it.
        std::set<CellId> const wanted { first, second, auxiliary };
        std::vector<cell::CellMessageItem> items;
        // Counts only results of cells that still exist, so an early result of the deleted cell
        // cannot stand in for a missing one.
        auto const arrived = [&] {
            return std::count_if(items.begin(), items.end(), [&](auto const& item) {
                return wanted.contains(item.message.cell_id);
            }) == 3;
        };
        // Four runs were started, so four takes are enough; the loop stops as soon as the three
        // wanted results are in, since the fourth may never come.
        for (int take = 0; take < 4 && !arrived(); ++take) {
            for (auto& item : testing::collect_results(service, 1))
                items.push_back(std::move(item));
        }
        ASSERT_TRUE(arrived());
        service.shutdown();
        // The results collected above were taken out of the service and go back in, so that a
        // single drain meets them all, any result of the deleted cell included.
        service.return_results(std::move(items));
        auto const applied = workspace.drain_cell_messages(service);

        // Compared as sets, because the order in which separate runs finish is not fixed.
        EXPECT_EQ(std::set<CellId>(applied.begin(), applied.end()), (std::set<CellId> { first, second, auxiliary }));
        // The sources are factorials with different results, 3! = 6, 4! = 24 and 5! = 120, so a
        // result stored in the wrong notebook would show.
        EXPECT_EQ(*workspace.notebooks()[0].outputs().at(first).value(), Value("6"));
        EXPECT_EQ(*workspace.notebooks()[1].outputs().at(second).value(), Value("24"));
        EXPECT_EQ(*workspace.auxiliary.outputs().at(auxiliary).value(), Value("120"));
        EXPECT_FALSE(workspace.notebooks()[0].outputs().contains(deleted));
        // Unlike apply_cell_messages, which leaves foreign items to its caller, the drain keeps
        // nothing back: an orphan is gone, not queued again.
        EXPECT_TRUE(service.take_results().empty());
    }

    // The side panel shows a record of a main cell under the same id: each result goes to the notebook it was run
    // in, never to the other holder of the id.
    TEST(WorkspaceDrainCellMessages, ASharedCellIdGetsTheResultOfItsOwnNotebook)
    {
        cell::EvaluationService service { cell::EvaluatorRegistry() };
        workspace::Workspace workspace;
        workspace.panel_open = true;
        auto& main = workspace.active_notebook();
        auto const shared = append_vela(main, "3!");
        // Puts a second cell under the same id into the side panel, so the cell id alone no longer
        // tells where a result belongs.
        ASSERT_TRUE(workspace.auxiliary.add_cell(shared, main.cells().at(shared)));

        struct Case {
            char const* name;
            bool from_auxiliary;
        };
        // In the second round the auxiliary notebook already holds the first round's output, so
        // overwriting it would be noticed.
        for (auto const& c : { Case { "auxiliary run", true }, Case { "main run", false } }) {
            SCOPED_TRACE(c.name);
            auto& ran = c.from_auxiliary ? workspace.auxiliary : main;
            auto const& untouched = c.from_auxiliary ? main : workspace.auxiliary;
            // A copy, not a reference; otherwise the comparison below would hold the outputs
            // against themselves.
            auto const before = untouched.outputs();
            auto const value = Value(std::string(c.name));
            std::vector<cell::CellMessageItem> items;
            items.push_back(item_for(ran, shared, value));
            service.return_results(std::move(items));

            auto const applied = workspace.drain_cell_messages(service);
            EXPECT_EQ(applied, (std::vector<CellId> { shared }));
            ASSERT_TRUE(ran.outputs().contains(shared));
            EXPECT_EQ(*ran.outputs().at(shared).value(), value);
            EXPECT_EQ(untouched.outputs(), before);
        }

        // A result whose notebook is closed finds no notebook, even though another one holds the cell id.
        std::vector<cell::CellMessageItem> items;
        // The fresh id belongs to no notebook, while `shared` exists in two; matching by cell id
        // alone would store this result.
        items.push_back({ CellId::now_v7(), cell::CellMessage::prepare(shared), cell::Output {} });
        service.return_results(std::move(items));
        EXPECT_TRUE(workspace.drain_cell_messages(service).empty());
        EXPECT_TRUE(service.take_results().empty());
    }

} // namespace
} // namespace vela_notebook::notebook
