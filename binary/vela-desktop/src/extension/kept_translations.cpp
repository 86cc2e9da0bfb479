/*
 * Translates keys through a given function and keeps each successful text, so a later request for
 * the same key is answered from the map. Entries are not replaced, so a kept text stays the same
 * even if the function would now give another one. A failure is not kept: the next request for
 * that key tries again.
 */
#include <vela_engine/extension/kept_translations.hpp>

#include <tarn_core/i18n/bundle_table.hpp>
#include <tarn_core/i18n/translate.hpp>

namespace vela_engine::extension {

using tarn_core::Result;

KeptTranslations::Translate default_locale_translator()
{
    return [](std::string_view key) -> Result<std::string> {
        auto text = tarn_core::i18n::translate(key, std::nullopt, tarn_core::i18n::default_locale());
        if (text.is_error())
            return tarn_core::error::Error(text.error().to_string());
        return text.release_value().release_string();
    };
}

KeptTranslations& KeptTranslations::shared()
{
    static KeptTranslations translations(default_locale_translator());
    return translations;
}

Result<std::string> KeptTranslations::get(std::string_view key, std::string_view failure_message)
{
    {
        std::scoped_lock lock(m_mutex);
        if (auto const found = m_kept.find(key); found != m_kept.end())
            return found->second;
    }
    // Translated outside the lock: the function is the caller's and may take its time.
    auto text = m_translate(key);
    if (text.is_error())
        return tarn_core::error::Error(std::string(failure_message), text.release_error());
    std::scoped_lock lock(m_mutex);
    // Two threads may have translated the same key at once. The first text stored wins, and both
    // callers return that one.
    return m_kept.try_emplace(std::string(key), text.release_value()).first->second;
}

} // namespace vela_engine::extension
