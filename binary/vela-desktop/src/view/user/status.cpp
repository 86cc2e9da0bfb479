/*
 * Draws the status bar of a project or a task and carries out the status changes its links start.
 * The current status decides which actions are offered, and each action maps to the status it
 * leads to. Suspend and resume go straight to the layout's functions, while the other actions ask
 * for confirmation, then store the new status on a worker and report success through the change
 * handler. A counter signal per bar blocks further clicks while such an action is under way; it is
 * raised by the click and lowered by the task.
 */
#include "vela_engine/view/user/status.hpp"

#include <vela_engine/service/project.hpp>
#include <vela_engine/service/task.hpp>
#include <vela_engine/view/layout/tracking_status.hpp>
#include <vela_engine/view/localize.hpp>
#include <vela_engine/view/prelude.hpp>

#include <tarn_ui/icon/icon_text.hpp>
#include <tarn_ui/icon/shapes.hpp>

#include <tarn_core/trace/tracing.hpp>
#include <tarn_core/unreachable.hpp>

#include <platform/webview/desktop.hpp>

#include <fmt/format.h>

#include <vector>

namespace vela_engine::view::user {

namespace {

    std::string_view action_name(StatusAction action)
    {
        switch (action) {
        case StatusAction::Suspend:
            return "suspende";
        case StatusAction::Resume:
            return "resume";
        case StatusAction::Complete:
            return "complete";
        case StatusAction::Archive:
            return "archive";
        case StatusAction::Terminate:
            return "terminate";
        case StatusAction::Delete:
            return "delete";
        }
        // The switch has no default case, so a compiler that warns about unhandled enumerators
        // points here when an action is added.
        tarn_core::unreachable();
    }

    // The noun is used in localisation keys, in the name of a dialog argument and in log messages,
    // so changing it affects all three.
    std::string_view record_name(TrackedRecord record)
    {
        switch (record) {
        case TrackedRecord::Project:
            return "project";
        case TrackedRecord::Task:
            return "task";
        }
        tarn_core::unreachable();
    }

    // "fail to suspend the project: ", "fail to mark the task as completed: ", ...
    std::string failure_text(TrackedRecord record, StatusAction action)
    {
        auto const noun = record_name(record);
        switch (action) {
        case StatusAction::Suspend:
            return fmt::format("fail to suspend the {}: ", noun);
        case StatusAction::Resume:
            return fmt::format("fail to resume the {}: ", noun);
        case StatusAction::Complete:
            return fmt::format("fail to mark the {} as completed: ", noun);
        case StatusAction::Archive:
            return fmt::format("fail to archive the {}: ", noun);
        case StatusAction::Terminate:
            return fmt::format("fail to terminate the {}: ", noun);
        case StatusAction::Delete:
            return fmt::format("fail to delete the {}: ", noun);
        }
        tarn_core::unreachable();
    }

    // Keeps the failures of each kind of record under the log target of its own view, although
    // both are handled here.
    std::string_view log_target(TrackedRecord record)
    {
        return record == TrackedRecord::Project ? "vela_engine::view::user::project" : "vela_engine::view::user::task";
    }

    Node action_icon(StatusAction action)
    {
        namespace lucide = tarn_ui::icon::lucide;
        switch (action) {
        case StatusAction::Suspend:
            return icon_node<lucide::CirclePause>(16, true);
        case StatusAction::Resume:
            return icon_node<lucide::CirclePlay>(16, true);
        case StatusAction::Complete:
            return icon_node<lucide::CircleCheck>(16, true);
        case StatusAction::Archive:
            return icon_node<lucide::Archive>(16, true);
        case StatusAction::Terminate:
            return icon_node<lucide::CircleX>(16, true);
        case StatusAction::Delete:
            return icon_node<lucide::Trash2>(16, true);
        }
        tarn_core::unreachable();
    }

    // The links of the first part by status, then the terminate link of the second part.
    std::vector<StatusAction> actions_of(std::string_view status)
    {
        // The order is the order of the links on screen. An active record, for example, shows
        // suspend, complete and terminate.
        if (status == "Active")
            return { StatusAction::Suspend, StatusAction::Complete, StatusAction::Terminate };
        if (status == "Suspended")
            return { StatusAction::Resume, StatusAction::Terminate };
        if (status == "Completed")
            return { StatusAction::Archive };
        if (status == "Terminated")
            return { StatusAction::Delete };
        // An archived or deleted record, and one with an unknown status, offers no action.
        return {};
    }

