/*
 * Turns prompt text into a chat input, dropping a leading "chat:" and the white space around what
 * follows it; text without that prefix is kept untouched.
 */
#include "vela_notebook/chat/input.hpp"

#include <tarn_core/text/white_space.hpp>

namespace vela_notebook::chat {

ChatInput chat_prompt_text(std::string text)
{
    constexpr std::string_view prefix = "chat:";
    if (std::string_view(text).starts_with(prefix))
        text = std::string(tarn_core::text::trim_white_space(std::string_view(text).substr(prefix.size())));
    return ChatInput { std::move(text) };
}

} // namespace vela_notebook::chat
