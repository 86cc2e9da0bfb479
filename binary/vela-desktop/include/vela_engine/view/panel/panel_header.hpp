#pragma once

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>

namespace vela_engine::view::panel {

/// The props of `PanelHeader`: the panel's two signals.
struct PanelHeaderProps {
    platform::reactive::Signal<bool> show_resource_form;
    platform::reactive::Signal<bool> expanded;

    friend bool operator==(PanelHeaderProps const&, PanelHeaderProps const&) = default;
};

/// The panel's top bar: the resource form (or the auxiliary notebook's file name with a running or unsaved marker)
/// and seven actions: show the form, open a file into the auxiliary notebook, save it, run all its cells, clear it,
/// widen or narrow the panel, close the panel. Save and clear need cells and a notebook that is not view-only; run
/// needs cells. Opening and saving ask through the native dialogs; a failed read or save is logged, and the file's
/// activity is recorded only after it was read or saved. A title that does not translate fails the render.
platform::reactive::Node PanelHeader(platform::reactive::Scope& scope, PanelHeaderProps const& props);

} // namespace vela_engine::view::panel
