#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vela_notebook::chat {

/// The chat model a caller chooses; `Default` when none is named.
enum class ChatModel : std::uint8_t {
    Default,
    DeepSeekReasoner,
    DeepSeekChat,
    DoubaoSeed,
    QwenMax,
    QwenPlus,
    QwenTurbo,
    Glm4Flash,
};

/// The model's name, as `VELA_CHAT_MODEL` holds it: "default", "deepseek-reasoner", ..., "glm-4-flash".
[[nodiscard]] std::string_view chat_model_name(ChatModel model);

/// The model of exactly this name (case and white space count); none for any other text.
[[nodiscard]] std::optional<ChatModel> chat_model_from_name(std::string_view name);

} // namespace vela_notebook::chat
