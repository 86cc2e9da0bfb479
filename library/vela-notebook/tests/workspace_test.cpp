/*
 * Checks that a workspace keeps its notebook list and active index consistent while notebooks are
 * opened, closed, switched and filled. `workspace_of` and `names_of` turn a workspace into a list
 * of names and back, so a whole outcome fits in one comparison. `RecordingReader` logs every read
 * it is asked for, which tells a switch to an open notebook from a fresh read. Opening a file can
 * also be split into preparing, reading and finishing, and one test changes the workspace between
 * the last two steps. The auxiliary notebook lives beside the list and takes part in lookups only
 * while the panel is open.
 */
#include "vela_notebook/workspace.hpp"

#include <vela_notebook/cell/evaluation_service.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>
#include <test_support/temporary_folder.hpp>

#include <filesystem>
#include <set>

using namespace vela_notebook;
using cell::CellType;
using notebook::CellId;
using notebook::Notebook;
using notebook::NotebookFlag;
using test_support::TemporaryFolder;
using workspace::Workspace;

namespace {

// A workspace whose notebooks are told apart by their input text.
Workspace workspace_of(std::vector<std::string> const& names, std::size_t active)
{
    std::vector<Notebook> notebooks;
    for (auto const& name : names) {
        Notebook notebook;
        notebook.input_text = name;
        notebooks.push_back(std::move(notebook));
    }
    // `active` is passed on unchecked, because correcting an index past the end or an empty list
    // is the constructor's work and is tested as such.
    return Workspace(std::move(notebooks), active);
}

// Keeps the list order, so comparing the result checks both which notebooks remain and where they
// stand.
std::vector<std::string> names_of(Workspace const& workspace)
{
    std::vector<std::string> names;
    for (auto const& notebook : workspace.notebooks())
        names.push_back(notebook.input_text);
    return names;
}

// A stand-in for the document readers: records what it was asked, takes the path or address as the notebook reader
// does, and fails for names containing "broken".
struct RecordingReader {
    // Filled before the check for "broken", so a failed read is counted as well.
    std::vector<std::string> reads;

    // The returned function captures `this`, so the reader has to outlive every use of it.
    workspace::FileReader files()
    {
        return [this](Notebook& notebook, std::filesystem::path const& path) -> Result<void> {
            reads.push_back(path.string());
            if (path.string().find("broken") != std::string::npos)
                return error::notebook_error("unreadable");
            // A successful read sets the path and adds no cells. The path therefore shows which
            // notebook was read into, and a notebook newly opened through this reader stays empty.
            notebook.file_path = path;
            return {};
        };
    }

    workspace::DocumentReader documents()
    {
        return [this](Notebook& notebook, std::string_view url) -> Result<void> {
            reads.emplace_back(url);
            if (url.find("broken") != std::string_view::npos)
                return error::notebook_error("unreachable");
            // The view is copied into a string, since the notebook keeps the address after the
            // call has returned.
            notebook.document_url = std::string(url);
            return {};
        };
    }
};

} // namespace

TEST(Workspace, StartsWithOneNotebookAndAnAnonymousAuxiliary)
{
    Workspace const workspace;
    ASSERT_EQ(workspace.notebooks().size(), 1u);
    EXPECT_EQ(workspace.active(), 0u);
    EXPECT_FALSE(workspace.panel_open);
    EXPECT_FALSE(workspace.panel_url);
    // Unlike the notebooks in the list, the auxiliary one starts without an id of its own and
    // without the default prompt.
    EXPECT_TRUE(workspace.auxiliary.notebook_id.is_nil());
    EXPECT_EQ(workspace.auxiliary.system_prompt, "");
    EXPECT_EQ(workspace.notebooks()[0].system_prompt, "You are a helpful assistant.");
}

