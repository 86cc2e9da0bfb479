#include "vela_notebook/notebook/standalone.hpp"

#include <vela_notebook/notebook/default_services.hpp>
#include <vela_notebook/notebook/file_services.hpp>
#include <vela_notebook/notebook/notebook.hpp>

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

constexpr std::string_view page_start = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n";
constexpr std::string_view main_start = "<main class=\"notebook-container\">\n";
constexpr std::string_view page_end = "</main></body>\n</html>";

// Icons drawn as their names, so that a label shows which icon it carries.
FileServices test_services()
{
    FileServices services;
    services.icon_svg = [](std::string_view name) { return "<svg><title>" + std::string(name) + "</title></svg>"; };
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

// The page asks for nothing when it opens: no stylesheet, icon or script of its own is linked, its policy forbids
// what could run or leave, and it declares its language.
TEST(StandaloneExport, EmptyNotebookIsTheFrameAlone)
{
    auto const page = notebook::export_html(Notebook(), test_services());
    EXPECT_TRUE(page.starts_with(page_start));
    EXPECT_EQ(cells_of(page), "");
    EXPECT_NE(
        page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "), std::string::npos);
    EXPECT_NE(page.find("form-action 'none'"), std::string::npos);
    for (std::string_view const link : { "<link", "<script", "href=", "src=", "@import" }) {
        SCOPED_TRACE(link);
        EXPECT_EQ(page.find(link), std::string::npos);
    }

    FileServices services = test_services();
    services.language = "zh-CN";
    EXPECT_TRUE(notebook::export_html(Notebook(), services).starts_with("<!DOCTYPE html>\n<html lang=\"zh-CN\">"));
}

// The page carries the rules of the application's stylesheets that its own markup uses, after none of the others.
TEST(StandaloneExport, CarriesTheStylesItsMarkupUses)
{
    Notebook notebook;
    add_cell(notebook, CellType::Markdown, "# T", false, Value("<h1>T</h1>"));
    auto services = test_services();
    services.page_stylesheets = [] {
        return std::vector<std::string> {
            ".content h1 { font-size: 2em }\n.navbar { color: red }\n"
            "@media (prefers-color-scheme: dark) { :root { --bg: black } .modal { x: y } }",
            ".output-block { content: \"</style><script>x()</script>\" }"
        };
    };
    auto const page = notebook::export_html(notebook, services);
    EXPECT_NE(page.find(".content h1{font-size: 2em}"), std::string::npos) << page;
    EXPECT_NE(page.find("@media (prefers-color-scheme: dark){:root{--bg: black}\n}"), std::string::npos) << page;
    EXPECT_EQ(page.find(".navbar"), std::string::npos);
    EXPECT_EQ(page.find(".modal"), std::string::npos);
    EXPECT_NE(page.find(".output-block{content: \"<\\/style><script>x()<\\/script>\"}"), std::string::npos)
        << "nothing closes the style element";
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
    EXPECT_NE(cells.find("<div class=\"output-label\">\n<span class=\"cell-label tag is-info is-light\" "
                         "title=\"markdown\"><svg><title>markdown</title></svg></span>\n</div>\n"),
        std::string::npos);
    EXPECT_NE(cells.find("<span class=\"cell-label has-text-success\" title=\"card-text\"><svg><title>card-text</title>"
                         "</svg></span>"),
        std::string::npos);
}

// A Markdown run leaves its code blocks plain for the window to colour later; the page shows them coloured.
TEST(StandaloneExport, ColoursTheCodeBlocksOfOutputs)
{
    Notebook notebook;
    add_cell(notebook, CellType::Markdown, "```sql\nselect total from t where a < 1\n```\n", true,
        Value("<pre><code class=\"language-sql\">select total from t where a &lt; 1\n</code></pre>\n"));

    auto const cells = cells_of(notebook::export_html(notebook, test_services()));
    auto const code = cells.find("<pre><code class=\"language-sql\">");
    ASSERT_NE(code, std::string::npos) << cells;
    EXPECT_NE(cells.find("<span style=\"", code), std::string::npos) << cells;
    EXPECT_NE(cells.find("&lt;", code), std::string::npos) << "the code's text stays escaped";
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
    EXPECT_NE(cells.find("<span class=\"cell-label has-text-danger\" title=\"triangle-alert\"><svg><title>"
                         "triangle-alert</title></svg></span>"),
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
    EXPECT_NE(cells.find("<title>globe</title>"), std::string::npos) << "an http schema cell shows the globe icon";
}

// Stored outputs are shown as the window shows them: through the sanitiser, whatever made them, and without the
// application's own files, which a page read elsewhere does not have.
TEST(StandaloneExport, OutputsOfEveryKindPassTheSanitiser)
{
    constexpr std::string_view hostile
        = "<img src=x onerror=\"document.title='XSS'\"><script>alert('chat')</script>"
          "<a href=\"vela://app/settings\">s</a><iframe src=\"https://x.test\"></iframe>";
    Notebook notebook;
    for (auto const type : { CellType::Markdown, CellType::Typst, CellType::Chat, CellType::JavaScript, CellType::Sql,
             CellType::Value, CellType::Raw, CellType::Vela }) {
        auto const id = add_cell(notebook, type, "source", false);
        cell::Output output;
        output.data = Value(std::string(hostile));
        output.media_type = media::MediaType::Document;
        notebook.set_output(id, std::move(output));
    }
    auto const cells = cells_of(notebook::export_html(notebook, test_services()));
    for (std::string_view const unsafe : { "<script", "onerror=\"", "<iframe", "href=\"vela:", "src=\"x\"" }) {
        SCOPED_TRACE(unsafe);
        EXPECT_EQ(cells.find(unsafe), std::string::npos) << cells;
    }
    // The HTML kinds keep what is safe of it; the others show it as text.
    EXPECT_EQ(count(cells, "<a>s</a>"), 3U);
    EXPECT_EQ(count(cells, "&lt;script&gt;"), 5U);
}

// A Typst source is written as spans of class names: the page carries the notebook page's colours of those classes,
// for a reader's light and dark scheme alike, and a page without a Typst source carries none of them.
TEST(StandaloneExport, TypstSourcesCarryTheColoursOfTheirClasses)
{
    Notebook typst;
    add_cell(typst, CellType::Typst, "#let brew = \"green\"", false);
    auto const page = notebook::export_html(typst, notebook::default_file_services());
    auto const style_end = page.find("</style>");
    ASSERT_NE(style_end, std::string::npos);
    auto const style = page.substr(0, style_end);
    ASSERT_NE(page.find("<span class=\"typ-key\">#let</span>", style_end), std::string::npos) << page;
    auto const dark_scheme = style.find("@media (prefers-color-scheme: dark)");
    ASSERT_NE(dark_scheme, std::string::npos) << style;
    for (std::string_view const rule :
        { ".typ-key, .typ-op, .typ-math-op{color: #a71d5d;", ".typ-str, .typ-label{color: #183691;}" }) {
        SCOPED_TRACE(rule);
        auto const at = style.find(rule);
        EXPECT_NE(at, std::string::npos) << style;
        EXPECT_LT(at, dark_scheme) << "the light colours apply outside the dark scheme";
    }
    for (std::string_view const rule : { ":root:not(:has([data-theme])) .typ-key{color: #b48ead;",
             ":root:not(:has([data-theme])) .typ-raw{color: #a3be8c;}" }) {
        SCOPED_TRACE(rule);
        EXPECT_NE(style.find(rule, dark_scheme), std::string::npos) << style;
    }
    EXPECT_EQ(style.find(".typ-comment"), std::string::npos) << "a class the page does not use is left out";

    Notebook sql;
    add_cell(sql, CellType::Sql, "SELECT 'let'", false);
    EXPECT_EQ(notebook::export_html(sql, notebook::default_file_services()).find("typ-"), std::string::npos);
}
