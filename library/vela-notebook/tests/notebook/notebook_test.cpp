/*
 * Tests Notebook as an ordered collection: a list of ids gives the order, and two maps hold the
 * cells and their outputs under those ids. The tests run single operations, or long random
 * sequences of them, and check that list and maps still agree, that ids are found at their places
 * and that a change sets the Modified flag. Building a notebook sets that flag too, so tests that
 * look at it clear it between the setup and the operation. The last two tests pass a rendering
 * callback to replace_cell_output and look at which parts of the stored output change.
 */
#include "vela_notebook/notebook/notebook.hpp"

#include <vela_notebook/cell/evaluation_service.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>

using namespace vela_notebook;
using cell::CellFlag;
using cell::CellType;
using notebook::CellId;
using notebook::Notebook;
using notebook::NotebookFlag;

TEST(Notebook, StartsEmptyWithDefaultsAndAFreshTimeOrderedId)
{
    // The declaration order matters: the first notebook must be built before the second for the
    // comparison of ids at the end to hold.
    Notebook const first;
    Notebook const second;

    EXPECT_TRUE(first.cell_order().empty());
    EXPECT_TRUE(first.cells().empty());
    EXPECT_TRUE(first.outputs().empty());
    EXPECT_EQ(first.spec_version, "0.1");
    EXPECT_EQ(first.system_prompt, "You are a helpful assistant.");
    EXPECT_EQ(first.default_cell_type, CellType::Auto);
    EXPECT_EQ(first.flags(), 0);
    EXPECT_FALSE(first.working_dir || first.file_path || first.document_url);
    EXPECT_EQ(first.notebook_id.version(), 7u);
    // Version 7 ids begin with a timestamp in milliseconds. Both notebooks can be built within the
    // same millisecond, so this strict comparison also needs ids that rise within one.
    EXPECT_LT(first.notebook_id, second.notebook_id);
}

TEST(Notebook, ResetKeepsIdentityAndSettings)
{
    Notebook notebook;
    notebook.working_dir = "/work";
    notebook.file_path = "/work/a.vela";
    notebook.document_url = "https://example.test/a.vela";
    notebook.input_text = "draft";
    notebook.system_prompt = "be brief";
    notebook.default_cell_type = CellType::Sql;
    // A cell with an output is needed so that the emptiness checked after the reset is the work of
    // the reset.
    auto const id = notebook.insert_cell(0, CellType::Raw);
    notebook.set_output(id, cell::Output {});
    // Five flags are set so that a reset which wiped the whole set would be noticed: Modified and
    // ReadOnly must go, while Evaluating must survive.
    for (auto const flag : { NotebookFlag::Modified, NotebookFlag::Evaluating, NotebookFlag::ReadOnly,
             NotebookFlag::Task, NotebookFlag::MultiColumn })
        notebook.set(flag);
    auto const notebook_id = notebook.notebook_id;

    notebook.reset();

    EXPECT_FALSE(notebook.file_path);
    EXPECT_TRUE(notebook.cell_order().empty() && notebook.cells().empty() && notebook.outputs().empty());
    EXPECT_FALSE(notebook.has(NotebookFlag::Modified));
    EXPECT_FALSE(notebook.has(NotebookFlag::ReadOnly));
    EXPECT_TRUE(notebook.has(NotebookFlag::Evaluating)); // other bits are not the reset's business
    EXPECT_EQ(notebook.notebook_id, notebook_id);
    EXPECT_EQ(notebook.working_dir, std::filesystem::path("/work"));
    EXPECT_EQ(notebook.document_url, "https://example.test/a.vela");
    EXPECT_EQ(notebook.input_text, "draft");
    EXPECT_EQ(notebook.system_prompt, "be brief");
    EXPECT_EQ(notebook.default_cell_type, CellType::Sql);
}