TEST(WorkspaceCloseNotebook, RemovesTheNotebookAndKeepsAValidActiveIndex)
{
    // Nothing is evaluated in this test, so an empty registry is enough; the service is there
    // because `close_notebook` takes one.
    cell::EvaluationService service { cell::EvaluatorRegistry() };
    struct Case {
        std::size_t active;
        std::size_t index;
        std::vector<std::string> expected;
        std::size_t expected_active;
    };
    // Closing before the active notebook shifts the index so that the same notebook stays active:
    // with C active at 2, closing 1 leaves C at 1. Closing the active one selects the notebook
    // that moves into its place, as B does at 0, or the new last one when there is none, as B does
    // at 1 after C is closed.
    Case const cases[] = {
        { 2, 2, { "A", "B" }, 1 },
        { 2, 1, { "A", "C" }, 1 },
        { 0, 0, { "B", "C" }, 0 },
        { 0, 2, { "A", "B" }, 0 },
        { 1, 0, { "B", "C" }, 0 },
        { 1, 3, { "A", "B", "C" }, 1 }, // past the end: nothing happens
        { 2, 99, { "A", "B", "C" }, 2 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << "active " << c.active << ", close " << c.index);
        auto workspace = workspace_of({ "A", "B", "C" }, c.active);
        workspace.close_notebook(c.index, service);
        EXPECT_EQ(names_of(workspace), c.expected);
        EXPECT_EQ(workspace.active(), c.expected_active);
    }
}

TEST(WorkspaceCloseNotebook, ResetsTheLastNotebookInsteadOfRemovingIt)
{
    cell::EvaluationService service { cell::EvaluatorRegistry() };
    Workspace workspace;
    auto& only = workspace.active_notebook();
    only.working_dir = "/work";
    only.file_path = "/work/a.vela";
    auto const cell = only.insert_cell(0, CellType::Raw);
    only.set_output(cell, cell::Output {});
    // Copied before the close so that it can be compared with what the reset leaves.
    auto const id = only.notebook_id;

    workspace.close_notebook(0, service);

    ASSERT_EQ(workspace.notebooks().size(), 1u);
    EXPECT_EQ(workspace.active(), 0u);
    auto const& notebook = workspace.notebooks()[0];
    // The reset keeps the notebook's identity and working folder but drops the file path, the
    // cells, their order and their outputs.
    EXPECT_EQ(notebook.notebook_id, id);
    EXPECT_EQ(notebook.working_dir, std::filesystem::path("/work"));
    EXPECT_FALSE(notebook.file_path);
    EXPECT_TRUE(notebook.cells().empty() && notebook.cell_order().empty() && notebook.outputs().empty());

    // The path serves as a marker: had index 1 been taken for the only notebook, the reset would
    // have cleared it.
    workspace.active_notebook().file_path = "/kept.vela";
    workspace.close_notebook(1, service); // names no notebook
    EXPECT_EQ(workspace.notebooks()[0].file_path, std::filesystem::path("/kept.vela"));
}

