#pragma once

#include <vela_engine/service/activity.hpp>
#include <vela_engine/service/context.hpp>

#include <tarn_core/result.hpp>

#include <platform/reactive/scope.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vela_engine::view::explorer {

/// What the explorer views ask of the services and of the desktop, as one context. The views run the service
/// calls on a worker thread, so each function must be safe to call from one.
struct ExplorerServices {
    /// Records the folder as the active working folder.
    std::function<tarn_core::Result<void>(std::filesystem::path const& folder)> record_working_dir;
    /// Records a notebook file opened in the main workspace or the auxiliary panel.
    std::function<tarn_core::Result<void>(std::filesystem::path const& file, service::activity::Panel panel)>
        record_file_status;
    /// The recent working folders with their projects, newest first.
    std::function<tarn_core::Result<std::vector<service::activity::RecentFolder>>()> list_recent_folders;
    /// This installation's device identifier, which names its folder in the hosted storage.
    std::string device_id;
    /// Hands a file or folder to the desktop's default handler.
    std::function<tarn_core::Result<void>(std::filesystem::path const& path)> open_with_system;

    /// The services over `context`'s tables and the desktop's own handler.
    static ExplorerServices over(service::Context const& context);

    bool operator==(ExplorerServices const&) const { return true; }
};

/// The services that an ancestor provides, else those over the layout's services context.
[[nodiscard]] ExplorerServices use_explorer_services(platform::reactive::Scope& scope);

} // namespace vela_engine::view::explorer
