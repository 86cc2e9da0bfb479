#pragma once

#include <vela_engine/extension/file/folder_tree_id.hpp>
#include <vela_engine/extension/search/source_type.hpp>

#include <vela_notebook/workspace.hpp>

#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>
#include <platform/webview/result.hpp>

#include <functional>
#include <string>
#include <string_view>

namespace vela_notebook::cell {
class EvaluationService;
}

namespace vela_engine::view::layout {

/// The documentation page, shown in the side panel by the help menu.
[[nodiscard]] std::string_view documentation_url();

/// The maker's home page, opened in the default browser by the help menu.
[[nodiscard]] std::string_view home_page_url();

/// What the native menu's commands act on: the layout's component (which owns the tasks they start, and whose
/// ancestors provide the router and the desktop) and its state.
struct MenuCommandTargets {
    platform::reactive::Scope& scope;
    platform::reactive::Signal<vela_notebook::workspace::Workspace> workspace;
    platform::reactive::Signal<extension::file::FolderTreeId> folder_tree;
    platform::reactive::Signal<extension::search::Searcher> searcher;
    platform::reactive::Signal<bool> explorer_expanded;
    platform::reactive::Signal<bool> settings_shown;
    vela_notebook::cell::EvaluationService& evaluations;
    /// Opens an address in the default browser.
    std::function<platform::webview::Result<void>(std::string const& url)> open_external;
};

/// Carries out the menu command `id` (an item id of the native menu bar: `new_file`, `open_file`, `save_file`,
/// `search_resources`, `fold_all`, `unfold_all`, `clear_all`, `enable_multicol`, `disable_multicol`, `run_all`,
/// `run_chats`, `toggle_explorer`, `toggle_auxiliary`, `toggle_settings`, `open_docs`, `contact_us`) on the active
/// notebook and the layout; any other id is ignored. Dialogs wait in tasks of `targets.scope`; failures are logged
/// under `vela_engine::view::layout` and not shown.
void dispatch_menu_command(std::string_view id, MenuCommandTargets const& targets);

} // namespace vela_engine::view::layout
