/*
 * Checks what a notebook answers when asked whether a path or location is its own file, is
 * referred to by a document cell or a file cell, or is unused. The tests fill a Notebook with
 * cells through add_cell and typst_from and then ask path_status. One test compares two ways to
 * the same answer: PathUses built by walking the cells, and PathUses built from CellReferences,
 * which has to be told of each write to a cell. The last test covers is_resource_file, which
 * judges a file by its path.
 */
#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/notebook/path_uses.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>
#include <test_support/temporary_folder.hpp>

#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace vela_notebook;
using cell::CellType;
using notebook::Notebook;
using notebook::PathStatus;

namespace {

// Gives the cell a fresh time-ordered id, so cells added one after another also follow one another
// by id.
void add_cell(Notebook& notebook, cell::CellInput input)
{
    auto const id = notebook::CellId::now_v7();
    notebook.add_cell(id, cell::Cell { std::move(input), 0 });
}

// The origin entry in the context is what makes a Typst cell refer to a document; the source text
// plays no part in it.
cell::TypstInput typst_from(std::string origin)
{
    cell::TypstInput input { "= a", {}, {} };
    input.context.insert("origin", value::Value(std::move(origin)));
    return input;
}

} // namespace

TEST(NotebookPathStatus, MatchesLocalPathsByWholeComponents)
{
    test_support::TemporaryFolder root;
    // The file has to exist on disk: a file cell counts as a reference to a file that is there,
    // unlike the relative name added below.
    auto const csv = root.write("data/a.csv").string();
    Notebook notebook;
    notebook.file_path = "/work/notes/n.vela";
    add_cell(notebook, cell::MarkdownInput { "# a", "C:/docs/read.md" });
    add_cell(notebook, typst_from("/typ/paper.typ"));
    add_cell(notebook, cell::CellInput::from_kind(CellType::File, csv).input);
    add_cell(notebook, cell::CellInput::from_kind(CellType::File, "rel/b.csv").input); // resolves: no reference
    add_cell(notebook, cell::SqlInput { "/sql/select", {} });

    struct Case {
        std::filesystem::path path;
        PathStatus status;
    };
    // Asking for a folder finds what lies beneath it, so /work matches the notebook's own file.
    // /work/note does not, since it is just the beginning of the component notes. The SQL cell's
    // source looks like a path but is no reference.
    Case const cases[] = {
        { "/work/notes/n.vela", PathStatus::OwnFile },
        { "/work/notes", PathStatus::OwnFile },
        { "/work/notes/", PathStatus::OwnFile },
        { "/work", PathStatus::OwnFile },
        { "/work/note", PathStatus::Unused },
        { "C:\\docs", PathStatus::DocumentReference }, // either separator
        { "C:\\Docs", PathStatus::Unused }, // names compare exactly
        { "/typ", PathStatus::DocumentReference },
        { root.path() / "data", PathStatus::FileReference },
        { root.path() / "dat", PathStatus::Unused },
        { "rel", PathStatus::Unused },
        { "/sql", PathStatus::Unused },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(notebook.path_status(c.path), c.status);
    }
}

TEST(NotebookPathStatus, OwnFileWinsOverCellReferences)
{
    test_support::TemporaryFolder root;
    Notebook notebook;
    notebook.file_path = root.path() / "n.vela";
    // This file lies in the same folder as the notebook, so the folder asked for below matches
    // both.
    add_cell(notebook, cell::CellInput::from_kind(CellType::File, root.write("a.csv").string()).input);

    EXPECT_EQ(notebook.path_status(root.path()), PathStatus::OwnFile);
}

