/*
 * Changes the active notebook's working folder, but only after the change has been recorded as an
 * activity on a worker. `change_working_dir` is the awaitable step and reports whether it
 * succeeded; `record_working_dir` starts it as a task of its own and then refreshes the folder
 * trees.
 */
#include "vela_engine/view/explorer/working_dir.hpp"

#include <vela_engine/view/explorer/local/folder_tree.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/prelude.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <fmt/format.h>

#include <string>
#include <utility>

namespace vela_engine::view::explorer {

using vela_notebook::workspace::Workspace;

reactive::Task<bool> change_working_dir(Scope& scope, ExplorerServices services, std::filesystem::path folder,
    Signal<Workspace> workspace, std::string_view log_target)
{
    // A view does not own its text, which may be gone by the time the coroutine resumes and logs.
    std::string const target(log_target);
    // Named: g++ 12 destroys a temporary awaitable of a co_await expression twice.
    auto call = scope.run_on_worker([record = services.record_working_dir, folder] { return record(folder); });
    auto recorded = co_await call;
    if (recorded.is_error()) {
        TARN_ERROR(target, { "message", fmt::format("fail to record an activity: {}", recorded.error().to_string()) });
        co_return false;
    }
    // The active notebook is looked up after the wait, so the folder goes to whichever notebook is
    // active by then.
    workspace.update([&](Workspace& open) { open.active_notebook().set_working_dir(folder); });
    co_return true;
}

void record_working_dir(Scope& scope, std::filesystem::path folder, Signal<Workspace> workspace,
    Signal<extension::file::FolderTreeId> tree_id, std::string_view log_target)
{
    scope.spawn([&scope, services = use_explorer_services(scope), folder = std::move(folder), workspace, tree_id,
                    target = std::string(log_target)]() -> reactive::Task<void> {
        auto changed = change_working_dir(scope, services, folder, workspace, target);
        // After a failure the folder is unchanged, so the trees need no refresh.
        if (co_await std::move(changed))
            local::refresh_folder_trees(tree_id);
    });
}

} // namespace vela_engine::view::explorer
