/*
 * Tests how a notebook takes in documents from disk and over HTTP. A notebook file replaces the
 * cells and becomes the notebook's origin, while a single document is added as one more cell and
 * leaves the origin alone. A read that fails must leave the notebook equal to a copy taken before
 * it. The disk tests write their input into a temporary folder and pass a stub Markdown renderer
 * to read_file(). The address tests have a loopback HTTP server running on its own thread before
 * read_document() fetches from it.
 */
#include <vela_notebook/notebook/file_services.hpp>
#include <vela_notebook/notebook/notebook.hpp>

#include <tarn_core/http/client.hpp>

#include <gtest/gtest.h>
#include <httplib.h>
#include <test_support/loopback_server.hpp>
#include <test_support/result.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

using namespace vela_notebook;
using cell::CellFlag;
using cell::CellInput;
using notebook::FileServices;
using notebook::Notebook;
using notebook::NotebookFlag;

namespace {

class NotebookRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp() overwrites the trailing X characters in place, so it needs a writable buffer;
        // afterwards the string holds the name of the folder created.
        std::string pattern = (std::filesystem::temp_directory_path() / "vela-read-XXXXXX").string();
        // A fatal failure here skips the test body, but TearDown still runs, with m_folder empty.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override
    {
        std::error_code error;
        // The overload with an error code does not throw for a file system error, so a folder that
        // cannot be removed does not fail the test.
        std::filesystem::remove_all(m_folder, error);
    }

    std::filesystem::path write(std::string const& name, std::string_view content) const
    {
        auto const path = m_folder / name;
        // Binary mode keeps the bytes as given, which the invalid UTF-8 case relies on. The
        // temporary stream is destroyed at the end of the statement, so the content is flushed and
        // the file closed before a test reads it.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // The stub wraps the text without parsing it: "# Notes" becomes "<p># Notes</p>". Text that
    // starts with "fail" gives an error, which lets a test choose the outcome by its content.
    static FileServices services()
    {
        FileServices services;
        services.render_markdown = [](std::string_view markdown) -> Result<std::string> {
            if (markdown.starts_with("fail"))
                return error::notebook_error("cannot render");
            return "<p>" + std::string(markdown) + "</p>";
        };
        return services;
    }

    std::filesystem::path m_folder;
};

// The result refers into the notebook, so it must be used while that notebook is alive.
cell::Cell const& only_cell(Notebook const& notebook)
{
    // An ASSERT macro returns without a value and cannot be used in this function. After a wrong
    // count the test therefore goes on with the first cell, and at() throws if there is none.
    EXPECT_EQ(notebook.cell_order().size(), 1U);
    return notebook.cells().at(notebook.cell_order().at(0));
}

} // namespace

TEST_F(NotebookRead, NotebookFilesReplaceTheCellsAndRecordTheFile)
{
    Notebook source;
    // The new id has to survive the trip through the text, because the cell order is compared with
    // the source's below.
    source.add_cell(notebook::CellId::now_v7(), cell::Cell { cell::SqlInput { "SELECT 1", {} }, 0x10 });
    auto const text = source.to_toml();

    struct Case {
        char const* name;
        bool read_only;
    };
    // Both names get the same text, so the extension alone decides whether the notebook ends up
    // read-only.
    Case const cases[] = { { "a.vela", false }, { "a.velad", true } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Notebook notebook;
        // Set beforehand so that the .vela case shows the flag being cleared, not merely left
        // unset.
        notebook.set(NotebookFlag::ReadOnly);
        notebook.read_javascript("old");
        auto const path = write(c.name, text);
        TARN_ASSERT_OK(notebook.read_file(path, services()));
        EXPECT_EQ(notebook.cell_order(), source.cell_order());
        EXPECT_EQ(notebook.file_path, path);
        EXPECT_EQ(notebook.has(NotebookFlag::ReadOnly), c.read_only);
        // Reading a notebook file leaves it unmodified, even though a cell was added just before.
        EXPECT_FALSE(notebook.has(NotebookFlag::Modified));
    }
}

// A file that holds metadata but no cells is not an error: "SELECT 2" stays, while the version and
// the path come from the file.
TEST_F(NotebookRead, FileWithoutCellsKeepsTheCellsButTakesThePath)
{
    Notebook notebook;
    notebook.read_sql("SELECT 2");
    auto const path = write("meta.vela", "metadata = { spec_version = \"0.3\" }\n");
    TARN_ASSERT_OK(notebook.read_file(path, services()));
    EXPECT_EQ(only_cell(notebook).input, CellInput(cell::SqlInput { "SELECT 2", {} }));
    EXPECT_EQ(notebook.spec_version, "0.3");
    EXPECT_EQ(notebook.file_path, path);
}

