#include <vela_engine/view/notebook/action/input_action_menu.hpp>

#include "view/notebook/action/menu_entry.hpp"

#include <vela_notebook/cell/cell.hpp>

namespace vela_engine::view::notebook::action {

using vela_notebook::cell::CellFlag;
using vela_notebook::notebook::CellId;
using vela_notebook::workspace::Workspace;

void open_input_editor(platform::reactive::Signal<Workspace> const& workspace, CellId cell_id)
{
    workspace.update([&](Workspace& open) {
        auto& notebook = open.notebook_of_cell(cell_id);
        if (auto const found = notebook.cells.find(cell_id); found != notebook.cells.end())
            found->second.set(CellFlag::Editing);
    });
}

void copy_cell_source(Workspace const& workspace, vela_notebook::clipboard::Clipboard& clipboard, CellId cell_id)
{
    auto const& notebook = workspace.notebook_of_cell(cell_id);
    auto const found = notebook.cells.find(cell_id);
    if (found == notebook.cells.end())
        return;
    vela_notebook::clipboard::HtmlContent content { {}, std::string(found->second.input.source()) };
    if (auto copied = clipboard.copy(std::move(content)); copied.is_error())
        log_failure("fail to copy cell source to clipboard: ", copied.error().to_string());
}

} // namespace vela_engine::view::notebook::action
