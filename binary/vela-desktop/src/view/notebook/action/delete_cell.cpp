/*
 * Asks the user before a cell is deleted: one function fills a warning box with translated texts,
 * the other shows it and deletes the cell only after it was confirmed.
 */
#include "vela_engine/view/notebook/action/delete_cell.hpp"

#include <vela_engine/view/prelude.hpp>

#include <utility>

namespace vela_engine::view::notebook::action {

using extension::message::MessageDialog;
using vela_notebook::workspace::Workspace;

MessageDialog delete_cell_dialog(extension::KeptTranslations::Translate const& translate)
{
    MessageDialog dialog;
    dialog.level = extension::message::MessageLevel::Warning;
    dialog.buttons = platform::webview::MessageButtons::OkCancel;
    // A text that fails to translate leaves the field as the dialog was built, so the question is
    // still asked.
    if (auto title = translate("delete-cell-dialog.title"); !title.is_error())
        dialog.title = title.release_value();
    if (auto description = translate("delete-cell-dialog.description"); !description.is_error())
        dialog.description = description.release_value();
    return dialog;
}

reactive::Task<void> confirm_delete_cell(platform::webview::Desktop& desktop, MessageDialog dialog,
    Signal<Workspace> workspace, vela_notebook::cell::EvaluationService& evaluations,
    vela_notebook::notebook::CellId cell_id)
{
    // The task is suspended while the box is up. The desktop and the service are held by reference
    // and must outlive that wait.
    auto confirmed = extension::message::show_message(desktop, std::move(dialog));
    if (!co_await std::move(confirmed))
        co_return;
    // Resolved now, not at the click: the panel may have opened or closed while the box was up.
    workspace.update([&](Workspace& open) { open.notebook_of_cell(cell_id).delete_cell(cell_id, evaluations); });
}

} // namespace vela_engine::view::notebook::action
