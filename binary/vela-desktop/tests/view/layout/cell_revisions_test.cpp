/*
 * Checks the summaries that CellRevisions keeps of the active notebook: open editors, outputs read
 * from the file, and references. A fixture fills a workspace signal with cells and then attaches a
 * CellRevisions to it. Each test writes through the signal and compares the summaries with what
 * the write should leave. The last test counts how many cells and outputs are looked at, so that
 * the cost of a write stays independent of the notebook's size.
 */
#include "vela_engine/view/layout/cell_revisions.hpp"

#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/cell/output.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vela_engine::view::layout {
namespace {

    using platform::reactive::Signal;
    using vela_notebook::cell::CellFlag;
    using vela_notebook::cell::CellInput;
    using vela_notebook::cell::CellType;
    using vela_notebook::cell::Output;
    using vela_notebook::notebook::CellId;
    using vela_notebook::notebook::Notebook;
    using vela_notebook::workspace::Workspace;

    // The value is the same either way; the flag alone decides whether the output belongs in the
    // count of outputs read from the file.
    Output output_from_file(bool from_file)
    {
        auto output = Output::from_value(vela_notebook::value::Value("text"));
        output.from_file = from_file;
        return output;
    }

    // A workspace whose active notebook has `count` Raw cells, each with an output read from its file.
    struct Fixture {
        // The cells are in place before CellRevisions is built, so it starts from a filled
        // notebook. The ids are kept in the order of insertion, which lets the tests name a cell
        // by its index.
        explicit Fixture(std::size_t count)
        {
            workspace.update_silently([&](Workspace& open) {
                for (std::size_t index = 0; index < count; ++index) {
                    auto const id = CellId::now_v7();
                    open.active_notebook().add_cell(id,
                        CellInput::from_kind(CellType::Raw, "cell " + std::to_string(index)), output_from_file(true));
                    ids.push_back(id);
                }
            });
            revisions.emplace(workspace);
        }

        // The tests make their changes through this call, so that revisions learns of them from
        // the signal.
        void write(std::function<void(Workspace&)> const& change) const { workspace.update(change); }

        Signal<Workspace> workspace { Workspace {} };
        std::vector<CellId> ids;
        // Optional so that it can be built after the constructor has filled the workspace.
        std::optional<CellRevisions> revisions;
    };

    // What the list of cells reads of every cell follows each write: the open editors of the active notebook in the
    // order of their ids, and its count of outputs read from the file.
    TEST(CellRevisionsSummary, FollowsOpenEditorsAndOutputsFromTheFileWriteByWrite)
    {
        Fixture fixture(4);
        auto const& ids = fixture.ids;
        vela_notebook::cell::EvaluationService service { vela_notebook::cell::EvaluatorRegistry() };
        // A copy taken before the steps: four outputs from the file and no open editor. A later
        // step puts it back whole.
        Notebook const kept = fixture.workspace.peek().active_notebook();
        // The fields editing and from_file give the state after the step, with editing holding
        // indexes into ids. The steps share one workspace and build on each other, so moving or
        // removing one changes what the later ones must expect.
        struct Step {
            char const* what;
            std::function<void(Workspace&)> change;
            std::vector<std::size_t> editing;
            std::size_t from_file;
        };
        // The count of outputs from the file goes 4, 3 after the run, 2 after cell 0 is deleted
        // and 1 after the output of cell 3 is removed. The new notebook has 0, and coming back to
        // the first gives 1 again, that of cell 2. Assigning the kept copy restores 4 and closes
        // the editor of cell 3.
        std::vector<Step> const steps {
            { "a cell's editor opens",
                [&](Workspace& open) { open.active_notebook().set_cell_flag(ids[2], CellFlag::Editing, true); }, { 2 },
                4 },
            { "another's output editor opens",
                [&](Workspace& open) { open.active_notebook().set_cell_flag(ids[0], CellFlag::EditingOutput, true); },
                { 0, 2 }, 4 },
            { "a run replaces an output read from the file",
                [&](Workspace& open) { open.active_notebook().set_output(ids[1], output_from_file(false)); }, { 0, 2 },
                3 },
            { "an editor closes",
                [&](Workspace& open) { open.active_notebook().set_cell_flag(ids[2], CellFlag::Editing, false); }, { 0 },
                3 },
            { "the cell with the open editor goes",
                [&](Workspace& open) { open.active_notebook().delete_cell(ids[0], service); }, {}, 2 },
            { "an output goes", [&](Workspace& open) { open.active_notebook().remove_output(ids[3]); }, {}, 1 },
            { "another notebook is made active", [](Workspace& open) { open.new_notebook(); }, {}, 0 },
            { "the first comes back",
                [](Workspace& open) {
                    // The switch comes first, so that active_notebook() below means the returning
                    // notebook, whose last cell is cell 3.
                    open.set_active(0);
                    open.active_notebook().set_cell_flag(
                        open.active_notebook().cell_order().back(), CellFlag::Editing, true);
                },
                { 3 }, 1 },
            { "the notebook is replaced whole", [&](Workspace& open) { open.active_notebook() = kept; }, {}, 4 },
            { "writes beside the cells", [](Workspace& open) { open.active_notebook().input_text = "draft"; }, {}, 4 },
        };
        for (auto const& step : steps) {
            fixture.write(step.change);
            std::vector<CellId> expected;
            for (auto const index : step.editing)
                expected.push_back(ids[index]);
            // The editors are read in the order of their ids, so the expected ids are sorted the
            // same way instead of relying on the order in which they were made.
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(fixture.revisions->read_open_editors(), expected) << step.what;
            EXPECT_EQ(fixture.revisions->read_outputs_from_file(), step.from_file) << step.what;
        }
    }