TEST(WorkspaceActive, StaysAnIndexOfAnOpenNotebookAcrossOpeningClosingAndSwitching)
{
    struct Built {
        std::vector<std::string> names;
        std::size_t active;
        std::vector<std::string> expected;
        std::size_t expected_active;
    };
    Built const built[] = {
        { { "A", "B" }, 1, { "A", "B" }, 1 },
        { { "A", "B" }, 2, { "A", "B" }, 0 }, // an index past the end names the first
        { {}, 3, { "" }, 0 }, // no notebooks: one new notebook
    };
    for (auto const& c : built) {
        SCOPED_TRACE(testing::Message() << c.names.size() << " notebooks, active " << c.active);
        auto const workspace = workspace_of(c.names, c.active);
        EXPECT_EQ(names_of(workspace), c.expected);
        EXPECT_EQ(workspace.active(), c.expected_active);
    }

    cell::EvaluationService service { cell::EvaluatorRegistry() };
    auto workspace = workspace_of({ "A", "B", "C" }, 2);
    // With three notebooks the valid indexes are 0 to 2, so 3 is the first one refused.
    EXPECT_FALSE(workspace.set_active(3));
    EXPECT_EQ(workspace.active(), 2u) << "a refused index changes nothing";
    EXPECT_EQ(workspace.notebook_at(3), nullptr);
    EXPECT_TRUE(workspace.set_active(1));
    EXPECT_EQ(workspace.active_notebook().input_text, "B");
    // Closing C behind the active B leaves the index at 1. Closing B, by then the last in the
    // list, moves it back to 0, which is A.
    workspace.close_notebook(2, service);
    workspace.close_notebook(1, service);
    EXPECT_EQ(workspace.active(), 0u);
    EXPECT_EQ(workspace.active_notebook().input_text, "A");
    Notebook opened;
    opened.input_text = "D";
    // The result is the number of open notebooks, not the new index: A and D make 2, while D
    // stands at index 1 and is active.
    EXPECT_EQ(workspace.add_notebook(std::move(opened)), 2u);
    EXPECT_EQ(workspace.active_notebook().input_text, "D");
    // The first call removes A and D moves to index 0. The second call meets the only notebook
    // left, which is reset and not removed, so the list does not become empty.
    workspace.close_notebook(0, service);
    workspace.close_notebook(0, service);
    ASSERT_EQ(workspace.notebooks().size(), 1u);
    EXPECT_EQ(workspace.active(), 0u);
    // Comparing addresses shows that both accessors give the workspace's own notebook and not a
    // copy.
    EXPECT_EQ(workspace.notebook_at(0), &workspace.active_notebook());
}

TEST(WorkspaceNewNotebook, AppendsAnActiveNotebookInTheSameWorkingFolder)
{
    TemporaryFolder folder;
    Workspace workspace;
    workspace.active_notebook().set_working_dir(folder.path());

    // As with `add_notebook`, the count after adding is returned; the new notebook's index is one
    // less.
    EXPECT_EQ(workspace.new_notebook(), 2u);

    EXPECT_EQ(workspace.active(), 1u);
    EXPECT_EQ(workspace.notebooks()[1].working_dir, folder.path());
    EXPECT_NE(workspace.notebooks()[1].notebook_id, workspace.notebooks()[0].notebook_id);
}

