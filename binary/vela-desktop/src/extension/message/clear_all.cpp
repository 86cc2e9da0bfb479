/*
 * Resets a notebook at once when that costs nothing, and asks first otherwise. The immediate path
 * either resets or reports that a confirmation is needed, leaving the notebook untouched. The
 * confirming path then shows a dialog and calls the given reset function only after a yes.
 */
#include <vela_engine/extension/message/clear_all.hpp>

#include <utility>

namespace vela_engine::extension::message {

using vela_notebook::notebook::Notebook;
using vela_notebook::notebook::NotebookFlag;

MessageDialog clear_all_dialog(KeptTranslations::Translate const& translate)
{
    MessageDialog dialog;
    dialog.level = MessageLevel::Warning;
    dialog.buttons = platform::webview::MessageButtons::OkCancel;
    // A failed translation leaves the field at its default, so the warning can still be shown.
    if (auto title = translate("clear-all-dialog.title"); !title.is_error())
        dialog.title = title.release_value();
    if (auto description = translate("clear-all-dialog.description"); !description.is_error())
        dialog.description = description.release_value();
    return dialog;
}

bool clear_all_asks_first(Notebook const& notebook)
{
    // A notebook without cells is reset without asking, even when it is marked as modified.
    return !notebook.cell_order().empty()
        && (notebook.has(NotebookFlag::Modified) || notebook.has(NotebookFlag::Evaluating));
}

ClearAll clear_all_or_ask(Notebook& notebook)
{
    if (clear_all_asks_first(notebook))
        return ClearAll::NeedsConfirmation;
    notebook.reset();
    return ClearAll::Done;
}

platform::reactive::Task<void> confirm_clear_all(
    platform::webview::Desktop& desktop, MessageDialog dialog, std::function<void()> reset_active_notebook)
{
    auto confirmed = show_message(desktop, std::move(dialog));
    if (co_await std::move(confirmed))
        reset_active_notebook();
}

} // namespace vela_engine::extension::message