    // What the active notebook's cells refer to follows each write, each reference once under its first cell.
    TEST(CellRevisionsSummary, FollowsWhatTheCellsReferTo)
    {
        using vela_notebook::notebook::PathReference;
        using vela_notebook::notebook::PathStatus;
        Fixture fixture(3);
        auto const& ids = fixture.ids;
        EXPECT_TRUE(fixture.revisions->read_references().empty());
        // Two cells get the same address in one write, and a single reference is expected.
        fixture.write([&](Workspace& open) {
            auto& notebook = open.active_notebook();
            notebook.set_cell_input(ids[1], CellInput::from_kind(CellType::Web, "https://x.test/a.csv").input);
            notebook.set_cell_input(ids[2], CellInput::from_kind(CellType::Web, "https://x.test/a.csv").input);
        });
        std::vector<PathReference> const one_file { { "https://x.test/a.csv", PathStatus::FileReference } };
        EXPECT_EQ(fixture.revisions->read_references(), one_file);
        // Cell 0 stands before the others, so its document is expected ahead of the address,
        // although it was written later.
        fixture.write([&](Workspace& open) {
            open.active_notebook().set_cell_input(
                ids[0], vela_notebook::cell::MarkdownInput { "# read", "/docs/read.md" });
        });
        EXPECT_EQ(fixture.revisions->read_references(),
            (std::vector<PathReference> { { "/docs/read.md", PathStatus::DocumentReference },
                { "https://x.test/a.csv", PathStatus::FileReference } }));
        vela_notebook::cell::EvaluationService service { vela_notebook::cell::EvaluatorRegistry() };
        // Cell 1 was the first to name the address. With it gone the reference has to move to cell
        // 2 rather than vanish.
        fixture.write([&](Workspace& open) {
            open.active_notebook().delete_cell(ids[0], service);
            open.active_notebook().delete_cell(ids[1], service);
        });
        EXPECT_EQ(fixture.revisions->read_references(), one_file) << "the other cell still refers to the address";
    }

    // A write to one cell looks at that cell and its output alone, whatever the size of the notebook; another
    // notebook made active is looked at whole, once.
    TEST(CellRevisionsSummary, AWriteToOneCellLooksAtThatCellAlone)
    {
        std::vector<std::size_t> looks;
        for (std::size_t const count : { 3U, 2000U }) {
            Fixture fixture(count);
            // Read after the fixture is built, so that the looks spent on the first full pass are
            // left out.
            auto const before = fixture.revisions->summary_looks();
            fixture.write([&](Workspace& open) {
                auto& notebook = open.active_notebook();
                notebook.set_cell_input(fixture.ids[1], CellInput::from_kind(CellType::Raw, "again").input);
                notebook.set_output(fixture.ids[1], output_from_file(false));
            });
            looks.push_back(fixture.revisions->summary_looks() - before);
            EXPECT_EQ(fixture.revisions->read_outputs_from_file(), count - 1);

            auto const switched = fixture.revisions->summary_looks();
            // Two separate writes, so that the change of the active notebook is seen in both
            // directions. Together they may cost one look for each cell and one for each output of
            // the first notebook: 6 for three cells, 4000 for two thousand.
            fixture.write([](Workspace& open) { open.set_active(open.new_notebook() - 1); });
            fixture.write([](Workspace& open) { open.set_active(0); });
            EXPECT_EQ(fixture.revisions->summary_looks() - switched, 2 * count) << "its cells and outputs, once";
        }
        // Equal numbers for 3 and 2000 cells show that the size plays no part; the limit of two
        // covers the written cell and its output.
        EXPECT_EQ(looks.front(), looks.back());
        EXPECT_LE(looks.front(), 2U);
    }

} // namespace
} // namespace vela_engine::view::layout
