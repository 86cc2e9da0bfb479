#include "view/notebook/block/block_menu.hpp"

#include <vela_engine/view/prelude.hpp>

#include <fmt/format.h>

#include <string>

namespace vela_engine::view::notebook::block {

using tarn_ui::navigation::ContextMenu;

void open_block_menu(Signal<ContextMenu> const& context_menu, Signal<bool> const& show_menu, Event& event)
{
    auto const& mouse = event.mouse();
    context_menu.update([&](ContextMenu& menu) {
        menu.x = mouse.page_x;
        menu.y = mouse.page_y;
    });
    context_menu.update([](ContextMenu& menu) { menu.visible = true; });
    show_menu.set(true);
    event.stop_propagation();
}

void follow_shared_menu(ContextMenu const& shared, Signal<bool> const& show_menu)
{
    // Written in place: this render already shows the closed state, and no other reader needs telling.
    if (!shared.visible && show_menu.peek())
        show_menu.update_silently([](bool& shown) { shown = false; });
}

Node menu_box(std::string_view box_class, ContextMenu const& shared, Node menu)
{
    // `{}` writes the shortest form that reads back as the same double: 12 as "12", 12.5 as "12.5".
    return Element("div")
        .attribute("class", std::string(box_class))
        .style("position", "absolute")
        .style("left", fmt::format("{}px", shared.x))
        .style("top", fmt::format("{}px", shared.y))
        .child(std::move(menu))
        .build();
}

} // namespace vela_engine::view::notebook::block
