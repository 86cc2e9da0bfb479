#pragma once

#include <tarn_core/i18n/translate.hpp>
#include <tarn_core/result.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vela_engine::view::notebook {

/// The text of an i18n key in the application's default locale; the lookup's error text when it fails.
[[nodiscard]] inline tarn_core::Result<std::string> translate_text(
    std::string_view key, std::optional<tarn_core::i18n::Arguments> arguments = std::nullopt)
{
    auto text = tarn_core::i18n::translate(key, std::move(arguments), tarn_core::i18n::default_locale());
    if (text.is_error())
        return tarn_core::error::Error(text.error().to_string());
    return text.release_value().release_string();
}

} // namespace vela_engine::view::notebook
