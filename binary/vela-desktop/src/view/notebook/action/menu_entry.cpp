#include "view/notebook/action/menu_entry.hpp"

#include <vela_engine/view/layout/notice.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/cell/cell.hpp>

#include <tarn_ui/icon/icon_text.hpp>

namespace vela_engine::view::notebook::action {

using vela_notebook::cell::CellFlag;
using vela_notebook::notebook::NotebookFlag;
using vela_notebook::workspace::Workspace;

Node entry_content(Node icon, std::string label)
{
    auto children = Node::fragment({ std::move(icon), Element("span").child(Node::text(std::move(label))).build() });
    // Bulma lets an icon text wrap, and a menu under a narrow trigger is only as wide as its widest word: without
    // "nowrap" the label would drop below its icon.
    return component(tarn_ui::icon::IconText,
        tarn_ui::icon::IconTextProps { .children = std::move(children),
            .class_list = tarn_ui::Class::from_text("icon-text is-flex-wrap-nowrap") });
}

Node menu_entry(Node icon, std::string label, std::function<void(Event&)> on_click)
{
    // Without an address an `a` takes no focus of its own; the page's menu script moves it between the entries.
    return Element("a")
        .attribute("class", "dropdown-item")
        .attribute("tabindex", "0")
        .attribute("role", "menuitem")
        .on(EventType::Click, std::move(on_click))
        .child(entry_content(std::move(icon), std::move(label)))
        .build();
}

Node menu_divider()
{
    return Element("hr").attribute("class", "dropdown-divider").build();
}

void toggle_cell_folded(Signal<Workspace> const& workspace, vela_notebook::notebook::CellId cell_id)
{
    workspace.update([&](Workspace& open) {
        auto& notebook = open.notebook_of_cell(cell_id);
        auto const* cell = notebook.find_cell(cell_id);
        if (!cell)
            return;
        notebook.set_cell_flag(cell_id, CellFlag::Folded, !cell->has(CellFlag::Folded));
        notebook.set(NotebookFlag::Modified);
    });
}

void report_failure(std::string_view prefix, std::string_view error)
{
    layout::show_failure(log_target, std::string(prefix) + std::string(error));
}

} // namespace vela_engine::view::notebook::action
