#include <vela_notebook/chat/services.hpp>

#include <gtest/gtest.h>
#include <test_support/result.hpp>
#include <toml++/toml.h>

#include <map>

using namespace vela_notebook::chat;

namespace {

TEST(ChatServicesFromSettings, VariablesWinOverTheChatTable)
{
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

TEST(ChatServicesFromSettings, NothingConfiguredLeavesEveryServiceEmpty)
{
    auto const services = chat_services_from_settings(toml::table {}, {});
    for (auto const& access : services.access) {
        EXPECT_TRUE(access.base_url.empty());
        EXPECT_TRUE(access.api_key.empty());
    }
}

} // namespace
