#pragma once

#include <vela_engine/service/context.hpp>

#include <platform/reactive/scope.hpp>

namespace vela_engine::view::layout::detail {

/// The services' context for the layout's tasks: the one an ancestor provides (a test database), else the
/// process-wide one.
inline service::Context const& service_context(platform::reactive::Scope const& scope)
{
    if (auto const* provided = scope.try_use_context<service::Context>())
        return *provided;
    return service::Context::shared();
}

} // namespace vela_engine::view::layout::detail
