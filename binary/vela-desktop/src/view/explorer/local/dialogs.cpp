/*
 * Builds the warning dialogs that ask before a folder or a file is deleted; showing them and
 * acting on the answer is left to the caller. The public functions pick a set of texts and a
 * translator, and build_dialog does the rest: it translates the title and the description with the
 * name filled in, and uses built-in English when a translation fails or is empty.
 */
#include <vela_engine/view/explorer/local/dialogs.hpp>
#include <vela_engine/view/explorer/path.hpp>
#include <vela_engine/view/localize.hpp>

#include <utility>

namespace vela_engine::view::explorer::local {

using extension::message::MessageDialog;
using extension::message::MessageLevel;

namespace {

    struct DialogTexts {
        std::string_view title_key;
        std::string_view description_key;
        std::string_view name_argument;
        std::string_view fallback_title;
        std::string_view fallback_description; // "{}" stands for the name
    };

    // The name the description shows: the final name, else the whole path, so the user always sees what goes.
    std::string shown_name(std::filesystem::path const& path)
    {
        if (auto name = final_name(path); name && !name->empty())
            return std::move(*name);
        return normalize_path(path);
    }

    std::string text_or(tarn_core::Result<std::string> translated, std::string fallback)
    {
        // An empty translation counts as missing, so a blank message cannot leave the dialog
        // without text.
        if (translated.is_error() || translated.value().empty())
            return fallback;
        return translated.release_value();
    }

    MessageDialog build_dialog(std::filesystem::path const& path, DialogTexts const& texts, Translator const& translate)
    {
        auto const name = shown_name(path);
        auto fallback_description = std::string(texts.fallback_description);
        // Every fallback description must contain "{}": without it find gives npos and replace
        // throws. The name "notes" turns the file text into: Delete the file "notes"?
        fallback_description.replace(fallback_description.find("{}"), 2, name);

        MessageDialog dialog;
        dialog.level = MessageLevel::Warning;
        dialog.buttons = platform::webview::MessageButtons::OkCancel;
        dialog.title = text_or(translate(texts.title_key, std::nullopt), std::string(texts.fallback_title));
        // The translated text gets the name as an argument, not through "{}", so name_argument has
        // to match the argument used in the message.
        dialog.description = text_or(
            translate(texts.description_key, tarn_core::i18n::Arguments { { std::string(texts.name_argument), name } }),
            std::move(fallback_description));
        return dialog;
    }

    DialogTexts const folder_texts { "delete-folder-dialog.title", "delete-folder-dialog.description", "dir-name",
        "Delete the folder", "Delete the folder \"{}\" and everything in it?" };
    DialogTexts const file_texts { "delete-file-dialog.title", "delete-file-dialog.description", "file-name",
        "Delete the file", "Delete the file \"{}\"?" };

} // namespace

MessageDialog delete_folder_dialog(std::filesystem::path const& path)
{
    // The overload that takes a translator lets a caller supply the texts itself.
    return delete_folder_dialog(path, &view::localize);
}

MessageDialog delete_folder_dialog(std::filesystem::path const& path, Translator const& translate)
{
    return build_dialog(path, folder_texts, translate);
}

MessageDialog delete_file_dialog(std::filesystem::path const& path)
{
    return delete_file_dialog(path, &view::localize);
}

MessageDialog delete_file_dialog(std::filesystem::path const& path, Translator const& translate)
{
    return build_dialog(path, file_texts, translate);
}

} // namespace vela_engine::view::explorer::local
