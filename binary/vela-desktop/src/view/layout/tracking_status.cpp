/*
 * Suspends and resumes projects and tasks from the view. The four public functions differ just in
 * the service function, the status text and the words for the log; start spawns change_status,
 * which stores the status on a worker and then tells the caller. The callback runs after a
 * successful change; a failure is logged and the callback is left out.
 */
#include "vela_engine/view/layout/tracking_status.hpp"

#include <vela_engine/service/project.hpp>
#include <vela_engine/service/task.hpp>
#include <vela_engine/service/user_stats_update.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/layout/workspace_handlers.hpp>
#include <vela_engine/view/prelude.hpp>

#include <tarn_core/trace/tracing.hpp>

#include <platform/reactive/task.hpp>

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>

namespace vela_engine::view::layout {

namespace {

    using tarn_core::uuid::Uuid;

    using ChangeStatus = tarn_core::Result<void> (*)(service::Context const& context,
        service::UserStatsUpdate const& update_user_stats, Uuid const& id, std::string const& status);

    // The views do not own their text. The struct is copied into the coroutine and the worker's
    // job, so they must point at text that outlives both, as the literals below do.
    struct StatusChange {
        ChangeStatus change;
        std::string_view status;
        /// What the failure message says was tried: "suspend the project", ...
        std::string_view action;
    };

    reactive::Task<void> change_status(Scope& scope, StatusChange change, Uuid id, StatusChanged on_changed)
    {
        auto stored = scope.run_on_worker([context = use_services(scope), change, id] {
            // The view is turned into a string here because the service functions take a
            // std::string.
            return change.change(context, service::account_stats_update(), id, std::string(change.status));
        });
        auto result = co_await stored;
        if (result.is_error()) {
            // With the action "suspend the project" the log reads "fail to suspend the project: "
            // and then the error.
            TARN_ERROR(
                layout_target, { "message", fmt::format("fail to {}: {}", change.action, result.error().message()) });
            co_return;
        }
        // An empty callback is allowed and skipped.
        if (on_changed)
            on_changed();
    }

    void start(Scope& scope, StatusChange change, Uuid id, StatusChanged on_changed)
    {
        // The callback is copied, not moved, into the coroutine, because a capture is const in a
        // lambda that is not mutable.
        scope.spawn([&scope, change, id, on_changed = std::move(on_changed)] {
            return change_status(scope, change, id, on_changed);
        });
    }

} // namespace

void suspend_project(Scope& scope, Uuid id, StatusChanged on_changed)
{
    start(scope, { service::project::change_project_status, "Suspended", "suspend the project" }, id,
        std::move(on_changed));
}

void resume_project(Scope& scope, Uuid id, StatusChanged on_changed)
{
    start(
        scope, { service::project::change_project_status, "Active", "resume the project" }, id, std::move(on_changed));
}

void suspend_task(Scope& scope, Uuid id, StatusChanged on_changed)
{
    start(scope, { service::task::change_task_status, "Suspended", "suspend the task" }, id, std::move(on_changed));
}

void resume_task(Scope& scope, Uuid id, StatusChanged on_changed)
{
    start(scope, { service::task::change_task_status, "Active", "resume the task" }, id, std::move(on_changed));
}

} // namespace vela_engine::view::layout