TEST(WorkspaceOpenFile, SwitchesReadsIntoTheActiveOrOpensANewNotebook)
{
    struct Case {
        char const* name;
        char const* path;
        bool active_has_cells;
        std::size_t expected_notebooks;
        bool expected_error;
    };
    // A new notebook is opened only when the file is of a notebook kind (`.vela`, `.velad`,
    // `.ipynb`) and the active notebook has cells; otherwise the read goes into the active one.
    // The extension is compared with its case, so `.VELA` does not count, and a file merely named
    // `vela` has no extension.
    Case const cases[] = {
        { "notebook file into an empty notebook", "/n/b.vela", false, 1, false },
        { "notebook file beside cells", "/n/b.vela", true, 2, false },
        { "read-only notebook beside cells", "/n/b.velad", true, 2, false },
        { "Jupyter notebook beside cells", "/n/b.ipynb", true, 2, false },
        { "upper-case extension reads into the active one", "/n/b.VELA", true, 1, false },
        { "document beside cells", "/n/b.md", true, 1, false },
        { "no extension", "/n/vela", true, 1, false },
        { "failed read into a new notebook changes nothing", "/n/broken.vela", true, 1, true },
        { "failed read into the active one", "/n/broken.md", true, 1, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        Workspace workspace;
        auto& first = workspace.active_notebook();
        first.set_working_dir(folder.path());
        if (c.active_has_cells)
            first.insert_cell(0, CellType::Raw);
        // Taken after the optional cell was added, so it is the exact state that a failed open has
        // to leave behind.
        auto const before = workspace;
        RecordingReader reader;

        auto const result = workspace.open_file(c.path, reader.files());

        EXPECT_EQ(result.is_error(), c.expected_error);
        // One open asks the reader once, with the path as given, whether or not the read succeeds.
        EXPECT_EQ(reader.reads, std::vector<std::string> { c.path });
        ASSERT_EQ(workspace.notebooks().size(), c.expected_notebooks);
        // Whichever notebook was read into is the last in the list: index 0 when the active one
        // was used, 1 when a new one was added.
        EXPECT_EQ(workspace.active(), c.expected_notebooks - 1);
        // Both failing rows expect a single notebook. Comparing whole notebooks shows that no
        // half-opened one was added and the active one was not altered.
        if (c.expected_error && c.expected_notebooks == 1) {
            EXPECT_EQ(workspace.notebooks(), before.notebooks());
            continue;
        }
        auto const& opened = workspace.active_notebook();
        EXPECT_EQ(opened.file_path, std::filesystem::path(c.path));
        // The working folder is that of the notebook that was active, not the folder of the file,
        // which would be `/n`.
        EXPECT_EQ(opened.working_dir, folder.path());
        if (c.expected_notebooks == 2) {
            EXPECT_TRUE(opened.cells().empty());
            EXPECT_EQ(workspace.notebooks()[0].cells(), before.notebooks()[0].cells());
        }
    }
}

TEST(WorkspaceOpenFile, DetectsTheKindOfCellsWrittenWithoutAType)
{
    TemporaryFolder folder;
    // The cells give only a source and no type, so their kind has to come from the text.
    auto const path = folder.write("detect.vela",
        "[[cells]]\nsource = \"SELECT name FROM people WHERE age > 3\"\n\n"
        "[[cells]]\nsource = \"just a few words\"\n");
    Workspace workspace;
    // Without a reader argument the default one is used, hence the real file in a temporary
    // folder.
    TARN_ASSERT_OK(workspace.open_file(path));

    auto const& notebook = workspace.active_notebook();
    ASSERT_EQ(notebook.cell_order().size(), 2U);
    auto const& sql = notebook.cells().at(notebook.cell_order()[0]).input;
    ASSERT_EQ(sql.kind(), cell::InputKind::Sql);
    EXPECT_EQ(sql.source(), "SELECT name FROM people WHERE age > 3");
    // For plain words only SQL is ruled out; which other kind is chosen is left open here.
    EXPECT_NE(notebook.cells().at(notebook.cell_order()[1]).input.kind(), cell::InputKind::Sql);
}

TEST(WorkspaceOpenFile, SwitchesToAnOpenNotebookWithoutReading)
{
    // C at index 2 starts as the active notebook, so ending at 0 can only come from the switch.
    auto workspace = workspace_of({ "A", "B", "C" }, 2);
    workspace.notebook_at(1)->file_path = "/n/sub/../b.vela";
    // Path equality ignores the doubled separator in `/n//b.vela` but does not resolve `..`, so
    // this notebook equals the requested path while the one above, with `sub/..`, does not.
    workspace.notebook_at(0)->file_path = "/n/b.vela";
    RecordingReader reader;

    ASSERT_FALSE(workspace.open_file("/n//b.vela", reader.files()).is_error()); // equal component by component

    EXPECT_EQ(workspace.active(), 0u);
    EXPECT_TRUE(reader.reads.empty());
    EXPECT_EQ(workspace.notebooks().size(), 3u);
}

// Reading happens away from the workspace: what the user does between the two halves decides where the read goes.
TEST(WorkspacePreparedOpen, MountsWhatWasReadWhereTheWorkspaceStandsWhenItFinishes)
{
    // What the user does after the file was read and before `finish_open` mounts it.
    enum class Meanwhile : std::uint8_t { Nothing, TypeIntoInput, AddCell, CloseActive, OpenSameFile };
    struct Case {
        char const* name;
        char const* file;
        bool active_has_cells;
        Meanwhile meanwhile;
        // Leaves out the extra first notebook that every case starts with, so the assertion below
        // adds one.
        std::size_t expected_notebooks;
        // Cells of the active notebook afterwards: those it had plus those read.
        std::size_t expected_cells;
    };
    // The `.vela` file holds two cells and the `.md` file gives one. A notebook opened on its own
    // therefore ends with 2 cells, and a document appended to a notebook with one cell ends with 1
    // + 1 = 2.
    Case const cases[] = {
        { "notebook into the empty active one", "a.vela", false, Meanwhile::Nothing, 1, 2 },
        { "typing meanwhile is kept", "a.vela", false, Meanwhile::TypeIntoInput, 1, 2 },
        { "the empty one gained a cell: a new notebook", "a.vela", false, Meanwhile::AddCell, 2, 2 },
        { "the empty one was closed: a new notebook", "a.vela", false, Meanwhile::CloseActive, 1, 2 },
        { "notebook beside cells", "a.vela", true, Meanwhile::Nothing, 2, 2 },
        { "opened meanwhile by another: switched to", "a.vela", true, Meanwhile::OpenSameFile, 2, 2 },
        { "document beside cells is appended", "a.md", true, Meanwhile::Nothing, 1, 2 },
        { "document into an empty one that gained a cell", "a.md", false, Meanwhile::AddCell, 1, 2 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        // The file brings its own notebook id, so the checks at the end can tell a mounted
        // notebook from one that merely received cells.
        auto const file = c.file == std::string_view("a.vela") ? folder.write(c.file,
                              "notebook_id = \"0190f0c4-1d6e-7c9a-8f3e-5a2b6c7d8e9f\"\n[[cells]]\nsource = "
                              "\"one\"\n\n[[cells]]\nsource = \"two\"\n")
                                                               : folder.write(c.file, "# heading\n\ntext\n");
        Workspace workspace;
        // The second notebook becomes the active one and the first must stay as it is. With only
        // one, `CloseActive` would reset it and not remove it.
        workspace.new_notebook();
        auto const first_id = workspace.notebooks()[0].notebook_id;
        if (c.active_has_cells)
            workspace.active_notebook().insert_cell(0, CellType::Raw);
        auto const active_id = workspace.active_notebook().notebook_id;
        // `open_at` is empty because no open notebook has this file. The read below fills the
        // notebook inside `prepared`, so the workspace is not touched until `finish_open`.
        auto prepared = workspace.prepare_open_file(file);
        ASSERT_FALSE(prepared.open_at);
        TARN_ASSERT_OK(workspace::read_file_into(prepared.notebook, prepared.path));

        switch (c.meanwhile) {
        case Meanwhile::Nothing:
            break;
        case Meanwhile::TypeIntoInput:
            workspace.active_notebook().input_text = "typed";
            break;
        case Meanwhile::AddCell:
            workspace.active_notebook().insert_cell(0, CellType::Raw);
            break;
        // The braces limit the scope of `service`; without them the next case label would jump
        // past its initialization, which does not compile.
        case Meanwhile::CloseActive: {
            cell::EvaluationService service { cell::EvaluatorRegistry() };
            // The first notebook, which is empty too, becomes active. The read must still not land
            // in it: the case expects a new notebook, two in all, so being empty and active is not
            // enough to be the target.
            workspace.close_notebook(workspace.active(), service);
            break;
        }
        case Meanwhile::OpenSameFile:
            TARN_ASSERT_OK(workspace.open_file(file));
            // Moves away from the notebook just opened, so that `finish_open` has to switch back
            // to it. Three notebooks are expected in all, which means the prepared copy is not
            // added as a fourth.
            workspace.set_active(0);
            break;
        }
        workspace.finish_open(std::move(prepared));

        ASSERT_EQ(workspace.notebooks().size(), c.expected_notebooks + 1);
        EXPECT_EQ(workspace.notebooks()[0].notebook_id, first_id);
        auto const& active = workspace.active_notebook();
        EXPECT_EQ(active.cell_order().size(), c.expected_cells);
        EXPECT_EQ(active.input_text, c.meanwhile == Meanwhile::TypeIntoInput ? "typed" : "");
        // A file's id replaces the one a notebook was created with, so mounting the same file
        // twice would put one id into the list twice.
        std::set<CellId> ids;
        for (auto const& notebook : workspace.notebooks()) {
            EXPECT_TRUE(ids.insert(notebook.notebook_id).second) << "two notebooks share an id";
        }
        if (c.file == std::string_view("a.vela")) {
            EXPECT_EQ(active.file_path, file);
            EXPECT_EQ(active.notebook_id.to_string(), "0190f0c4-1d6e-7c9a-8f3e-5a2b6c7d8e9f");
        } else {
            // An imported document leaves the notebook its own id and marks it modified, whereas a
            // notebook file brings its id along.
            EXPECT_EQ(active.notebook_id, active_id);
            EXPECT_TRUE(active.has(NotebookFlag::Modified));
        }
    }
}

TEST(WorkspaceOpenDocument, SwitchesToANotebookAtOrUnderTheAddress)
{
    struct Case {
        char const* url;
        bool switches;
    };
    // An open notebook matches when its address equals the requested one or lies below it, counted
    // in whole path segments: `/docs` holds `/docs/a.vela`, but `/do` does not. A slash at the end
    // makes no difference.
    Case const cases[] = {
        { "https://store.test/docs/a.vela", true },
        { "https://store.test/docs", true },
        { "https://store.test/docs/", true },
        { "https://store.test/docs/a.vel", false }, // a prefix, but not of a whole name
        { "https://store.test/do", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        auto workspace = workspace_of({ "A", "B" }, 0);
        // The match sits at index 1 while 0 is active, and the other notebook shares only the
        // host, so a switch is visible and has one possible target.
        workspace.notebook_at(1)->document_url = "https://store.test/docs/a.vela";
        workspace.notebook_at(0)->document_url = "https://store.test/other/a.vela";
        RecordingReader reader;

        ASSERT_FALSE(workspace.open_document(c.url, reader.documents()).is_error());

        EXPECT_EQ(workspace.active(), c.switches ? 1u : 0u);
        // A switch must not read, and an address without a match must.
        EXPECT_EQ(reader.reads.empty(), c.switches);
    }
}

TEST(WorkspaceOpenDocument, TakesTheExtensionFromTheAddressPath)
{
    struct Case {
        char const* url;
        std::size_t expected_notebooks;
    };
    // Only the last segment of the path counts. `b.vela?version=2` is a notebook in spite of its
    // query, `b.md?as=x.vela` is not one because of it, and `n.vela/readme` has no extension since
    // `n.vela` is a folder there.
    Case const cases[] = {
        { "https://store.test/n/b.vela?version=2", 2 },
        { "https://store.test/n/b.md?as=x.vela", 1 },
        { "https://store.test/n.vela/readme", 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        Workspace workspace;
        // The cell keeps the active notebook from taking in another one, so the notebook count
        // shows how the address was classified.
        workspace.active_notebook().insert_cell(0, CellType::Raw);
        RecordingReader reader;

        ASSERT_FALSE(workspace.open_document(c.url, reader.documents()).is_error());

        EXPECT_EQ(workspace.notebooks().size(), c.expected_notebooks);
        // The query is ignored for the extension but kept in the stored address.
        EXPECT_EQ(workspace.active_notebook().document_url, c.url);
    }
}

TEST(WorkspaceOpenAuxiliaryDocument, ImportsOnlyDocumentKinds)
{
    struct Case {
        char const* url;
        bool imported;
    };
    // Notebook, SQL and Markdown extensions are accepted, `file:` addresses included. The
    // comparison respects case, so `.MD` is refused like an unknown or absent extension.
    Case const cases[] = {
        { "https://store.test/q.sql", true },
        { "file:///home/me/notes.md", true },
        { "https://store.test/n.velad", true },
        { "https://store.test/notes.txt", false },
        { "https://store.test/notes.MD", false },
        { "https://store.test/notes", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.url);
        Workspace workspace;
        RecordingReader reader;

        auto const result = workspace::open_auxiliary_document(workspace, c.url, reader.documents());

        EXPECT_EQ(result.is_error(), !c.imported);
        if (c.imported) {
            EXPECT_EQ(workspace.auxiliary.document_url, c.url);
        } else {
            EXPECT_EQ(result.error().message(), "cannot import the URL: " + std::string(c.url));
            // The kind is checked before anything is read, so a refused address does not reach the
            // reader.
            EXPECT_TRUE(reader.reads.empty());
        }
        // The import fills only the auxiliary notebook; it neither opens the panel nor gives the
        // active notebook an address.
        EXPECT_FALSE(workspace.panel_open);
        EXPECT_FALSE(workspace.active_notebook().document_url);
    }
}

TEST(WorkspaceAppendCell, AppendsUnderANewIdAndMarksModified)
{
    Workspace workspace;
    // One call passes an input alone, the other a whole cell with its flags; both append to the
    // active notebook and return the new id.
    auto const first = workspace.append_cell(cell::CellInput::from_kind(CellType::Sql, "select 1"));
    auto const second = workspace.append_cell(cell::Cell { cell::RawInput { "x" }, 0x13 });

    auto const& notebook = workspace.active_notebook();
    EXPECT_EQ(notebook.cell_order(), (std::vector<CellId> { first, second }));
    // Ids grow in the order of creation, so a later cell compares greater.
    EXPECT_LT(first, second);
    EXPECT_EQ(notebook.cells().at(second).flags, 0x13); // stored unchanged
    EXPECT_TRUE(notebook.has(NotebookFlag::Modified));
}

TEST(WorkspaceFindOutput, LooksInTheAuxiliaryNotebookOnlyWhileThePanelIsOpen)
{
    Workspace workspace;
    // This id is put into both notebooks with different outputs, so the text found tells which of
    // them was searched first.
    auto const shared = CellId::now_v7();
    auto const auxiliary_only = CellId::now_v7();
    auto& auxiliary = workspace.auxiliary;
    auxiliary.add_cell(shared, cell::Cell {});
    auxiliary.add_cell(auxiliary_only, cell::Cell {});
    workspace.active_notebook().add_cell(shared, cell::Cell {});
    cell::Output auxiliary_output;
    auxiliary_output.data = value::Value("auxiliary");
    auxiliary.set_output(shared, auxiliary_output);
    auxiliary.set_output(auxiliary_only, auxiliary_output);
    cell::Output active_output;
    active_output.data = value::Value("active");
    workspace.active_notebook().set_output(shared, active_output);

    struct Case {
        bool panel_open;
        CellId id;
        char const* expected;
    };
    // An open panel gives the auxiliary notebook precedence for a shared id. While it is closed, a
    // cell found only there counts as unknown, and an unknown id gives null in either state.
    Case const cases[] = {
        { false, shared, "active" },
        { false, auxiliary_only, nullptr },
        { true, shared, "auxiliary" },
        { true, auxiliary_only, "auxiliary" },
        { true, CellId::now_v7(), nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << "panel open " << c.panel_open << ", " << c.id.to_string());
        workspace.panel_open = c.panel_open;
        auto const* found = workspace.find_output(c.id);
        bool const in_auxiliary = c.id == shared || c.id == auxiliary_only;
        // `notebook_of_cell` returns a reference and so has no way to say "not found": an unknown
        // id, or one hidden by the closed panel, gives the active notebook. That notebook need not
        // hold the cell, as with `auxiliary_only` while the panel is closed.
        auto const* expected_owner = c.panel_open && in_auxiliary ? &workspace.auxiliary : &workspace.active_notebook();
        EXPECT_EQ(&workspace.notebook_of_cell(c.id), expected_owner);
        if (!c.expected) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(*found->value(), value::Value(c.expected));
    }
}