TEST_F(NotebookRead, BadNotebookFilesLeaveTheNotebookUnchanged)
{
    struct Case {
        char const* name;
        std::string content;
        // An empty message means that an error is expected but its text is not compared.
        std::string message;
    };
    // The first content ends inside an array. In the second, the byte 0xE9 would open a three-byte
    // UTF-8 sequence, but a quote follows it. The third is valid JSON, but a list where a notebook
    // needs an object.
    Case const cases[] = {
        { "bad.vela", "cells = [", "" },
        { "latin1.vela", "[[cells]]\nsource = \"caf\xe9\"\n", "stream did not contain valid UTF-8" },
        { "bad.ipynb", "[]", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Notebook notebook;
        notebook.read_sql("SELECT 3");
        notebook.file_path = "/kept.vela";
        // Copied after the cell and the path are set, so a failed read that touched either one
        // shows up in the comparison.
        auto const before = notebook;
        auto const read = notebook.read_file(write(c.name, c.content), services());
        ASSERT_TRUE(read.is_error());
        if (!c.message.empty()) {
            EXPECT_EQ(read.error().message(), c.message);
        }
        EXPECT_EQ(notebook, before);
    }
    // A missing file reports the system's own message, and the empty notebook gains no cell.
    Notebook notebook;
    auto const missing = notebook.read_file(m_folder / "missing.vela", services());
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().message(), "No such file or directory");
    EXPECT_TRUE(notebook.cells().empty());
}

TEST_F(NotebookRead, SingleDocumentsAddOneCellByExtension)
{
    struct Case {
        char const* name;
        std::string content;
        CellInput input;
        std::uint8_t flags;
    };
    auto const slash = [this](char const* name) { return (m_folder / name).string(); };
    // A Typst input remembers the path it was read from under "origin" in its context.
    value::Dict origin;
    origin.insert("origin", value::Value(slash("doc.typ")));
    // SQL, JavaScript, Python and Typst files put their text into the cell, Python as a chat
    // input. The .csv and .txt files become file inputs that hold the path, not the content.
    // README has no extension and "upper.MD" is not matched as Markdown because of its case, so
    // both become a value: the path, with the quoted path as source.
    Case const cases[] = {
        { "query.sql", "SELECT 4", cell::SqlInput { "SELECT 4", {} }, 0 },
        { "script.js", "1 + 2", cell::JavaScriptInput { "1 + 2", {} }, 0 },
        { "script.py", "print(1)", cell::ChatInput { "print(1)" }, 0 },
        { "doc.typ", "= Title", cell::TypstInput { "= Title", {}, origin }, 0 },
        // An absolute path to a file that exists is taken as it is, not against the working folder.
        { "table.csv", "a,b\n", cell::FileInput { slash("table.csv"), {}, false }, 0 },
        { "notes.txt", "x", cell::FileInput { slash("notes.txt"), {}, false }, 0 },
        { "README", "x", cell::ValueInput { "\"" + slash("README") + "\"", value::Value(slash("README")) }, 0 },
        { "upper.MD", "# x", cell::ValueInput { "\"" + slash("upper.MD") + "\"", value::Value(slash("upper.MD")) }, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Notebook notebook;
        notebook.file_path = "/kept.vela";
        TARN_ASSERT_OK(notebook.read_file(write(c.name, c.content), services()));
        auto const& cell = only_cell(notebook);
        EXPECT_EQ(cell.input, c.input);
        EXPECT_EQ(cell.flags, c.flags);
        // Unlike reading a notebook file, adding a cell counts as a change, and the notebook keeps
        // the path it had.
        EXPECT_TRUE(notebook.has(NotebookFlag::Modified));
        EXPECT_EQ(notebook.file_path, std::filesystem::path("/kept.vela"));
    }
}

// A failed rendering does not fail the read: the cell is added and completed either way, and the
// error becomes its output.
TEST_F(NotebookRead, MarkdownDocumentIsRenderedAtOnceAndCompleted)
{
    struct Case {
        char const* content;
        bool is_error;
    };
    Case const cases[] = { { "# Notes", false }, { "fail here", true } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.content);
        Notebook notebook;
        // Both cases use the same file name; opening the stream truncates the file, so the second
        // content replaces the first.
        auto const path = write("notes.md", c.content);
        TARN_ASSERT_OK(notebook.read_file(path, services()));
        auto const& cell = only_cell(notebook);
        EXPECT_EQ(cell.input, CellInput(cell::MarkdownInput { c.content, path.string() }));
        EXPECT_TRUE(cell.has(CellFlag::Folded));
        EXPECT_TRUE(cell.has(CellFlag::Completed));
        auto const& output = notebook.outputs().at(notebook.cell_order()[0]);
        EXPECT_EQ(output.is_error(), c.is_error);
        EXPECT_TRUE(output.completed);
        EXPECT_TRUE(output.from_file);
        if (c.is_error) {
            EXPECT_EQ(*output.error_text(), "cannot render");
            EXPECT_EQ(output.media_type, media::MediaType::Error);
        } else {
            EXPECT_EQ(output.value()->as_string(), "<p># Notes</p>");
        }
    }
}

