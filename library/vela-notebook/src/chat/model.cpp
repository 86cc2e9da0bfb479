/*
 * Translates chat models to their names and back through one table. Names match exactly, and an
 * unknown one gives no model, which leaves the choice of a substitute to the caller.
 */
#include "vela_notebook/chat/model.hpp"

#include <array>
#include <tarn_core/unreachable.hpp>

namespace vela_notebook::chat {

namespace {

    // Entries stand in the numeric order of `ChatModel`: both functions cast between index and
    // enumerator, so a model added in one place only would shift or lose names.
    constexpr std::array<std::string_view, 8> model_names {
        "default",
        "deepseek-reasoner",
        "deepseek-chat",
        "doubao-seed",
        "qwen-max",
        "qwen-plus",
        "qwen-turbo",
        "glm-4-flash",
    };

} // namespace

std::string_view chat_model_name(ChatModel model)
{
    switch (model) {
    case ChatModel::Default:
    case ChatModel::DeepSeekReasoner:
    case ChatModel::DeepSeekChat:
    case ChatModel::DoubaoSeed:
    case ChatModel::QwenMax:
    case ChatModel::QwenPlus:
    case ChatModel::QwenTurbo:
    case ChatModel::Glm4Flash:
        return model_names[static_cast<std::size_t>(model)];
    }
    tarn_core::unreachable();
}

std::optional<ChatModel> chat_model_from_name(std::string_view name)
{
    for (std::size_t index = 0; index < model_names.size(); ++index) {
        if (model_names[index] == name)
            return static_cast<ChatModel>(index);
    }
    return std::nullopt;
}

} // namespace vela_notebook::chat
