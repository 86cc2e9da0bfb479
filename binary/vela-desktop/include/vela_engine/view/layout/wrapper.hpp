#pragma once

#include <vela_engine/extension/session.hpp>
#include <vela_engine/extension/timer/timer.hpp>
#include <vela_engine/service/context.hpp>
#include <vela_engine/view/layout/contexts.hpp>

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>

#include <filesystem>
#include <functional>
#include <optional>

namespace vela_engine::view::layout {

/// What the layout runs against when an ancestor provides it (tests, embedders); without one it takes the process's
/// settings, database, last session and clocks.
struct LayoutSource {
    /// The first values of the shared state; the process-wide settings and a fresh workspace when empty.
    std::function<LayoutSeed()> seed;
    /// Told once of the shared state the layout made.
    std::function<void(LayoutContexts const&)> provided;
    /// The clock of the usage timer; the steady clock when empty.
    std::function<extension::timer::Instant()> now;
    /// The database the session and the cell records are written to; the process's when none.
    std::optional<service::Context> services;
    /// The data the start-up job left; the process's slot when null.
    extension::session::LastSessionSlot const* last_session = nullptr;
    /// The folder a start without a recorded working folder gives the notebook; the user's "Documents" when none.
    std::optional<std::filesystem::path> documents_dir;
};

/// The layout of every in-window route: provides the shared state, follows the settings' theme, zoom and colour
/// scheme, records the usage session, follows the window's focus and theme, backs up and records on close, and
/// renders `WrapperContent`.
platform::reactive::Node Wrapper(platform::reactive::Scope& scope);

/// The window's content: the sidebar and explorer, the tabs and the routed page, the auxiliary panel, the settings
/// and a cell's history; the save and clear shortcuts; the cell-message polling started on mount.
platform::reactive::Node WrapperContent(platform::reactive::Scope& scope);

/// Whether a run is under way: in some open notebook, or else in the auxiliary notebook.
[[nodiscard]] bool notebooks_evaluating(vela_notebook::workspace::Workspace const& workspace);

/// Whether the tab bar shows: more than one notebook, or one opened from a file with a text name.
[[nodiscard]] bool shows_tab_bar(vela_notebook::workspace::Workspace const& workspace);

} // namespace vela_engine::view::layout
