/*
 * Gathers what the explorer needs from outside into one bundle of callables, so that views do not
 * call the service layer directly. `use_explorer_services` prefers a bundle provided in the
 * scope's context, which lets a test or an enclosing view replace it, and otherwise builds one
 * over the layout's services.
 */
#include "vela_engine/view/explorer/services.hpp"

#include <vela_engine/service/project.hpp>
#include <vela_engine/service/session.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/prelude.hpp>

#include <platform/webview/system_open.hpp>

namespace vela_engine::view::explorer {

ExplorerServices ExplorerServices::over(service::Context const& context)
{
    // The context is held by pointer: `Context::shared()` and a test's fixture outlive the views.
    auto const* held = &context;
    ExplorerServices services;
    services.record_working_dir = [held](std::filesystem::path const& folder) {
        return service::activity::record_working_dir_activity(folder, *held);
    };
    services.record_file_status = [held](std::filesystem::path const& file, service::activity::Panel panel) {
        return service::activity::record_file_status_activity(file, std::nullopt, panel, *held);
    };
    services.list_recent_folders = [held]() {
        // The project lookup is passed in as a callback that takes a list of folders, so one call
        // can answer for many of them.
        return service::activity::list_recent_activities_query(
            service::activity::WithProjects::Yes,
            [held](std::vector<std::string> const& folders) {
                return service::project::list_projects_by_working_dirs(*held, folders);
            },
            *held);
    };
    // Read once while the bundle is built, unlike the callables around it, which do their work
    // when called.
    services.device_id = service::session::device_identifier();
    services.open_with_system = [](std::filesystem::path const& path) -> tarn_core::Result<void> {
        auto opened = platform::webview::open_with_system(path);
        // Only the message crosses over: the webview's own error type is turned into the core one
        // that callers expect.
        if (opened.is_error())
            return tarn_core::error::Error(opened.error().message);
        return {};
    };
    return services;
}

ExplorerServices use_explorer_services(Scope& scope)
{
    if (auto const* provided = scope.try_use_context<ExplorerServices>())
        return *provided;
    return ExplorerServices::over(layout::use_services(scope));
}

} // namespace vela_engine::view::explorer
