#include <vela_engine/view/notebook/action/output_action_menu.hpp>

#include "view/notebook/action/menu_entry.hpp"

#include <vela_notebook/cell/cell.hpp>
#include <vela_notebook/cell/output_display.hpp>

namespace vela_engine::view::notebook::action {

using vela_notebook::cell::CellFlag;
using vela_notebook::notebook::CellId;
using vela_notebook::workspace::Workspace;

void open_output_editor(platform::reactive::Signal<Workspace> const& workspace, CellId cell_id)
{
    workspace.update([&](Workspace& open) {
        auto& notebook = open.notebook_of_cell(cell_id);
        if (auto const found = notebook.cells.find(cell_id); found != notebook.cells.end())
            found->second.set(CellFlag::EditingOutput);
    });
}

void copy_cell_output(Workspace const& workspace, vela_notebook::clipboard::Clipboard& clipboard, CellId cell_id)
{
    auto const& outputs = workspace.notebook_of_cell(cell_id).outputs;
    auto const found = outputs.find(cell_id);
    if (found == outputs.end())
        return;
    auto content = vela_notebook::cell::cell_output_raw_text(found->second);
    vela_notebook::clipboard::HtmlContent copied { std::move(content.html), std::move(content.plain) };
    if (auto result = clipboard.copy(std::move(copied)); result.is_error())
        log_failure("fail to copy output content to clipboard: ", result.error().to_string());
}

} // namespace vela_engine::view::notebook::action
