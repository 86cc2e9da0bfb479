#pragma once

#include <vela_engine/service/context.hpp>

#include <vela_notebook/chat/services.hpp>

#include <platform/reactive/scope.hpp>

#include <functional>

namespace vela_engine::view {

/// What the views reach beyond the window through: the database behind the services and the chat services that
/// answer web searches. The application provides none and the views use its shared ones; a test provides its own.
struct ViewServices {
    /// The tables and clock of the services; null for `service::Context::shared()`.
    service::Context const* context { nullptr };
    /// The chat services of a web search, asked for at each search; empty for `default_chat_services()`.
    std::function<vela_notebook::chat::ChatServices()> chat_services;

    /// The service context to run against.
    [[nodiscard]] service::Context const& service_context() const
    {
        return context ? *context : service::Context::shared();
    }
    /// The chat services of a web search now.
    [[nodiscard]] vela_notebook::chat::ChatServices chat() const
    {
        return chat_services ? chat_services() : vela_notebook::chat::default_chat_services();
    }
};

/// The services provided above `scope`, or the application's own when none are.
[[nodiscard]] inline ViewServices use_view_services(platform::reactive::Scope const& scope)
{
    if (auto const* provided = scope.try_use_context<ViewServices>())
        return *provided;
    return {};
}

} // namespace vela_engine::view
