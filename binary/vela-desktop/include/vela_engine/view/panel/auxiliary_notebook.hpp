#pragma once

#include <vela_notebook/cell/cell.hpp>
#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/workspace.hpp>

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>

#include <cstddef>
#include <string>

namespace vela_notebook::cell {
class EvaluationService;
}

namespace vela_engine::view::panel {

/// What every cell item of the auxiliary notebook shares.
struct AuxiliaryCellFrame {
    platform::reactive::Signal<vela_notebook::workspace::Workspace> workspace;
    vela_notebook::cell::EvaluationService* evaluations { nullptr };
    /// The auxiliary notebook is not view-only.
    bool editable { false };
    std::size_t cell_count { 0 };
};

/// One cell item of the auxiliary notebook, keyed by the cell id's text: the input label (its run runs the cell in
/// the notebook that holds it) and the input (or, for a folded document-like cell, its rendered output), the output
/// label and output unless folded, and the action strip, whose inserts go into the auxiliary notebook.
[[nodiscard]] platform::reactive::Node render_auxiliary_cell(AuxiliaryCellFrame const& frame, std::size_t position,
    vela_notebook::notebook::CellId cell_id, vela_notebook::cell::Cell const& cell);

/// The cells of the workspace's auxiliary notebook in order, then the new-input area unless the notebook is
/// view-only. An id of the cell order without a cell is skipped; the cells after it still show.
platform::reactive::Node AuxiliaryNotebook(platform::reactive::Scope& scope);

/// The props of `AuxiliaryNotebookEditor`: the new input's text when the area is made.
struct AuxiliaryNotebookEditorProps {
    std::string new_input;

    bool operator==(AuxiliaryNotebookEditorProps const&) const = default;
};

/// The area under the auxiliary notebook where a new cell is written: its text and chosen kind live in the auxiliary
/// notebook, and a run appends the cell, runs it and empties the area.
platform::reactive::Node AuxiliaryNotebookEditor(
    platform::reactive::Scope& scope, AuxiliaryNotebookEditorProps const& props);

} // namespace vela_engine::view::panel
