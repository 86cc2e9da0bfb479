// Writes the standalone HTML page of a small sample notebook, for the browser test of the export, as the window
// writes it (the application's stylesheets and icons). With "hostile", every hostile fragment of the sanitiser's test
// is stored as the output of a cell of every kind instead.
// Usage: standalone_export_sample <output.html> [hostile]

#include "hostile_payloads.hpp"

#include <vela_engine/view/layout/page_export.hpp>

#include <vela_notebook/markdown/render.hpp>
#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/notebook/standalone.hpp>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

using namespace vela_notebook;

namespace {

void add_cell(notebook::Notebook& notebook, cell::CellType type, std::string source, bool folded,
    std::optional<cell::Output> output)
{
    auto const id = notebook::CellId::now_v7();
    auto cell = cell::CellInput::from_kind(type, std::move(source));
    cell.flags = static_cast<std::uint8_t>((folded ? 0x01 : 0x00) | 0x10);
    notebook.add_cell(id, std::move(cell), std::move(output));
}

cell::Output value_output(value::Value data, media::MediaType type)
{
    cell::Output output;
    output.data = std::move(data);
    output.media_type = type;
    return output;
}

constexpr std::string_view tide_markdown
    = "# Tide tables\n\nRendered Markdown output with $h = a \\cos(\\omega t)$.\n\n"
      "```js\nconst height = tide(\"Brest\");\n```\n\n"
      "| Harbour | Range |\n|---|---|\n| Brest | 7.2 |\n\n"
      "A very long line "
      "wrapsinsteadofrunningofftheedgeofthepagewhereitwouldbehiddenfromthereader"
      "wrapsinsteadofrunningofftheedgeofthepagewhereitwouldbehiddenfromthereader"
      "wrapsinsteadofrunningofftheedgeofthepage.\n";

// A Typst page as a run under the dark window theme leaves it: its glyphs in the grey ink of that theme.
constexpr std::string_view typst_dark_page
    = "<svg class=\"typst-doc\" viewBox=\"0 0 120 24\" width=\"120pt\" height=\"24pt\""
      " xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
      "<g><g class=\"typst-text\" transform=\"matrix(1 0 0 -1 0 18)\">"
      "<use xlink:href=\"#gtide\" x=\"0\" y=\"0\" fill=\"#abb1bf\" fill-rule=\"nonzero\"></use>"
      "<use xlink:href=\"#gtide\" x=\"14\" y=\"0\" fill=\"#abb1bf\" fill-rule=\"nonzero\"></use>"
      "</g></g><defs><symbol id=\"gtide\" overflow=\"visible\"><path d=\"M 0 0 L 10 0 L 10 14 L 0 14 Z\"/>"
      "</symbol></defs></svg>";

void add_sample_cells(notebook::Notebook& notebook)
{
    auto const markdown = markdown::markdown_to_html(tide_markdown, markdown::HtmlTrust::Untrusted);
    add_cell(notebook, cell::CellType::Markdown, std::string(tide_markdown), true,
        value_output(value::Value(markdown.is_error() ? markdown.error().message() : markdown.value()),
            media::MediaType::Document));
    add_cell(notebook, cell::CellType::Sql, "SELECT harbour, height FROM tides", false,
        value_output(
            value::Value(value::List {
                value::Value(value::Dict({ { "harbour", value::Value("Brest") }, { "height", value::Value(7.2) } })),
                value::Value(value::Dict({ { "harbour", value::Value("Dover") }, { "height", value::Value(6.1) } })),
            }),
            media::MediaType::Table));
    add_cell(notebook, cell::CellType::JavaScript, "throw new Error('no moon')", false, [] {
        cell::Output failed;
        failed.data = cell::ErrorText { "Error: no moon" };
        failed.media_type = media::MediaType::Error;
        return failed;
    }());
    add_cell(notebook, cell::CellType::Raw, "Plain notes about neap tides", false, std::nullopt);
    add_cell(notebook, cell::CellType::Typst, "= Tides", false,
        cell::Output::from_value(value::Value(std::string(typst_dark_page))));
}

// Every fragment as the stored output of a cell of each kind that shows HTML or text.
void add_hostile_cells(notebook::Notebook& notebook)
{
    constexpr cell::CellType kinds[] = { cell::CellType::Markdown, cell::CellType::Typst, cell::CellType::Chat,
        cell::CellType::JavaScript, cell::CellType::Sql, cell::CellType::Value, cell::CellType::Raw,
        cell::CellType::Vela, cell::CellType::File, cell::CellType::Web };
    for (auto const payload : platform::html::testing::hostile_payloads) {
        for (auto const kind : kinds) {
            add_cell(notebook, kind, std::string(payload), false,
                value_output(value::Value(std::string(payload)), media::MediaType::Document));
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3 || (argc == 3 && std::string_view(argv[2]) != "hostile")) {
        std::fprintf(stderr, "usage: %s <output.html> [hostile]\n", argv[0]);
        return 2;
    }
    notebook::Notebook notebook;
    if (argc == 3)
        add_hostile_cells(notebook);
    else
        add_sample_cells(notebook);

    std::ofstream file(argv[1], std::ios::binary);
    file << notebook::export_html(notebook, vela_engine::view::layout::page_export_file_services("en"));
    file.close();
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
