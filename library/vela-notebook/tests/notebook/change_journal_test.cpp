/*
 * Checks what a notebook's change journal reports after a write, so that views redraw only what
 * changed. Each test brings a notebook to a known state, takes the journal once to discard the
 * setup, performs a write and takes the journal again. Cells and outputs are reported separately,
 * since a write may touch one without the other. Taking empties the journal, and changes too broad
 * or too many to list are reported by a flag for all cells instead of ids.
 */
#include "support/evaluation.hpp"

#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/notebook/notebook.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string_view>
#include <vector>

namespace vela_notebook::notebook {
namespace {

    using cell::CellFlag;
    using cell::CellType;

    // The checks ask which ids are named, not in what order or how often, so a journal that
    // repeats an id still passes.
    std::set<CellId> distinct(std::vector<CellId> const& ids)
    {
        return { ids.begin(), ids.end() };
    }

    // Three raw cells, each run once, with the journal taken afterwards: what a view sees once it has drawn them.
    struct ThreeCells {
        ThreeCells()
        {
            for (auto* id : { &first, &second, &third }) {
                *id = CellId::now_v7();
                notebook.add_cell(*id, cell::CellInput::from_kind(CellType::Raw, "text"));
            }
            // Raw cells need no result from the service, so their outputs are in place when this
            // returns and no late result can enter the journal.
            notebook.execute_all_cells(service);
            NotebookChanges ignored;
            // Discards the entries made by adding and running the cells; without this, every case
            // would find all three cells named.
            notebook.take_changes(ignored);
        }

        // Declared before the notebook, so it is ready when the constructor body runs the cells.
        cell::EvaluationService service { cell::EvaluatorRegistry() };
        Notebook notebook;
        CellId first;
        CellId second;
        CellId third;
    };

    // Each write names the cells and outputs it touched, and no other: the views of the others stay as they are.
    TEST(NotebookChanges, AWriteNamesOnlyTheCellsItTouched)
    {
        struct Case {
            std::string_view name;
            std::function<void(ThreeCells&)> write;
            std::vector<int> cells; // indices into first, second, third
            std::vector<int> outputs;
        };
        // Cells and outputs go separate ways: a flag or a source names only the cell, a removed
        // output only the output, a run or a deletion both. A move names neither, as order is not
        // a cell's content, and a deleted cell is still named so that its view can be dropped.
        std::vector<Case> const cases {
            { "a flag", [](ThreeCells& f) { f.notebook.set_cell_flag(f.second, CellFlag::Folded, true); }, { 1 }, {} },
            { "a source", [](ThreeCells& f) { f.notebook.set_cell_source(f.third, "other", f.service); }, { 2 }, {} },
            { "a run", [](ThreeCells& f) { f.notebook.execute_cell(f.first, f.service); }, { 0 }, { 0 } },
            { "an output removed", [](ThreeCells& f) { f.notebook.remove_output(f.second); }, {}, { 1 } },
            { "a move", [](ThreeCells& f) { f.notebook.move_cell(f.third, 0); }, {}, {} },
            { "a deletion", [](ThreeCells& f) { f.notebook.delete_cell(f.first, f.service); }, { 0 }, { 0 } },
            // The run of the last cell passes the cells above it by without writing them.
            { "a run to the end", [](ThreeCells& f) { f.notebook.execute_cells_from(f.third, f.service); }, { 2 },
                { 2 } },
            { "the notebook's own fields",
                [](ThreeCells& f) {
                    f.notebook.input_text = "draft";
                    f.notebook.set(NotebookFlag::MultiColumn);
                },
                {}, {} },
        };
        for (auto const& test : cases) {
            // A new fixture for each case, so no write sees the traces of another.
            ThreeCells fixture;
            std::vector<CellId> const ids { fixture.first, fixture.second, fixture.third };
            auto to_ids = [&](std::vector<int> const& indices) {
                std::set<CellId> named;
                for (auto index : indices)
                    named.insert(ids[static_cast<std::size_t>(index)]);
                return named;
            };
            test.write(fixture);
            NotebookChanges changes;
            fixture.notebook.take_changes(changes);
            // The flags must be clear, or a journal that gave up and named everything could pass
            // with empty lists.
            EXPECT_FALSE(changes.all_cells || changes.all_outputs) << test.name;
            EXPECT_EQ(distinct(changes.cells), to_ids(test.cells)) << test.name;
            EXPECT_EQ(distinct(changes.outputs), to_ids(test.outputs)) << test.name;

            // Taken once: the next take starts afresh.
            NotebookChanges again;
            fixture.notebook.take_changes(again);
            EXPECT_TRUE(again.empty()) << test.name;
        }
    }

