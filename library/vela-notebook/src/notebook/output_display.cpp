#include <vela_notebook/cell/input.hpp>
#include <vela_notebook/notebook/output_display.hpp>

namespace vela_notebook::notebook {

std::optional<std::string> render_cell_output_html(
    Notebook const& notebook, CellId cell_id, cell::OutputDisplayServices const& services)
{
    auto const cell = notebook.cells().find(cell_id);
    if (cell == notebook.cells().end())
        return std::nullopt;
    auto const output = notebook.outputs().find(cell_id);
    if (output == notebook.outputs().end())
        return std::nullopt;
    auto const& input = cell->second.input;
    // Every input kind's name is the name of the cell type that shows it.
    auto const type = cell::CellType::from_name(cell::input_kind_name(input.kind())).value();
    return cell::render_output_html(type, input, output->second, services);
}

} // namespace vela_notebook::notebook
