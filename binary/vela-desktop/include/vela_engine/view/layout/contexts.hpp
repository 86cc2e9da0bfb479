#pragma once

#include <vela_engine/extension/file/folder_tree_id.hpp>
#include <vela_engine/extension/history/cell_history.hpp>
#include <vela_engine/extension/init/app_init.hpp>
#include <vela_engine/extension/init/settings_store.hpp>
#include <vela_engine/extension/search/source_type.hpp>
#include <vela_engine/extension/timer/timer.hpp>
#include <vela_engine/service/context.hpp>

#include <vela_notebook/clipboard.hpp>
#include <vela_notebook/workspace.hpp>

#include <tarn_ui/navigation/context_menu.hpp>
#include <tarn_ui/theme.hpp>

#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace vela_notebook::cell {
class EvaluationService;
}

namespace vela_engine::view::layout {

class ResultsWake;

/// The views' handle of the system clipboard: it holds no state of its own, so every view shares one.
using ClipboardHandle = std::shared_ptr<vela_notebook::clipboard::Clipboard>;

/// The one evaluation service of the window: every run and every stop of a cell goes through it.
struct Evaluations {
    vela_notebook::cell::EvaluationService* service = nullptr;
    /// Told by the service's workers when a result waits; none where nobody posts (tests).
    ResultsWake* wake = nullptr;

    bool operator==(Evaluations const&) const = default;
};

/// What the views run their services against (the database tables and the clock); tests give their own.
struct Services {
    service::Context const* context = nullptr;

    bool operator==(Services const&) const = default;
};

/// The store that the views' writes of environment files go into; tests give their own.
struct SettingsStoreHandle {
    extension::init::SettingsStore* store = nullptr;

    bool operator==(SettingsStoreHandle const&) const = default;
};

/// This machine's identifier, by which the account panel finds the local user; tests give their own.
struct DeviceIdentity {
    std::string id;

    bool operator==(DeviceIdentity const&) const = default;
};

/// What the window's shared state starts from.
struct LayoutSeed {
    explicit LayoutSeed(extension::init::AppInit settings)
        : app_init(std::move(settings))
    {
    }

    /// A copy of the user settings, which the settings views change through `extension::init::save_setting`.
    extension::init::AppInit app_init;
    vela_notebook::workspace::Workspace workspace;
    ClipboardHandle clipboard = std::make_shared<vela_notebook::clipboard::Clipboard>();
    tarn_ui::ThemeMode theme_mode = tarn_ui::ThemeMode::Light;
    /// The usage timer, started when the seed is made.
    extension::timer::Timer timer;
};

/// The state every view of the window shares, each a signal made once by the layout.
struct LayoutContexts {
    platform::reactive::Signal<extension::init::AppInit> app_init;
    platform::reactive::Signal<extension::history::CellHistory> cell_history;
    platform::reactive::Signal<tarn_ui::navigation::ContextMenu> context_menu;
    platform::reactive::Signal<extension::file::FolderTreeId> folder_tree_id;
    platform::reactive::Signal<extension::search::Searcher> searcher;
    platform::reactive::Signal<vela_notebook::workspace::Workspace> workspace;
    platform::reactive::Signal<ClipboardHandle> clipboard;
    platform::reactive::Signal<extension::timer::Timer> timer;
    platform::reactive::Signal<tarn_ui::ThemeMode> theme_mode;
};

/// Makes the shared state from `seed()` at the first render of `scope`'s instance (settings, cell history, context
/// menu, folder tree id, searcher, workspace, clipboard, timer, theme mode, in that order) and provides each signal
/// to the instance and every component below it, then the cell revisions of the workspace (`provide_cell_revisions`);
/// later renders give back the same signals and never call `seed`.
LayoutContexts provide_layout_contexts(platform::reactive::Scope& scope, std::function<LayoutSeed()> const& seed);

/// The shared state as the nearest layout provides it; asserts that one does.
[[nodiscard]] LayoutContexts use_layout_contexts(platform::reactive::Scope& scope);

/// One signal of the shared state, e.g. `use_signal<vela_notebook::workspace::Workspace>(scope)`.
template<typename T> [[nodiscard]] platform::reactive::Signal<T> use_signal(platform::reactive::Scope& scope)
{
    return scope.use_context<platform::reactive::Signal<T>>();
}

/// The services' context that the nearest provider gives, else the process's (`service::Context::shared()`).
[[nodiscard]] service::Context const& use_services(platform::reactive::Scope& scope);

/// The settings store that the nearest provider gives, else the process's (`SettingsStore::shared()`).
[[nodiscard]] extension::init::SettingsStore& use_settings_store(platform::reactive::Scope& scope);

/// Makes `mode` the window's theme at once, as a change of the desktop's colour scheme or the settings' choice asks:
/// first the setting `theme` of section `Window` ("Dark" or "Light") and the window's environment file, which
/// highlighting and the cell runs read, then the theme mode signal, which restyles the page and every view that
/// follows it. A setting that cannot be written is logged ("fail to store the theme: ..."); the window still switches.
void switch_theme(platform::reactive::Signal<extension::init::AppInit> const& settings,
    extension::init::SettingsStore& store, platform::reactive::Signal<tarn_ui::ThemeMode> const& theme_mode,
    tarn_ui::ThemeMode mode);

/// The device identifier that the nearest provider gives, else this machine's (`session::device_identifier()`).
[[nodiscard]] std::string use_device_identity(platform::reactive::Scope& scope);

/// The window's evaluation service; asserts that the layout provides one.
[[nodiscard]] vela_notebook::cell::EvaluationService& use_evaluations(platform::reactive::Scope& scope);

} // namespace vela_engine::view::layout
