#pragma once

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>

namespace vela_engine::view::system {

/// The settings panel beside the notebook: the interface, zoom, chat service and local data sections one under the
/// other, and the dialog that purges old history.
platform::reactive::Node SystemSettings(platform::reactive::Scope& scope);

} // namespace vela_engine::view::system
