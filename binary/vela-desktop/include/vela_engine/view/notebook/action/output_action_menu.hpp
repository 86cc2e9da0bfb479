#pragma once

#include <vela_notebook/cell/cell_type.hpp>
#include <vela_notebook/clipboard.hpp>
#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/workspace.hpp>

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>

#include <cstdint>
#include <optional>

namespace vela_engine::view::notebook::action {

/// The props of `OutputActionMenu`.
struct OutputActionMenuProps {
    /// The characters of the output's text; absent when it could not be counted.
    std::optional<std::uint64_t> count;
    vela_notebook::notebook::CellId cell_id;
    /// False for a read-only notebook (a locked cell stays editable here; only the edit entry tests the lock).
    bool editable { false };
    vela_notebook::cell::CellType cell_type { vela_notebook::cell::CellType::Auto };
    /// The cell's flag byte; the folded and locked bits matter.
    std::uint8_t cell_flags { 0 };

    bool operator==(OutputActionMenuProps const&) const = default;
};

/// The open context menu of a cell's output: unfold (a folded cell of an editable notebook), edit (an unlocked chat
/// cell of an editable notebook), copy, the export entries and the character count (when above zero). Renders the
/// lookup's failure when a label does not translate.
platform::reactive::Node OutputActionMenu(platform::reactive::Scope& scope, OutputActionMenuProps const& props);

/// Opens the output editor of the cell in the notebook that holds it, leaving the notebook's modified bit; a cell
/// that notebook lacks changes nothing.
void open_output_editor(platform::reactive::Signal<vela_notebook::workspace::Workspace> const& workspace,
    vela_notebook::notebook::CellId cell_id);

/// Puts the cell's output on `clipboard`: its data as HTML, its answer text (or that same text) as plain text;
/// nothing for a cell without an output, and a refused copy is logged as "fail to copy output content to clipboard: "
/// and the clipboard's error.
void copy_cell_output(vela_notebook::workspace::Workspace const& workspace,
    vela_notebook::clipboard::Clipboard& clipboard, vela_notebook::notebook::CellId cell_id);

} // namespace vela_engine::view::notebook::action