// Names under .test are reserved for testing, so a read that tried to fetch these could not be
// expected to succeed. The address itself becomes the cell's input.
TEST(NotebookReadAddress, AddressesWithoutAReadableExtensionBecomeWebCells)
{
    for (std::string_view const url : { "https://example.test/paper.pdf", "https://example.test/" }) {
        SCOPED_TRACE(url);
        Notebook notebook;
        TARN_ASSERT_OK(notebook.read_document(url));
        EXPECT_EQ(only_cell(notebook).input, CellInput(cell::WebInput { std::string(url), {}, false }));
        EXPECT_FALSE(notebook.document_url.has_value());
    }
}

// The path is taken without the query and without decoding, so "%20" stays as written, while
// document_url keeps the whole address.
TEST(NotebookSetDocument, TakesThePathOfTheAddress)
{
    Notebook notebook;
    notebook.set_document("https://example.test/a%20b/n.vela?x=1");
    EXPECT_EQ(notebook.file_path, std::filesystem::path("/a%20b/n.vela"));
    EXPECT_EQ(notebook.document_url, "https://example.test/a%20b/n.vela?x=1");
}

namespace {

class NotebookReadDocument : public ::testing::Test {
protected:
    void SetUp() override
    {
        Notebook source;
        source.read_sql("SELECT 5");
        // The source notebook is local to this function, so its ids are kept for the test that
        // fetches /n.velad.
        m_source_order = source.cell_order();
        auto const serve = [this](std::string path, std::string body, std::string content_type) {
            // The handler runs later on the server's thread, when the arguments of serve are gone,
            // so it captures copies.
            m_server.Get(path, [body, content_type](httplib::Request const&, httplib::Response& response) {
                response.set_content(body, content_type);
            });
        };
        // The notebook files are served with general content types, which alone do not tell how to
        // read them.
        serve("/n.velad", source.to_toml(), "text/plain");
        serve("/bad.vela", "cells = [", "text/plain");
        serve("/notes.md", "# Remote", "text/markdown");
        serve("/nb.ipynb", R"({"cells": [{"cell_type": "code", "source": "1", "outputs": []}]})",
            "application/octet-stream");
        // One request per connection leaves no idle connection for the server to wait on when it
        // stops.
        m_server.set_keep_alive_max_count(1);
        // The system picks a free port, so test runs side by side do not compete for a fixed one.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(m_port, 0);
        m_thread = std::jthread([this] { m_server.listen_after_bind(); });
        // Waits for the listening loop, so that stop() in TearDown finds a running server to stop.
        while (!m_server.is_running())
            std::this_thread::yield();
        m_client.emplace(TARN_ASSERT_OK(tarn_core::http::Client::create({})));
        // The services hold a pointer into m_client, which must therefore stay in place while they
        // are used.
        m_services.fetch.client = &*m_client;
        m_services.render_markdown = [](std::string_view markdown) -> Result<std::string> {
            // Drops the first two characters as the heading mark, so "# Remote" gives
            // "<h1>Remote</h1>". Text shorter than two characters would make substr() throw.
            return "<h1>" + std::string(markdown.substr(2)) + "</h1>";
        };
    }
    void TearDown() override
    {
        // Stopping comes first: listen_after_bind() returns when the server stops, and joining
        // before that would wait without end.
        m_server.stop();
        m_thread.join();
    }

