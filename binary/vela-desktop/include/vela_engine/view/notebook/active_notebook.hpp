#pragma once

#include <vela_notebook/cell/cell.hpp>
#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/workspace.hpp>

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace vela_notebook::cell {
class EvaluationService;
}

namespace vela_engine::view::notebook {

/// The target of the notebook view's log events.
constexpr std::string_view notebook_target = "vela_engine::view::notebook";

/// What every cell item of one notebook shares.
struct CellItemFrame {
    platform::reactive::Signal<vela_notebook::workspace::Workspace> workspace;
    vela_notebook::cell::EvaluationService* evaluations { nullptr };
    /// The notebook's multi-column flag: every cell block then lays its rows out side by side.
    bool multi_column { false };
    /// The notebook is not read-only.
    bool editable { false };
    std::size_t cell_count { 0 };
};

/// One cell item, keyed by the cell id's text: the input label and the input (or, for a folded cell whose output
/// stands for its source, the output), the output label and output unless folded, and the action strip. Its run
/// runs the cell in the notebook that holds it; its insert inserts into the active notebook.
[[nodiscard]] platform::reactive::Node render_cell(CellItemFrame const& frame, std::size_t position,
    vela_notebook::notebook::CellId cell_id, vela_notebook::cell::Cell const& cell);

struct CellItemProps {
    vela_notebook::notebook::CellId cell_id;
    std::size_t position { 0 };
    std::size_t cell_count { 0 };
    /// The notebook's multi-column flag.
    bool multi_column { false };
    /// The notebook is not read-only.
    bool editable { false };

    bool operator==(CellItemProps const&) const = default;
};

/// One cell of the active notebook (`render_cell`), rendered again when that cell changes (its revision, where the
/// layout provides them) or its place or the notebook's flags do; nothing for an id without a cell (logged once).
platform::reactive::Node CellItem(platform::reactive::Scope& scope, CellItemProps const& props);

/// The page of the route "/": the active notebook's cells in order, then the new-input area unless the notebook is
/// read-only. Only the cells in and around the view the page reports (and those with an open editor) are painted
/// as cell items; every other cell is an empty row of the height it had when last painted, so the page scrolls over
/// the whole notebook. Each notebook keeps where its view was. An id of the cell order without a cell is skipped
/// (and logged once): the cells after it still show.
platform::reactive::Node ActiveNotebook(platform::reactive::Scope& scope);

struct ActiveNotebookEditorProps {
    /// The active notebook's new-input text when the parent rendered; taken once, when the area is made.
    std::string new_input;
    /// The notebook the area writes for: each notebook has an area of its own (the parent keys it by this id), so
    /// a draft stays with the notebook it was typed in.
    tarn_core::uuid::Uuid notebook_id;

    bool operator==(ActiveNotebookEditorProps const&) const = default;
};

/// The area under the active notebook where a new cell is written and run: the text and chosen kind live in the
/// notebook (unmodified by them), and a run appends the cell, runs it and empties the area.
platform::reactive::Node ActiveNotebookEditor(platform::reactive::Scope& scope, ActiveNotebookEditorProps const& props);

} // namespace vela_engine::view::notebook
