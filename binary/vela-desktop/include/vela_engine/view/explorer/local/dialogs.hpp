#pragma once

#include <vela_engine/extension/message/message_dialog.hpp>

#include <tarn_core/i18n/translate.hpp>
#include <tarn_core/result.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vela_engine::view::explorer::local {

/// Translates a key with optional named arguments.
using Translator = std::function<tarn_core::Result<std::string>(
    std::string_view key, std::optional<tarn_core::i18n::Arguments> arguments)>;

/// The warning, with OK and Cancel, that asks before a folder (local, or a storage path) is removed with all it
/// holds. A text that cannot be translated is replaced by an English one, so the box never asks with empty text;
/// the description names the folder (its path when it has no final name).
[[nodiscard]] extension::message::MessageDialog delete_folder_dialog(std::filesystem::path const& path);
[[nodiscard]] extension::message::MessageDialog delete_folder_dialog(
    std::filesystem::path const& path, Translator const& translate);

/// The same for removing one file.
[[nodiscard]] extension::message::MessageDialog delete_file_dialog(std::filesystem::path const& path);
[[nodiscard]] extension::message::MessageDialog delete_file_dialog(
    std::filesystem::path const& path, Translator const& translate);

} // namespace vela_engine::view::explorer::local
