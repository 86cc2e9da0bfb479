#pragma once

#include <vela_notebook/error.hpp>
#include <vela_notebook/media/media_type.hpp>

#include <tarn_core/json/forward.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela_notebook::chat {

/// The author of a chat message.
enum class MessageRole : std::uint8_t {
    User,
    Assistant,
    System,
    Tool,
};

/// The serial name of a role: "user", "assistant", "system" or "tool".
[[nodiscard]] std::string_view message_role_name(MessageRole role);

/// The role of exactly this serial name; none for any other text.
[[nodiscard]] std::optional<MessageRole> message_role_from_name(std::string_view name);

/// One message of a conversation: its text (for an image, the image's URL or a data URL), its author and the kind of
/// its content (text or image; never serialised).
struct ChatMessage {
    std::string content;
    MessageRole role { MessageRole::User };
    media::MediaType media_type { media::MediaType::Text };

    friend bool operator==(ChatMessage const&, ChatMessage const&) = default;
};

/// A text message of `role`.
[[nodiscard]] ChatMessage text_message(MessageRole role, std::string content);

/// The serial form of a message list: a JSON array of objects `{"role": <name>, "content": <text>}`.
[[nodiscard]] tarn_core::json::Value messages_to_json(std::vector<ChatMessage> const& messages);

/// The messages of a JSON array of serial forms, each an object with `role` and `content` (other members ignored) or
/// an array of exactly those two; a role is its name or an object of one member named by it with a null value. Every
/// message read gets the media type `value`. Fails with "invalid type: ..., expected ...", "missing field `...`",
/// "invalid length <n>, expected struct ChatMessage with 2 elements" (or "... expected fewer elements in array"),
/// "invalid value: ..., expected map with a single key" or "unknown variant `<name>`, expected one of `user`,
/// `assistant`, `system`, `tool`".
[[nodiscard]] Result<std::vector<ChatMessage>> messages_from_json(tarn_core::json::Value const& json);

} // namespace vela_notebook::chat
