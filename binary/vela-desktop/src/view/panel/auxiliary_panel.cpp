#include "vela_engine/view/panel/auxiliary_panel.hpp"

#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/panel/auxiliary_notebook.hpp>
#include <vela_engine/view/panel/panel_header.hpp>
#include <vela_engine/view/prelude.hpp>

#include <vela_notebook/workspace.hpp>

#include <platform/webview/desktop.hpp>
#include <platform/webview/desktop_host.hpp>
#include <platform/webview/page_names.hpp>

#include <utility>

namespace vela_engine::view::panel {

using vela_notebook::notebook::NotebookFlag;
using vela_notebook::workspace::Workspace;

namespace {

    // Sandboxed whatever it shows: a page in the panel never reaches the application's page or its bridge.
    constexpr char const* frame_sandbox = "allow-scripts allow-popups allow-forms";

    std::string with_expansion(std::string_view base, bool expanded)
    {
        std::string text(base);
        if (expanded)
            text.append("is-expanded");
        return text;
    }

} // namespace

std::optional<std::string> frame_address(std::string_view resource)
{
    if (resource.starts_with("https://") || resource.starts_with("http://"))
        return std::string(resource);
    // The local-resource address of an absolute path ("vela://app/" then "/home/a.html") or a file URL.
    std::string_view path;
    std::string const local_base = platform::webview::page_base_url() + "/";
    if (resource.starts_with(local_base))
        path = resource.substr(local_base.size());
    else if (resource.starts_with("file:///"))
        path = resource.substr(std::string_view("file:///").size());
    else
        return std::nullopt;
    if (path.empty())
        return std::nullopt;
    return platform::webview::frame_base_url() + std::string(path);
}

Node PanelResource(Scope& scope, PanelResourceProps const& props)
{
    auto workspace = layout::use_signal<Workspace>(scope);
    auto const& auxiliary = workspace.peek().auxiliary;
    bool imported = auxiliary.document_url == props.url;
    if (!imported && !auxiliary.has(NotebookFlag::Modified)) {
        vela_notebook::Result<void> read;
        workspace.update([&](Workspace& state) {
            read = vela_notebook::workspace::open_auxiliary_document(state, props.url);
            // A single document leaves the notebook without an address: remembering it keeps a later render from
            // reading the same document in again.
            if (!read.is_error())
                state.auxiliary.document_url = props.url;
        });
        imported = !read.is_error();
    }
    if (imported) {
        if (props.show_resource_form.peek())
            props.show_resource_form.set(false);
        return Node();
    }

    auto address = frame_address(props.url);
    if (!address)
        return Node();
    // A web page's origin may load in frames from now on (the host lets no other web origin in); a local document
    // keeps the frame origin of its own, sandboxed by the host.
    if (address->starts_with("https://") || address->starts_with("http://"))
        platform::webview::use_desktop(scope).allow_frame_origin(*address);
    return Element("iframe")
        .attribute("class", with_expansion("panel-iframe ", props.expanded.read()))
        .attribute("src", std::move(*address))
        .attribute("sandbox", frame_sandbox)
        .build();
}

Node AuxiliaryPanel(Scope& scope)
{
    auto workspace = layout::use_signal<Workspace>(scope);
    auto const resource = workspace.read().panel_url;
    auto show_resource_form = scope.use_signal(resource.has_value());
    auto expanded = scope.use_signal(false);

    return Element("div")
        .attribute("class", with_expansion("auxiliary-panel ", expanded.read()))
        .child(
            component(PanelHeader, PanelHeaderProps { .show_resource_form = show_resource_form, .expanded = expanded }))
        .child(
            resource ? component(PanelResource,
                PanelResourceProps { .url = *resource, .show_resource_form = show_resource_form, .expanded = expanded })
                     : Node())
        .child(Element("div").attribute("class", "notebook-container").child(component(AuxiliaryNotebook)).build())
        .build();
}

} // namespace vela_engine::view::panel