    [[nodiscard]] std::string url(std::string_view path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
    }

    httplib::Server m_server;
    int m_port { 0 };
    std::jthread m_thread;
    std::optional<tarn_core::http::Client> m_client;
    FileServices m_services;
    std::vector<notebook::CellId> m_source_order;
};

} // namespace

TEST_F(NotebookReadDocument, FetchesNotebookFilesAndRecordsTheAddress)
{
    Notebook notebook;
    notebook.read_javascript("replaced");
    TARN_ASSERT_OK(notebook.read_document(url("/n.velad"), m_services));
    EXPECT_EQ(notebook.cell_order(), m_source_order);
    EXPECT_EQ(notebook.document_url, url("/n.velad"));
    EXPECT_EQ(notebook.file_path, std::filesystem::path("/n.velad"));
    EXPECT_TRUE(notebook.has(NotebookFlag::ReadOnly));

    // Reading into the same notebook again shows that the second file replaces the cells, the
    // address and the read-only state of the first.
    TARN_ASSERT_OK(notebook.read_document(url("/nb.ipynb"), m_services));
    EXPECT_EQ(only_cell(notebook).input, CellInput(cell::ChatInput { "1" }));
    EXPECT_FALSE(notebook.has(NotebookFlag::ReadOnly));
    EXPECT_EQ(notebook.document_url, url("/nb.ipynb"));
}

TEST_F(NotebookReadDocument, AddsFetchedDocumentsAsCells)
{
    Notebook notebook;
    TARN_ASSERT_OK(notebook.read_document(url("/notes.md"), m_services));
    // The input keeps the full address where a document read from disk keeps its path.
    EXPECT_EQ(only_cell(notebook).input, CellInput(cell::MarkdownInput { "# Remote", url("/notes.md") }));
    EXPECT_EQ(notebook.outputs().at(notebook.cell_order()[0]).value()->as_string(), "<h1>Remote</h1>");
    EXPECT_FALSE(notebook.document_url.has_value()) << "a single document does not become the notebook's origin";
}

// The server answers this request normally, so the failure comes from parsing the broken text, not
// from fetching it.
TEST_F(NotebookReadDocument, BadFetchedNotebookChangesNothing)
{
    Notebook notebook;
    notebook.read_sql("SELECT 6");
    auto const before = notebook;
    auto const read = notebook.read_document(url("/bad.vela"), m_services);
    ASSERT_TRUE(read.is_error());
    EXPECT_EQ(notebook, before);
}

TEST(NotebookReadDocumentStatus, AnErrorAnswerIsNeverTakenForTheDocument)
{
    test_support::LoopbackServer server;
    auto const serve = [&server](char const* path, int status, char const* body, char const* content_type) {
        // Copying the pointers is enough, because the string literals passed to serve live as long
        // as the program.
        server.server().Get(path, [=](httplib::Request const&, httplib::Response& response) {
            response.status = status;
            response.set_content(body, content_type);
        });
    };
    // An empty notebook file reads without error, so an empty error answer would be taken for the notebook.
    serve("/gone.vela", 404, "", "text/plain");
    // This body would pass as Markdown text, so the status has to be what rejects it.
    serve("/broken.md", 500, "Internal Server Error", "text/plain");
    serve("/fine.md", 200, "# Fine", "text/markdown");
    ASSERT_TRUE(server.start());

    struct Case {
        char const* path;
        char const* error; // empty when the document is read
    };
    Case const cases[] = {
        { "/gone.vela", "HTTP 404" },
        { "/broken.md", "HTTP 500" },
        { "/fine.md", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        Notebook notebook;
        notebook.read_sql("SELECT 7");
        auto const before = notebook;
        // No client given: the shared agent fetches.
        auto const read = notebook.read_document(server.url(c.path));
        if (std::string_view(c.error).empty()) {
            TARN_ASSERT_OK(read);
            // The fetched document follows the SQL cell already there, at index 1.
            ASSERT_EQ(notebook.cell_order().size(), 2U);
            EXPECT_EQ(notebook.cells().at(notebook.cell_order()[1]).input,
                CellInput(cell::MarkdownInput { "# Fine", server.url(c.path) }));
            continue;
        }
        ASSERT_TRUE(read.is_error());
        EXPECT_EQ(read.error().message(), "fail to fetch `" + server.url(c.path) + "`: " + c.error);
        EXPECT_EQ(notebook, before);
    }
}
