/*
 * Checks the texts of the two delete confirmations against the shipped translations and against
 * awkward input. A helper wraps the shipped bundles as a translator for one locale, and a second
 * translator fails for every key. One test walks all bundles and compares the dialogs with
 * directly translated titles; the other makes sure that a title and a name remain when translation
 * or the path gives nothing usable.
 */
#include "vela_engine/view/explorer/local/dialogs.hpp"

#include "support/locale_files.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace vela_engine::view::explorer::local;
using vela_engine::extension::message::MessageLevel;

// The lambda captures the table and locale by value, so the translator stays usable after this
// function returns.
Translator shipped_translator(tarn_core::i18n::LanguageIdentifier locale)
{
    auto table = vela_engine::testing::shipped_bundles();
    return [table, locale](std::string_view key,
               std::optional<tarn_core::i18n::Arguments> arguments) -> tarn_core::Result<std::string> {
        auto text = tarn_core::i18n::translate_in(*table, nullptr, key, std::move(arguments), locale);
        if (text.is_error())
            return text.error().to_error();
        return text.release_value().release_string();
    };
}

Translator const failing = [](std::string_view, std::optional<tarn_core::i18n::Arguments>) {
    return tarn_core::Result<std::string>(tarn_core::error::Error("no localization message"));
};

TEST(DeleteDialogs, AskWithOkAndCancelNamingTheEntryInEveryLocale)
{
    auto const table = vela_engine::testing::shipped_bundles();
    ASSERT_FALSE(table->empty());
    for (auto const& bundle : *table) {
        SCOPED_TRACE(bundle.locale.to_string());
        auto const translate = shipped_translator(bundle.locale);
        auto const folder = delete_folder_dialog("/work/data", translate);
        EXPECT_EQ(folder.level, MessageLevel::Warning);
        EXPECT_EQ(folder.buttons, platform::webview::MessageButtons::OkCancel);
        EXPECT_EQ(folder.title, translate("delete-folder-dialog.title", std::nullopt).value());
        EXPECT_NE(folder.description.find("data"), std::string::npos) << folder.description;
        // Only the last path component may appear: for "/work/data" the text has "data" but not
        // its parent.
        EXPECT_EQ(folder.description.find("/work"), std::string::npos) << folder.description;

        auto const file = delete_file_dialog("/work/data/a.csv", translate);
        EXPECT_EQ(file.title, translate("delete-file-dialog.title", std::nullopt).value());
        EXPECT_NE(file.description.find("a.csv"), std::string::npos) << file.description;
        // Guards against one title serving both dialogs in some locale.
        EXPECT_NE(file.title, folder.title);
    }
}

TEST(DeleteDialogs, NeverAskWithEmptyText)
{
    struct Case {
        std::string_view label;
        std::filesystem::path path;
        Translator translate;
        std::string_view named;
    };
    auto const english = shipped_translator(tarn_core::i18n::LanguageIdentifier::parse("en-US").value());
    // The byte FF is never valid UTF-8, so the expected text carries the replacement character
    // U+FFFD, encoded as EF BF BD, in its place.
    Case const cases[] = {
        { "no translation", "/work/data", failing, "data" },
        { "a root has no name: the path is named", "/", english, "/" },
        { "a name that is not text: the path is named", "/work/bad\xFF", english, "/work/bad\xEF\xBF\xBD" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        for (auto const& dialog :
            { delete_folder_dialog(c.path, c.translate), delete_file_dialog(c.path, c.translate) }) {
            EXPECT_FALSE(dialog.title.empty());
            EXPECT_NE(dialog.description.find(c.named), std::string::npos) << dialog.description;
        }
    }
}

} // namespace