TEST(NotebookPathStatus, TheFirstCellByIdDecides)
{
    Notebook notebook;
    auto const earlier = notebook::CellId::now_v7();
    auto const later = notebook::CellId::now_v7();
    // Adds the cell with the later id first, so the order of insertion differs from the order of
    // ids.
    notebook.add_cell(later, cell::Cell { cell::MarkdownInput { "a", "/docs/a.md" }, 0 });
    notebook.add_cell(earlier, cell::CellInput::from_kind(CellType::Web, "https://x.test/docs"));

    EXPECT_EQ(notebook.path_status("", "https://x.test/docs"), PathStatus::FileReference);
    // The location /docs reaches the Markdown cell's local path /docs/a.md, so a location is
    // compared with path references too.
    EXPECT_EQ(notebook.path_status("", "/docs"), PathStatus::DocumentReference);
}

// References followed cell by cell, through cells added, changed and deleted at random, answer every path and location
// as the walk over the notebook's cells does: the same reference made by many cells is one entry under the first cell
// by id, which decides between a document and a file reference to the same place.
TEST(NotebookCellReferences, AnswerAsTheWalkOverTheCellsWhateverTheWrites)
{
    // Files that exist, so that file cells refer to them rather than resolve them.
    test_support::TemporaryFolder root;
    auto const document = root.write("docs/read.md").string();
    auto const other = root.write("docs/other.md").string();
    auto const csv = root.write("data/a.csv").string();
    // Six of these nine inputs make a reference. The Markdown and Typst cells naming the same
    // document make an identical one, while the file cell naming it makes a different kind, which
    // leaves five distinct references.
    std::vector<cell::CellInput> const inputs {
        cell::CellInput(cell::MarkdownInput { "# a", document }),
        cell::CellInput(cell::MarkdownInput { "# b", other }),
        cell::CellInput(cell::MarkdownInput { "# c", std::nullopt }),
        cell::CellInput::from_kind(CellType::File, csv).input,
        cell::CellInput::from_kind(CellType::File, document).input,
        cell::CellInput::from_kind(CellType::File, "rel/b.csv").input,
        cell::CellInput::from_kind(CellType::Web, "https://x.test/img/cat.png").input,
        cell::CellInput(typst_from(document)),
        cell::CellInput(cell::SqlInput { "/sql/select", {} }),
    };
    std::vector<std::pair<std::string, std::optional<std::string>>> const probes { { (root.path() / "docs").string(),
                                                                                       std::nullopt },
        { document, std::nullopt }, { other, std::nullopt }, { (root.path() / "data").string(), std::nullopt },
        { root.path().string(), std::nullopt }, { "/sql", std::nullopt }, { "rel", std::nullopt },
        { "", "https://x.test/img" }, { "", "https://x.test" }, { "", "/docs" } };
    cell::EvaluationService service { cell::EvaluatorRegistry() };
    Notebook notebook;
    notebook::CellReferences references;
    std::vector<notebook::CellId> ids;
    std::set<PathStatus> answered;
    // A fixed seed makes a failing step come up again with the same standard library.
    std::mt19937 random(64);
    // The bound is inclusive, so callers pass the size less one and must not call it for an empty
    // list.
    auto const pick = [&](std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound)(random); };
    for (int step = 0; step < 300; ++step) {
        SCOPED_TRACE(step);
        auto const what = pick(2);
        // Adding is forced while there are no cells, which keeps the size less one in the other
        // branches from wrapping around.
        if (what == 0 || ids.empty()) {
            auto const id = notebook::CellId::now_v7();
            notebook.add_cell(id, cell::Cell { inputs[pick(inputs.size() - 1)], 0 });
            ids.push_back(id);
            // References are followed after the notebook has changed, because follow takes the
            // cell as find_cell returns it now. The same order holds in the branches below.
            references.follow(id, notebook.find_cell(id));
        } else if (what == 1) {
            auto const id = ids[pick(ids.size() - 1)];
            notebook.set_cell_input(id, inputs[pick(inputs.size() - 1)]);
            references.follow(id, notebook.find_cell(id));
        } else {
            auto const at = pick(ids.size() - 1);
            notebook.delete_cell(ids[at], service);
            // Looks the id up again after the deletion, so follow learns that the cell is gone.
            // The id leaves the list last, as both calls still read it there.
            references.follow(ids[at], notebook.find_cell(ids[at]));
            ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(at));
        }
        // Both are built anew after each step, so a reference that was missed or kept too long
        // shows at the step that caused it.
        notebook::PathUses const walked(notebook);
        notebook::PathUses const followed(notebook, references.in_order());
        for (auto const& [path, location] : probes) {
            auto const status = walked.status(path, location);
            // Stops at the first difference, since later steps build on the same followed state.
            ASSERT_EQ(followed.status(path, location), status) << path << " " << location.value_or("");
            answered.insert(status);
        }
    }
    // Guards against probes that would agree trivially because one status came up throughout. The
    // notebook has no file path, so OwnFile cannot occur.
    EXPECT_EQ(answered.size(), 3U) << "unused, document and file references all came up";
    auto const kept = references.in_order();
    EXPECT_LE(kept.size(), 5U) << "each of the five references once";
    references.clear();
    EXPECT_TRUE(references.in_order().empty());
}