TEST(NotebookInsertCell, PlacesAnEditingCellAtThePositionOrAppends)
{
    struct Case {
        char const* name;
        std::size_t position;
        std::size_t expected_index;
    };
    Case const cases[] = {
        { "front", 0, 0 },
        { "middle", 1, 1 },
        { "end", 2, 2 },
        { "past the end appends", 7, 2 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Notebook notebook;
        auto const a = notebook.insert_cell(0, CellType::Raw);
        auto const b = notebook.insert_cell(1, CellType::Raw);
        notebook.clear(NotebookFlag::Modified);

        // Two cells are there already, so position 7 lies past the end and the new cell lands at
        // index 2, the same place as for position 2.
        auto const id = notebook.insert_cell(c.position, CellType::Markdown);

        ASSERT_EQ(notebook.cell_order().size(), 3u);
        EXPECT_EQ(notebook.cell_order()[c.expected_index], id);
        auto others = notebook.cell_order();
        std::erase(others, id);
        EXPECT_EQ(others, (std::vector<CellId> { a, b })); // the others keep their order
        auto const& cell = notebook.cells().at(id);
        // The whole flags value is compared, not one bit, so any other flag on a new cell fails
        // the test.
        EXPECT_EQ(cell.flags, static_cast<std::uint8_t>(CellFlag::Editing)); // not folded, even for markdown
        EXPECT_EQ(cell.input.kind(), cell::InputKind::Markdown);
        EXPECT_TRUE(notebook.has(NotebookFlag::Modified));
    }
}

TEST(NotebookInsertCell, BuildsTheInputOfTheKindWithAnEmptyText)
{
    struct Case {
        CellType type;
        cell::InputKind kind;
    };
    // Several cell types share one input kind: Auto, Python and the type made from code 200 all
    // give a Chat input. The type therefore cannot be told from the kind of the input alone.
    Case const cases[] = {
        { CellType::Auto, cell::InputKind::Chat },
        { CellType::Python, cell::InputKind::Chat },
        { CellType::Sql, cell::InputKind::Sql },
        { CellType::Value, cell::InputKind::Value },
        { CellType::from_code(200), cell::InputKind::Chat },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type.code()));
        Notebook notebook;
        auto const id = notebook.insert_cell(0, c.type);
        EXPECT_EQ(notebook.cells().at(id).input.kind(), c.kind);
        EXPECT_EQ(notebook.cells().at(id).input.source(), "");
    }
}

TEST(NotebookDeleteCell, RemovesTheCellFromTheOrderTheMapAndTheOutputs)
{
    // delete_cell asks for an evaluation service. One with an empty registry is enough here, as no
    // cell is evaluated.
    cell::EvaluationService service { cell::EvaluatorRegistry() };
    Notebook notebook;
    auto const kept = notebook.insert_cell(0, CellType::Raw);
    auto const gone = notebook.insert_cell(1, CellType::Raw);
    auto const last = notebook.insert_cell(2, CellType::Raw);
    // Both the cell to delete and a cell that stays get an output, so that removing too many
    // outputs shows as clearly as removing too few.
    notebook.set_output(gone, cell::Output {});
    notebook.set_output(kept, cell::Output {});
    notebook.clear(NotebookFlag::Modified);

    notebook.delete_cell(gone, service);

    EXPECT_EQ(notebook.cell_order(), (std::vector<CellId> { kept, last }));
    EXPECT_FALSE(notebook.cells().contains(gone));
    EXPECT_FALSE(notebook.outputs().contains(gone));
    EXPECT_TRUE(notebook.cells().contains(kept) && notebook.outputs().contains(kept));
    EXPECT_TRUE(notebook.has(NotebookFlag::Modified));
}

// The order and the map hold the same ids, each once, whatever the operations did; an unknown id changes nothing.
void expect_in_step(Notebook const& notebook)
{
    // A set drops duplicates, so it is smaller than the list exactly when an id stands in the
    // order twice. The comparison of sets below could not see that by itself.
    std::set<CellId> const ordered(notebook.cell_order().begin(), notebook.cell_order().end());
    EXPECT_EQ(ordered.size(), notebook.cell_order().size()) << "an id appears twice in the order";
    std::set<CellId> mapped;
    for (auto const& [id, cell] : notebook.cells())
        mapped.insert(id);
    EXPECT_EQ(ordered, mapped);
    // This is checked in one direction only: a cell without an output is normal, an output without
    // a cell is not.
    for (auto const& [id, output] : notebook.outputs())
        EXPECT_TRUE(mapped.contains(id)) << "an output without a cell";
    // Each id is found where it stands.
    for (std::size_t index = 0; index < notebook.cell_order().size(); ++index)
        EXPECT_EQ(notebook.position_of(notebook.cell_order()[index]), index) << "at " << index;
}

