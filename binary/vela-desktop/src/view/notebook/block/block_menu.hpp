#pragma once

#include <tarn_ui/navigation/context_menu.hpp>

#include <platform/reactive/event.hpp>
#include <platform/reactive/node.hpp>
#include <platform/reactive/signal.hpp>

#include <string_view>

// The context menu that the input and output blocks open at the pointer.
namespace vela_engine::view::notebook::block {

/// Stores the right click's page position in the shared context menu, shows it, opens this block's menu and keeps
/// the event from the layout and the web view's own menu.
void open_block_menu(platform::reactive::Signal<tarn_ui::navigation::ContextMenu> const& context_menu,
    platform::reactive::Signal<bool> const& show_menu, platform::reactive::Event& event);

/// Closes this block's menu once the layout has hidden the shared one; called at every render, which reads the
/// shared menu and so follows its changes.
void follow_shared_menu(
    tarn_ui::navigation::ContextMenu const& shared, platform::reactive::Signal<bool> const& show_menu);

/// The absolutely placed box of class `box_class` at the shared menu's position, holding `menu`.
[[nodiscard]] platform::reactive::Node menu_box(
    std::string_view box_class, tarn_ui::navigation::ContextMenu const& shared, platform::reactive::Node menu);

} // namespace vela_engine::view::notebook::block
