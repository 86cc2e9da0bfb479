#pragma once

#include <vela_engine/view/explorer/services.hpp>

#include <vela_notebook/workspace.hpp>

#include <platform/reactive/scope.hpp>
#include <platform/reactive/signal.hpp>
#include <platform/reactive/task.hpp>

#include <filesystem>
#include <string_view>

namespace vela_engine::extension::file {
struct FolderTreeId;
}

namespace vela_engine::view::explorer {

/// Records `folder` as the working-folder activity (on a worker) and, once that succeeded, makes it the active
/// notebook's working folder (the notebook may refuse a folder that does not exist or is hidden). A failure is
/// logged under `log_target` ("fail to record an activity: ...") and changes nothing. Yields whether it recorded.
platform::reactive::Task<bool> change_working_dir(platform::reactive::Scope& scope, ExplorerServices services,
    std::filesystem::path folder, platform::reactive::Signal<vela_notebook::workspace::Workspace> workspace,
    std::string_view log_target);

/// Starts, in `scope`, `change_working_dir` followed by a refresh of the folder trees once the folder was recorded.
void record_working_dir(platform::reactive::Scope& scope, std::filesystem::path folder,
    platform::reactive::Signal<vela_notebook::workspace::Workspace> workspace,
    platform::reactive::Signal<extension::file::FolderTreeId> tree_id, std::string_view log_target);

} // namespace vela_engine::view::explorer
