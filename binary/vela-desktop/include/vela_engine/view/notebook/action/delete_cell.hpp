#pragma once

#include <vela_engine/extension/kept_translations.hpp>
#include <vela_engine/extension/message/message_dialog.hpp>

#include <vela_notebook/cell/evaluation_service.hpp>
#include <vela_notebook/notebook/notebook.hpp>
#include <vela_notebook/workspace.hpp>

#include <platform/reactive/signal.hpp>
#include <platform/reactive/task.hpp>
#include <platform/webview/desktop.hpp>

namespace vela_engine::view::notebook::action {

/// The confirmation before deleting a cell: translated title and description (each empty when it does not
/// translate), warning level, OK and Cancel.
[[nodiscard]] extension::message::MessageDialog delete_cell_dialog(
    extension::KeptTranslations::Translate const& translate);

/// Shows `dialog` and, when the user confirms, deletes the cell from the notebook that holds it at that moment
/// (stopping its run on `evaluations`); any other answer changes nothing.
platform::reactive::Task<void> confirm_delete_cell(platform::webview::Desktop& desktop,
    extension::message::MessageDialog dialog, platform::reactive::Signal<vela_notebook::workspace::Workspace> workspace,
    vela_notebook::cell::EvaluationService& evaluations, vela_notebook::notebook::CellId cell_id);

} // namespace vela_engine::view::notebook::action
