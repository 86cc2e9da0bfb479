#include <vela_notebook/notebook/notebook.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>
#include <test_support/temporary_folder.hpp>

using namespace vela_notebook;
using cell::CellType;
using notebook::Notebook;
using notebook::PathStatus;

namespace {

void add_cell(Notebook& notebook, cell::CellInput input)
{
    auto const id = notebook::CellId::now_v7();
    notebook.add_cell(id, cell::Cell { std::move(input), 0 });
}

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
    add_cell(notebook, cell::CellInput::from_kind(CellType::File, root.write("a.csv").string()).input);

    EXPECT_EQ(notebook.path_status(root.path()), PathStatus::OwnFile);
}

TEST(NotebookPathStatus, TheFirstCellByIdDecides)
{
    Notebook notebook;
    auto const earlier = notebook::CellId::now_v7();
    auto const later = notebook::CellId::now_v7();
    notebook.add_cell(later, cell::Cell { cell::MarkdownInput { "a", "/docs/a.md" }, 0 });
    notebook.add_cell(earlier, cell::CellInput::from_kind(CellType::Web, "https://x.test/docs"));

    EXPECT_EQ(notebook.path_status("", "https://x.test/docs"), PathStatus::FileReference);
    EXPECT_EQ(notebook.path_status("", "/docs"), PathStatus::DocumentReference);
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
    EXPECT_EQ(other.path_status("", "docs/a"), PathStatus::Unused);
    EXPECT_EQ(Notebook().path_status("", ""), PathStatus::Unused);
}

TEST(NotebookIsResourceFile, AcceptsMediaTextAndSomeApplicationTypes)
{
    struct Case {
        char const* path;
        bool resource;
    };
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
