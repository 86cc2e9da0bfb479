#pragma once

#include <vela_notebook/chat/model.hpp>

#include <tarn_core/http/client.hpp>
#include <tarn_core/state/config.hpp>
#include <tarn_core/state/variables.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vela_notebook::chat {

/// The outside services that answer chat exchanges.
enum class ChatService : std::uint8_t {
    Qwen,
    DeepSeek,
    Doubao,
    Glm,
};

/// The service's name in settings and variables: "qwen", "deepseek", "doubao" or "glm".
[[nodiscard]] std::string_view chat_service_name(ChatService service);

/// The name of the service's deployment variable with `suffix`: "VELA_GLM" followed by "_BASE_URL" or "_API_KEY".
[[nodiscard]] std::string chat_service_variable(ChatService service, std::string_view suffix);

/// The service that answers the text exchanges of `model`.
[[nodiscard]] ChatService chat_model_service(ChatModel model);

/// The variable that holds the user's own API key (the one entered in the settings window); it serves only the
/// service of the user's model (`VELA_CHAT_MODEL`), and only when the deployment gives that service no key.
inline constexpr std::string_view user_api_key_variable = "VELA_CHAT_API_KEY";

/// Where a service is reached: its base address (scheme and host, the request paths are appended) and its API key,
/// sent only as the bearer authorisation.
struct ServiceAccess {
    std::string base_url;
    std::string api_key;
};

/// How chat exchanges and web searches reach their services.
struct ChatServices {
    /// By `ChatService`.
    std::array<ServiceAccess, 4> access {};
    /// The client that sends the requests; null uses the shared client of `agent::Use::Chat`.
    tarn_core::http::Client const* client { nullptr };
    /// The time one exchange (or one web search) may take, answer included.
    std::chrono::milliseconds answer_timeout { std::chrono::minutes(10) };
    /// The time fetching the page of a prompt may take.
    std::chrono::milliseconds fetch_timeout { std::chrono::minutes(2) };
    /// Where `VELA_CHAT_MODEL` is read; empty reads the process environment.
    tarn_core::state::VariableLookup variables;

    [[nodiscard]] ServiceAccess const& service(ChatService service) const
    {
        return access[static_cast<std::size_t>(service)];
    }
    [[nodiscard]] ServiceAccess& service(ChatService service) { return access[static_cast<std::size_t>(service)]; }
};

/// The services of the deployment: for each service `<name>`, `VELA_<NAME>_BASE_URL` and `VELA_<NAME>_API_KEY` from
/// `variables`, else the keys `<name>-base-url` and `<name>-api-key` of the `chat` table of `config`; a key that is
/// found nowhere is, for the service of the user's model, the user's key (`user_api_key_variable`); any other
/// setting found nowhere stays empty. The variables also serve for `VELA_CHAT_MODEL`.
[[nodiscard]] ChatServices chat_services_from_settings(
    tarn_core::state::ConfigTable const& config, tarn_core::state::VariableLookup variables);

/// `chat_services_from_settings` over the shared configuration and the settings of the run on this thread
/// (`cell::run_settings`, the process environment outside a run), read afresh at each call.
[[nodiscard]] ChatServices default_chat_services();

} // namespace vela_notebook::chat
