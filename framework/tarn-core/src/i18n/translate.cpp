/*
 * Looks up a message by key in the best bundle for a locale and formats it. translate_in picks the
 * bundle, finds the pattern and resolves it, and each of these steps has its own kind of
 * TranslationError; translate runs it on the process-wide table and default bundle.
 */
#include "tarn_core/i18n/translate.hpp"

#include <string>
#include <utility>
#include <vector>

namespace tarn_core::i18n {

namespace {

    platform::fluent::Bundle const* choose_bundle(
        BundleTable const& table, platform::fluent::Bundle const* fallback, LanguageIdentifier const& locale)
    {
        if (auto const* exact = find_exact_bundle(table, locale))
            return exact;
        // Without an exact match the first table entry of the same language serves, so `en-GB` can
        // get an `en-US` bundle. The fallback, which may be null, comes last.
        for (auto const& entry : table) {
            if (entry.locale.has_same_language(locale))
                return &entry.bundle;
        }
        return fallback;
    }

    Result<platform::fluent::Pattern const*, TranslationError> find_pattern(
        platform::fluent::Bundle const& bundle, std::string_view key)
    {
        // Only the first dot separates: `login.title` is attribute `title` of message `login`, and
        // `a.b.c` asks for attribute `b.c`.
        auto const dot = key.find('.');
        if (dot == std::string_view::npos) {
            auto const* message = bundle.message(key);
            // A message may consist of attributes alone; without a value of its own it counts as
            // not found.
            if (!message || !message->value)
                return TranslationError::message_not_found(std::string(key));
            return &*message->value;
        }
        auto const message_id = key.substr(0, dot);
        auto const attribute_name = key.substr(dot + 1);
        auto const* message = bundle.message(message_id);
        auto const* attribute = message ? message->attribute(attribute_name) : nullptr;
        if (!attribute)
            return TranslationError::attribute_not_found(std::string(message_id), std::string(attribute_name));
        return attribute;
    }

} // namespace

Result<TranslatedText, TranslationError> translate_in(BundleTable const& table,
    platform::fluent::Bundle const* fallback, std::string_view key, std::optional<Arguments> arguments,
    LanguageIdentifier const& locale)
{
    auto const* bundle = choose_bundle(table, fallback, locale);
    if (!bundle)
        return TranslationError::bundle_not_found();
    // A key missing from the chosen bundle is an error; the fallback bundle is not tried for it.
    auto const* pattern = TARN_TRY(find_pattern(*bundle, key));

    std::vector<platform::fluent::ResolverError> errors;
    auto text = bundle->format_pattern(*pattern, arguments ? &*arguments : nullptr, errors);
    if (!errors.empty())
        return TranslationError::resolver_errors(std::move(errors));
    // `arguments` is a by-value parameter that dies on return, so a stored text formatted with
    // arguments is rebuilt from its released string first.
    if (arguments && text.is_stored())
        return TranslatedText(text.release_string());
    return text;
}

Result<TranslatedText, TranslationError> translate(
    std::string_view key, std::optional<Arguments> arguments, LanguageIdentifier const& locale)
{
    return translate_in(bundle_table(), default_bundle(), key, std::move(arguments), locale);
}

} // namespace tarn_core::i18n
