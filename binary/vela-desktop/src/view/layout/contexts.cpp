/*
 * Provides the signals that the layout's views share and fetches them again for the views below.
 * provide_layout_contexts fills them from a seed, and use_layout_contexts collects the same set by
 * type. The lookups for services, settings store and device identity fall back to a process-wide
 * source when the scope offers none, while the evaluation service has to be provided. switch_theme
 * keeps the stored theme and the live theme signal in step.
 */
#include "vela_engine/view/layout/contexts.hpp"

#include <vela_engine/service/session.hpp>
#include <vela_engine/view/layout/cell_revisions.hpp>
#include <vela_engine/view/layout/workspace_handlers.hpp>
#include <vela_engine/view/prelude.hpp>

#include <tarn_core/application/ini.hpp>
#include <tarn_core/trace/tracing.hpp>

#include <cassert>
#include <optional>
#include <utility>

namespace vela_engine::view::layout {

LayoutContexts provide_layout_contexts(Scope& scope, std::function<LayoutSeed()> const& seed)
{
    // The seed is made once, at the first render, when the first provider asks for its part.
    std::optional<LayoutSeed> made;
    // Returns a reference, so each provider moves out its own member and leaves the rest of the
    // seed for those after it.
    auto const part = [&]() -> LayoutSeed& {
        if (!made)
            made.emplace(seed());
        return *made;
    };
    // Braced initialisers run in the order written, so the providers are set up in this order.
    LayoutContexts contexts {
        .app_init
        = scope.use_context_provider([&] { return Signal<extension::init::AppInit>(std::move(part().app_init)); }),
        .cell_history = scope.use_context_provider(
            [] { return Signal<extension::history::CellHistory>(extension::history::CellHistory {}); }),
        .context_menu = scope.use_context_provider(
            [] { return Signal<tarn_ui::navigation::ContextMenu>(tarn_ui::navigation::ContextMenu {}); }),
        .folder_tree_id = scope.use_context_provider(
            [] { return Signal<extension::file::FolderTreeId>(extension::file::FolderTreeId {}); }),
        .searcher = scope.use_context_provider(
            [] { return Signal<extension::search::Searcher>(extension::search::Searcher {}); }),
        .workspace = scope.use_context_provider(
            [&] { return Signal<vela_notebook::workspace::Workspace>(std::move(part().workspace)); }),
        .clipboard = scope.use_context_provider([&] { return Signal<ClipboardHandle>(std::move(part().clipboard)); }),
        .timer = scope.use_context_provider([&] { return Signal<extension::timer::Timer>(part().timer); }),
        .theme_mode = scope.use_context_provider([&] { return Signal<tarn_ui::ThemeMode>(part().theme_mode); }),
    };
    // Per-cell change signals beside the workspace, after every shared signal.
    provide_cell_revisions(scope, contexts.workspace);
    return contexts;
}

// A signal is found by its value type alone, so the types here must match those provided above.
LayoutContexts use_layout_contexts(Scope& scope)
{
    return LayoutContexts {
        .app_init = use_signal<extension::init::AppInit>(scope),
        .cell_history = use_signal<extension::history::CellHistory>(scope),
        .context_menu = use_signal<tarn_ui::navigation::ContextMenu>(scope),
        .folder_tree_id = use_signal<extension::file::FolderTreeId>(scope),
        .searcher = use_signal<extension::search::Searcher>(scope),
        .workspace = use_signal<vela_notebook::workspace::Workspace>(scope),
        .clipboard = use_signal<ClipboardHandle>(scope),
        .timer = use_signal<extension::timer::Timer>(scope),
        .theme_mode = use_signal<tarn_ui::ThemeMode>(scope),
    };
}

service::Context const& use_services(Scope& scope)
{
    auto const* services = scope.try_use_context<Services>();
    // A provided Services with a null context counts as none. The result is a reference, so the
    // provided context must outlive its use.
    return services && services->context ? *services->context : service::Context::shared();
}

extension::init::SettingsStore& use_settings_store(Scope& scope)
{
    auto const* handle = scope.try_use_context<SettingsStoreHandle>();
    return handle && handle->store ? *handle->store : extension::init::SettingsStore::shared();
}

// Saving and showing the theme are separate steps: a failed save is logged, and the theme signal
// is still set.
void switch_theme(Signal<extension::init::AppInit> const& settings, extension::init::SettingsStore& store,
    Signal<tarn_ui::ThemeMode> const& theme_mode, tarn_ui::ThemeMode mode)
{
    std::string const name = mode == tarn_ui::ThemeMode::Dark ? "Dark" : "Light";
    auto const stored = tarn_core::application::ini_get(settings.peek().document(), "Window", "theme");
    // Nothing is written when the settings already hold this name; a missing entry counts as
    // different.
    if (!stored || *stored != name) {
        // Holds a copy of the signal and the store's address, so the store has to live for as long
        // as this may be called. It puts the document it is handed back into the settings.
        auto failed = [settings, store = &store](std::string message, tarn_core::application::IniDocument held) {
            TARN_ERROR(layout_target, { "message", "fail to store the theme: " + message });
            settings.update([&](extension::init::AppInit& init) {
                extension::init::restore_settings(init, *store, std::move(held));
            });
        };
        settings.update([&](extension::init::AppInit& init) {
            // An error known on return is logged here; save_setting is given the callback for the
            // failures it reports that way.
            if (auto written = extension::init::save_setting(init, store, "Window", "theme", name, failed);
                written.is_error())
                TARN_ERROR(layout_target, { "message", "fail to store the theme: " + written.error().to_string() });
        });
    }
    // Setting only a different mode spares the signal's readers a needless update.
    if (theme_mode.peek() != mode)
        theme_mode.set(mode);
}

std::string use_device_identity(Scope& scope)
{
    auto const* device = scope.try_use_context<DeviceIdentity>();
    return device ? device->id : service::session::device_identifier();
}

// Precondition: an ancestor has provided a non-null evaluation service. There is no shared one to
// fall back on.
vela_notebook::cell::EvaluationService& use_evaluations(Scope& scope)
{
    auto const* evaluations = scope.try_use_context<Evaluations>();
    assert(evaluations && evaluations->service && "the layout provides the evaluation service");
    return *evaluations->service;
}

} // namespace vela_engine::view::layout
