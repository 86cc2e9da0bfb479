#pragma once

#include <optional>
#include <platform/fluent/bundle.hpp>
#include <platform/fluent/value.hpp>
#include <string_view>
#include <tarn_core/i18n/bundle_table.hpp>
#include <tarn_core/i18n/translation_error.hpp>
#include <tarn_core/result.hpp>

namespace tarn_core::i18n {

using Arguments = platform::fluent::Arguments;

/// A translated text: a view of the bundle's stored text (valid for the life of the process for the process-wide
/// bundles) when the pattern is plain text and no arguments were given, else a text of its own.
using TranslatedText = platform::fluent::FormattedText;

/// Translates `key` (a message id, or a message id, "." and an attribute name) with `arguments` in `locale`, using
/// the process-wide bundle table and default bundle. Fails with a `TranslationError`; logs nothing.
Result<TranslatedText, TranslationError> translate(
    std::string_view key, std::optional<Arguments> arguments, LanguageIdentifier const& locale);

/// `translate` over a given table: the bundle of `locale` exactly, else the first of the same language, else
/// `fallback` (may be null), else `BundleNotFound`; the key is looked for in the chosen bundle only.
Result<TranslatedText, TranslationError> translate_in(BundleTable const& table,
    platform::fluent::Bundle const* fallback, std::string_view key, std::optional<Arguments> arguments,
    LanguageIdentifier const& locale);

} // namespace tarn_core::i18n
