#pragma once

#include <platform/reactive/node.hpp>
#include <platform/reactive/scope.hpp>

#include <array>
#include <string>
#include <string_view>

namespace vela_engine::view::system::chat {

/// The chat services offered: the stored value and the i18n key of the label, in the order offered.
struct ServiceOption {
    std::string_view value;
    std::string_view label_key;
};
constexpr std::array<ServiceOption, 7> service_options { {
    { "default", "llm-services.default" },
    { "deepseek-reasoner", "llm-services.deepseek-reasoner" },
    { "deepseek-chat", "llm-services.deepseek-chat" },
    { "doubao-seed", "llm-services.doubao-seed" },
    { "qwen-plus", "llm-services.qwen-plus" },
    { "qwen-turbo", "llm-services.qwen-turbo" },
    { "glm-4-flash", "llm-services.glm-4-flash" },
} };

/// The key as the settings show it: at most 8 bytes whole, a longer key as its first 4 bytes, "****" and its last 4
/// (a cut inside a multi-byte character moves to that character's edge).
[[nodiscard]] std::string mask_api_key(std::string_view key);

/// Whether a text entered in the key field replaces the stored key: not when it is empty (the field shows the stored
/// key only masked, so empty means unchanged), nor when it is the mask or holds "****" while a key is stored.
[[nodiscard]] bool replaces_api_key(std::string_view entered, std::string_view stored);

/// The chat section: the service and its key.
platform::reactive::Node ConfigChatModel(platform::reactive::Scope& scope);

} // namespace vela_engine::view::system::chat
