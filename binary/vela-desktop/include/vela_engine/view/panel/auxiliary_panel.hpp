#pragma once

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vela_engine::view::panel {

/// The target of the panel's log records.
constexpr std::string_view panel_target = "vela_engine::view::panel";

/// The address the panel's frame loads for a resource: web pages (http, https) as they are, a local file (the app's
/// local-resource address "vela://app//<path>" or "file:///<path>") at the sandboxed frame scheme, which serves it on
/// an origin apart from the application's page; none for any other address (`javascript:`, `data:`, `blob:`, the
/// application's own pages).
[[nodiscard]] std::optional<std::string> frame_address(std::string_view resource);

/// The props of `PanelResource`: the resource's address and the panel's two signals.
struct PanelResourceProps {
    std::string url;
    platform::reactive::Signal<bool> show_resource_form;
    platform::reactive::Signal<bool> expanded;

    friend bool operator==(PanelResourceProps const&, PanelResourceProps const&) = default;
};

/// The panel's resource: a document address (extension sql, typ, vela, ipynb, velad, js, md or py) is read into the
/// auxiliary notebook, which then shows it, and the resource form closes. It is read only when the notebook did not
/// already come from that address and holds no unsaved change, so showing the panel again or widening it never
/// overwrites the notebook. Any other resource, or a document that cannot be read, shows in a sandboxed frame
/// (nothing for an address the frame may not load); a failed read is neither shown nor logged.
platform::reactive::Node PanelResource(platform::reactive::Scope& scope, PanelResourceProps const& props);

/// The side panel: its header, the resource while the workspace names one, and the auxiliary notebook. The resource
/// form starts open when a resource is set; the panel starts narrow. Reads the workspace context.
platform::reactive::Node AuxiliaryPanel(platform::reactive::Scope& scope);

} // namespace vela_engine::view::panel
