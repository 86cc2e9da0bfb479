#pragma once

#include <tarn_core/uuid.hpp>

#include <platform/reactive/scope.hpp>

#include <functional>

namespace vela_engine::view::layout {

/// Called after a status change has been stored, so that the card that asked reloads.
using StatusChanged = std::function<void()>;

/// The suspend and resume entries of the project and task status bars. Each starts a task of `scope` that writes
/// the status ("Suspended" or "Active") through the work-tracking services and then calls `on_changed`; a failure
/// is logged under `vela_engine::view::layout` ("fail to suspend the project: ", "fail to resume the task: ", ...)
/// and `on_changed` is not called. Nothing is confirmed.
void suspend_project(platform::reactive::Scope& scope, tarn_core::uuid::Uuid id, StatusChanged on_changed);
void resume_project(platform::reactive::Scope& scope, tarn_core::uuid::Uuid id, StatusChanged on_changed);
void suspend_task(platform::reactive::Scope& scope, tarn_core::uuid::Uuid id, StatusChanged on_changed);
void resume_task(platform::reactive::Scope& scope, tarn_core::uuid::Uuid id, StatusChanged on_changed);

} // namespace vela_engine::view::layout
