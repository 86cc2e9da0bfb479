#pragma once

// The status action bars of the project and task cards and the confirmations that guard completing, archiving,
// terminating and deleting.

#include <vela_engine/extension/message/message_dialog.hpp>
#include <vela_engine/view/user/tracking.hpp>

#include <tarn_core/result.hpp>
#include <tarn_core/uuid.hpp>

#include <platform/reactive/handler.hpp>
#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vela_engine::view::user {

/// What a status bar moves: a project or a task.
enum class TrackedRecord : std::uint8_t {
    Project,
    Task,
};

/// The moves of a status bar.
enum class StatusAction : std::uint8_t {
    Suspend,
    Resume,
    Complete,
    Archive,
    Terminate,
    Delete,
};

/// The status text an action stores: "Suspended", "Active", "Completed", "Archived", "Terminated", "Deleted".
[[nodiscard]] std::string_view status_of(StatusAction action);

/// The confirmation of an action that asks first (complete, archive, terminate, delete): OK and Cancel, the warning
/// level for terminate and delete, else information; caption and description (with the record's name as the
/// argument `project-name` or `task-name`) from "<action>-<record>-dialog", each left empty when it does not
/// translate. None for suspend and resume, which do not ask.
[[nodiscard]] std::optional<extension::message::MessageDialog> status_confirmation(
    TrackedRecord record, StatusAction action, std::string const& name);

/// Stores `status` into the project or task `id` through the work-tracking services.
[[nodiscard]] tarn_core::Result<void> change_status(
    TrackingServices const& services, TrackedRecord record, tarn_core::uuid::Uuid const& id, std::string status);

/// The props of `ProjectStatus` and `TaskStatus`: the record's name, status, id and points (a project's
/// `total_points`, a task's `final_points`) and the callback after a stored change.
struct StatusBarProps {
    std::string name;
    std::string status;
    tarn_core::uuid::Uuid id;
    std::uint32_t points = 0;
    platform::reactive::Handler<std::monostate> on_change;
};

/// The action links of a project card by its status (exact text): "Active" suspend, complete, terminate;
/// "Suspended" resume, terminate; "Completed" archive; "Terminated" delete; "Archived" a star and the points;
/// anything else nothing. Suspend and resume act at once through the layout's status handlers. The other links
/// ask first (`status_confirmation`) and, after OK, store their status and call `on_change` once; a failure is
/// logged under `vela_engine::view::user::project` and calls nothing. While such an action runs the bar's links are
/// disabled, so a second click cannot complete or archive twice.
platform::reactive::Node ProjectStatus(platform::reactive::Scope& scope, StatusBarProps const& props);

/// The same bar for a task card, logging under `vela_engine::view::user::task`.
platform::reactive::Node TaskStatus(platform::reactive::Scope& scope, StatusBarProps const& props);

} // namespace vela_engine::view::user