    TEST(NotebookChanges, AResultArrivingNamesItsCellAndTheCellItRunsNextNotThoseItPasses)
    {
        cell::EvaluationService service { cell::EvaluatorRegistry() };
        Notebook notebook;
        auto const running = CellId::now_v7();
        auto const passed = CellId::now_v7();
        auto const after = CellId::now_v7();
        // The only cell here that needs the service; the two raw cells are there to be passed by
        // and to be run next.
        notebook.add_cell(running, cell::CellInput::from_kind(CellType::Vela, "7!!"));
        notebook.add_cell(passed, cell::CellInput::from_kind(CellType::Raw, "between"));
        notebook.add_cell(after, cell::CellInput::from_kind(CellType::Raw, "{{ input }} done"));
        // Run first, so this cell already has its output when the run towards `after` reaches it.
        notebook.execute_cell(passed, service);
        notebook.execute_cell(running, service);
        // The cell after the running one waits for it; the one between is done and is passed by.
        notebook.execute_cells_until(after, service);
        // Drops the entries of the three calls above, so what is taken later comes from the
        // arriving result alone.
        NotebookChanges ignored;
        notebook.take_changes(ignored);

        auto items = testing::collect_results(service, 1);
        ASSERT_EQ(items.size(), 1U);
        // Does two things in one call: it stores the result of `running`, then goes on to run
        // `after`, which had been waiting for it.
        notebook.apply_cell_messages(items, service);
        NotebookChanges changes;
        notebook.take_changes(changes);
        // Exactly these two outputs; the finished cell between them was not written again.
        EXPECT_EQ(distinct(changes.outputs), (std::set<CellId> { running, after }));
        EXPECT_FALSE(distinct(changes.cells).contains(passed));
        EXPECT_FALSE(distinct(changes.outputs).contains(passed));
    }

    // Replacing or emptying the whole notebook says "every cell", as does a journal that overflows.
    TEST(NotebookChanges, WholesaleChangesNameEveryCell)
    {
        ThreeCells fixture;
        Notebook other;
        other.add_cell(CellId::now_v7(), cell::CellInput::from_kind(CellType::Raw, "new"));
        // The target's journal has to say "all" even though `other` holds one cell, because the
        // three old cells are gone as well.
        fixture.notebook = other;
        NotebookChanges replaced;
        fixture.notebook.take_changes(replaced);
        EXPECT_TRUE(replaced.all_cells && replaced.all_outputs);

        fixture.notebook.reset();
        NotebookChanges emptied;
        fixture.notebook.take_changes(emptied);
        EXPECT_TRUE(emptied.all_cells && emptied.all_outputs);

        Notebook large;
        // The `<=` is deliberate: it adds max_ids + 1 cells, one more than the journal lists
        // singly.
        for (std::size_t index = 0; index <= ChangeJournal::max_ids; ++index)
            large.add_cell(CellId::now_v7(), cell::CellInput::from_kind(CellType::Raw, "x"));
        NotebookChanges overflowed;
        large.take_changes(overflowed);
        EXPECT_TRUE(overflowed.all_cells);
        // On overflow the id list is emptied, so a reader must look at all_cells first; an empty
        // list alone does not mean that nothing changed.
        EXPECT_TRUE(overflowed.cells.empty());
    }

} // namespace
} // namespace vela_notebook::notebook