    // Performs one confirmed action. The caller has already raised `running`, so each way out has
    // to lower it once: after a declined dialog, or after the worker has finished. The parameters
    // other than `scope` are values, because the coroutine goes on after the click handler has
    // returned.
    reactive::Task<void> run_action(Scope& scope, TrackedRecord record, StatusAction action,
        std::optional<extension::message::MessageDialog> dialog, tarn_core::uuid::Uuid id,
        reactive::Handler<std::monostate> on_change, Signal<int> running)
    {
        // Without a dialog the change would start at once. The actions that render_bar sends here
        // all come with one.
        if (dialog) {
            auto& desktop = platform::webview::use_desktop(scope);
            auto answer = extension::message::show_message(desktop, std::move(*dialog));
            bool const confirmed = co_await std::move(answer);
            if (!confirmed) {
                // Declining changes nothing in the record, but the links have to become usable
                // again.
                running.update([](int& count) { --count; });
                co_return;
            }
        }
        auto const services = use_tracking_services(scope);
        // The new status is copied into a string of the worker's own, and the worker gets the
        // services by value too.
        auto change = scope.run_on_worker([services, record, id, status = std::string(status_of(action))] {
            return change_status(services, record, id, status);
        });
        auto stored = co_await change;
        // Lowered before the result is examined, so a failed change releases the links as well and
        // the user can try again.
        running.update([](int& count) { --count; });
        if (stored.is_error()) {
            TARN_ERROR(log_target(record),
                { "message", failure_text(record, action) + std::string(stored.error().message()) });
            co_return;
        }
        // Reached only after the status has been stored, so listeners that reload will find the
        // new status.
        on_change(std::monostate {});
    }

    // Takes suspend and resume only: any action other than Suspend is treated as Resume, so the
    // caller must filter. `done` is handed on to the layout function.
    void start_unconfirmed(
        Scope& scope, TrackedRecord record, StatusAction action, tarn_core::uuid::Uuid id, std::function<void()> done)
    {
        bool const suspend = action == StatusAction::Suspend;
        switch (record) {
        case TrackedRecord::Project:
            return suspend ? view::layout::suspend_project(scope, id, std::move(done))
                           : view::layout::resume_project(scope, id, std::move(done));
        case TrackedRecord::Task:
            return suspend ? view::layout::suspend_task(scope, id, std::move(done))
                           : view::layout::resume_task(scope, id, std::move(done));
        }
        tarn_core::unreachable();
    }

