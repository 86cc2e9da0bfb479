#pragma once

#include <optional>
#include <string>
#include <vector>
#include <vela_notebook/chat/message.hpp>
#include <vela_notebook/chat/model.hpp>

namespace vela_notebook::chat {

/// The input of a chat exchange and of a chat cell: the cell's prompt (not read by the exchange), the conversation
/// sent, oldest first, the image-recognition switch (the first message is then the image, the last the question)
/// and the model chosen by the caller (none: `VELA_CHAT_MODEL` decides).
struct ChatInput {
    std::string prompt;
    std::vector<ChatMessage> messages {};
    bool image_recognition { false };
    std::optional<ChatModel> model {};

    friend bool operator==(ChatInput const&, ChatInput const&) = default;
};

/// The input of a prompt text: a text of at least 5 bytes beginning with "chat:" gives the rest, trimmed of Unicode
/// white space, any other text itself; no messages, no image recognition, no model. Never fails.
[[nodiscard]] ChatInput chat_prompt_text(std::string text);

} // namespace vela_notebook::chat
