#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/notebook/notebook.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>

using namespace vela_notebook;
using cell::CellFlag;
using cell::CellType;
using notebook::CellId;
using notebook::Notebook;
using notebook::NotebookFlag;

TEST(Notebook, StartsEmptyWithDefaultsAndAFreshTimeOrderedId)
{
    Notebook const first;
    Notebook const second;

    EXPECT_TRUE(first.cell_order.empty());
    EXPECT_TRUE(first.cells.empty());
    EXPECT_TRUE(first.outputs.empty());
    EXPECT_EQ(first.spec_version, "0.1");
    EXPECT_EQ(first.system_prompt, "You are a helpful assistant.");
    EXPECT_EQ(first.default_cell_type, CellType::Auto);
    EXPECT_EQ(first.flags, 0);
    EXPECT_FALSE(first.working_dir || first.file_path || first.document_url);
    EXPECT_EQ(first.notebook_id.version(), 7u);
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
    auto const id = notebook.insert_cell(0, CellType::Raw);
    notebook.outputs.emplace(id, cell::Output {});
    notebook.flags = 0xFF;
    auto const notebook_id = notebook.notebook_id;

    notebook.reset();

    EXPECT_FALSE(notebook.file_path);
    EXPECT_TRUE(notebook.cell_order.empty() && notebook.cells.empty() && notebook.outputs.empty());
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

        auto const id = notebook.insert_cell(c.position, CellType::Markdown);

        ASSERT_EQ(notebook.cell_order.size(), 3u);
        EXPECT_EQ(notebook.cell_order[c.expected_index], id);
        std::erase(notebook.cell_order, id);
        EXPECT_EQ(notebook.cell_order, (std::vector<CellId> { a, b })); // the others keep their order
        auto const& cell = notebook.cells.at(id);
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
        EXPECT_EQ(notebook.cells.at(id).input.kind(), c.kind);
        EXPECT_EQ(notebook.cells.at(id).input.source(), "");
    }
}

TEST(NotebookDeleteCell, RemovesTheFirstOccurrenceTheCellAndItsOutput)
{
    cell::EvaluationService service { cell::EvaluatorRegistry() };
    Notebook notebook;
    auto const kept = notebook.insert_cell(0, CellType::Raw);
    auto const twice = notebook.insert_cell(1, CellType::Raw);
    notebook.cell_order.push_back(twice);
    notebook.outputs.emplace(twice, cell::Output {});
    notebook.outputs.emplace(kept, cell::Output {});
    notebook.clear(NotebookFlag::Modified);

    notebook.delete_cell(twice, service);

    EXPECT_EQ(notebook.cell_order, (std::vector<CellId> { kept, twice })); // only the first occurrence goes
    EXPECT_FALSE(notebook.cells.contains(twice));
    EXPECT_FALSE(notebook.outputs.contains(twice));
    EXPECT_TRUE(notebook.cells.contains(kept) && notebook.outputs.contains(kept));
    EXPECT_TRUE(notebook.has(NotebookFlag::Modified));

    notebook.clear(NotebookFlag::Modified);
    auto const unknown = CellId::now_v7();
    notebook.outputs.emplace(unknown, cell::Output {}); // an output whose cell is gone
    notebook.delete_cell(unknown, service);
    EXPECT_FALSE(notebook.outputs.contains(unknown));
    EXPECT_EQ(notebook.cell_order.size(), 2u);
    EXPECT_TRUE(notebook.has(NotebookFlag::Modified));
}

TEST(NotebookReplaceCellOutput, RendersTheTextAndKeepsItAsRawText)
{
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
    Case const cases[] = {
        { "hello", "<p>hello</p>", std::nullopt },
        { "bad", std::nullopt, "cannot render" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        Notebook notebook;
        auto const id = notebook.insert_cell(0, CellType::Markdown);
        cell::Output output;
        output.data = value::Value("old");
        output.media_type = media::MediaType::Text;
        output.execution_time = std::chrono::milliseconds(5);
        output.completed = false;
        output.extra.insert("raw_text", value::Value("earlier"));
        output.extra.insert("other", value::Value(1));
        notebook.outputs.emplace(id, output);
        notebook.clear(NotebookFlag::Modified);

        notebook.replace_cell_output(id, c.text, render);

        auto const& edited = notebook.outputs.at(id);
        if (c.html) {
            ASSERT_NE(edited.value(), nullptr);
            EXPECT_EQ(*edited.value(), value::Value(*c.html));
        } else {
            ASSERT_NE(edited.error_text(), nullptr);
            EXPECT_EQ(*edited.error_text(), *c.error);
        }
        EXPECT_EQ(*edited.extra.find("raw_text"), value::Value(c.text));
        EXPECT_EQ(*edited.extra.find("other"), value::Value(1));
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
    bool rendered = false;

    notebook.replace_cell_output(id, "text", [&](std::string_view) -> Result<std::string> {
        rendered = true;
        return std::string();
    });

    EXPECT_FALSE(rendered);
    EXPECT_EQ(notebook, before);
}
