#pragma once

// The localisation files the application ships, and translators over them for tests of translated texts.

#include "project_paths.hpp"

#include <vela_engine/extension/kept_translations.hpp>

#include <tarn_core/i18n/translate.hpp>

#include <gtest/gtest.h>
#include <test_support/temporary_folder.hpp>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

namespace vela_engine::testing {

inline std::filesystem::path shipped_locale_dir()
{
    return std::filesystem::path(PROJECT_SOURCE_ROOT) / "config" / "locale";
}

/// A translator over one locale's bundle of `table`, which it keeps alive.
inline extension::KeptTranslations::Translate translator_of(
    std::shared_ptr<tarn_core::i18n::BundleTable const> table, tarn_core::i18n::LanguageIdentifier locale)
{
    return
        [table = std::move(table), locale = std::move(locale)](std::string_view key) -> tarn_core::Result<std::string> {
            auto text = tarn_core::i18n::translate_in(*table, nullptr, key, std::nullopt, locale);
            if (text.is_error())
                return tarn_core::error::Error(text.error().to_string());
            return text.release_value().release_string();
        };
}

/// The shipped bundles, loaded once.
inline std::shared_ptr<tarn_core::i18n::BundleTable const> shipped_bundles()
{
    static auto const table = [] {
        auto loaded = tarn_core::i18n::load_bundle_table(shipped_locale_dir());
        EXPECT_FALSE(loaded.is_error());
        return std::make_shared<tarn_core::i18n::BundleTable const>(
            loaded.is_error() ? tarn_core::i18n::BundleTable {} : loaded.release_value());
    }();
    return table;
}

/// A translator over the shipped English file with the lines that `drop` names removed: each is the exact text of a
/// line ("    .search = Search…" or "help-submenu = Help" with its attributes following).
inline extension::KeptTranslations::Translate english_without(std::initializer_list<std::string_view> drop)
{
    std::istringstream stream(test_support::read_file(shipped_locale_dir() / "en-US.ftl"));
    std::ostringstream kept;
    std::string line;
    std::string_view dropped_message;
    while (std::getline(stream, line)) {
        bool const attribute = line.starts_with("    .");
        if (!attribute)
            dropped_message = {};
        bool dropped = !dropped_message.empty() && attribute;
        for (auto const prefix : drop) {
            if (line.starts_with(prefix)) {
                dropped = true;
                if (!attribute)
                    dropped_message = prefix;
            }
        }
        if (!dropped)
            kept << line << '\n';
    }
    test_support::TemporaryFolder folder;
    folder.write("en-US.ftl", kept.str());
    auto loaded = tarn_core::i18n::load_bundle_table(folder.path());
    EXPECT_FALSE(loaded.is_error());
    auto table = std::make_shared<tarn_core::i18n::BundleTable const>(
        loaded.is_error() ? tarn_core::i18n::BundleTable {} : loaded.release_value());
    return translator_of(std::move(table), tarn_core::i18n::LanguageIdentifier::parse("en-US").release_value());
}

} // namespace vela_engine::testing
