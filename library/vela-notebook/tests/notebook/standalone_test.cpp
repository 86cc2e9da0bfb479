#include <vela_notebook/notebook/file_services.hpp>
#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/notebook/standalone.hpp>

#include <gtest/gtest.h>

#include <string>

using namespace vela_notebook;
using cell::CellFlag;
using cell::CellInput;
using cell::CellType;
using notebook::CellId;
using notebook::FileServices;
using notebook::Notebook;
using value::Value;

namespace {

constexpr std::string_view page_start = "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"UTF-8\">\n";
constexpr std::string_view main_start = "<main class=\"notebook-container\">\n";
constexpr std::string_view page_end = "</main></body>\n</html>";

FileServices test_services()
{
    FileServices services;
    services.asset_base_url = "https://assets.test";
    return services;
}

CellId add_cell(Notebook& notebook, CellType type, std::string source, bool folded, std::optional<Value> data = {})
{
    auto const id = CellId::now_v7();
    auto cell = CellInput::from_kind(type, std::move(source));
    cell.flags = folded ? static_cast<std::uint8_t>(CellFlag::Folded) : 0;
    notebook.add_cell(id, std::move(cell));
    if (data) {
        cell::Output output;
        output.data = std::move(*data);
        output.media_type = media::MediaType::Text;
        notebook.set_output(id, std::move(output));
    }
    return id;
}

// The cell blocks of a page: what lies between the opening of `main` and the end of the page.
std::string cells_of(std::string const& page)
{
    auto const start = page.find(main_start);
    EXPECT_NE(start, std::string::npos);
    EXPECT_TRUE(page.ends_with(page_end));
    return page.substr(start + main_start.size(), page.size() - start - main_start.size() - page_end.size());
}

std::size_t count(std::string const& text, std::string_view part)
{
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++found;
    return found;
}

} // namespace

TEST(StandaloneExport, EmptyNotebookIsTheFrameAlone)
{
    auto const page = notebook::export_html(Notebook(), test_services());
    EXPECT_TRUE(page.starts_with(page_start));
    EXPECT_EQ(cells_of(page), "");
    EXPECT_NE(
        page.find("<link rel=\"stylesheet\" href=\"https://assets.test/lib/css/bulma.min.css\">\n"), std::string::npos);
    EXPECT_NE(page.find("<a href=\"https://assets.test/FAQ.html\" target=\"_parent\"><img "
                        "src=\"https://assets.test/lib/svg/circle-question.svg\" alt=\"\"> FAQ</a>\n"),
        std::string::npos);
}

TEST(StandaloneExport, FoldingDecidesWhatEachCellShows)
{
    Notebook notebook;
    add_cell(notebook, CellType::Markdown, "# hidden source", true, Value("<h1>shown output</h1>"));
    add_cell(notebook, CellType::Sql, "SELECT 'input only'", true, Value("hidden result"));
    add_cell(notebook, CellType::Raw, "both shown", false, Value("raw result"));

    auto const cells = cells_of(notebook::export_html(notebook, test_services()));
    EXPECT_EQ(cells.find("hidden source"), std::string::npos);
    EXPECT_NE(cells.find("<h1>shown output</h1>"), std::string::npos);
    EXPECT_NE(cells.find("input only"), std::string::npos);
    EXPECT_EQ(cells.find("hidden result"), std::string::npos);
    EXPECT_NE(cells.find("both shown"), std::string::npos);
    EXPECT_NE(cells.find("<pre><code>raw result</code></pre>"), std::string::npos);
    EXPECT_EQ(count(cells, "<div class=\"cell-container\">"), 3U);
    EXPECT_EQ(count(cells, "</div>\n<div class=\"cell-container\">"), 2U) << "blocks are joined by one line break";

    // The folded Markdown output is labelled by its input kind, the unfolded one by its media type.
    EXPECT_NE(cells.find("<div class=\"output-label\">\n<button class=\"tag is-info is-light\"><img "
                         "src=\"https://assets.test/lib/svg/markdown.svg\" alt=\"markdown\"></button>\n</div>\n"),
        std::string::npos);
    EXPECT_NE(cells.find("<button class=\"has-text-success\"><img src=\"https://assets.test/lib/svg/card-text.svg\" "
                         "alt=\"card-text\"></button>"),
        std::string::npos);
}

TEST(StandaloneExport, AllFoldedOutputsHaveNoLabel)
{
    Notebook notebook;
    add_cell(notebook, CellType::Markdown, "a", true, Value("<p>a</p>"));
    add_cell(notebook, CellType::Raw, "b", true, Value("b"));
    auto const cells = cells_of(notebook::export_html(notebook, test_services()));
    EXPECT_EQ(count(cells, "output-label"), 0U);
    EXPECT_EQ(count(cells, "<div class=\"output-container\">\n<div class=\"output-block content\">"), 2U);
}

TEST(StandaloneExport, ErrorOutputIsLabelledAsDanger)
{
    Notebook notebook;
    auto const id = add_cell(notebook, CellType::JavaScript, "throw 1", false);
    cell::Output failed;
    failed.data = cell::ErrorText { "Uncaught <1>" };
    failed.media_type = media::MediaType::Error;
    notebook.set_output(id, failed);
    auto const cells = cells_of(notebook::export_html(notebook, test_services()));
    EXPECT_NE(
        cells.find("<button class=\"has-text-danger\"><img src=\"https://assets.test/lib/svg/triangle-alert.svg\" "
                   "alt=\"triangle-alert\"></button>"),
        std::string::npos);
    EXPECT_NE(cells.find("<code>Uncaught &lt;1&gt;</code>"), std::string::npos);
}

TEST(StandaloneExport, InputsAreEscapedOrHighlightedAndSecretsMasked)
{
    Notebook notebook;
    add_cell(notebook, CellType::Command, "/run <script>", false);
    // Masked as schema cells mask their own shown sources: every secret key, multi-line values whole.
    add_cell(notebook, CellType::Schema,
        "schema = \"http\"\npassword = \"hunter2\"\napi_key = \"key-one\"\n"
        "headers.Authorization = \"Bearer token-two\"\nclient_secret = \"\"\"\nline-three\n\"\"\"",
        false);
    add_cell(notebook, CellType::Chat, "what is <b>?", false);
    auto const cells = cells_of(notebook::export_html(notebook, test_services()));
    EXPECT_EQ(cells.find("<script>"), std::string::npos);
    EXPECT_EQ(cells.find("<b>"), std::string::npos);
    for (std::string_view const secret : { "hunter2", "key-one", "token-two", "line-three" }) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(cells.find(secret), std::string::npos);
    }
    EXPECT_NE(cells.find("******"), std::string::npos);
    EXPECT_NE(cells.find("globe.svg"), std::string::npos) << "an http schema cell shows the globe icon";
}
