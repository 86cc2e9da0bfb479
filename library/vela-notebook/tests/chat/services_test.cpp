/*
 * Checks how addresses and API keys of the chat services are gathered from a TOML table and a
 * lookup for variables. The tests pass a lookup over a local map, so the process environment plays
 * no part. They cover the order of precedence, the user's own key, which is given to at most one
 * service, and the case where nothing is set.
 */
#include <vela_notebook/chat/services.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>
#include <toml++/toml.h>

#include <array>
#include <map>

using namespace vela_notebook::chat;

namespace {

TEST(ChatServicesFromSettings, VariablesWinOverTheChatTable)
{
    // `deepseek-api-key` is a number on purpose, to show that a value of the wrong type counts as
    // missing and does not fail the whole call.
    auto const config = toml::parse(R"(
        [chat]
        qwen-base-url = "https://qwen.config"
        qwen-api-key = "config-qwen-key"
        glm-base-url = "https://glm.config"
        deepseek-api-key = 7
    )");
    std::map<std::string, std::string> const variables {
        { "VELA_QWEN_API_KEY", "variable-qwen-key" },
        { "VELA_GLM_BASE_URL", "" },
        { "VELA_DOUBAO_BASE_URL", "https://doubao.variable" },
        { "VELA_CHAT_MODEL", "qwen-max" },
    };
    // The lambda refers to `variables` and is kept in `services`, where it is called again at the
    // end of the test, so the map has to outlive `services`.
    auto const services = chat_services_from_settings(config, [&](std::string_view name) -> std::optional<std::string> {
        auto const found = variables.find(std::string(name));
        return found == variables.end() ? std::nullopt : std::optional(found->second);
    });
    struct Case {
        ChatService service;
        std::string_view base_url;
        std::string_view api_key;
    };
    Case const cases[] = {
        { ChatService::Qwen, "https://qwen.config", "variable-qwen-key" },
        // An empty variable does not hide the configured value.
        { ChatService::Glm, "https://glm.config", "" },
        { ChatService::Doubao, "https://doubao.variable", "" },
        // A key that is no text is no key.
        { ChatService::DeepSeek, "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(chat_service_name(c.service));
        EXPECT_EQ(services.service(c.service).base_url, c.base_url);
        EXPECT_EQ(services.service(c.service).api_key, c.api_key);
    }
    ASSERT_TRUE(services.variables);
    EXPECT_EQ(services.variables("VELA_CHAT_MODEL"), "qwen-max");
}

// `VELA_CHAT_API_KEY` goes to the service that answers `VELA_CHAT_MODEL`, and only if that service
// has no key yet. When the user's model is `glm-4-flash`, the configured Glm key stays and the
// user's key is given to no other service.
TEST(ChatServicesFromSettings, TheUsersKeyServesOnlyTheServiceOfTheUsersModelAndOnlyWithoutADeploymentKey)
{
    auto const config = toml::parse(R"(
        [chat]
        deepseek-base-url = "https://deepseek.config"
        glm-api-key = "deployment-glm-key"
    )");
    struct Case {
        std::string_view label;
        std::map<std::string, std::string> variables;
        // The key of each service, by `ChatService`.
        std::array<std::string_view, 4> keys;
    };
    Case const cases[] = {
        { "the user's model picks the service",
            { { "VELA_CHAT_API_KEY", "user-key" }, { "VELA_CHAT_MODEL", "deepseek-chat" } },
            { "", "user-key", "", "deployment-glm-key" } },
        { "the deployment's configured key wins",
            { { "VELA_CHAT_API_KEY", "user-key" }, { "VELA_CHAT_MODEL", "glm-4-flash" } },
            { "", "", "", "deployment-glm-key" } },
        { "the deployment's variable wins",
            { { "VELA_CHAT_API_KEY", "user-key" }, { "VELA_CHAT_MODEL", "qwen-plus" },
                { "VELA_QWEN_API_KEY", "env-qwen" } },
            { "env-qwen", "", "", "deployment-glm-key" } },
        // No model, or one the system does not know, is the default model, which Qwen answers.
        { "no model", { { "VELA_CHAT_API_KEY", "user-key" } }, { "user-key", "", "", "deployment-glm-key" } },
        { "an unknown model", { { "VELA_CHAT_API_KEY", "user-key" }, { "VELA_CHAT_MODEL", "gpt" } },
            { "user-key", "", "", "deployment-glm-key" } },
        { "an empty user key is none", { { "VELA_CHAT_API_KEY", "" }, { "VELA_CHAT_MODEL", "doubao-seed" } },
            { "", "", "", "deployment-glm-key" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto const services
            = chat_services_from_settings(config, [&](std::string_view name) -> std::optional<std::string> {
                  auto const found = c.variables.find(std::string(name));
                  return found == c.variables.end() ? std::nullopt : std::optional(found->second);
              });
        // Goes over all four entries, so a user key that reached a second service would be seen.
        for (std::size_t index = 0; index < c.keys.size(); ++index)
            EXPECT_EQ(services.access[index].api_key, c.keys[index]) << index;
    }
}

TEST(ChatServicesFromSettings, NothingConfiguredLeavesEveryServiceEmpty)
{
    // With `{}` in place of a lookup the call must still succeed and leave the texts empty.
    auto const services = chat_services_from_settings(toml::table {}, {});
    for (auto const& access : services.access) {
        EXPECT_TRUE(access.base_url.empty());
        EXPECT_TRUE(access.api_key.empty());
    }
}

} // namespace
