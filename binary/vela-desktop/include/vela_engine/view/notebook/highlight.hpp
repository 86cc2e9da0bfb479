#pragma once

#include <vela_notebook/cell/cell.hpp>
#include <vela_notebook/cell/cell_type.hpp>
#include <vela_notebook/cell/input.hpp>

#include <string>

namespace vela_engine::view::notebook {

/// A cell's source as HTML coloured by its kind: command inputs by the command renderer, schema inputs with their
/// secrets masked, the others by the highlighter under the kind's syntax ("Plain Text" for raw, file, web, chat and
/// vela inputs). When the highlighter fails the escaped source stands in. Never fails.
[[nodiscard]] std::string highlight_cell_source(vela_notebook::cell::CellInput const& input);

/// What an input block shows of a cell that is not being edited, and whether it is.
struct HighlightedInput {
    std::string source;
    std::string html;
    vela_notebook::cell::CellType cell_type { vela_notebook::cell::CellType::Auto };
    bool editing { false };

    friend bool operator==(HighlightedInput const&, HighlightedInput const&) = default;
};

/// The source, its highlighted HTML, the cell type and the input-editing flag of `cell`. Nothing is cached: every
/// call highlights again.
[[nodiscard]] HighlightedInput highlighted_input(vela_notebook::cell::Cell const& cell);

} // namespace vela_engine::view::notebook