TEST(NotebookPathStatus, MatchesLocationsAsPrefixesEndingAtASlash)
{
    Notebook notebook;
    notebook.document_url = "docs/a/b.vela";
    add_cell(notebook, cell::CellInput::from_kind(CellType::Web, "https://x.test/img/cat.png").input);
    add_cell(notebook, cell::CellInput::from_kind(CellType::Web, "web:https://x.test/query").input); // a search
    add_cell(notebook, typst_from("s3://bucket/paper.typ"));

    struct Case {
        std::string_view location;
        PathStatus status;
    };
    // A location matches when it is the whole address or a prefix ending at a slash, given or
    // implied: docs/a matches docs/a/b.vela, but docs/a/b does not. The empty location matches a
    // notebook that has an address.
    Case const cases[] = {
        { "docs/a", PathStatus::OwnFile },
        { "docs/a/", PathStatus::OwnFile },
        { "docs/a/b.vela", PathStatus::OwnFile },
        { "docs/a/b", PathStatus::Unused },
        { "", PathStatus::OwnFile },
        { "https://x.test/img", PathStatus::FileReference },
        { "https://x.test/im", PathStatus::Unused },
        { "https://x.test/query", PathStatus::Unused },
        { "s3://bucket", PathStatus::DocumentReference },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(notebook.path_status("/docs/a", c.location), c.status); // the path plays no part
    }

    Notebook other;
    other.document_url = "docs/ab.vela";
    // The address begins with docs/a, but the next character is b and not a slash.
    EXPECT_EQ(other.path_status("", "docs/a"), PathStatus::Unused);
    // A notebook with no address does not match even the empty location.
    EXPECT_EQ(Notebook().path_status("", ""), PathStatus::Unused);
}

TEST(NotebookIsResourceFile, AcceptsMediaTextAndSomeApplicationTypes)
{
    struct Case {
        char const* path;
        bool resource;
    };
    // The name .png is a hidden file without an extension, and the byte FF cannot occur in UTF-8
    // text. Neither may be taken for a known type.
    Case const cases[] = {
        { "/a/notes.md", true },
        { "/a/clip.mp4", true },
        { "/a/photo.png", true },
        { "/a/song.mp3", true },
        { "/a/data.csv", true },
        { "/a/data.geojson", false }, // no MIME table knows the extension
        { "/a/rows.ndjson", true },
        { "/a/book.ipynb", true },
        { "/a/data.json", true },
        { "/a/script.js", true },
        { "/a/report.pdf", false },
        { "/a/archive.zip", false },
        { "/a/DATA.JSON", false }, // application extensions only in lower case
        { "/a/README", false },
        { "/a/.png", false },
        { "/a/file.\xff", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Notebook::is_resource_file(c.path), c.resource);
    }
}
