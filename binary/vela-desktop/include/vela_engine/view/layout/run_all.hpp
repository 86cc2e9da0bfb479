#pragma once

#include <vela_notebook/workspace.hpp>

#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>
#include <platform/reactive/task.hpp>
#include <platform/reactive/ui_loop.hpp>

#include <chrono>

namespace vela_notebook::cell {
class EvaluationService;
}

namespace vela_engine::view::layout {

/// The longest stretch of cells a run of all cells runs before the window gets its turn.
inline constexpr std::chrono::milliseconds run_all_slice { 20 };

/// A run of all cells that waits for an output goes on as soon as the workspace is written; it also looks again this
/// often while nothing writes it.
inline constexpr std::chrono::milliseconds run_all_recheck_interval { 50 };

/// Runs every cell of the notebook `notebook_id` (an open one, or the auxiliary notebook) in order as
/// `Notebook::execute_all_cells` does, but a stretch at a time (`run_all_slice`), giving the window its turn between
/// two stretches, and waiting for the output of a cell of an awaited kind (a script) without holding the window: the
/// run goes on at the write that stores the output, and the cells after it see it. The run stops at once when it is
/// started again for the notebook, when the notebook is closed (`EvaluationService::start_sequence`) or when the cell
/// it waits for is deleted; a cell run again while the run waits for it is waited for anew. Results are applied by the
/// window's drain of the service.
platform::reactive::Task<void> run_all_cells(platform::reactive::Signal<vela_notebook::workspace::Workspace> workspace,
    vela_notebook::cell::EvaluationService& service, vela_notebook::notebook::CellId notebook_id,
    platform::reactive::UiLoop& loop);

/// Starts `run_all_cells` for the active notebook as a task of `scope`.
void start_run_all(platform::reactive::Scope& scope,
    platform::reactive::Signal<vela_notebook::workspace::Workspace> const& workspace,
    vela_notebook::cell::EvaluationService& service);

/// As `start_run_all`, for the auxiliary notebook.
void start_auxiliary_run_all(platform::reactive::Scope& scope,
    platform::reactive::Signal<vela_notebook::workspace::Workspace> const& workspace,
    vela_notebook::cell::EvaluationService& service);

} // namespace vela_engine::view::layout
