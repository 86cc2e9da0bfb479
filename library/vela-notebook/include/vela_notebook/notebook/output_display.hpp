#pragma once

#include <optional>
#include <string>
#include <vela_notebook/cell/output_display.hpp>
#include <vela_notebook/notebook/notebook.hpp>

namespace vela_notebook::notebook {

/// The HTML fragment the notebook view shows for a cell: none when the notebook has no such cell or the cell has
/// no output; otherwise `cell::render_output_html` by the kind of the cell's input.
[[nodiscard]] std::optional<std::string> render_cell_output_html(
    Notebook const& notebook, CellId cell_id, cell::OutputDisplayServices const& services = {});

} // namespace vela_notebook::notebook
