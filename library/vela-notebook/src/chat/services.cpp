/*
 * Gathers the base address and API key of each chat service from variables and the `chat` table of
 * the configuration. Variables win over the table, and a setting found in neither stays empty,
 * which `post_json` later reports as an error. After the services' own keys are read, the user's
 * general key may fill one gap. The variable lookup is kept in the result for later use.
 */
#include "vela_notebook/chat/services.hpp"

#include <vela_notebook/cell/run_settings.hpp>

#include <tarn_core/state/state.hpp>
#include <tarn_core/unreachable.hpp>

#include <optional>

namespace vela_notebook::chat {

namespace {

    constexpr std::array<ChatService, 4> all_services {
        ChatService::Qwen,
        ChatService::DeepSeek,
        ChatService::Doubao,
        ChatService::Glm,
    };

    std::string upper_ascii(std::string_view text)
    {
        std::string upper(text);
        for (auto& character : upper) {
            // Other characters, digits and `_` among them, pass unchanged, and the locale plays no
            // part.
            if (character >= 'a' && character <= 'z')
                character = static_cast<char>(character - 'a' + 'A');
        }
        return upper;
    }

    // The variable when it holds a text, else the `chat` table's key; empty when neither gives one.
    std::string setting(tarn_core::state::ConfigTable const& config, tarn_core::state::VariableLookup const& variables,
        std::string_view variable, std::string_view key)
    {
        if (variables) {
            // A variable that is set but empty counts as unset, so the table still gets its turn.
            if (auto value = variables(variable); value && !value->empty())
                return std::move(*value);
        }
        auto const* table = config["chat"].as_table();
        if (!table)
            return {};
        // A value that cannot be read as a string is treated like a missing key.
        if (auto value = (*table)[key].value<std::string>())
            return std::move(*value);
        return {};
    }

} // namespace

std::string_view chat_service_name(ChatService service)
{
    switch (service) {
    case ChatService::Qwen:
        return "qwen";
    case ChatService::DeepSeek:
        return "deepseek";
    case ChatService::Doubao:
        return "doubao";
    case ChatService::Glm:
        return "glm";
    }
    tarn_core::unreachable();
}

std::string chat_service_variable(ChatService service, std::string_view suffix)
{
    // For `Qwen` and "_BASE_URL" this gives "VELA_QWEN_BASE_URL"; the suffix brings its own
    // underscore.
    return "VELA_" + upper_ascii(chat_service_name(service)) + std::string(suffix);
}

ChatServices chat_services_from_settings(
    tarn_core::state::ConfigTable const& config, tarn_core::state::VariableLookup variables)
{
    ChatServices services;
    // A service left out of `all_services` would keep its access as constructed, with no settings
    // read for it.
    for (auto const service : all_services) {
        auto const name = std::string(chat_service_name(service));
        auto& access = services.service(service);
        access.base_url = setting(config, variables, chat_service_variable(service, "_BASE_URL"), name + "-base-url");
        access.api_key = setting(config, variables, chat_service_variable(service, "_API_KEY"), name + "-api-key");
    }
    // The user's key goes to the service of the user's model only: another service never receives it.
    if (variables) {
        auto user_key = variables(user_api_key_variable);
        if (user_key && !user_key->empty()) {
            auto const model_name = variables("VELA_CHAT_MODEL");
            auto const model = model_name ? chat_model_from_name(*model_name) : std::nullopt;
            // A model name that is unset or unknown selects the service of `Default`, so the
            // user's key still has one definite destination.
            auto& access = services.service(chat_model_service(model.value_or(ChatModel::Default)));
            // This has to run after the loop above: a key set for the service itself takes
            // precedence over the user's general one.
            if (access.api_key.empty())
                access.api_key = std::move(*user_key);
        }
    }
    // Moved last because the lookups above still call `variables`.
    services.variables = std::move(variables);
    return services;
}

ChatServices default_chat_services()
{
    return chat_services_from_settings(tarn_core::state::shared_state().config(), cell::run_settings());
}

} // namespace vela_notebook::chat