TEST(NotebookInvariant, UnknownIdsChangeNothing)
{
    cell::EvaluationService service { cell::EvaluatorRegistry() };
    Notebook notebook;
    auto const first = notebook.insert_cell(0, CellType::Raw);
    notebook.set_output(first, cell::Output::from_value(value::Value("kept")));
    notebook.clear(NotebookFlag::Modified);
    // This id is freshly made and never given to the notebook, so no operation can find it.
    auto const unknown = CellId::now_v7();

    struct Case {
        char const* name;
        std::function<bool(Notebook&)> apply; // whether the operation reported a change
    };
    // Each entry turns the answer of its operation into one bool. For delete_cell and
    // set_cell_type the lambda returns a fixed false, so only the comparison with the untouched
    // notebook judges them. The last entry uses a held id instead: adding it again must be refused
    // and must not replace the cell.
    std::vector<Case> const cases = {
        { "move_cell", [&](Notebook& n) { return n.move_cell(unknown, 0); } },
        { "set_cell_input",
            [&](Notebook& n) { return n.set_cell_input(unknown, cell::CellInput(cell::RawInput { "x" })); } },
        { "set_cell_flag", [&](Notebook& n) { return n.set_cell_flag(unknown, CellFlag::Locked, true); } },
        { "remove_output", [&](Notebook& n) { return n.remove_output(unknown); } },
        { "set_output", [&](Notebook& n) { return n.set_output(unknown, cell::Output {}).has_value(); } },
        { "delete_cell",
            [&](Notebook& n) {
                n.delete_cell(unknown, service);
                return false;
            } },
        { "set_cell_type",
            [&](Notebook& n) {
                n.set_cell_type(unknown, CellType::Sql);
                return false;
            } },
        { "resolve_cell", [&](Notebook& n) { return n.resolve_cell(unknown).has_value(); } },
        { "add_cell of a held id", [&](Notebook& n) { return n.add_cell(first, cell::Cell {}); } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each operation works on its own copy, so a change made by one case cannot hide or cause
        // a failure in the next.
        auto copy = notebook;
        EXPECT_FALSE(c.apply(copy));
        EXPECT_EQ(copy, notebook);
    }
}

TEST(NotebookInvariant, InsertMoveAndDeleteKeepTheOrderAndTheMapInStep)
{
    cell::EvaluationService service { cell::EvaluatorRegistry() };
    Notebook notebook;
    // The order grows as a, then a b, then a c b, since c goes in at position 1. The cell added
    // after that comes with its own id and an output and stands last, which is why only the first
    // three ids are compared below.
    auto const a = notebook.insert_cell(0, CellType::Raw);
    auto const b = notebook.append_cell(cell::Cell { cell::RawInput { "b" }, 0 });
    auto const c = notebook.insert_cell(1, CellType::Sql);
    ASSERT_TRUE(notebook.add_cell(CellId::now_v7(), cell::Cell {}, cell::Output {}));
    expect_in_step(notebook);
    EXPECT_EQ(std::vector<CellId>(notebook.cell_order().begin(), notebook.cell_order().begin() + 3),
        (std::vector<CellId> { a, c, b }));

    struct Move {
        CellId id;
        std::size_t position;
        std::size_t expected;
    };
    // The moves build on each other. From a c b d, where d is the added cell, they give c b a d,
    // then a c b d, then a c d b, then a d b c. The position counts after the cell has been taken
    // out: a moved to 2 ends at index 2, not 1. A position past the end, such as 99, means last.
    for (auto const& m : { Move { a, 2, 2 }, Move { a, 0, 0 }, Move { b, 99, 3 }, Move { c, 3, 3 } }) {
        notebook.clear(NotebookFlag::Modified);
        ASSERT_TRUE(notebook.move_cell(m.id, m.position));
        EXPECT_EQ(notebook.position_of(m.id), m.expected);
        EXPECT_TRUE(notebook.has(NotebookFlag::Modified));
        expect_in_step(notebook);
    }

    ASSERT_TRUE(notebook.set_cell_input(b, cell::CellInput(cell::RawInput { "changed" })));
    EXPECT_EQ(notebook.find_cell(b)->input.source(), "changed");
    // Deleting c and a leaves the added cell and b, so one cell goes from the end of the order and
    // one from the front.
    notebook.delete_cell(c, service);
    notebook.delete_cell(a, service);
    expect_in_step(notebook);
    EXPECT_EQ(notebook.cell_order().size(), 2U);
    EXPECT_EQ(notebook.find_cell(a), nullptr);
    EXPECT_FALSE(notebook.position_of(a));
}

// Random inserts, appends, moves and deletes, checked against a plain list of the ids after every step: each id is
// found at its place, a deleted or unknown one nowhere, and a copy or a reset notebook answers for its own order.
TEST(NotebookInvariant, PositionsFollowEveryChangeOfTheOrder)
{
    cell::EvaluationService service { cell::EvaluatorRegistry() };
    Notebook notebook;
    std::vector<CellId> expected;
    std::vector<CellId> deleted;
    // The fixed seed makes a run repeatable, so a failing step number from the trace can be
    // reached again with the same standard library.
    std::mt19937 random(58);
    // The bound is included in the range: pick(4) gives 0 to 4, one value for each branch of the
    // switch, with 4 going to default. For an index into a list the callers therefore pass size
    // minus one.
    auto const pick = [&](std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound)(random); };
    // Every stamp the order had, with the ids it had under it: a stamp never comes back with other ids.
    std::map<std::uint64_t, std::vector<CellId>> stamps { { notebook.cell_order_stamp(), {} } };
    for (int step = 0; step < 600; ++step) {
        SCOPED_TRACE(step);
        // Both are copies from before the step, because the comparison after the switch needs the
        // old order and the old stamp.
        auto const before = notebook.cell_order();
        auto const stamp_before = notebook.cell_order_stamp();
        switch (pick(4)) {
        case 0: {
            // The position may be one past the end. With three ids it can be 4, which the notebook
            // must treat as an append, and the plain list does the same through std::min.
            auto const position = pick(expected.size() + 1);
            auto const id = notebook.insert_cell(position, CellType::Raw);
            expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(std::min(position, expected.size())), id);
            break;
        }
        case 1:
            expected.push_back(notebook.append_cell(cell::Cell { cell::RawInput { "appended" }, 0 }));
            break;
        case 2: {
            auto const id = CellId::now_v7();
            ASSERT_TRUE(notebook.add_cell(id, cell::Cell {}));
            expected.push_back(id);
            break;
        }
        case 3: {
            // Besides skipping a move that has nothing to move, this keeps size minus one from
            // wrapping round to a huge bound for pick.
            if (expected.empty())
                break;
            auto const from = pick(expected.size() - 1);
            auto const to = pick(expected.size() + 1);
            // The id is copied out because the erase below removes its entry from the list.
            auto const id = expected[from];
            ASSERT_TRUE(notebook.move_cell(id, to));
            // Erasing comes first so that the limit in the next line uses the shortened list. With
            // three ids and a target of 4, the list shrinks to two and the id goes in at index 2,
            // the last place.
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(from));
            expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(std::min(to, expected.size())), id);
            break;
        }
        default: {
            if (expected.empty())
                break;
            auto const at = pick(expected.size() - 1);
            notebook.delete_cell(expected[at], service);
            // Deleted ids are collected for the rest of the run and looked up after every later
            // step, so a position that comes back is noticed however late it does.
            deleted.push_back(expected[at]);
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        }
        }
        ASSERT_EQ(notebook.cell_order(), expected);
        // The check goes one way only. A move of a cell to its own place leaves the order as it
        // was, and the test then accepts an old stamp as well as a new one.
        if (notebook.cell_order() != before) {
            ASSERT_NE(notebook.cell_order_stamp(), stamp_before) << "a changed order has a new stamp";
        }
        // try_emplace keeps an entry that is already there. A stamp seen before is thus compared
        // with the order first recorded for it, while a new stamp records the current order.
        auto const [stamped, fresh] = stamps.try_emplace(notebook.cell_order_stamp(), expected);
        ASSERT_EQ(stamped->second, expected) << "a stamp names one order";
        for (std::size_t index = 0; index < expected.size(); ++index)
            ASSERT_EQ(notebook.position_of(expected[index]), index);
        for (auto const& id : deleted)
            ASSERT_FALSE(notebook.position_of(id));
    }
    ASSERT_FALSE(expected.empty());
    auto copy = notebook;
    EXPECT_EQ(copy.cell_order_stamp(), notebook.cell_order_stamp()) << "a copy holds the same order";
    // The target equals the size and so means the last place. The plain list is not updated from
    // here on: it still describes the copy, while in the notebook the former first id now stands
    // at the end.
    notebook.move_cell(expected.front(), expected.size());
    EXPECT_FALSE(stamps.contains(notebook.cell_order_stamp()));
    EXPECT_NE(copy.cell_order_stamp(), notebook.cell_order_stamp());
    EXPECT_EQ(copy.position_of(expected.front()), 0U);
    EXPECT_EQ(notebook.position_of(expected.front()), expected.size() - 1);
    // The reset must forget the positions along with the cells, and the copy must go on answering
    // from its own order.
    notebook.reset();
    EXPECT_FALSE(notebook.position_of(expected.front()));
    EXPECT_EQ(copy.position_of(expected.back()), expected.size() - 1);
}

