#pragma once

#include <vela_notebook/chat/services.hpp>

#include <platform/reactive/scope.hpp>

#include <functional>

namespace vela_engine::view::searcher {

/// The chat services that answer the search page's web searches, asked for at each search; the application
/// provides none and the searches use `default_chat_services()`, tests give their own.
struct WebSearchServices {
    std::function<vela_notebook::chat::ChatServices()> chat_services;
};

/// The chat services for a web search now, from the nearest provider or the application's settings.
[[nodiscard]] inline vela_notebook::chat::ChatServices use_web_search_services(platform::reactive::Scope const& scope)
{
    if (auto const* provided = scope.try_use_context<WebSearchServices>(); provided && provided->chat_services)
        return provided->chat_services();
    return vela_notebook::chat::default_chat_services();
}

} // namespace vela_engine::view::searcher
