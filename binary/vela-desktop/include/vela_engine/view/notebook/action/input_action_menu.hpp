#pragma once

#include <vela_notebook/clipboard.hpp>
#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/workspace.hpp>

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>

#include <cstdint>

namespace vela_engine::view::notebook::action {

/// The props of `InputActionMenu`.
struct InputActionMenuProps {
    /// False for a cell of a read-only notebook or a locked cell: only the copy entry shows.
    bool editable { false };
    vela_notebook::notebook::CellId cell_id;
    /// The cell's flag byte; only the folded bit matters.
    std::uint8_t cell_flags { 0 };

    bool operator==(InputActionMenuProps const&) const = default;
};

/// The open context menu of a cell's input: unfold (a folded, editable cell), edit (an editable cell) and copy the
/// source. Renders the lookup's failure when a label does not translate.
platform::reactive::Node InputActionMenu(platform::reactive::Scope& scope, InputActionMenuProps const& props);

/// Opens the input editor of the cell in the notebook that holds it, leaving the notebook's modified bit; a cell that
/// notebook lacks changes nothing.
void open_input_editor(platform::reactive::Signal<vela_notebook::workspace::Workspace> const& workspace,
    vela_notebook::notebook::CellId cell_id);

/// Puts the cell's source on `clipboard` as plain text; nothing for a cell the notebook lacks, and a refused copy is
/// logged as "fail to copy cell source to clipboard: " and the clipboard's error.
void copy_cell_source(vela_notebook::workspace::Workspace const& workspace,
    vela_notebook::clipboard::Clipboard& clipboard, vela_notebook::notebook::CellId cell_id);

} // namespace vela_engine::view::notebook::action
