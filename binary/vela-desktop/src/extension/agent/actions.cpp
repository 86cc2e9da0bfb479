/*
 * Builds the two notebook cells of an agent action: one holds the material, a file path or an
 * image URL, and the other is a chat cell that asks about it. The public functions differ only in
 * their prompt and material type, and all of them go through action_cells. If the prompt lookup
 * fails, its error is returned and no cell is made.
 */
#include "vela_engine/extension/agent/actions.hpp"

#include <vela_engine/service/path_text.hpp>

#include <vela_notebook/cell/cell_type.hpp>

#include <string>

namespace vela_engine::extension::agent {

using tarn_core::Result;
using vela_notebook::cell::CellType;

namespace {

    struct Prompt {
        std::string_view key;
        std::string_view failure_message;
    };

    constexpr Prompt recognize_image { "agent-prompts.recognize-image",
        "fail to get the prompt for recognizing the content of an image" };
    constexpr Prompt translate_text { "agent-prompts.translate-text",
        "fail to get the prompt for translating the text" };
    constexpr Prompt generate_slides { "agent-prompts.generate-slides",
        "fail to get the prompt for generating Markdown slides" };
    constexpr Prompt interpret_image { "agent-prompts.interpret-image",
        "fail to get the prompt for interpreting an image" };
    constexpr Prompt translate_image { "agent-prompts.translate-image",
        "fail to get the prompt for translating the content of an image" };

    // For the material "/a/b.txt" the chat text is the prompt, a blank line, then "/a/b.txt", so
    // the chat cell repeats what the material cell holds.
    Result<ActionCells> action_cells(
        Prompt const& prompt, CellType material_type, std::string material, KeptTranslations& translations)
    {
        auto chat_text = TARN_TRY(translations.get(prompt.key, prompt.failure_message));
        // The material is copied here before the next statement moves it away; in the other order
        // the chat text would lose it.
        chat_text.append("\n\n").append(material);
        auto material_cell = vela_notebook::cell::CellInput::from_kind(material_type, std::move(material));
        // Only the material cell gets this flag; the chat cell is returned without it.
        material_cell.set(vela_notebook::cell::CellFlag::OutputKind);
        return ActionCells { std::move(material_cell),
            vela_notebook::cell::CellInput::from_kind(CellType::Chat, std::move(chat_text)) };
    }

} // namespace

Result<ActionCells> generate_slides_cells(std::filesystem::path const& path, KeptTranslations& translations)
{
    return action_cells(generate_slides, CellType::File, service::path_text(path), translations);
}

Result<ActionCells> translate_text_cells(std::filesystem::path const& path, KeptTranslations& translations)
{
    return action_cells(translate_text, CellType::File, service::path_text(path), translations);
}

// The view is copied into a string because the cell takes ownership of its text.
Result<ActionCells> recognize_image_cells(std::string_view url, KeptTranslations& translations)
{
    return action_cells(recognize_image, CellType::Web, std::string(url), translations);
}

Result<ActionCells> translate_image_cells(std::string_view url, KeptTranslations& translations)
{
    return action_cells(translate_image, CellType::Web, std::string(url), translations);
}

Result<ActionCells> interpret_image_cells(std::string_view url, KeptTranslations& translations)
{
    return action_cells(interpret_image, CellType::Web, std::string(url), translations);
}

} // namespace vela_engine::extension::agent
