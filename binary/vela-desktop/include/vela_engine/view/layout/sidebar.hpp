#pragma once

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>

namespace vela_engine::view::layout::sidebar {

/// The props of `SidebarMenu`: three flags of the layout, which the sidebar reads and inverts.
struct SidebarMenuProps {
    /// The dashboard is the current page because the user-center button put it there.
    platform::reactive::Signal<bool> dashboard_shown;
    /// The layout's aside is expanded and shows the file explorer.
    platform::reactive::Signal<bool> explorer_expanded;
    /// The layout shows the settings window.
    platform::reactive::Signal<bool> settings_shown;

    friend bool operator==(SidebarMenuProps const&, SidebarMenuProps const&) = default;
};

/// The column of icon buttons at the window's left edge ("sidebar-menu"): working folder, omni-search, open, new,
/// save, run all, clear all and the auxiliary panel, then ("sidebar-controls") user center and settings. A button
/// whose panel or page is open has the link colour; save, run all and clear all are dimmed and do nothing while the
/// active notebook has no cells (save and clear all also while it is read-only). A title that does not translate
/// fails the render with the translator's error.
platform::reactive::Node SidebarMenu(platform::reactive::Scope& scope, SidebarMenuProps const& props);

} // namespace vela_engine::view::layout::sidebar
