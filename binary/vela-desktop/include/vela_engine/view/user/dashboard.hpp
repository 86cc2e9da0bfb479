#pragma once

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>

namespace vela_engine::view::user {

/// The page of "/dashboard": the account panel and, once the account is known, its recent projects and tasks. It
/// provides the current user, the manager and the selected project to the views below it, and reads the user again
/// whenever the manager changes or a view below asks for a reload.
platform::reactive::Node AccountDashboard(platform::reactive::Scope& scope);

} // namespace vela_engine::view::user
