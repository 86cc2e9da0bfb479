/*
 * Lays out the account dashboard and provides the state its children share: signals for the
 * current user, the manager and the project. AccountStats below publishes the local user into the
 * first two, and `load_user` fetches the account that belongs to the manager's id. One reload
 * handler goes to the account area and both lists, so a change in any of them loads the user
 * again.
 */
#include "vela_engine/view/user/dashboard.hpp"

#include <vela_engine/service/user.hpp>
#include <vela_engine/view/layout/contexts.hpp>
#include <vela_engine/view/prelude.hpp>
#include <vela_engine/view/user/account/account.hpp>
#include <vela_engine/view/user/project.hpp>
#include <vela_engine/view/user/task.hpp>
#include <vela_engine/view/user/tracking.hpp>

#include <platform/reactive/task.hpp>

namespace vela_engine::view::user {

namespace {

    // The account by the manager's id; a failed or empty load leaves the current user as it is. A coroutine of its
    // own, so that what it works with lives in its frame, not in a factory the next render replaces.
    reactive::Task<bool> load_user(Scope& scope, Signal<extension::manager::Manager> manager,
        Signal<model::user::User> current_user, service::Context services)
    {
        // The id is copied out here, so the worker gets a plain value and does not touch the
        // signal.
        auto const id = manager.read().id;
        // Named before the await: g++ 12 mishandles temporaries inside a co_await expression.
        auto call = scope.run_on_worker([id, services] { return service::user::load_dashboard_user(id, services); });
        auto loaded = co_await call;
        // The error test has to come first, since the second test looks into the value. A
        // successful load may still hold nothing, and that also ends without an update.
        if (loaded.is_error() || !loaded.value())
            co_return false;
        current_user.set(std::move(*loaded.release_value()));
        co_return true;
    }

} // namespace

Node AccountDashboard(Scope& scope)
{
    // The signals start with default values, so the cards can be rendered before any load has
    // finished.
    auto const current_user
        = scope.use_context_provider([] { return Signal<model::user::User>(model::user::User {}); });
    auto const manager = scope.use_context_provider(
        [] { return Signal<extension::manager::Manager>(extension::manager::Manager {}); });
    (void)scope.use_context_provider([] { return Signal<model::project::Project>(model::project::Project {}); });
    auto const services = use_tracking_services(scope).context;

    auto const user = scope.use_resource(
        [&scope, manager, current_user, services] { return load_user(scope, manager, current_user, services); });
    // Restarting the resource runs `load_user` again, which refreshes the counts and points in the
    // cards after a project or task has changed.
    account::ReloadHandler on_reload([user](std::monostate) { user.restart(); });

    Node lists;
    // Until the manager has an id there is no user whose records could be listed, so `lists` stays
    // an empty node.
    if (!manager.read().id.is_nil()) {
        lists = Element("div")
                    .attribute("class", "columns")
                    .child(Element("div")
                               .attribute("class", "column")
                               .child(component(project::RecentProjects,
                                   project::RecentProjectsProps { .on_change = project::ChangeHandler(on_reload) }))
                               .build())
                    .child(Element("div")
                               .attribute("class", "column")
                               .child(component(task::RecentTasks, task::RecentTasksProps { .on_change = on_reload }))
                               .build())
                    .build();
    }
    return Element("div")
        .attribute("class", "account-dashboard")
        .child(Element("div")
                   .child(component(account::AccountStats, account::AccountStatsProps { .on_reload = on_reload }))
                   .build())
        .child(std::move(lists))
        .build();
}

} // namespace vela_engine::view::user
