#pragma once

#include <vela_engine/extension/kept_translations.hpp>

#include <vela_notebook/cell/cell.hpp>

#include <tarn_core/result.hpp>

#include <array>
#include <filesystem>
#include <string_view>

namespace vela_engine::extension::agent {

/// What an action gives: the material cell (the file or image, its output shown as rendered HTML), then the chat cell
/// that asks the chat service to work on it.
using ActionCells = std::array<vela_notebook::cell::Cell, 2>;

/// Local file actions: a File cell of the path's text and a chat cell of the prompt, two line feeds and that text.
/// Fail with the prompt's failure message when it cannot be translated.
tarn_core::Result<ActionCells> generate_slides_cells(
    std::filesystem::path const& path, KeptTranslations& translations = KeptTranslations::shared());
tarn_core::Result<ActionCells> translate_text_cells(
    std::filesystem::path const& path, KeptTranslations& translations = KeptTranslations::shared());

/// Stored image actions: a Web cell of the image's URL and a chat cell of the prompt, two line feeds and the URL.
tarn_core::Result<ActionCells> recognize_image_cells(
    std::string_view url, KeptTranslations& translations = KeptTranslations::shared());
tarn_core::Result<ActionCells> translate_image_cells(
    std::string_view url, KeptTranslations& translations = KeptTranslations::shared());
tarn_core::Result<ActionCells> interpret_image_cells(
    std::string_view url, KeptTranslations& translations = KeptTranslations::shared());

} // namespace vela_engine::extension::agent