    Node render_bar(Scope& scope, StatusBarProps const& props, TrackedRecord record)
    {
        // The hook comes before the early return for archived records, so it is called in each
        // render whatever the status is.
        auto running = scope.use_signal(0);
        bool const busy = running.read() > 0;
        // An archived record has no actions left; the bar shows its points beside a star instead.
        if (props.status == "Archived") {
            return component(&tarn_ui::icon::IconText,
                tarn_ui::icon::IconTextProps::build(Node::fragment({
                    icon_node<tarn_ui::icon::lucide::Star>(16, true),
                    Element("span").child(Node::text(std::to_string(props.points))).build(),
                })));
        }
        std::vector<Node> links;
        for (auto const action : actions_of(props.status)) {
            // The title's key is made of both names, as in "task-card.archive" for archiving a
            // task.
            auto title = TARN_MUST(localize(fmt::format("{}-card.{}", record_name(record), action_name(action))));
            bool const spaced = action == StatusAction::Complete || action == StatusAction::Terminate;
            // Everything but the scope is copied, since the handler runs after the props of this
            // render may have changed.
            auto on_click = [&scope, record, action, running, name = props.name, id = props.id,
                                on_change = props.on_change](Event&) {
                // HTML gives "disabled" no effect on an anchor, so clicks still arrive and the
                // counter has to be checked here, with its value at the time of the click.
                if (running.peek() > 0)
                    return;
                if (action == StatusAction::Suspend || action == StatusAction::Resume) {
                    // Acting at once, and the same status twice changes nothing, so these need no guard.
                    start_unconfirmed(scope, record, action, id, [on_change] { on_change(std::monostate {}); });
                    return;
                }
                // Raised before the task is spawned, so a second click is already refused while
                // the dialog is still to open.
                running.update([](int& count) { ++count; });
                auto dialog = status_confirmation(record, action, name);
                // The lambda is mutable because it moves the dialog on into the coroutine; each
                // click builds a new dialog.
                scope.spawn([&scope, record, action, dialog = std::move(dialog), id, on_change, running]() mutable {
                    return run_action(scope, record, action, std::move(dialog), id, on_change, running);
                });
            };
            links.push_back(Element("a")
                                .attribute("class", spaced ? "has-text-current ml-1" : "has-text-current")
                                .attribute("title", std::move(title))
                                .attribute("disabled", busy)
                                .on(EventType::Click, std::move(on_click))
                                .child(action_icon(action))
                                .build());
        }
        return Node::fragment(std::move(links));
    }

} // namespace

// Gives the status that an action stores. The texts must match those that actions_of compares, as
// they close the cycle: Resume stores "Active", which offers suspend again, while Complete stores
// "Completed", which offers archiving.
std::string_view status_of(StatusAction action)
{
    switch (action) {
    case StatusAction::Suspend:
        return "Suspended";
    case StatusAction::Resume:
        return "Active";
    case StatusAction::Complete:
        return "Completed";
    case StatusAction::Archive:
        return "Archived";
    case StatusAction::Terminate:
        return "Terminated";
    case StatusAction::Delete:
        return "Deleted";
    }
    tarn_core::unreachable();
}

// Builds the question to ask before an action; no value means that the action needs none.
std::optional<extension::message::MessageDialog> status_confirmation(
    TrackedRecord record, StatusAction action, std::string const& name)
{
    if (action == StatusAction::Suspend || action == StatusAction::Resume)
        return std::nullopt;
    auto const noun = record_name(record);
    // Archiving a task gives "archive-task-dialog", to which ".title" and ".description" are
    // added.
    auto const key = fmt::format("{}-{}-dialog", action_name(action), noun);
    extension::message::MessageDialog dialog;
    // Terminating and deleting are presented as warnings, completing and archiving as plain
    // information.
    dialog.level = action == StatusAction::Terminate || action == StatusAction::Delete
        ? extension::message::MessageLevel::Warning
        : extension::message::MessageLevel::Info;
    dialog.buttons = platform::webview::MessageButtons::OkCancel;
    // A missing translation is not fatal: the dialog keeps its default title, and the same holds
    // for the description below.
    if (auto title = localize(key + ".title"); !title.is_error())
        dialog.title = title.release_value();
    // The name is only ever an argument value, so braces or quotes in it never reach the pattern.
    tarn_core::i18n::Arguments arguments;
    // The argument is called "project-name" or "task-name", and the patterns have to use that
    // name.
    arguments.set(fmt::format("{}-name", noun), name);
    if (auto description = localize(key + ".description", std::move(arguments)); !description.is_error())
        dialog.description = description.release_value();
    return dialog;
}

// Passes the change to the service that owns the record. run_action calls it on a worker, so it
// must not touch signals or the scope. Both services also receive the callback for the user's
// statistics.
tarn_core::Result<void> change_status(
    TrackingServices const& services, TrackedRecord record, tarn_core::uuid::Uuid const& id, std::string status)
{
    switch (record) {
    case TrackedRecord::Project:
        return service::project::change_project_status(services.context, services.update_user_stats, id, status);
    case TrackedRecord::Task:
        return service::task::change_task_status(services.context, services.update_user_stats, id, status);
    }
    tarn_core::unreachable();
}

// The two components differ only in the record kind, which selects the texts, the log target and
// the service.
Node ProjectStatus(Scope& scope, StatusBarProps const& props)
{
    return render_bar(scope, props, TrackedRecord::Project);
}

Node TaskStatus(Scope& scope, StatusBarProps const& props)
{
    return render_bar(scope, props, TrackedRecord::Task);
}

} // namespace vela_engine::view::user
