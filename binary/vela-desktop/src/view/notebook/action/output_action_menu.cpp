/*
 * Builds the menu of a cell's output: unfold, edit, copy, the export entries and a count. Which
 * entries appear follows from the props, while the export entries come from a component of their
 * own that inspects the output. The handlers keep signals and the cell's id, so an output is
 * looked up at the click and not when the menu was built. Closing the menu goes through the shared
 * ContextMenu signal.
 */
#include "vela_engine/view/notebook/action/output_action_menu.hpp"

#include "view/notebook/action/menu_entry.hpp"

#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/notebook/action/output_export_menu.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/cell.hpp>
#include <vela_notebook/cell/output_display.hpp>

#include <tarn_ui/navigation/context_menu.hpp>
#include <tarn_ui/navigation/dropdown.hpp>

namespace vela_engine::view::notebook::action {

using vela_notebook::cell::CellFlag;
using vela_notebook::notebook::CellId;
using vela_notebook::workspace::Workspace;

// Sets EditingOutput, a flag apart from the Editing flag of the input, so the two editors are
// opened independently.
void open_output_editor(Signal<Workspace> const& workspace, CellId cell_id)
{
    workspace.update(
        [&](Workspace& open) { open.notebook_of_cell(cell_id).set_cell_flag(cell_id, CellFlag::EditingOutput, true); });
}

void copy_cell_output(Workspace const& workspace, vela_notebook::clipboard::Clipboard& clipboard, CellId cell_id)
{
    auto const* output = workspace.notebook_of_cell(cell_id).find_output(cell_id);
    // A cell without an output leaves the clipboard untouched, and this is not reported as a
    // failure.
    if (!output)
        return;
    // Takes both forms of the output, so that the HTML and the plain text travel in one clipboard
    // write. Both strings are moved, as the content is not used again.
    auto content = vela_notebook::cell::cell_output_raw_text(*output);
    vela_notebook::clipboard::HtmlContent copied { std::move(content.html), std::move(content.plain) };
    if (auto result = clipboard.copy(std::move(copied)); result.is_error())
        report_failure("fail to copy output content to clipboard: ", result.error().to_string());
}

Node OutputActionMenu(Scope& scope, OutputActionMenuProps const& props)
{
    namespace bootstrap = tarn_ui::icon::bootstrap;
    auto clipboard = layout::use_signal<layout::ClipboardHandle>(scope);
    auto workspace = layout::use_signal<Workspace>(scope);

    auto const labels = TARN_MUST(Texts::translate(
        { "output-action.unfold", "output-action.edit", "output-action.copy", "output-action.count" }));
    auto const& label = labels;

    auto const cell_id = props.cell_id;
    auto const has = [&](CellFlag flag) { return (props.cell_flags & static_cast<std::uint8_t>(flag)) != 0; };
    std::vector<Node> items;
    // The unfold entry and its divider are added together, so a menu without the entry does not
    // start with a rule.
    if (props.editable && has(CellFlag::Folded)) {
        items.push_back(menu_entry(entry_icon<bootstrap::ArrowsExpand>(), label["output-action.unfold"],
            [workspace, cell_id](Event&) { toggle_cell_folded(workspace, cell_id); }));
        items.push_back(menu_divider());
    }
    // Only the output of a chat cell can be edited by hand, and a lock protects it here even in an
    // editable notebook.
    if (props.editable && props.cell_type == vela_notebook::cell::CellType::Chat && !has(CellFlag::Locked)) {
        items.push_back(menu_entry(entry_icon<bootstrap::PencilSquare>(), label["output-action.edit"],
            [workspace, cell_id](Event&) { open_output_editor(workspace, cell_id); }));
    }
    items.push_back(menu_entry(entry_icon<bootstrap::ClipboardData>(), label["output-action.copy"],
        [workspace, clipboard, cell_id](Event&) { copy_cell_output(workspace.peek(), *clipboard.peek(), cell_id); }));
    // Added without a divider, because the export component puts one before each group it shows
    // and nothing when it has none.
    items.push_back(
        component(OutputExportMenu, OutputExportMenuProps { .cell_type = props.cell_type, .cell_id = cell_id }));
    // Both a missing count and a count of zero leave the line out. It is a span without a click
    // handler, dressed as an entry only to line up with the others: a count of 42 shows the label
    // followed by " 42".
    if (props.count && *props.count > 0) {
        items.push_back(menu_divider());
        items.push_back(Element("span")
                            .attribute("class", "dropdown-item")
                            .child(entry_content(entry_icon<bootstrap::Calculator>(),
                                label["output-action.count"] + " " + std::to_string(*props.count)))
                            .build());
    }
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
