/*
 * Builds the menu of a cell's input, with entries to unfold it, edit its source and copy it. The
 * entries depend on whether the notebook may change and whether the cell is folded; copying is
 * offered in either case. The handlers keep signals and the cell's id rather than the cell, so
 * they act on its state at the click.
 */
#include "vela_engine/view/notebook/action/input_action_menu.hpp"

#include "view/notebook/action/menu_entry.hpp"

#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/cell.hpp>

#include <tarn_ui/navigation/context_menu.hpp>
#include <tarn_ui/navigation/dropdown.hpp>

namespace vela_engine::view::notebook::action {

using vela_notebook::cell::CellFlag;
using vela_notebook::notebook::CellId;
using vela_notebook::workspace::Workspace;

// Only sets the Editing flag; unlike folding, this does not mark the notebook modified.
void open_input_editor(Signal<Workspace> const& workspace, CellId cell_id)
{
    workspace.update(
        [&](Workspace& open) { open.notebook_of_cell(cell_id).set_cell_flag(cell_id, CellFlag::Editing, true); });
}

void copy_cell_source(Workspace const& workspace, vela_notebook::clipboard::Clipboard& clipboard, CellId cell_id)
{
    auto const& notebook = workspace.notebook_of_cell(cell_id);
    auto const found = notebook.cells().find(cell_id);
    // A cell the notebook does not hold leaves the clipboard as it was, and no failure is
    // reported.
    if (found == notebook.cells().end())
        return;
    // The HTML part stays empty, since a source is plain text. It is copied into a string of its
    // own, so the content does not depend on the workspace.
    vela_notebook::clipboard::HtmlContent content { {}, std::string(found->second.input.source()) };
    if (auto copied = clipboard.copy(std::move(content)); copied.is_error())
        report_failure("fail to copy cell source to clipboard: ", copied.error().to_string());
}

Node InputActionMenu(Scope& scope, InputActionMenuProps const& props)
{
    namespace bootstrap = tarn_ui::icon::bootstrap;
    auto clipboard = layout::use_signal<layout::ClipboardHandle>(scope);
    auto workspace = layout::use_signal<Workspace>(scope);

    auto const labels
        = TARN_MUST(Texts::translate({ "input-action.unfold", "input-action.edit", "input-action.copy" }));
    auto const& label = labels;

    auto const cell_id = props.cell_id;
    std::vector<Node> items;
    // Unfolding changes the notebook, so it needs an editable one as well as a folded cell. The
    // divider is added here so that it never stands without the entry above it.
    if (props.editable && (props.cell_flags & static_cast<std::uint8_t>(CellFlag::Folded)) != 0) {
        items.push_back(menu_entry(entry_icon<bootstrap::ArrowsExpand>(), label["input-action.unfold"],
            [workspace, cell_id](Event&) { toggle_cell_folded(workspace, cell_id); }));
        items.push_back(menu_divider());
    }
    if (props.editable) {
        items.push_back(menu_entry(entry_icon<bootstrap::PencilSquare>(), label["input-action.edit"],
            [workspace, cell_id](Event&) { open_input_editor(workspace, cell_id); }));
    }
    items.push_back(menu_entry(entry_icon<bootstrap::ClipboardData>(), label["input-action.copy"],
        [workspace, clipboard, cell_id](Event&) { copy_cell_source(workspace.peek(), *clipboard.peek(), cell_id); }));
    // The dropdown is open whenever it is rendered. Whether it is seen is decided by the shared
    // ContextMenu signal, which is why closing writes there.
    return component(tarn_ui::navigation::Dropdown,
        tarn_ui::navigation::DropdownProps { .active = true,
            .items = std::move(items),
            .on_close = tarn_ui::EventHandler(
                [context_menu = layout::use_signal<tarn_ui::navigation::ContextMenu>(scope)](Event&) {
                    // Escape hides the menu at the pointer as a click elsewhere does.
                    context_menu.update([](tarn_ui::navigation::ContextMenu& menu) { menu.visible = false; });
                }) });
}

} // namespace vela_engine::view::notebook::action
