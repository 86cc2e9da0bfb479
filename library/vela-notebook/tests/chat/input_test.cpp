/*
 * Checks how typed text becomes a `ChatInput` and how model names map to `ChatModel` and back.
 */
#include "vela_notebook/chat/input.hpp"

#include <vela_notebook/chat/model.hpp>

#include <gtest/gtest.h>

using namespace vela_notebook::chat;

namespace {

TEST(ChatPromptText, StripsTheChatPrefixAndTrims)
{
    struct Case {
        std::string_view text;
        std::string_view prompt;
    };
    // The prefix counts only at the very start and in lower case, and trimming happens only once
    // it was removed, so `  plain  ` keeps its spaces. The wide and the no-break space are trimmed
    // too.
    Case const cases[] = {
        { "chat:  what is 2+2? \n", "what is 2+2?" },
        { "chat:\u3000wide space\u00a0", "wide space" },
        { "chat:", "" },
        { "chat", "chat" },
        { " chat: x", " chat: x" },
        { "Chat: x", "Chat: x" },
        { "  plain  ", "  plain  " },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const input = chat_prompt_text(std::string(c.text));
        EXPECT_EQ(input, (ChatInput { std::string(c.prompt) }));
    }
}

TEST(ChatModelName, MatchesExactlyAndRoundTrips)
{
    // The list is kept by hand: a new model has to be added here to be covered.
    for (auto const model :
        { ChatModel::Default, ChatModel::DeepSeekReasoner, ChatModel::DeepSeekChat, ChatModel::DoubaoSeed,
            ChatModel::QwenMax, ChatModel::QwenPlus, ChatModel::QwenTurbo, ChatModel::Glm4Flash }) {
        EXPECT_EQ(chat_model_from_name(chat_model_name(model)), model);
    }
    for (auto const name : { "", "Default", "glm-4-flash ", " qwen-max", "qwen" })
        EXPECT_EQ(chat_model_from_name(name), std::nullopt) << name;
}

} // namespace