TEST(NotebookReplaceCellOutput, RendersTheTextAndKeepsItAsRawText)
{
    // This renderer stands in for a real one and fails for exactly one text, so the table can
    // reach both the success and the error path.
    notebook::MarkdownRenderer const render = [](std::string_view text) -> Result<std::string> {
        if (text == "bad")
            return error::notebook_error("cannot render");
        return "<p>" + std::string(text) + "</p>";
    };
    struct Case {
        char const* text;
        std::optional<std::string> html;
        std::optional<std::string> error;
    };
    // Each row sets either the HTML or the error, and the branch after the call follows from which
    // of the two is there.
    Case const cases[] = {
        { "hello", "<p>hello</p>", std::nullopt },
        { "bad", std::nullopt, "cannot render" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        Notebook notebook;
        auto const id = notebook.insert_cell(0, CellType::Markdown);
        // The fields get recognisable values so that the checks can tell kept from rebuilt. The
        // extra entries start with an earlier raw text, which must be overwritten, and an
        // unrelated key, which must survive.
        cell::Output output;
        output.data = value::Value("old");
        output.media_type = media::MediaType::Text;
        output.execution_time = std::chrono::milliseconds(5);
        output.completed = false;
        output.extra.insert("raw_text", value::Value("earlier"));
        output.extra.insert("other", value::Value(1));
        notebook.set_output(id, output);
        notebook.clear(NotebookFlag::Modified);

        notebook.replace_cell_output(id, c.text, render);

        auto const& edited = notebook.outputs().at(id);
        if (c.html) {
            ASSERT_NE(edited.value(), nullptr);
            EXPECT_EQ(*edited.value(), value::Value(*c.html));
        } else {
            ASSERT_NE(edited.error_text(), nullptr);
            EXPECT_EQ(*edited.error_text(), *c.error);
        }
        // The new text is stored as raw text even when rendering failed, so for "bad" the output
        // holds the error and the text that led to it.
        EXPECT_EQ(*edited.extra.find("raw_text"), value::Value(c.text));
        EXPECT_EQ(*edited.extra.find("other"), value::Value(1));
        // The media type stays as it was in both cases. After a failed rendering the output
        // therefore holds an error while its type is still Text, so the type alone does not tell
        // whether it failed.
        EXPECT_EQ(edited.media_type, output.media_type);
        EXPECT_EQ(edited.execution_time, output.execution_time);
        EXPECT_EQ(edited.completed, output.completed);
        EXPECT_TRUE(notebook.has(NotebookFlag::Modified));
    }
}

TEST(NotebookReplaceCellOutput, LeavesACellWithoutOutputAlone)
{
    Notebook notebook;
    auto const id = notebook.insert_cell(0, CellType::Markdown);
    notebook.clear(NotebookFlag::Modified);
    auto const before = notebook;
    // The callback sets this flag, which shows that the renderer is not even called when the cell
    // has no output to replace. The equality check alone could not tell that from a result that
    // was thrown away.
    bool rendered = false;

    notebook.replace_cell_output(id, "text", [&](std::string_view) -> Result<std::string> {
        rendered = true;
        return std::string();
    });

    EXPECT_FALSE(rendered);
    EXPECT_EQ(notebook, before);
}
