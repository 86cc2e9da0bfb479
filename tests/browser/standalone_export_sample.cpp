// Writes the standalone HTML page of a small sample notebook, for the browser test of the export.
// Usage: standalone_export_sample <output.html> <asset base address>

#include <vela_notebook/notebook/file_services.hpp>
#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/notebook/standalone.hpp>

#include <cstdio>
#include <fstream>
#include <string>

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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output.html> <asset base address>\n", argv[0]);
        return 2;
    }
    notebook::Notebook notebook;
    add_cell(notebook, cell::CellType::Markdown, "# Tide tables", true,
        value_output(value::Value("<h1>Tide tables</h1><p>Rendered Markdown output</p>"), media::MediaType::Document));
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

    notebook::FileServices services;
    services.asset_base_url = argv[2];
    std::ofstream file(argv[1], std::ios::binary);
    file << notebook::export_html(notebook, services);
    file.close();
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
